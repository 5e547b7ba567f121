/*
 * Keeps process-wide settings of the device and hands them back; only the scale is worked out,
 * from the forced value or else from the running application.
 */
#include "platform/ui/Device.h"

#include <QGuiApplication>

#include <atomic>

namespace ui {

namespace {

std::atomic<Device::Idiom> g_idiom {Device::Idiom::Pad};
std::atomic<qreal> g_scale {0};
QMarginsF g_safeAreaInsets; // main thread only

} // namespace

Device::Idiom Device::userInterfaceIdiom()
{
    return g_idiom.load();
}

void Device::setUserInterfaceIdiom(Idiom idiom)
{
    g_idiom.store(idiom);
}

qreal Device::scale()
{
    const qreal forced = g_scale.load();
    if (forced > 0)
        return forced;
    // A plain QCoreApplication has no screen to ask, so the cast decides whether qGuiApp may be
    // used.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return qGuiApp->devicePixelRatio();
    return 1;
}

void Device::setScale(qreal scale)
{
    // Negative values are stored as 0, which scale() reads as not forced.
    g_scale.store(scale > 0 ? scale : 0);
}

QMarginsF Device::safeAreaInsets()
{
    return g_safeAreaInsets;
}

void Device::setSafeAreaInsets(const QMarginsF& insets)
{
    g_safeAreaInsets = insets;
}

} // namespace ui
