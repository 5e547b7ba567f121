#pragma once

#include <QFlags>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

class QWidget;

namespace ui {

class PopoverPresentationController;
class ViewController;

// Hears of a popover closed by a click outside it.
class PopoverPresentationControllerDelegate {
public:
    virtual ~PopoverPresentationControllerDelegate() = default;
    virtual void popoverPresentationControllerDidDismissPopover(PopoverPresentationController* popover)
    {
        Q_UNUSED(popover);
    }
};

// Where a controller presented as a popover appears: beside `sourceRect`
// (in `sourceView`'s coordinates), on a side the arrow directions allow,
// and always inside the window.
class PopoverPresentationController {
public:
    enum ArrowDirection { ArrowUp = 1, ArrowDown = 2, ArrowLeft = 4, ArrowRight = 8, ArrowAny = 15 };
    Q_DECLARE_FLAGS(ArrowDirections, ArrowDirection)

    explicit PopoverPresentationController(ViewController* presented)
        : m_presented(presented)
    {
    }

    ViewController* presentedViewController() const { return m_presented; }

    QWidget* sourceView() const;
    void setSourceView(QWidget* view);
    QRectF sourceRect() const { return m_sourceRect; }
    void setSourceRect(const QRectF& rect) { m_sourceRect = rect; }

    ArrowDirections permittedArrowDirections() const { return m_arrows; }
    void setPermittedArrowDirections(ArrowDirections arrows) { m_arrows = arrows; }

    PopoverPresentationControllerDelegate* delegate() const { return m_delegate; }
    // Not owned.
    void setDelegate(PopoverPresentationControllerDelegate* delegate) { m_delegate = delegate; }

    // The frame of a popover of `size` in a window of `bounds`, for a source
    // rectangle given in window coordinates: below the source when it fits
    // there, else above, right, left (as permitted; the side with the most
    // room when none fits), then moved inside the window, 10 points clear of
    // its edges where the window has room for that. A null source
    // rectangle centres the popover.
    static QRectF frameForPopover(const QSizeF& size, const QRectF& source, const QRectF& bounds,
                                  ArrowDirections permitted);

private:
    ViewController* m_presented;
    QPointer<QWidget> m_sourceView;
    QRectF m_sourceRect;
    ArrowDirections m_arrows = ArrowAny;
    PopoverPresentationControllerDelegate* m_delegate = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(PopoverPresentationController::ArrowDirections)

} // namespace ui
