/*
 * Shows the root settings list in a table and puts the application's name and version under its
 * last section. viewDidLoad() registers the footer class, and viewForFooterInSection() later
 * dequeues it by the same kind and identifier and fills in the text. The view and height methods
 * use the same last-section test and have to stay in step.
 */
#include "settings/KDGeneralSettingsViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/Label.h"
#include "settings/KDBundleInfo.h"
#include "settings/KDGeneralSettingsCommand.h"
#include "settings/KDGeneralSettingsFooterView.h"

namespace {

const QString kFooterIdentifier = QStringLiteral("Footer");

} // namespace

KDGeneralSettingsViewController::KDGeneralSettingsViewController(QObject* parent)
    : KDSettingsTableViewController(foundation::localized(QT_TRANSLATE_NOOP("Vantroc", "Settings")),
                                    std::make_shared<KDGeneralSettingsCommand>(), parent)
{
}

QString KDGeneralSettingsViewController::footerText()
{
    // Passing both values to one arg() call fills the markers in a single pass, so a "%2" inside
    // the name would stay as it is.
    return QStringLiteral("%1 v%2")
        .arg(KDBundleInfo::bundleName().value_or(QString()), KDBundleInfo::shortVersionString().value_or(QString()));
}

ui::CollectionReusableView* KDGeneralSettingsViewController::viewForFooterInSection(ui::TableView* tableView,
                                                                                    int section)
{
    if (!tableView || section != numberOfSections(tableView) - 1)
        return nullptr;
    // The cast relies on viewDidLoad() registering a factory for this identifier that makes
    // KDGeneralSettingsFooterView objects.
    auto* footer = static_cast<KDGeneralSettingsFooterView*>(tableView->dequeueReusableSupplementaryView(
        QLatin1String(ui::kElementKindSectionFooter), kFooterIdentifier, ui::IndexPath{section, 0}));
    if (footer)
        footer->label()->setText(footerText());
    return footer;
}

qreal KDGeneralSettingsViewController::heightForFooterInSection(ui::TableView* tableView, int section)
{
    return section == numberOfSections(tableView) - 1 ? LastSectionFooterHeight : SectionFooterHeight;
}

void KDGeneralSettingsViewController::viewDidLoad()
{
    KDSettingsTableViewController::viewDidLoad();
    tableView()->registerSupplementaryViewClass(QLatin1String(ui::kElementKindSectionFooter), kFooterIdentifier,
                                                [] { return new KDGeneralSettingsFooterView; });
}
