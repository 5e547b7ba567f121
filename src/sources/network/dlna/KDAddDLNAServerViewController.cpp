/*
 * Shows a form for adding or editing a DLNA server by name and URL. loadView() creates the
 * widgets, viewDidLoad() fills and connects them, and viewDidLayoutSubviews() places them by hand
 * inside a scroll view. Whether m_server is set decides between editing that server and adding a
 * new one, both for the title and in save(). The fields can also be filled from a discovered
 * server through cloneServerInfo(), but nothing reaches the settings until save() accepts the
 * input.
 */
#include "sources/network/dlna/KDAddDLNAServerViewController.h"

#include "access/dlna/KDDLNABrowser.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDSettingsCommand.h"

#include <QLineEdit>
#include <QScrollArea>

namespace {

constexpr int kMargin = 15;
constexpr int kFieldHeight = 36;

ui::Label* label(QWidget* parent, const QString& text, qreal size, bool note)
{
    auto* label = new ui::Label(parent);
    label->setText(text);
    label->setFont(ui::Label::systemFont(size));
    // A note may take as many lines as it needs, so its height depends on the width and is
    // measured during layout; the other labels get a fixed height there.
    if (note) {
        label->setNumberOfLines(0);
        label->setTextColor(QColor(142, 142, 147));
    }
    return label;
}

} // namespace

KDAddDLNAServerViewController::KDAddDLNAServerViewController(QObject* parent)
    : ui::ViewController(parent)
{
    setModalInPresentation(true);
}

QWidget* KDAddDLNAServerViewController::loadView()
{
    QWidget* root = ui::ViewController::loadView();
    m_scrollView = new QScrollArea(root);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // With automatic resizing off, the content keeps the size that viewDidLayoutSubviews() gives
    // it, which makes a form taller than the view scroll.
    m_scrollView->setWidgetResizable(false);
    // Created without a parent because setWidget() on the next line makes the scroll area its
    // owner.
    m_contentView = new QWidget;
    m_scrollView->setWidget(m_contentView);
    m_nameLabel = label(m_contentView, foundation::localized("Name"), 17, false);
    m_nameField = new QLineEdit(m_contentView);
    m_nameNote = label(m_contentView,
                       foundation::localized("Note: server's name you insert manually is used only in settings for your "
                                             "convenience. The name which will be reflected in the list of servers "
                                             "will be the one indicated on the server itself."),
                       13, true);
    m_urlLabel = label(m_contentView, foundation::localized("URL"), 17, false);
    m_urlField = new QLineEdit(m_contentView);
    m_urlField->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    m_urlNote = label(m_contentView,
                      foundation::localized("Note: this is a field for complete URL to the server's XML description page."),
                      13, true);
    auto* clone = new ui::Button(m_contentView);
    clone->setTitle(foundation::localized("Copy info from the listed DLNA server"));
    m_cloneButton = clone;
    return root;
}

void KDAddDLNAServerViewController::viewDidLoad()
{
    // m_server is read here for the title and the fields, so it has to be set before the view
    // loads; a server set later would not be shown.
    setTitle(m_server ? foundation::localized("Edit") : foundation::localized("Add"));
    if (m_server) {
        m_nameField->setText(m_server->name());
        m_urlField->setText(m_server->url());
    }
    m_cancelButton = ui::Button::barButton(foundation::localized("Cancel"), false);
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] { dismiss(); });
    setLeftBarButton(m_cancelButton);
    m_saveButton = ui::Button::barButton(foundation::localized("Save"), true);
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { save(); });
    setRightBarButton(m_saveButton);
    // Return moves from the name to the URL, and in the URL field it only ends the editing. Saving
    // takes the Save button.
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] { m_urlField->setFocus(); });
    connect(m_urlField, &QLineEdit::returnPressed, this, [this] { m_urlField->clearFocus(); });
    connect(m_cloneButton, &QAbstractButton::clicked, this, [this] { cloneServerInfo(m_cloneButton); });
}

// Stacks the widgets from top to bottom with y as the running position. In a view 320 wide they
// get a width of 290: the name label is at y 15, its field at 15 + 22 + 6 = 43 and the note at 43
// + 36 + 6 = 85.
void KDAddDLNAServerViewController::viewDidLayoutSubviews()
{
    const QRect bounds = view()->rect();
    m_scrollView->setGeometry(bounds);
    const int width = qMax(0, bounds.width() - 2 * kMargin);
    int y = kMargin;
    // Captures by reference because each call moves y on; the calls below must therefore stay in
    // the visual order.
    const auto place = [&](QWidget* widget, int height) {
        widget->setGeometry(kMargin, y, width, height);
        y += height + 6;
    };
    // The height of 10000 is just a generous limit, so that only the width restricts the measured
    // text.
    const auto noteHeight = [&](ui::Label* note) { return int(note->sizeThatFits(QSizeF(width, 10000)).height()); };
    place(m_nameLabel, 22);
    place(m_nameField, kFieldHeight);
    place(m_nameNote, noteHeight(m_nameNote));
    y += kMargin;
    place(m_urlLabel, 22);
    place(m_urlField, kFieldHeight);
    place(m_urlNote, noteHeight(m_urlNote));
    y += kMargin;
    place(m_cloneButton, 44);
    // Needs the final y, so it comes after the last place() call; the extra margin leaves space
    // below the button.
    m_contentView->resize(bounds.width(), y + kMargin);
}

// Checks name, URL and scheme in that order and stops at the first failure with one warning. The
// form then stays open with its text, and no setting has been touched.
void KDAddDLNAServerViewController::save()
{
    const QString name = m_nameField->text();
    const QString url = m_urlField->text();
    if (name.isEmpty()) {
        KNAlertUtils::showWarning(foundation::localized("Please specify the Name"));
        return;
    }
    if (url.isEmpty()) {
        KNAlertUtils::showWarning(foundation::localized("Please specify the URL"));
        return;
    }
    // Only web addresses are taken; the browser fetches the description there.
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://"))) {
        KNAlertUtils::showWarning(foundation::localized("Incorrect URL format"));
        return;
    }
    KDDLNASettings& settings = KDDLNASettings::shared();
    // An existing server is changed in place, so the settings must be asked to save afterwards; a
    // new one is handed to the settings as URL first, then name.
    if (m_server) {
        m_server->setName(name);
        m_server->setUrl(url);
        settings.saveFakeServers();
    } else {
        settings.addFakeServerWithURL(url, name);
    }
    // Posted after the change, so that a settings list that reloads on it finds the new values.
    KDSettingsCommand::postReloadNotification();
    dismiss();
}

void KDAddDLNAServerViewController::dismiss()
{
    // Does nothing unless the parent is a navigation controller, so this screen has to be pushed
    // onto one for Cancel and Save to close it.
    if (ui::NavigationController* navigation = qobject_cast<ui::NavigationController*>(parentViewController()))
        navigation->popViewController(true);
}

void KDAddDLNAServerViewController::cloneServerInfo(QAbstractButton* sender)
{
    // Works on the list as it is at the time of the tap; servers found while the sheet is open do
    // not appear in it.
    const QList<KNDLNAMediaServerPtr> servers = KDDLNABrowser::shared().mediaServers();
    if (servers.isEmpty()) {
        KNAlertUtils::showWarning(foundation::localized("No servers found"));
        return;
    }
    auto* sheet = new ui::AlertController(QString(), foundation::localized("Select server"),
                                          ui::AlertController::StyleActionSheet);
    // The sheet is anchored to the tapped button; without a sender the popover gets no source.
    if (sender) {
        sheet->popoverPresentationController()->setSourceView(sender);
        sheet->popoverPresentationController()->setSourceRect(sender->rect());
    }
    // The sheet's actions can run after this controller is gone. QPointer turns null when that
    // happens, and the action then returns without touching the fields.
    QPointer<KDAddDLNAServerViewController> self(this);
    for (const KNDLNAMediaServerPtr& server : servers) {
        // The server is captured by value, since the loop variable no longer exists when the user
        // chooses. The choice overwrites what was typed in both fields.
        sheet->addAction(std::make_shared<ui::AlertAction>(server->name(), ui::AlertAction::StyleDefault,
                                                           [self, server] {
                                                               if (!self)
                                                                   return;
                                                               self->m_nameField->setText(server->name());
                                                               self->m_urlField->setText(server->descriptionUrl());
                                                           }));
    }
    sheet->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleCancel));
    // The sheet was created without an owner, so one that could not be presented has to be deleted
    // here or it would leak.
    if (!presentViewController(sheet, true))
        delete sheet;
}
