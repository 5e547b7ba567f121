#pragma once

#include "platform/ui/CollectionView.h"
#include "settings/KDSettingsTableViewController.h"

class QTextBrowser;

// The screen of the media servers entered by hand: a settings table without
// section headers whose every section has a 100-point footer showing the
// section's title (with its link tappable).
class KDDLNAServersSettingsViewController : public KDSettingsTableViewController {
    Q_OBJECT
public:
    static constexpr qreal FooterHeight = 100;

    KDDLNAServersSettingsViewController(const QString& title, const KDSettingsCommandPtr& command,
                                        QObject* parent = nullptr);

    // Registers "KDDLNAServersSettingsViewController" with KDSettingsViewClasses (once).
    static void registerClass();

    QString titleForHeaderInSection(ui::TableView* tableView, int section) override;
    ui::CollectionReusableView* viewForFooterInSection(ui::TableView* tableView, int section) override;
    qreal heightForFooterInSection(ui::TableView* tableView, int section) override;

protected:
    void viewDidLoad() override;
};

// A section footer holding one read-only text view (links detected and
// opened), inset 5 points on every side; created on first use.
class KDDLNAServersSettingsFooterView : public ui::CollectionReusableView {
    Q_OBJECT
public:
    explicit KDDLNAServersSettingsFooterView(QWidget* parent = nullptr);
    QTextBrowser* textView();
    void setText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QTextBrowser* m_textView = nullptr;
};
