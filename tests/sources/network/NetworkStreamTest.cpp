// The network stream form and its history: opening an address puts its text
// first in the stored history (no duplicates, letter case kept apart, no
// user name or password), a text without a scheme opens "Incorrect URL
// format" and stays out of it, rows leave by the Delete key or a swipe, and
// a typed address of an ffmpeg-made file served over HTTP plays in the
// engine video player.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "model/KNAnyURL.h"
#include "model/KNUtils.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"

#include <QPushButton>
#include "sources/network/KDOpenNetworkStreamCommand.h"
#include "sources/network/KDOpenNetworkStreamView.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QWindow>
#include <QListWidget>

namespace {

// Milliseconds, for the waits that depend on real playback. QTest::qWaitFor returns as soon as its
// condition holds, so the long limit is only used up when a step fails.
constexpr int kWait = 30000;

// Builds the form directly, without a command or a presented sheet. The history lives in the
// shared user defaults, so both ends of a test reset them; otherwise one test's entries would show
// up in the next one's form. The home member is constructed before SetUp and destroyed after
// TearDown, so it exists during both resets.
class NetworkStreamFormTest : public ::testing::Test {
protected:
    void SetUp() override { foundation::UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override { foundation::UserDefaults::resetStandardUserDefaults(); }

    // A form over the stored history that records what it hands on.
    std::unique_ptr<KDOpenNetworkStreamView> form()
    {
        // The callbacks capture the fixture, so the returned view must not outlive it; the tests
        // keep it in a local. The history is read here, so entries that a test wants listed have
        // to be stored before this call.
        auto view = std::make_unique<KDOpenNetworkStreamView>(
            KDOpenNetworkStreamCommand::history(), [this](const KNURLPtr& url) { handed.append(url); },
            [this] { ++dismissed; });
        view->resize(540, 520);
        return view;
    }
    static QStringList stored() { return KDOpenNetworkStreamCommand::history(); }

    testsupport::TestHome home;
    // One entry for each address handed on, including a null pointer for a text without a scheme,
    // so check an entry before dereferencing it.
    QList<KNURLPtr> handed;
    int dismissed = 0;
};

TEST_F(NetworkStreamFormTest, OpeningPutsTheTextFirstOnceAndWithoutCredentials)
{
    auto view = form();
    EXPECT_FALSE(view->openButton()->isEnabled());
    EXPECT_TRUE(view->historyList()->isHidden()) << "no History section without history";
    EXPECT_TRUE(view->historyHeader()->isHidden());
    view->setUrl(QStringLiteral(" "));
    EXPECT_TRUE(view->openButton()->isEnabled()) << "the text is not trimmed";

    // Replaces the whole text and submits it with Return. The form stays usable afterwards, so one
    // view serves for a series of openings.
    const auto open = [&](const QString& text) {
        view->setUrl(text);
        QTest::keyClick(view->urlField(), Qt::Key_Return);
    };
    open(QStringLiteral("http://h/a.mp4"));
    open(QStringLiteral("rtsp://h/b"));
    open(QStringLiteral("http://h/a.mp4"));
    open(QStringLiteral("HTTP://h/A.mp4"));
    // Four openings leave three entries. After the first two the order is b, a.mp4; the third
    // moves a.mp4 to the front instead of adding it again; the fourth differs in letter case and
    // so becomes an entry of its own.
    EXPECT_EQ(stored(), (QStringList {"HTTP://h/A.mp4", "http://h/a.mp4", "rtsp://h/b"}));
    ASSERT_EQ(handed.size(), 4);
    EXPECT_EQ(handed[3]->string(), QStringLiteral("HTTP://h/A.mp4"));

    // The stream uses the user name and password once; the history keeps neither.
    open(QStringLiteral("http://ann:s3cret@h:8080/live.ts?x=1"));
    // Only the user name and password are cut out; the port 8080 and the query x=1 have to
    // survive, or the stored entry would open something else.
    EXPECT_EQ(stored().first(), QStringLiteral("http://h:8080/live.ts?x=1"));
    EXPECT_TRUE(handed.last()->string().contains(QStringLiteral("s3cret")));
    open(QStringLiteral("rtsp://ann@h/cam"));
    EXPECT_EQ(stored().first(), QStringLiteral("rtsp://h/cam"));
    for (const QString& entry : stored())
        EXPECT_FALSE(entry.contains(QStringLiteral("ann"))) << entry.toStdString();

    // A text without a scheme is handed on as none and stays out of the history.
    const QStringList before = stored();
    // By now the history holds five entries, newest first: cam, live.ts, A.mp4, a.mp4, b. This
    // opening still calls the callback, with a null URL, and must leave those five as they are.
    open(QStringLiteral("media-server.local"));
    EXPECT_EQ(handed.last(), nullptr);
    EXPECT_EQ(stored(), before);

    // A new form lists the history; a click on a row opens it and moves it first.
    auto second = form();
    ASSERT_EQ(second->historyList()->count(), before.size());
    EXPECT_FALSE(second->historyList()->isHidden());
    QListWidgetItem* last = second->historyList()->item(before.size() - 1);
    emit second->historyList()->itemClicked(last);
    EXPECT_EQ(stored().first(), before.last());
    EXPECT_EQ(handed.last()->string(), before.last());
}

TEST_F(NetworkStreamFormTest, RowsLeaveByTheDeleteKeyOrASwipe)
{
    KDOpenNetworkStreamCommand::setHistory({"http://h/1", "http://h/2", "http://h/3"});
    auto view = form();
    // Shown here, unlike in the test above, because the swipe below works with the on-screen
    // rectangle of a row.
    view->show();
    QListWidget* list = view->historyList();
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(stored(), (QStringList {"http://h/1", "http://h/3"}));
    EXPECT_EQ(list->count(), 2);

    // A swipe to the left over the first row.
    const QRect first = list->visualItemRect(list->item(0));
    // A list widget receives its mouse events on the viewport, and visualItemRect gives its
    // rectangle in viewport coordinates, so the swipe is sent there.
    QWidget* area = list->viewport();
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(first.right() - 10, first.center().y()));
    // Moves in steps of 20 pixels at a constant height, so that the list sees a gradual drag. For
    // a row spanning x from 0 to 399, the press is at 389, the moves run from 379 down to 19 and
    // the release is at 5.
    for (int x = first.right() - 20; x > first.left() + 5; x -= 20)
        QTest::mouseMove(area, QPoint(x, first.center().y()), 5);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(first.left() + 5, first.center().y()), 5);
    EXPECT_EQ(stored(), QStringList {"http://h/3"});

    // The last row gone: no History section, an empty array stored.
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_TRUE(stored().isEmpty());
    // Looks at the raw stored value, because history() also reads as empty for values it cannot
    // use and so could not show that an empty array was written.
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().objectForKey(KDOpenNetworkStreamCommand::historyKey()),
              QVariant(QVariantList {}));
    EXPECT_TRUE(view->historyList()->isHidden());
    EXPECT_TRUE(handed.isEmpty()) << "deleting opens nothing";
}

// Uses no fixture, so it sets up its own home and resets the defaults itself at both ends.
TEST(NetworkStreamHistory, ValuesThatAreNotTextArraysReadAsEmpty)
{
    testsupport::TestHome home;
    foundation::UserDefaults::resetStandardUserDefaults();
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    // The cases are a bare text, an array of numbers and an array mixing both. In the last, the
    // single number 3 makes the whole array unusable; "a" is not kept. They are written straight
    // to the defaults because setHistory is given texts only.
    for (const QVariant& value : {QVariant(QStringLiteral("http://h/1")), QVariant(QVariantList {1, 2}),
                                  QVariant(QVariantList {QStringLiteral("a"), 3})}) {
        defaults.setObject(value, KDOpenNetworkStreamCommand::historyKey());
        EXPECT_TRUE(KDOpenNetworkStreamCommand::history().isEmpty());
    }
    foundation::UserDefaults::resetStandardUserDefaults();
}

// Adds nothing to the player fixture; it only gives these tests a suite name of their own.
class NetworkStreamPlayTest : public videoplayertest::VideoPlayerFixture {};

TEST_F(NetworkStreamPlayTest, ATypedAddressPlaysInTheEnginePlayerAndEntersTheHistory)
{
    RangeHttpServer server;
    const QString clip = fixtures::mp4(6);
    ASSERT_FALSE(clip.isEmpty());
    server.serveFile(QStringLiteral("/clip.mp4"), clip);
    ASSERT_TRUE(server.start());
    const QString address = server.url(QStringLiteral("/clip.mp4")).toString();

    auto command = KDOpenNetworkStreamCommand::command();
    EXPECT_EQ(command->type(), KDCommandTypeExecuteWithView);
    EXPECT_EQ(command->name(), QStringLiteral("Play"));
    command->executeWithMedia(nullptr, nullptr);
    // qobject_cast gives null both when nothing is presented and when something else is, so the
    // next assertion covers both. There is no wait before it: the form has to be up when
    // executeWithMedia returns.
    auto* sheet = qobject_cast<KDOpenNetworkStreamViewController*>(root->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), ui::ViewController::ModalPresentationStyle::FormSheet);
    KDOpenNetworkStreamView* view = sheet->form();
    ASSERT_TRUE(view);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->urlField()->hasFocus(); }, 2000)) << "the address field has the focus";
    QTest::keyClicks(view->urlField(), address);
    QTest::keyClick(view->urlField(), Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
    KDVLCVideoPlayer* player = KDVLCVideoPlayer::currentPlayer();
    EXPECT_TRUE(browseplaytest::waitPlaying(player, kWait));
    EXPECT_EQ(root->presentedViewController(), player) << "the form is gone, the player shows";
    EXPECT_EQ(KDOpenNetworkStreamCommand::history(), QStringList {address});
    // Shows that the stream really was fetched from the local server.
    EXPECT_GT(server.requestCount(), 0);
    // The player has to be gone before the second half, which expects the root controller to
    // present the form again.
    KDVLCVideoPlayer::stop();
    if (root->presentedViewController())
        root->dismissViewControllerAnimated(false);

    // A text without a scheme: the form closes and the player's alert says why.
    command->executeWithMedia(nullptr, nullptr);
    sheet = qobject_cast<KDOpenNetworkStreamViewController*>(root->presentedViewController());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->form()->historyList()->count(), 1);
    sheet->form()->setUrl(QStringLiteral("no-scheme.local/clip.mp4"));
    sheet->form()->openButton()->click();
    // Read without waiting, so the click itself must have closed the form and raised the alert.
    // The alert is on top although the root controller presents nothing, as checked below.
    auto* alert = qobject_cast<ui::AlertController*>(KNUtils::topViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), QStringLiteral("Incorrect URL format"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(KDOpenNetworkStreamCommand::history(), QStringList {address});
}

// Used from the keyboard, as the window gets keys: Escape closes the form,
// Delete removes the focused history row, and after a bad address closes the
// form, its alert takes the keyboard, answers Return and gives the keyboard
// back to the screen below.
TEST_F(NetworkStreamPlayTest, TheFormAndTheAlertAfterItKeepTheKeyboard)
{
    // Stands for the screen under the form and shows where the keyboard goes once the form or
    // alert has closed. Its parent owns it.
    auto* below = new QLineEdit(root->view());
    below->setGeometry(10, 10, 200, 30);
    below->show();
    // Qt gives a widget keyboard focus only in the active window, so the focus checks below would
    // fail without this.
    window.widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    below->setFocus();
    // Keys are sent to the window rather than to a chosen widget. Qt passes them to whichever
    // widget has the focus, so a key that has its effect also proves that the focus was right.
    QWindow* keys = window.widget()->windowHandle();
    KDOpenNetworkStreamCommand::setHistory({"http://h/1", "http://h/2"});
    auto command = KDOpenNetworkStreamCommand::command();
    const auto openForm = [&]() -> KDOpenNetworkStreamView* {
        command->executeWithMedia(nullptr, nullptr);
        auto* sheet = qobject_cast<KDOpenNetworkStreamViewController*>(root->presentedViewController());
        if (!sheet || !QTest::qWaitFor([&] { return sheet->form()->urlField()->hasFocus(); }, 2000))
            return nullptr;
        return sheet->form();
    };

    ASSERT_TRUE(openForm());
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->presentedViewController() == nullptr; }, 2000))
        << "Escape closes the form";
    EXPECT_EQ(QApplication::focusWidget(), below);

    KDOpenNetworkStreamView* form = openForm();
    ASSERT_TRUE(form);
    // At most six Tabs, so that a list that cannot be reached fails the assertion below instead of
    // looping forever.
    for (int i = 0; i < 6 && !form->historyList()->hasFocus(); ++i)
        QTest::keyClick(keys, Qt::Key_Tab);
    ASSERT_TRUE(form->historyList()->hasFocus()) << "Tab reaches the history";
    QTest::keyClick(keys, Qt::Key_Down);
    const int focused = form->historyList()->currentRow();
    ASSERT_GE(focused, 0);
    QTest::keyClick(keys, Qt::Key_Delete);
    EXPECT_EQ(KDOpenNetworkStreamCommand::history().size(), 1);
    EXPECT_FALSE(KDOpenNetworkStreamCommand::history().contains(focused == 0 ? "http://h/1" : "http://h/2"));

    form->urlField()->setFocus();
    // Sent one at a time because QTest::keyClicks takes a widget, not a window.
    for (const char c : {'n', 'o', '-', 's', 'c', 'h', 'e', 'm', 'e'})
        QTest::keyClick(keys, c);
    EXPECT_EQ(form->urlField()->text(), QStringLiteral("no-scheme"));
    QTest::keyClick(keys, Qt::Key_Return);
    ui::AlertController* alert = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (alert = qobject_cast<ui::AlertController*>(KNUtils::topViewController())) != nullptr; }, 5000))
        << "top: " << (KNUtils::topViewController() ? KNUtils::topViewController()->metaObject()->className() : "none")
        << " presented: " << (root->presentedViewController() ? root->presentedViewController()->metaObject()->className() : "none")
        << " focus: " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_EQ(alert->message(), QStringLiteral("Incorrect URL format"));
    QTest::keyClick(keys, Qt::Key_Return);
    // Runs the deletions queued by deleteLater now, so that a closed controller awaiting deletion
    // is gone before the top one is looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(KNUtils::topViewController(), root) << "Return closed the alert";
    QTest::keyClick(keys, 'x');
    // The exact match also shows that none of the keys typed earlier for the form or the alert
    // leaked into this field.
    EXPECT_EQ(below->text(), QStringLiteral("x")) << "typed text reaches the screen below again";
}

} // namespace
