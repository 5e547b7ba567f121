/*
 * Computes the screen size and its class on demand and keeps each in an optional, where no value
 * means not yet read. Off the pad idiom the class derives from the size, so setSize affects it
 * only before type is first read or set.
 */
#include "model/KDScreen.h"

#include "platform/foundation/MainThread.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

#include <algorithm>
#include <optional>

namespace {

std::optional<QSizeF>& storedSize()
{
    static std::optional<QSizeF> size;
    return size;
}

std::optional<int>& storedType()
{
    static std::optional<int> type;
    return type;
}

} // namespace

QSizeF KDScreen::size()
{
    VT_MAIN_THREAD_ONLY("KDScreen");
    std::optional<QSizeF>& stored = storedSize();
    if (!stored) {
        const QSizeF bounds = ui::Application::mainScreenSize();
        // Bounds of 844 by 390 are stored as 390 by 844, so the orientation at first read does not
        // matter.
        stored = QSizeF(std::min(bounds.width(), bounds.height()), std::max(bounds.width(), bounds.height()));
    }
    return *stored;
}

void KDScreen::setSize(const QSizeF& size)
{
    VT_MAIN_THREAD_ONLY("KDScreen");
    // Stored as given, without sorting the sides.
    storedSize() = size;
}

int KDScreen::type()
{
    VT_MAIN_THREAD_ONLY("KDScreen");
    std::optional<int>& stored = storedType();
    if (!stored) {
        if (ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad) {
            stored = 0;
        } else {
            const qreal width = size().width();
            // Width 369 gives 1, 370 gives 2 and 410 gives 3.
            stored = width < 370 ? 1 : width < 410 ? 2 : 3;
        }
    }
    return *stored;
}

void KDScreen::setType(int type)
{
    VT_MAIN_THREAD_ONLY("KDScreen");
    storedType() = type;
}

void KDScreen::reset()
{
    VT_MAIN_THREAD_ONLY("KDScreen");
    storedSize().reset();
    storedType().reset();
}
