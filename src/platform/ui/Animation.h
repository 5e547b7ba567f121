#pragma once

#include <QRectF>

#include <functional>

class QObject;
class QWidget;

// View animations on QVariantAnimation. Progress follows an ease-in-out
// curve, as the platform's default view animations do. Every function is
// main-thread only.
//
// A completion runs exactly once: with true when the animation reached its
// end (also when it was made to jump there), with false when it was stopped
// early (its context was destroyed, or a newer animation of the same
// property of the same widget took over). A completion run because its
// context is being destroyed runs inside that destruction: a widget context
// is then no longer whole (its subclass's members are gone) while guards to
// it (QPointer) still hold it, so such a completion must not touch it.
//
// With animations disabled (setAnimationsEnabled(false)), or a duration of
// 0 or less, an animation applies its end state and runs its completion at
// once, before the call returns.
namespace ui::Animation {

using Completion = std::function<void(bool finished)>;

// Calls step with the progress (0 ... 1) on every frame, ending with 1.
// The animation stops (completion false) when context is destroyed.
void animate(qreal durationSeconds, std::function<void(qreal progress)> step,
             Completion completion = {}, QObject* context = nullptr);

// Moves and resizes the widget from its current geometry to `to` (rounded
// to whole pixels on each frame).
void animateFrame(QWidget* widget, const QRectF& to, qreal durationSeconds,
                  Completion completion = {});

// Fades the widget through a QGraphicsOpacityEffect (created when the widget
// has none) from its current opacity to `to`.
void animateOpacity(QWidget* widget, qreal to, qreal durationSeconds,
                    Completion completion = {});
// The widget's opacity as animateOpacity sees it (1 without an effect).
qreal opacity(const QWidget* widget);

// Global switch; turning it off finishes every running animation at once.
void setAnimationsEnabled(bool enabled);
bool animationsEnabled();

// Makes every running animation jump to its end and complete with true.
void finishAll();

} // namespace ui::Animation
