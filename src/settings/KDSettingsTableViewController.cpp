/*
 * Shows the sections of one settings command as a grouped table and carries out taps and switch
 * changes on them. The sections are fetched when the view loads and again on each reload
 * notification; in between, the data-source methods and the tap and switch handlers work on the
 * same m_sections, looked up by index path. A tap can push a further screen, run the command or
 * open a sheet of extra commands, depending on the element. The helpers for the done button and
 * for closing the settings also serve the grid screen.
 */
#include "settings/KDSettingsTableViewController.h"

#include "model/KDIconsManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Switch.h"
#include "settings/KDSettingsCommand.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsScreenSupport.h"
#include "settings/KDSettingsSection.h"
#include "settings/KDSettingsViewClasses.h"

#include <QAbstractButton>

namespace {

// Separate reuse identifiers keep the two cell styles apart, because style and fonts are set only
// when a cell is created.
const QString kSubtitleCell = QStringLiteral("SubtitleCell");
const QString kValue1Cell = QStringLiteral("Value1Cell");

ui::NavigationController* navigationControllerOf(ui::ViewController* vc)
{
    // The search starts at the parent, so a navigation controller passed in is not its own answer;
    // null gives nullptr.
    for (ui::ViewController* p = vc ? vc->parentViewController() : nullptr; p; p = p->parentViewController()) {
        if (auto* nav = qobject_cast<ui::NavigationController*>(p))
            return nav;
    }
    return nullptr;
}

} // namespace

// Shared by the table and grid screens: the "gnApply" button and the closing
// of the whole presented settings.
namespace KDSettingsScreens {

QAbstractButton* makeDoneButton(ui::ViewController* owner, std::function<void()> action)
{
    auto* button = new ui::Button;
    button->setImage(KDIconsManager::create(QStringLiteral("%ResourcesNamed%/gnApply")));
    // With owner as the context object, Qt drops the connection when owner is destroyed, so the
    // action cannot run on a dead screen.
    QObject::connect(button, &QAbstractButton::clicked, owner, [action] { action(); });
    return button;
}

void dismissSettings(ui::ViewController* screen)
{
    // Inside a navigation controller it is that controller which was presented, so its presenter
    // has to do the dismissing. A screen outside one is treated as the presented controller
    // itself, and without a presenter nothing happens. The screen must not be null.
    ui::ViewController* presented = navigationControllerOf(screen);
    if (!presented)
        presented = screen;
    if (ui::ViewController* presenter = presented->presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}

ui::NavigationController* navigationController(ui::ViewController* screen)
{
    return navigationControllerOf(screen);
}

} // namespace KDSettingsScreens

KDSettingsTableViewController::KDSettingsTableViewController(const QString& title, const KDSettingsCommandPtr& command,
                                                             QObject* parent)
    : ui::ViewController(parent)
    , m_command(command)
{
    setTitle(title);
    // The callback holds a bare this; the last argument names the observer under which the
    // destructor removes it again.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDSettingsCommand::settingsViewControllerReloadNotification(), nullptr,
        [this](const foundation::Notification&) { reload(); }, this);
}

KDSettingsTableViewController::~KDSettingsTableViewController()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // This screen owns the button it got from makeDoneButton(); if none was ever made, the pointer
    // is null and the delete does nothing.
    delete m_doneButton.data();
}

KDSettingsListElementPtr KDSettingsTableViewController::elementAtIndexPath(const ui::IndexPath& indexPath) const
{
    // An index path can be older than the last reload, for instance one unpacked from a switch's
    // tag, so both parts are checked. Callers have to handle nullptr.
    if (indexPath.section < 0 || indexPath.section >= m_sections.size() || !m_sections.at(indexPath.section))
        return nullptr;
    const auto& items = m_sections.at(indexPath.section)->items;
    if (indexPath.item < 0 || indexPath.item >= items.size())
        return nullptr;
    return items.at(indexPath.item);
}

ui::TableView* KDSettingsTableViewController::tableView()
{
    // Called for its side effect: loading the view runs loadView(), which sets m_tableView.
    view();
    return m_tableView;
}

QAbstractButton* KDSettingsTableViewController::doneButton()
{
    // Built on first request and then kept, so viewDidLoad() and other callers get the same
    // button.
    if (!m_doneButton)
        m_doneButton = KDSettingsScreens::makeDoneButton(this, [this] { done(); });
    return m_doneButton;
}

QWidget* KDSettingsTableViewController::loadView()
{
    m_tableView = new ui::TableView(ui::TableViewLayout::Style::Grouped);
    return m_tableView;
}

void KDSettingsTableViewController::viewDidLoad()
{
    // Fetched before the data source is set at the end, so the table's first queries find the rows
    // in place.
    m_sections = m_command ? m_command->sections() : QList<KDSettingsSectionPtr>();
    const QSizeF preferred = ui::ViewController::preferredContentSize();
    // The default applies only when neither dimension is positive: a preset of 400 by 0 is kept,
    // while 0 by 0 becomes 340 by 510.
    if (!(preferred.width() > 0) && !(preferred.height() > 0))
        setPreferredContentSize(QSizeF(340, 510));
    m_tableView->setAlwaysBounceVertical(true);
    m_tableView->setRowHeight(RowHeight);
    setBackButtonTitle(tr("Back"));
    setRightBarButton(doneButton());
    m_tableView->setDelegate(this);
    m_tableView->setDataSource(this);
}

void KDSettingsTableViewController::reload()
{
    // The list is replaced before reloadData(), so the table's queries see the new rows. Before
    // the view is loaded only the list changes, and viewDidLoad() fetches it again.
    m_sections = m_command ? m_command->sections() : QList<KDSettingsSectionPtr>();
    if (m_tableView)
        m_tableView->reloadData();
}

void KDSettingsTableViewController::done()
{
    KDSettingsScreens::dismissSettings(this);
}

int KDSettingsTableViewController::numberOfSections(ui::TableView*)
{
    return int(m_sections.size());
}

int KDSettingsTableViewController::numberOfRowsInSection(ui::TableView*, int section)
{
    // A null section keeps its place but has no rows, so the indexes of later sections stay valid.
    if (section < 0 || section >= m_sections.size() || !m_sections.at(section))
        return 0;
    return int(m_sections.at(section)->items.size());
}

QString KDSettingsTableViewController::titleForHeaderInSection(ui::TableView*, int section)
{
    if (section < 0 || section >= m_sections.size() || !m_sections.at(section))
        return QString();
    const QString title = m_sections.at(section)->title;
    return title.isEmpty() ? QString() : title;
}

// Fills a reused or a new cell. Texts, image and accessories are set or cleared on each call,
// because a reused cell still carries those of its previous row.
ui::TableViewCell* KDSettingsTableViewController::cellForRowAtIndexPath(ui::TableView* tableView,
                                                                        const ui::IndexPath& indexPath)
{
    const KDSettingsListElementPtr element = elementAtIndexPath(indexPath);
    const bool subtitle = element && element->style == KDSettingsListElement::StyleSubtitle;
    const QString identifier = subtitle ? kSubtitleCell : kValue1Cell;
    ui::TableViewCell* cell = tableView->dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = new ui::TableViewCell(subtitle ? ui::TableViewCell::Style::Subtitle : ui::TableViewCell::Style::Value1,
                                     identifier);
        cell->textLabel()->setFont(ui::Label::systemFont(15, false, true));
        cell->textLabel()->setNumberOfLines(2);
        cell->detailTextLabel()->setFont(ui::Label::systemFont(subtitle ? 10 : 15));
    }
    // An index path without an element gets a blank cell rather than nullptr.
    if (!element) {
        cell->textLabel()->setText(QString());
        cell->detailTextLabel()->setText(QString());
        cell->imageView()->setImage(QImage());
        cell->setAccessoryView(nullptr);
        cell->setAccessoryType(ui::TableViewCell::AccessoryType::None);
        return cell;
    }

    cell->textLabel()->setText(element->name);
    cell->detailTextLabel()->setText(element->details);
    cell->imageView()->setImage(element->icon.isNull() ? QImage() : KDIconsManager::create(element->icon));

    auto accessory = ui::TableViewCell::AccessoryType::None;
    QWidget* accessoryView = nullptr;
    if (const KDSettingsCommandPtr& command = element->command) {
        switch (command->type()) {
        case KDSettingsCommand::Type::Execute:
            if (element->selected)
                accessory = ui::TableViewCell::AccessoryType::Checkmark;
            break;
        case KDSettingsCommand::Type::Load:
            // A subtitle row that opens a screen goes without the arrow.
            if (!subtitle)
                accessory = ui::TableViewCell::AccessoryType::DisclosureIndicator;
            break;
        case KDSettingsCommand::Type::Switch: {
            auto* control = new ui::Switch;
            // Packs the index path into one integer, which onSwitchWithSender() unpacks. If the
            // constant were 100, section 2 and row 3 would give 203, and 203 / 100 and 203 % 100
            // give 2 and 3 back. The row has to stay below the constant, or it would decode into a
            // later section.
            control->setTag(indexPath.section * SwitchTagRowsPerSection + indexPath.item);
            // Set before the signal is connected, so showing the stored state does not write it
            // back.
            control->setOn(command->switchValue());
            // The QPointer reads as null once the switch is destroyed, so the handler never gets a
            // dangling sender.
            QPointer<ui::Switch> guard(control);
            connect(control, &ui::Switch::valueChanged, this, [this, guard] {
                if (guard)
                    onSwitchWithSender(guard);
            });
            accessoryView = control;
            break;
        }
        case KDSettingsCommand::Type::Edit:
        case KDSettingsCommand::Type::Delete:
            break;
        }
    }
    cell->setAccessoryView(accessoryView);
    cell->setAccessoryType(accessory);
    return cell;
}

void KDSettingsTableViewController::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    // Comes first so that the highlight goes away even when the row has nothing to do.
    tableView->deselectRowAtIndexPath(indexPath, true);
    const KDSettingsListElementPtr element = elementAtIndexPath(indexPath);
    if (!element)
        return;
    // Held by value on purpose: execute() may post the reload notification, which replaces
    // m_sections. The local element and command pointers keep both objects alive until the tap is
    // finished.
    if (const KDSettingsCommandPtr command = element->command) {
        switch (command->type()) {
        case KDSettingsCommand::Type::Load:
            // Outside a navigation controller, or when create() returns null, the tap opens
            // nothing.
            if (ui::NavigationController* nav = navigationControllerOf(this)) {
                if (ui::ViewController* screen = KDSettingsViewClasses::create(command->uiClass(), element->name,
                                                                               command))
                    nav->pushViewController(screen, true);
            }
            break;
        case KDSettingsCommand::Type::Execute:
            command->execute(this);
            break;
        case KDSettingsCommand::Type::Edit:
        case KDSettingsCommand::Type::Delete:
        // A switch row reacts to its switch, through onSwitchWithSender(), and not to a tap on the
        // row.
        case KDSettingsCommand::Type::Switch:
            break;
        }
        // Whatever its type, a command ends the tap here, so such a row does not offer its extra
        // commands.
        return;
    }
    if (!element->extraCommands.isEmpty())
        showExtraCommands(element, indexPath);
}

// Offers the Delete and Edit extras in their list order, then Cancel. Null extras and those of
// other types are skipped, so a list holding nothing else gives a sheet with Cancel alone.
void KDSettingsTableViewController::showExtraCommands(const KDSettingsListElementPtr& element,
                                                      const ui::IndexPath& indexPath)
{
    auto* sheet = new ui::AlertController(QString(), element->name, ui::AlertController::StyleActionSheet);
    if (m_tableView) {
        QRectF rect;
        // Subtracting the scroll offset turns the row's content position into its place in the
        // visible table: a row at y 600 with the content scrolled by 450 anchors at y 150. Without
        // attributes the rectangle stays empty.
        if (const ui::LayoutAttributesPtr attributes = m_tableView->layoutAttributesForItemAtIndexPath(indexPath))
            rect = attributes->frame.translated(-m_tableView->contentOffset());
        sheet->popoverPresentationController()->setSourceView(m_tableView);
        sheet->popoverPresentationController()->setSourceRect(rect);
    }
    // The sheet's actions run later, when this screen may be gone, so they hold a guarded pointer
    // to it. Each also shares ownership of its command, which therefore survives a reload while
    // the sheet is open.
    QPointer<KDSettingsTableViewController> self(this);
    for (const KDSettingsCommandPtr& extra : element->extraCommands) {
        if (!extra)
            continue;
        QString title;
        ui::AlertAction::Style style = ui::AlertAction::StyleDefault;
        if (extra->type() == KDSettingsCommand::Type::Delete) {
            title = tr("Delete");
            style = ui::AlertAction::StyleDestructive;
        } else if (extra->type() == KDSettingsCommand::Type::Edit) {
            title = tr("Edit");
        } else {
            continue;
        }
        sheet->addAction(std::make_shared<ui::AlertAction>(title, style, [self, extra] {
            if (self)
                extra->execute(self);
        }));
    }
    sheet->addAction(std::make_shared<ui::AlertAction>(tr("Cancel"), ui::AlertAction::StyleCancel));
    presentViewController(sheet, true);
}

void KDSettingsTableViewController::onSwitchWithSender(ui::Switch* sender)
{
    if (!sender)
        return;
    // The switch remembers a position, not a command, so the row is looked up in the current
    // m_sections.
    const int tag = sender->tag();
    const KDSettingsListElementPtr element =
        elementAtIndexPath(ui::IndexPath{tag / SwitchTagRowsPerSection, tag % SwitchTagRowsPerSection});
    // No reload follows from here, since the switch already shows the new state.
    if (element && element->command)
        element->command->setSwitchValue(sender->isOn());
}
