#pragma once

#include "browser/KDCollectionViewTemplateProtocol.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/IndexPath.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {
class CollectionView;
}

// Layout attributes of the browser's lists: whether the list is minimized
// (shrunk behind a column opened from one of its rows) and the effective view
// mode of the pass. Cells read both to choose their arrangement.
class KDCollectionViewLayoutAttributes : public ui::CollectionViewLayoutAttributes {
public:
    static std::shared_ptr<KDCollectionViewLayoutAttributes> forCell(const ui::IndexPath& indexPath);
    static std::shared_ptr<KDCollectionViewLayoutAttributes> forSupplementaryView(const QString& kind,
                                                                                  const ui::IndexPath& indexPath);

    bool minimized = false;
    int viewMode = 0;

    ui::LayoutAttributesPtr copy() const override;
    bool isEqual(const ui::CollectionViewLayoutAttributes& other) const override;
};

using KDLayoutAttributesPtr = std::shared_ptr<KDCollectionViewLayoutAttributes>;

// Geometry of one view mode of one list. A new formatter is made at every
// layout pass; it receives the collection view, the selected index path and
// the alphabet delta, then prepareLayout(), and answers the queries from what
// prepareLayout() kept. An empty rectangle means "not shown".
class KDCollectionViewLayoutFormatter {
public:
    KDCollectionViewLayoutFormatter();
    virtual ~KDCollectionViewLayoutFormatter();

    ui::CollectionView* collectionView() const;
    void setCollectionView(ui::CollectionView* collectionView);
    std::optional<ui::IndexPath> selected() const { return m_selected; }
    void setSelected(std::optional<ui::IndexPath> selected) { m_selected = selected; }
    int alphabetLineDelta() const { return m_alphabetLineDelta; }
    void setAlphabetLineDelta(int delta) { m_alphabetLineDelta = delta; }
    // While a list ends in its error state: the height its error row needs
    // at a width in a view mode (1 icons, 2 tiles, 3 list) to show its whole
    // text. Empty otherwise (loading, done, or a list without such a row).
    using ErrorRowHeight = std::function<qreal(qreal width, int viewMode)>;
    const ErrorRowHeight& errorRowHeight() const { return m_errorRowHeight; }
    void setErrorRowHeight(ErrorRowHeight height) { m_errorRowHeight = std::move(height); }

    virtual void prepareLayout() {}
    virtual QRectF frameForItemAtIndexPath(const ui::IndexPath& indexPath) const;
    virtual QRectF frameForSupplementaryViewAtIndexPath(const ui::IndexPath& indexPath) const;
    virtual QSizeF collectionViewContentSize() const;
    // True when, within each section, no item's frame starts or ends above
    // the frame of the item before it. The layout then finds the items in a
    // rectangle by binary search and asks for frames only as it needs them,
    // so a pass over a long list costs no more than the rows it shows; such a
    // formatter answers frameForItemAtIndexPath() from what prepareLayout()
    // kept. Otherwise every frame is taken once at each pass.
    virtual bool framesFollowItemOrder() const { return false; }

protected:
    // The collection view's bounds size (empty without a collection view).
    QSizeF boundsSize() const;
    int numberOfSections() const;
    int numberOfItemsInSection(int section) const;

private:
    QPointer<ui::CollectionView> m_collectionView;
    std::optional<ui::IndexPath> m_selected;
    int m_alphabetLineDelta = 0;
    ErrorRowHeight m_errorRowHeight;
};

// The layout of every browser list. It holds no geometry itself: at every
// pass it resolves the effective view mode, makes the formatter of that mode
// (or the minimized one while a row is selected) and stores the attributes
// the formatter gives. Subclasses only name their four formatter classes.
// Every layout re-lays out on "KDGeneralSettingsViewModeChangedNotification".
class KDCollectionViewLayout : public ui::CollectionViewLayout {
    Q_OBJECT
public:
    using FormatterClass = std::function<std::unique_ptr<KDCollectionViewLayoutFormatter>()>;
    template <class T>
    static FormatterClass formatterClass()
    {
        return [] { return std::unique_ptr<KDCollectionViewLayoutFormatter>(new T); };
    }

    using LayoutClass = std::function<KDCollectionViewLayout*()>;
    // Layouts by class name (a grouped result names its layout class). The
    // browser's own layouts are registered on first use; unknown names give
    // nullptr. The caller owns the new layout.
    static void registerLayoutClass(const QString& name, LayoutClass factory);
    static KDCollectionViewLayout* createWithClassName(const QString& name);

    // The view mode of a pass: 1, 2 or 3 as stored; 0 (automatic) chooses by
    // the smaller side of the bounds (above 600 icons, 265 or less list, tiles
    // between); any other stored value keeps `currentMode`.
    static int effectiveViewMode(int storedMode, int currentMode, const QSizeF& boundsSize);

    explicit KDCollectionViewLayout(QObject* parent = nullptr);
    ~KDCollectionViewLayout() override;

    FormatterClass iconsViewFormatter() const { return m_iconsViewFormatter; }
    void setIconsViewFormatter(FormatterClass f) { m_iconsViewFormatter = std::move(f); }
    FormatterClass tilesViewFormatter() const { return m_tilesViewFormatter; }
    void setTilesViewFormatter(FormatterClass f) { m_tilesViewFormatter = std::move(f); }
    FormatterClass columnsViewFormatter() const { return m_columnsViewFormatter; }
    void setColumnsViewFormatter(FormatterClass f) { m_columnsViewFormatter = std::move(f); }
    FormatterClass minimizedViewFormatter() const { return m_minimizedViewFormatter; }
    void setMinimizedViewFormatter(FormatterClass f) { m_minimizedViewFormatter = std::move(f); }

    // The formatter of the last pass (nullptr before the first one).
    KDCollectionViewLayoutFormatter* currentFormatter() const { return m_currentFormatter.get(); }
    // 1, 2 or 3; 0 until a pass resolves it.
    int viewMode() const { return m_viewMode; }
    std::optional<ui::IndexPath> selected() const { return m_selected; }
    int alphabetLineDelta() const { return m_alphabetLineDelta; }
    void setAlphabetLineDelta(int delta) { m_alphabetLineDelta = delta; }
    // Handed to every formatter (see KDCollectionViewLayoutFormatter); the
    // caller invalidates the layout after a change.
    const KDCollectionViewLayoutFormatter::ErrorRowHeight& errorRowHeight() const { return m_errorRowHeight; }
    void setErrorRowHeight(KDCollectionViewLayoutFormatter::ErrorRowHeight height)
    {
        m_errorRowHeight = std::move(height);
    }

    void prepareLayout() override;
    QList<ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(const QRectF& rect) const override;
    ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const ui::IndexPath& indexPath) const override;
    ui::LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const QString& kind,
                                                                       const ui::IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override;
    bool shouldInvalidateLayoutForBoundsChange(const QRectF& newBounds) const override;
    ui::LayoutAttributesPtr initialLayoutAttributesForAppearingItemAtIndexPath(
        const ui::IndexPath& indexPath) const override;
    ui::LayoutAttributesPtr finalLayoutAttributesForDisappearingItemAtIndexPath(
        const ui::IndexPath& indexPath) const override;

protected:
    void prepareItemLayout();
    void prepareSupplementaryViewLayout();

private:
    int itemsInSection(int section) const;
    QRectF itemFrame(const ui::IndexPath& indexPath) const;
    // The attributes of an existing item, made at its first query of a pass.
    KDLayoutAttributesPtr itemAttributes(const ui::IndexPath& indexPath) const;
    // Appends the attributes of the items of `section` whose frames meet `rect`.
    void appendItemsInRect(int section, const QRectF& rect, QList<ui::LayoutAttributesPtr>& result) const;

    FormatterClass m_iconsViewFormatter;
    FormatterClass m_tilesViewFormatter;
    FormatterClass m_columnsViewFormatter;
    FormatterClass m_minimizedViewFormatter;
    std::unique_ptr<KDCollectionViewLayoutFormatter> m_currentFormatter;
    int m_viewMode = 0;
    std::optional<ui::IndexPath> m_selected;
    int m_alphabetLineDelta = 0;
    KDCollectionViewLayoutFormatter::ErrorRowHeight m_errorRowHeight;
    // Items per section at the last pass; their frames by section, then item,
    // unless the formatter's frames follow item order (then they are asked
    // for as needed); the item attributes handed out since the pass; header
    // attributes by section.
    std::vector<int> m_itemCounts;
    bool m_framesFollowItemOrder = false;
    std::vector<std::vector<QRectF>> m_itemFrames;
    mutable std::vector<std::vector<KDLayoutAttributesPtr>> m_itemAttributes;
    mutable std::vector<ui::IndexPath> m_madeItemAttributes; // where m_itemAttributes has some
    QMap<int, KDLayoutAttributesPtr> m_supplementaryLayoutInfo;
};

namespace kdlayout {

// Integer helpers of the formatters: truncation toward zero, and a floor of
// zero for sides and gaps so that tiny or not yet laid out views never get
// negative sizes.
inline int truncated(double value)
{
    return int(value);
}
inline int clampSide(int value)
{
    return value < 0 ? 0 : value;
}
inline double clampGap(double value)
{
    return value < 0 ? 0 : value;
}
// Rows a grid of `columns` needs for `count` items (columns is at least 1).
inline int rowsFor(int count, int columns)
{
    return count / columns + (count % columns > 0 ? 1 : 0);
}

// The minimized strip shared by the plain, grouped and favourites families:
// the selected row (flat index `selectedIndex`) as an S x S square centred in
// the bounds, every other row an s x s square stacked above or below it at a
// pitch of s + 10. S = truncated(W - 4), s = truncated(0.8 S), both at least 0.
struct MinimizedStrip {
    int minimizedSize = 0;
    int minimizedSmallSize = 0;
    void prepare(const QSizeF& bounds);
    QRectF frame(const QSizeF& bounds, int index, int selectedIndex, bool isSelected) const;
};

} // namespace kdlayout
