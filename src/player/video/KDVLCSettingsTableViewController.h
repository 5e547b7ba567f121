#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
namespace ui {
class NavigationController;
}

// What a panel of the in-player settings container shows around itself: its
// tab bar item (title and symbol name) and the left button of its navigation
// bar ("Done" on the panels at the root of a tab). The platform's navigation
// bar has no bar button items, so the button is placed over the bar's left
// end while the panel is the top of its navigation controller (the back
// button takes that place above the root). A child QObject of its panel.
class KDVLCSettingsPanelChrome : public QObject {
    Q_OBJECT
public:
    explicit KDVLCSettingsPanelChrome(ui::ViewController* panel);

    // The chrome of a panel, nullptr when it has none.
    static KDVLCSettingsPanelChrome* of(const ui::ViewController* panel);

    QString tabTitle() const { return m_tabTitle; }
    QString tabSymbol() const { return m_tabSymbol; }
    void setTabBarItem(const QString& title, const QString& symbolName);

    QString leftButtonTitle() const { return m_leftTitle; }
    void setLeftBarButton(const QString& title, std::function<void()> action);
    // The button while it exists (made on the panel's first appearance inside
    // a navigation controller).
    QAbstractButton* leftButton() const;

    // The navigation controller holding the panel, nullptr when none.
    static ui::NavigationController* navigationController(const ui::ViewController* panel);
    // Ends the presentation of the container that (through its parents) holds
    // the panel, as UIKit does for a dismissal asked by a child controller.
    static void dismissContainer(ui::ViewController* panel, bool animated);

    // Called by the panel bases from their appearance callbacks.
    void panelWillAppear();
    void panelDidAppear();
    void panelWillDisappear();

private:
    void placeButton();

    ui::ViewController* m_panel;
    QString m_tabTitle;
    QString m_tabSymbol;
    QString m_leftTitle;
    std::function<void()> m_leftAction;
    QPointer<QAbstractButton> m_leftButton;
};

// Base table screen of the in-player settings panels, drawn from `model`: a
// list of sections, each with a title (shown upper-cased) and cells. A tap on
// a selection or load row runs its action with no value; a switch row runs it
// only from its switch, with the switch's new state. The table reloads every
// time the screen comes into view.
class KDVLCSettingsTableViewController : public ui::ViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate {
    Q_OBJECT
public:
    using ActionHandler = std::function<void(std::optional<bool>)>;

    // Stored in one byte: the case in the two top bits, the payload in the low bit.
    class CellType {
    public:
        enum class Case : quint8 { selection = 0, switchRow = 1, load = 2 };

        static CellType selection(bool selected) { return CellType(Case::selection, selected); }
        static CellType switchRow(bool on) { return CellType(Case::switchRow, on); }
        static CellType load() { return CellType(Case::load, false); }

        Case kind() const { return Case(m_raw >> 6); }
        // The selected flag of a selection row, the state of a switch row.
        bool value() const { return m_raw & 1; }
        quint8 rawValue() const { return m_raw; }
        bool operator==(const CellType& other) const { return m_raw == other.m_raw; }

    private:
        CellType(Case c, bool value) : m_raw(quint8(quint8(c) << 6 | (value ? 1 : 0))) {}
        quint8 m_raw;
    };

    struct CellModel {
        CellType type = CellType::load();
        QImage icon;
        QString title;
        std::optional<QString> details;
        ActionHandler actionHandler;
    };

    struct SectionModel {
        QString title;
        QList<CellModel> cells;
    };

    struct Model {
        QList<SectionModel> sections;
    };

    explicit KDVLCSettingsTableViewController(QObject* parent = nullptr);
    ~KDVLCSettingsTableViewController() override;

    const Model& model() const { return m_model; }
    // Stores the model and reloads the table when it exists.
    void setModel(const Model& model);

    ui::TableView* tableView();

    // Builds the whole model afresh from the settings and the panel's state,
    // stores it and reloads; the base keeps the model it has.
    virtual void updateModel();
    // Dismisses the container holding the panel, animated.
    virtual void onDone();

    // Tab bar item and navigation bar button of the panel.
    KDVLCSettingsPanelChrome* chrome() const { return m_chrome; }
    void setTabBarItem(const QString& title, const QString& symbolName) { m_chrome->setTabBarItem(title, symbolName); }
    // The panel conventions' left "Done" button running onDone().
    void setDoneButton();

    // 25 points scaled to the text size, plus 20.
    static qreal headerHeight();
    // A system symbol drawn for a row icon (tinted with the label colour).
    static QImage symbol(const QString& name, qreal pointSize = 20);

    bool prefersStatusBarHidden() const override { return false; }

    // Subclasses that override these call the base.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ui::TableViewDataSource / ui::TableViewDelegate
    int numberOfSections(ui::TableView* tableView) override;
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    // The section title upper-cased.
    QString titleForHeaderInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

protected:
    QWidget* loadView() override;

private:
    void reload();

    Model m_model;
    QPointer<ui::TableView> m_tableView;
    KDVLCSettingsPanelChrome* m_chrome;
};
