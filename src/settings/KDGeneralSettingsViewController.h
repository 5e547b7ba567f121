#pragma once

#include "settings/KDSettingsTableViewController.h"

// The root settings screen, titled "Settings": the sections of a new
// KDGeneralSettingsCommand, with "<name> v<version>" in a footer under the
// last section only (60 points high; the other sections' footers are 17).
class KDGeneralSettingsViewController : public KDSettingsTableViewController {
    Q_OBJECT
public:
    static constexpr qreal LastSectionFooterHeight = 60;
    static constexpr qreal SectionFooterHeight = 17;

    explicit KDGeneralSettingsViewController(QObject* parent = nullptr);

    // "<bundle name> v<short version>"; a missing entry formats as empty.
    static QString footerText();

    // The last section: a KDGeneralSettingsFooterView reused under "Footer";
    // every other section: none.
    ui::CollectionReusableView* viewForFooterInSection(ui::TableView* tableView, int section) override;
    qreal heightForFooterInSection(ui::TableView* tableView, int section) override;

protected:
    void viewDidLoad() override;
};
