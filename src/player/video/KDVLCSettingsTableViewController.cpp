/*
 * Draws a settings panel as a grouped table from a stored model, and places a button over the
 * navigation bar while the panel is on top. setModel() stores the sections and reloads; the table
 * then asks back for counts, titles and cells, and a tap finds its action in the same model. The
 * appearance callbacks drive both halves: they redraw the table and have the chrome place, raise
 * or hide its button. A model set before the view exists is kept and drawn later.
 */
#include "player/video/KDVLCSettingsTableViewController.h"

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Symbols.h"
#include "player/video/KDPlayerSettingsSwitch.h"
#include "player/video/KDVLCSettingsCollectionViewHeader.h"
#include "platform/ui/EscapeButton.h"

#include <QAbstractButton>

namespace {

const QString kValue1Cell = QStringLiteral("Value1Cell");
const QString kDefaultCell = QStringLiteral("DefaultCell");

// Text styles of the rows, in points at the default text size.
constexpr qreal kSubheadline = 15;
constexpr qreal kCaption2 = 11;

// Scales a text style's size by the header's metric and rounds it to a whole number before making
// the font.
QFont styleFont(qreal size, bool bold = false)
{
    return ui::Label::systemFont(std::round(KDVLCSettingsCollectionViewHeader::scaledMetric(size)), false, bold);
}

} // namespace

// ---- KDVLCSettingsPanelChrome ----

KDVLCSettingsPanelChrome::KDVLCSettingsPanelChrome(ui::ViewController* panel)
    : QObject(panel)
    , m_panel(panel)
{
}

// Searches direct children only, so a chrome belonging to a deeper object is not taken for the
// panel's own.
KDVLCSettingsPanelChrome* KDVLCSettingsPanelChrome::of(const ui::ViewController* panel)
{
    return panel ? panel->findChild<KDVLCSettingsPanelChrome*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void KDVLCSettingsPanelChrome::setTabBarItem(const QString& title, const QString& symbolName)
{
    m_tabTitle = title;
    m_tabSymbol = symbolName;
}

// Works before and after the button exists. Earlier, the title waits for placeButton(); later, the
// text changes in place. The click handler reads m_leftAction when it runs, so a new action needs
// no new connection.
void KDVLCSettingsPanelChrome::setLeftBarButton(const QString& title, std::function<void()> action)
{
    m_leftTitle = title;
    m_leftAction = std::move(action);
    if (m_leftButton)
        m_leftButton->setText(title);
}

QAbstractButton* KDVLCSettingsPanelChrome::leftButton() const
{
    return m_leftButton;
}

// Looks at the immediate parent only: a panel nested one controller deeper gets nullptr.
ui::NavigationController* KDVLCSettingsPanelChrome::navigationController(const ui::ViewController* panel)
{
    return panel ? qobject_cast<ui::NavigationController*>(panel->parentViewController()) : nullptr;
}

// For a panel in a navigation controller inside a presented tab bar controller, the walk climbs
// from the panel until it meets a controller with a presenter. When none has one, nothing happens.
void KDVLCSettingsPanelChrome::dismissContainer(ui::ViewController* panel, bool animated)
{
    // The first controller up the parent chain that is presented is the
    // container; its presenter ends that presentation.
    for (ui::ViewController* vc = panel; vc; vc = vc->parentViewController()) {
        if (ui::ViewController* presenter = vc->presentingViewController()) {
            presenter->dismissViewControllerAnimated(animated);
            return;
        }
    }
}

// Can be called repeatedly: the button is made once, then only positioned, shown and raised.
// Nothing happens without a navigation controller or a title, or while another controller is on
// top of the stack.
void KDVLCSettingsPanelChrome::placeButton()
{
    ui::NavigationController* nav = navigationController(m_panel);
    if (!nav || m_leftTitle.isEmpty() || nav->topViewController() != m_panel)
        return;
    if (!m_leftButton) {
        ui::Button* button = ui::Button::barButton(m_leftTitle);
        // The button belongs to the navigation controller's view, not the panel's, so it can lie
        // over the bar. If that view is destroyed the guarded pointer turns null, and the next
        // placement makes a new button.
        button->setParent(nav->view());
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (m_leftAction)
                m_leftAction();
        });
        m_leftButton = button;
        ui::setEscapeButton(button);
    }
    const int height = int(ui::NavigationController::NavigationBarHeight);
    // At least 60 wide: a size hint of 48 gives 60, one of 75 stays 75.
    m_leftButton->setGeometry(8, 0, std::max(m_leftButton->sizeHint().width(), 60), height);
    m_leftButton->show();
    m_leftButton->raise();
}

void KDVLCSettingsPanelChrome::panelWillAppear()
{
    placeButton();
}

void KDVLCSettingsPanelChrome::panelDidAppear()
{
    // The navigation bar is raised over the shown controller after the
    // appearance begins; the button goes back on top of it here.
    placeButton();
}

void KDVLCSettingsPanelChrome::panelWillDisappear()
{
    // Being a child of the navigation view, the button would otherwise stay over the bar after the
    // panel has left.
    if (m_leftButton)
        m_leftButton->hide();
}

// ---- KDVLCSettingsTableViewController ----

KDVLCSettingsTableViewController::KDVLCSettingsTableViewController(QObject* parent)
    : ui::ViewController(parent)
    , m_chrome(new KDVLCSettingsPanelChrome(this))
{
}

KDVLCSettingsTableViewController::~KDVLCSettingsTableViewController()
{
    // The table asks its data source while it goes; it must not ask this one.
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

QWidget* KDVLCSettingsTableViewController::loadView()
{
    auto* table = new ui::TableView(ui::TableViewLayout::Style::Grouped);
    table->setBackgroundColor(QColor(242, 242, 247));
    table->setSectionHeaderHeight(headerHeight());
    table->setDataSource(this);
    table->setDelegate(this);
    m_tableView = table;
    return table;
}

ui::TableView* KDVLCSettingsTableViewController::tableView()
{
    // Called for its effect: loading the view runs loadView(), which sets m_tableView.
    view();
    return m_tableView;
}

void KDVLCSettingsTableViewController::setModel(const Model& model)
{
    m_model = model;
    reload();
}

void KDVLCSettingsTableViewController::reload()
{
    // Without a table there is nothing to redraw; the stored model is read once the table exists.
    if (!m_tableView)
        return;
    // Fetched again on each reload, because the height depends on the text scale.
    m_tableView->setSectionHeaderHeight(headerHeight());
    m_tableView->reloadData();
}

void KDVLCSettingsTableViewController::updateModel()
{
    reload();
}

void KDVLCSettingsTableViewController::onDone()
{
    KDVLCSettingsPanelChrome::dismissContainer(this, true);
}

void KDVLCSettingsTableViewController::setDoneButton()
{
    QPointer<KDVLCSettingsTableViewController> self(this);
    m_chrome->setLeftBarButton(tr("Done"), [self] {
        // onDone() is virtual, so a panel that overrides it changes what the button does without
        // setting the button again.
        if (self)
            self->onDone();
    });
}

qreal KDVLCSettingsTableViewController::headerHeight()
{
    return KDVLCSettingsCollectionViewHeader::headerHeight();
}

QImage KDVLCSettingsTableViewController::symbol(const QString& name, qreal pointSize)
{
    return ui::Symbols::image(name, QColor(Qt::black), pointSize);
}

void KDVLCSettingsTableViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Redraws the stored model without rebuilding it. A panel whose settings changed elsewhere has
    // to call updateModel() to show them.
    reload();
    m_chrome->panelWillAppear();
}

void KDVLCSettingsTableViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    m_chrome->panelDidAppear();
}

void KDVLCSettingsTableViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    m_chrome->panelWillDisappear();
}

int KDVLCSettingsTableViewController::numberOfSections(ui::TableView*)
{
    return int(m_model.sections.size());
}

int KDVLCSettingsTableViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    if (section < 0 || section >= m_model.sections.size())
        return 0;
    return int(m_model.sections.at(section).cells.size());
}

QString KDVLCSettingsTableViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    if (section < 0 || section >= m_model.sections.size())
        return QString();
    return m_model.sections.at(section).title.toUpper();
}

// Expects an index path inside the model, as the section and row counts above give it; the path is
// not checked here.
ui::TableViewCell* KDVLCSettingsTableViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                          const ui::IndexPath& indexPath)
{
    const CellModel& model = m_model.sections.at(indexPath.section).cells.at(indexPath.item);
    const bool load = model.type.kind() == CellType::Case::load;
    // A cell's style is fixed when it is made, so each style needs its own identifier. Load rows
    // reuse Value1 cells, while selection and switch rows share the Subtitle ones.
    const QString identifier = load ? kValue1Cell : kDefaultCell;
    ui::TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = new ui::TableViewCell(load ? ui::TableViewCell::Style::Value1 : ui::TableViewCell::Style::Subtitle,
                                     identifier);
        cell->textLabel()->setFont(styleFont(kSubheadline, true));
        cell->textLabel()->setTextColor(Qt::black);
        if (ui::Label* details = cell->detailTextLabel())
            details->setFont(styleFont(load ? kSubheadline : kCaption2));
    }
    // From here on everything is set for each row, empty details included, since a reused cell
    // still carries the content of its former row.
    cell->imageView()->setImage(model.icon);
    cell->textLabel()->setText(model.title);
    if (ui::Label* details = cell->detailTextLabel())
        details->setText(model.details.value_or(QString()));

    switch (model.type.kind()) {
    case CellType::Case::selection:
        // A reused cell may still carry the switch of an earlier switch row.
        cell->setAccessoryView(nullptr);
        cell->setAccessoryType(model.type.value() ? ui::TableViewCell::AccessoryType::Checkmark
                                                  : ui::TableViewCell::AccessoryType::None);
        break;
    case CellType::Case::switchRow: {
        // The switch takes its handler at construction, so each pass makes a new one bound to this
        // row's action instead of adapting the one a reused cell holds.
        auto* control = new KDPlayerSettingsSwitch(model.actionHandler);
        control->setOn(model.type.value());
        cell->setAccessoryView(control);
        cell->setAccessoryType(ui::TableViewCell::AccessoryType::None);
        break;
    }
    case CellType::Case::load:
        // Clears the accessory view so that the disclosure arrow is what the row shows.
        cell->setAccessoryView(nullptr);
        cell->setAccessoryType(ui::TableViewCell::AccessoryType::DisclosureIndicator);
        break;
    }
    cell->layoutSubviews();
    return cell;
}

void KDVLCSettingsTableViewController::didSelectRowAtIndexPath(ui::TableView* tableView,
                                                              const ui::IndexPath& indexPath)
{
    // Done ahead of the checks, so the highlight goes away even for rows that do nothing when
    // tapped.
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section < 0 || indexPath.section >= m_model.sections.size())
        return;
    const auto& cells = m_model.sections.at(indexPath.section).cells;
    if (indexPath.item < 0 || indexPath.item >= cells.size())
        return;
    const CellModel& cell = cells.at(indexPath.item);
    // A tap beside the switch must not run the action, which expects the switch's new state.
    if (cell.type.kind() == CellType::Case::switchRow)
        return;
    // The action usually rebuilds the model: run a copy.
    const ActionHandler action = cell.actionHandler;
    // The empty value marks a plain tap, as opposed to a switch state. Rows without a handler are
    // simply inert.
    if (action)
        action(std::nullopt);
}
