#pragma once
// Alerts and other windows shown over a test's own window are not children of
// it: one left up would still be on top in the next test of the same process.
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QList>

namespace testsupport {

// Shows what a late report posted (an alert), then deletes every window but `kept`.
inline void closeWindowsBesides(ui::Window& kept)
{
    QCoreApplication::sendPostedEvents();
    QList<ui::Window*> others = ui::Application::windows();
    others.removeAll(&kept);
    qDeleteAll(others);
}

} // namespace testsupport
