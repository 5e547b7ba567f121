#pragma once

#include "platform/smb/KNSambaContext.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace testsupport {

// While it lives, the SMB1 contexts behave as in the program, whose window is
// active while the user browses and plays: each slot keeps its context and
// connections between uses. The tests' application has no active window, and
// an inactive application makes every SMB1 context afresh at its use.
class ActiveSmbApplication {
public:
    ActiveSmbApplication()
    {
        KNSambaContext& contexts = KNSambaContext::shared();
        QCoreApplication::processEvents(); // the application's state, read once at the start
        contexts.setApplicationActive(true);
    }
    ~ActiveSmbApplication()
    {
        KNSambaContext::shared().setApplicationActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    }
    ActiveSmbApplication(const ActiveSmbApplication&) = delete;
    ActiveSmbApplication& operator=(const ActiveSmbApplication&) = delete;
};

} // namespace testsupport
