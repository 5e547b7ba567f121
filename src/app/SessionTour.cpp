#include "app/SessionTour.h"

#include "app/KDAppDelegate.h"
#include "app/KDHierarchyColumn.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDMainViewController.h"
#include "app/KDToolbar.h"
#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "model/KNAlertUtils.h"
#include "model/KNUtils.h"
#include "platform/foundation/ProgramFolder.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayerUtils.h"

#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace app {

namespace {

// Room for a push, pop or presentation to finish its animation.
constexpr int kStepMs = 450;
// Room for a player to open its address and start.
constexpr int kPlayerMs = 2500;

KDMainViewController* mainScreen()
{
    ui::Window* window = ui::Application::mainWindow();
    return window ? qobject_cast<KDMainViewController*>(window->rootViewController()) : nullptr;
}

// Runs the home menu's entry `item`, as a click on it does.
void openHomeEntry(int item)
{
    KDMainViewController* main = mainScreen();
    if (!main || !main->holder() || main->holder()->columns().isEmpty())
        return;
    auto* home = dynamic_cast<KDGroupedCollectionViewHolder*>(main->holder()->columns().first()->collectionView());
    if (KDGroupedCollectionView* list = home ? home->collectionView() : nullptr)
        list->didSelectItemAtIndexPath(list, {0, item});
}

void goBack()
{
    if (KDMainViewController* main = mainScreen(); main && main->holder())
        main->holder()->collectionGoBack();
}

// Closes what is on top: an alert by its first button, any other presented
// screen as its Done or close button does.
void closeTop()
{
    ui::ViewController* top = KNUtils::topViewController();
    if (auto* alert = qobject_cast<ui::AlertController*>(top)) {
        alert->performAction(0);
        return;
    }
    if (top && top != mainScreen())
        top->dismissViewControllerAnimated(true);
}

} // namespace

void SessionTour::startIfAsked(const QStringList& addresses, QObject* parent)
{
    const QString mode = foundation::developmentSwitch("VANTROC_SESSION_TOUR");
    if (mode != "sigterm" && mode != "close")
        return;
    new SessionTour(addresses, mode == "close", parent);
}

SessionTour::SessionTour(const QStringList& addresses, bool closeWindow, QObject* parent)
    : QObject(parent)
    , m_addresses(addresses)
    , m_closeWindow(closeWindow)
{
    buildSteps();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SessionTour::next);
    m_timer->start(kStepMs);
}

void SessionTour::buildSteps()
{
    const auto step = [this](int delayMs, std::function<void()> action) {
        m_steps.append([this, delayMs, action = std::move(action)] {
            action();
            m_timer->start(delayMs);
        });
    };
    // Every column of the home menu, opened and closed; then two deep.
    for (int item = 0; item < 6; ++item) {
        step(kStepMs, [item] { openHomeEntry(item); });
        step(kStepMs, [] { goBack(); });
    }
    // The toolbar's popovers, the renderer list among them.
    KDToolbar* toolbar = KDToolbar::shared();
    const QList<void (KDToolbar::*)()> popovers = {&KDToolbar::showDownloader, &KDToolbar::showFileManager,
                                                   &KDToolbar::showRenderers, &KDToolbar::showSettings};
    for (const auto show : popovers) {
        step(kStepMs, [toolbar, show] { (toolbar->*show)(); });
        step(kStepMs, [] { closeTop(); });
    }
    // An alert, and the music screen of the queue kept from earlier runs.
    step(kStepMs, [] { KNAlertUtils::showError(QStringLiteral("Session tour")); });
    step(kStepMs, [] { closeTop(); });
    step(kStepMs, [] { KDMusicPlayerUtils::shared().showMusicPlayer(); });
    step(kStepMs, [] { closeTop(); });
    // The players of the addresses, each opened and closed.
    for (const QString& address : std::as_const(m_addresses)) {
        step(kPlayerMs, [address] {
            if (KDAppDelegate* delegate = KDAppDelegate::shared())
                delegate->openAddresses({address});
        });
        step(kStepMs, [] { closeTop(); });
        step(kStepMs, [] { closeTop(); });
    }
    // Left open at the end: a column, the first address's player with the
    // renderer list over it, and an alert over everything; the column is
    // closing and another one opening when the tour ends.
    step(kStepMs, [] { openHomeEntry(0); });
    if (!m_addresses.isEmpty()) {
        step(kPlayerMs, [this] {
            if (KDAppDelegate* delegate = KDAppDelegate::shared())
                delegate->openAddresses({m_addresses.first()});
        });
    }
    step(kStepMs, [toolbar] { toolbar->showRenderers(); });
    step(kStepMs, [] { KNAlertUtils::showError(QStringLiteral("Session tour")); });
    // The end comes while the column stack still animates a return and a
    // new column.
    m_steps.append([this] {
        goBack();
        openHomeEntry(1);
        std::printf("session-tour-done\n");
        std::fflush(stdout);
        if (!m_closeWindow)
            return;
        ui::Window* window = ui::Application::mainWindow();
        QWindow* handle = window && window->widget() ? window->widget()->windowHandle() : nullptr;
        if (handle)
            handle->close();
    });
}

void SessionTour::next()
{
    if (m_index < m_steps.size())
        m_steps.at(m_index++)();
}

} // namespace app
