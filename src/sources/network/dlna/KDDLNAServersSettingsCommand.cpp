/*
 * Builds the rows of the settings screen for servers entered by hand and carries out what those
 * rows offer. sections() reads the stored records afresh on each call and gives every record its
 * own edit and delete commands. Adding and editing share pushEditor(), where a null record means a
 * new server. Deleting asks first, and only the confirmed action changes the store and posts the
 * reload notification.
 */
#include "sources/network/dlna/KDDLNAServersSettingsCommand.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "settings/KDDLNASettings.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "sources/network/dlna/KDAddDLNAServerViewController.h"
#include "sources/network/dlna/KDDLNAServersSettingsViewController.h"

namespace {

// Climbs the parent chain, starting above the screen itself, and stops at the nearest navigation
// controller. A null screen, or one that is not inside a navigation controller, ends the call
// before an editor is created, so nothing has to be freed.
void pushEditor(ui::ViewController* screen, const KDFakeDLNAServerPtr& server)
{
    ui::NavigationController* navigation = nullptr;
    for (ui::ViewController* p = screen ? screen->parentViewController() : nullptr; p && !navigation;
         p = p->parentViewController())
        navigation = qobject_cast<ui::NavigationController*>(p);
    if (!navigation)
        return;
    auto* editor = new KDAddDLNAServerViewController;
    editor->setServer(server);
    navigation->pushViewController(editor, true);
}

} // namespace

KDDLNAServersSettingsCommand::KDDLNAServersSettingsCommand(Type type, const QString& uiClass)
    : KDSettingsCommand(type, uiClass)
{
    // Registered as soon as a command exists, so that the class name given as uiClass is known
    // before the screen is opened. Further commands repeat the call without effect.
    KDDLNAServersSettingsViewController::registerClass();
}

QString KDDLNAServersSettingsCommand::helpPageAddress()
{
    return QStringLiteral("https://vantroc.org/remote-access");
}

QList<KDSettingsSectionPtr> KDDLNAServersSettingsCommand::sections()
{
    auto add = std::make_shared<KDSettingsListElement>(foundation::localized("Add"), QString(),
                                                       QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Add"),
                                                       std::make_shared<KDAddDLNAServerSettingsCommand>());
    add->style = KDSettingsListElement::StyleValue1;
    // The "Add" row goes in ahead of the loop, so it is there even when no server is stored; with
    // two stored servers the section has three rows.
    QList<KDSettingsListElementPtr> rows {add};
    for (const KDFakeDLNAServerPtr& server : KDDLNASettings::shared().fakeServersList()) {
        // The row's own command is null. Editing and deleting come from the two commands in the
        // list, which share the same record.
        auto row = std::make_shared<KDSettingsListElement>(
            server->name(), server->url(), QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Cloud"), nullptr,
            QList<KDSettingsCommandPtr> {std::make_shared<KDEditDLNAServerSettingsCommand>(server),
                                         std::make_shared<KDDeleteDLNAServerSettingsCommand>(server)});
        row->style = KDSettingsListElement::StyleSubtitle;
        rows.append(row);
    }
    // The address is joined on outside the localized text, so translations need not contain it.
    // The space before it and its place at the end let the footer's pattern pick out exactly the
    // address as the link.
    const QString title =
        foundation::localized(
            "Here you can add server to access it from remote network. For more information visit")
        + QLatin1Char(' ') + helpPageAddress();
    return {std::make_shared<KDSettingsSection>(title, rows)};
}

KDAddDLNAServerSettingsCommand::KDAddDLNAServerSettingsCommand()
    : KDSettingsCommand(Type::Execute)
{
}

void KDAddDLNAServerSettingsCommand::execute(ui::ViewController* screen)
{
    pushEditor(screen, nullptr);
}

KDEditDLNAServerSettingsCommand::KDEditDLNAServerSettingsCommand(const KDFakeDLNAServerPtr& server)
    : KDSettingsCommand(Type::Edit)
    , m_server(server)
{
}

void KDEditDLNAServerSettingsCommand::execute(ui::ViewController* screen)
{
    pushEditor(screen, m_server);
}

KDDeleteDLNAServerSettingsCommand::KDDeleteDLNAServerSettingsCommand(const KDFakeDLNAServerPtr& server)
    : KDSettingsCommand(Type::Delete)
    , m_server(server)
{
}

void KDDeleteDLNAServerSettingsCommand::execute(ui::ViewController* screen)
{
    if (!screen || !m_server)
        return;
    auto* alert = new ui::AlertController(foundation::localized("Delete \"%1\"?").arg(m_server->name()), QString(),
                                          ui::AlertController::StyleAlert);
    alert->addAction(
        std::make_shared<ui::AlertAction>(foundation::localized("Cancel"), ui::AlertAction::StyleDefault));
    // The action keeps its own reference to the record instead of using this command, so it still
    // works if the command is released while the alert is open.
    const KDFakeDLNAServerPtr server = m_server;
    alert->addAction(std::make_shared<ui::AlertAction>(foundation::localized("Delete"),
                                                       ui::AlertAction::StyleDestructive, [server] {
                                                           // The record must go before the reload is posted;
                                                           // otherwise rows rebuilt in answer to it would still
                                                           // show the deleted server.
                                                           KDDLNASettings::shared().removeFakeServer(server);
                                                           KDSettingsCommand::postReloadNotification();
                                                       }));
    // When the alert cannot be presented it still belongs to this method, which has to free it.
    if (!screen->presentViewController(alert, true))
        delete alert;
}
