#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"

#include <QStringList>

#include <functional>

// A choice list pushed onto a panel's navigation stack: one section titled
// with the screen's title, one selection row per element with a check mark on
// the current one. A tap makes the row current, calls the select handler and
// redraws; the screen stays open. The creator sets the title and calls
// updateModel() before pushing it.
class KDVLCSettingsSwitchViewController : public KDVLCSettingsTableViewController {
    Q_OBJECT
public:
    using SelectHandler = std::function<void(int)>;

    KDVLCSettingsSwitchViewController(const QStringList& elements, int current, SelectHandler selectHandler,
                                      QObject* parent = nullptr);

    // Makes a choice list titled `title` and pushes it onto the navigation
    // stack holding `panel`; nothing when the panel has none.
    static void push(ui::ViewController* panel, const QString& title, const QStringList& elements, int current,
                     SelectHandler selectHandler);

    QStringList elements() const { return m_elements; }
    int current() const { return m_current; }

    void updateModel() override;
    // What a tap on row i does: makes it current, calls the handler, redraws.
    void select(int index);

private:
    QStringList m_elements;
    int m_current;
    SelectHandler m_selectHandler;
};
