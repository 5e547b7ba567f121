/*
 * Shows choices as one table section and reports the tapped one. push() creates the screen, titles
 * it, fills its model and hands it to the navigation controller; a tap then runs the row's action,
 * which leads to select().
 */
#include "player/video/KDVLCSettingsSwitchViewController.h"

#include "platform/ui/NavigationController.h"

#include <QPointer>

KDVLCSettingsSwitchViewController::KDVLCSettingsSwitchViewController(const QStringList& elements, int current,
                                                                     SelectHandler selectHandler, QObject* parent)
    : KDVLCSettingsTableViewController(parent)
    , m_elements(elements)
    , m_current(current)
    , m_selectHandler(std::move(selectHandler))
{
}

void KDVLCSettingsSwitchViewController::updateModel()
{
    SectionModel section;
    section.title = title();
    // The actions are copied along with the model and can outlive this screen, so they hold a
    // guarded pointer.
    QPointer<KDVLCSettingsSwitchViewController> self(this);
    for (int i = 0; i < m_elements.size(); ++i) {
        CellModel cell;
        cell.type = CellType::selection(i == m_current);
        cell.title = m_elements.at(i);
        cell.actionHandler = [self, i](std::optional<bool>) {
            if (self)
                self->select(i);
        };
        section.cells.append(cell);
    }
    Model model;
    model.sections.append(section);
    setModel(model);
}

void KDVLCSettingsSwitchViewController::select(int index)
{
    // Changed before the handler runs, so current() already gives the new row there. The handler
    // may destroy this screen, hence the check before the redraw.
    m_current = index;
    QPointer<KDVLCSettingsSwitchViewController> self(this);
    if (m_selectHandler)
        m_selectHandler(index);
    if (self)
        updateModel();
}

void KDVLCSettingsSwitchViewController::push(ui::ViewController* panel, const QString& title,
                                             const QStringList& elements, int current, SelectHandler selectHandler)
{
    ui::NavigationController* nav = KDVLCSettingsPanelChrome::navigationController(panel);
    if (!nav)
        return;
    auto* choices = new KDVLCSettingsSwitchViewController(elements, current, std::move(selectHandler));
    // The title must precede updateModel(), which copies it into the section.
    choices->setTitle(title);
    choices->updateModel();
    nav->pushViewController(choices, true);
}
