/*
 * Builds the list of server kinds as sections of rows, each row pairing a title and an icon path
 * with the command it carries. The SMB and FTP commands differ only in the server type they pass
 * on: both go through one helper that finds the navigation controller above the list and pushes an
 * empty form onto it. Rows and their commands are created together in sections(), and nothing is
 * kept between calls.
 */
#include "sources/network/KDAddServerSettingsCommand.h"

#include "access/KDCustomServer.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/NavigationController.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "sources/cloud/dropbox/KDAddDropboxServerSettingsCommand.h"
#include "sources/cloud/gdrive/KDGoogleDriveServerSettingsCommand.h"
#include "sources/cloud/onedrive/KDMicrosoftOneDriveServerSettingsCommand.h"
#include "sources/cloud/tvrelay/KDATVDropboxServerSettingsCommand.h"
#include "sources/cloud/tvrelay/KDATVGoogleDriveServerSettingsCommand.h"
#include "sources/cloud/tvrelay/KDATVOneDriveServerSettingsCommand.h"
#include "sources/network/dlna/KDDLNAServersSettingsCommand.h"
#include "sources/network/KDAddSMBFTPServerViewController.h"

namespace {

// Climbs from the parent of the given screen, so the screen itself is not considered, and stops at
// the nearest navigation controller. A null screen leaves the search empty.
void pushAddScreen(ui::ViewController* screen, qint32 serverType)
{
    ui::NavigationController* navigation = nullptr;
    for (ui::ViewController* p = screen ? screen->parentViewController() : nullptr; p && !navigation;
         p = p->parentViewController())
        navigation = qobject_cast<ui::NavigationController*>(p);
    // Checked before the form is created, so this early return has nothing to free.
    if (!navigation)
        return;
    auto* editor = new KDAddSMBFTPServerViewController;
    // The type is set before the push, because the form may load its view as soon as it is shown.
    // No server is set, which is what makes the form add a new one instead of editing.
    editor->setServerType(serverType);
    navigation->pushViewController(editor, true);
}

// Takes a title that is already localized. The Google Drive rows need this form: their two words
// are localized separately and joined by a non-breaking space, and the joined text is not a key to
// look up.
KDSettingsListElementPtr row(const QString& name, const char* icon, KDSettingsCommandPtr command)
{
    return std::make_shared<KDSettingsListElement>(name, QString(), QString::fromLatin1(icon), std::move(command));
}

// Takes a localization key. A plain string literal selects this overload, which looks the key up
// and hands the result to the one above.
KDSettingsListElementPtr row(const char* name, const char* icon, KDSettingsCommandPtr command)
{
    return row(foundation::localized(name), icon, std::move(command));
}

} // namespace

// The Load type goes with sections(), the one method this class overrides; the SMB and FTP
// commands below are of type Execute and override execute() instead.
KDAddServerSettingsCommand::KDAddServerSettingsCommand()
    : KDSettingsCommand(Type::Load, QStringLiteral("KDSettingsTableViewController"))
{
}

QList<KDSettingsSectionPtr> KDAddServerSettingsCommand::sections()
{
    return {
        std::make_shared<KDSettingsSection>(QString(), QList<KDSettingsListElementPtr> {
            row("SMB", "%ResourcesNamed%/Servers/SMB", std::make_shared<KDAddSMBServerCommand>()),
            row("FTP", "%ResourcesNamed%/Servers/FTP", std::make_shared<KDAddFTPServerCommand>()),
            row("Dropbox", "%ResourcesNamed%/Servers/Dropbox", std::make_shared<KDAddDropboxServerSettingsCommand>()),
            // "Google Drive server type. NON-BREAKING SPACE between words."
            row(foundation::localized("Google") + QChar(0x00A0) + foundation::localized("Drive"),
                "%ResourcesNamed%/Servers/GoogleDrive", std::make_shared<KDGoogleDriveServerSettingsCommand>()),
            row("OneDrive", "%ResourcesNamed%/Servers/OneDrive", std::make_shared<KDMicrosoftOneDriveServerSettingsCommand>()),
        }),
        // Sign-ins done here for the television edition.
        std::make_shared<KDSettingsSection>(foundation::localized("Apple TV"), QList<KDSettingsListElementPtr> {
            row("Dropbox", "%ResourcesNamed%/Servers/Dropbox+AppleTV", std::make_shared<KDATVDropboxServerSettingsCommand>()),
            row(foundation::localized("Google") + QChar(0x00A0) + foundation::localized("Drive"),
                "%ResourcesNamed%/Servers/GoogleDrive+AppleTV", std::make_shared<KDATVGoogleDriveServerSettingsCommand>()),
            row("OneDrive", "%ResourcesNamed%/Servers/OneDrive+AppleTV", std::make_shared<KDATVOneDriveServerSettingsCommand>()),
        }),
        // Media servers that discovery cannot find are entered by their
        // description address on the "Remote Access" screen.
        std::make_shared<KDSettingsSection>(QString(), QList<KDSettingsListElementPtr> {
            row("DLNA", "%ResourcesNamed%/Servers/DLNA", std::make_shared<KDDLNAServersSettingsCommand>()),
        }),
    };
}

KDAddSMBServerCommand::KDAddSMBServerCommand()
    : KDSettingsCommand(Type::Execute, QStringLiteral("KDSettingsTableViewController"))
{
}

void KDAddSMBServerCommand::execute(ui::ViewController* screen)
{
    pushAddScreen(screen, KDCustomServerTypeSMB);
}

KDAddFTPServerCommand::KDAddFTPServerCommand()
    : KDSettingsCommand(Type::Execute, QStringLiteral("KDSettingsTableViewController"))
{
}

void KDAddFTPServerCommand::execute(ui::ViewController* screen)
{
    pushAddScreen(screen, KDCustomServerTypeFTP);
}
