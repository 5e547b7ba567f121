/*
 * Gives a list cell its two backgrounds, sends layout attributes to the matching arrangement hook
 * and passes accessory taps to the delegate. The hooks and the state setters have empty bodies
 * here, so a subclass overrides those it draws.
 */
#include "browser/KDCollectionViewCell.h"

#include "browser/KDCollectionViewLayout.h"
#include "browser/KDListViewElement.h"

#include <QPalette>

namespace {

// The widget is made without a parent, so the caller has to hand it to an owner. A colour with
// alpha 0 turns filling off and makes the widget translucent, so what lies behind it shows
// through.
QWidget* plainBackground(const QColor& color)
{
    auto* view = new QWidget;
    view->setAutoFillBackground(color.alpha() > 0);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, color);
    view->setPalette(palette);
    if (color.alpha() == 0)
        view->setAttribute(Qt::WA_TranslucentBackground);
    return view;
}

} // namespace

KDCollectionViewCell::KDCollectionViewCell(QWidget* parent)
    : ui::CollectionViewCell(parent)
{
    setBackgroundView(plainBackground(Qt::transparent));
    // The highlight of a touched row: opaque grey at white level 0.75.
    setSelectedBackgroundView(plainBackground(QColor::fromRgbF(0.75f, 0.75f, 0.75f, 1.0f)));
}

KDCollectionViewCell::~KDCollectionViewCell() = default;

QWidget* KDCollectionViewCell::popoverView() const
{
    return contentView();
}

void KDCollectionViewCell::applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes)
{
    ui::CollectionViewCell::applyLayoutAttributes(attributes);
    setHidden(attributes.hidden);
    // Attributes of another type carry no view mode; for them the work ends with the base step and
    // the hidden flag.
    const auto* kd = dynamic_cast<const KDCollectionViewLayoutAttributes*>(&attributes);
    if (!kd)
        return;
    const QSizeF size = attributes.frame.size();
    // The content view is resized before the hook runs, and to whole pixels, while the hook
    // receives the unrounded size.
    if (contentView())
        contentView()->resize(size.toSize());
    if (kd->minimized)
        minimizedView_applyLayoutWithSize(size);
    else if (kd->viewMode == 3)
        columnsView_applyLayoutWithSize(size);
    else if (kd->viewMode == 2)
        tilesView_applyLayoutWithSize(size);
    else if (kd->viewMode == 1)
        iconsView_applyLayoutWithSize(size);
}

void KDCollectionViewCell::columnsView_applyLayoutWithSize(const QSizeF&) {}
void KDCollectionViewCell::tilesView_applyLayoutWithSize(const QSizeF&) {}
void KDCollectionViewCell::iconsView_applyLayoutWithSize(const QSizeF&) {}
void KDCollectionViewCell::minimizedView_applyLayoutWithSize(const QSizeF&) {}
void KDCollectionViewCell::setItem(const std::shared_ptr<KDListViewElement>&, bool) {}
void KDCollectionViewCell::showError(const QString&) {}
void KDCollectionViewCell::showProgress() {}
void KDCollectionViewCell::showEmpty() {}

void KDCollectionViewCell::accessoryButtonTapped()
{
    if (m_delegate)
        m_delegate->collectionViewCellAccessoryButtonTapped(this);
}

void KDCollectionViewCell::setAccessibilityValue(const QString& value)
{
    m_accessibilityValue = value;
    // Qt's accessible description carries the value to assistive tools.
    setAccessibleDescription(value);
}
