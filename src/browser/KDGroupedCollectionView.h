#pragma once

#include "browser/KDCollectionView.h"
#include "browser/KDCommandRunner.h"
#include "browser/KDGroupedLoader.h"

#include <QList>
#include <QRectF>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class KDRenderer;
namespace ui {
class GestureRecognizer;
class LongPressGestureRecognizer;
}

// The collection view of a grouped list: it shows the sections of its grouped
// loader, one header view per section that has a header, laid out by the
// layout class the loader's result names, and asks the loader again whenever
// it reports a change. It is its own data source and delegate; a tap runs the
// row's default command, a long press (or the cell's accessory button) offers
// every command of the row in an action sheet. Main thread only.
class KDGroupedCollectionView : public KDCollectionView,
                                public ui::CollectionViewDataSource,
                                public KDCollectionViewDelegate,
                                public KDGroupedLoaderDelegate,
                                public KDCommandListContext {
    Q_OBJECT
public:
    // Reads the loader's first result at once. A loader that answers nothing
    // is treated as one with no sections drawn by "KDDefaultGroupedLayout";
    // so is a layout class name that is not registered.
    KDGroupedCollectionView(const QRectF& frame, KDGroupedLoaderPtr loader, QWidget* parent = nullptr);
    ~KDGroupedCollectionView() override;

    // The layout used when a result names none that is known.
    static QString fallbackLayoutClass() { return QStringLiteral("KDDefaultGroupedLayout"); }

    KDGroupedLoaderPtr loader() const { return m_loader; }
    QList<KDLoaderSectionPtr> sections() const { return m_sections; }
    // The class name the current layout was made from.
    QString layoutClass() const { return m_layoutClass; }
    // The playback target the rows are checked against.
    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }
    ui::LongPressGestureRecognizer* longPressRecognizer() const { return m_longPressRecognizer; }
    // Cell and header class names registered with the collection view so far.
    QSet<QString> registeredCells() const { return m_registeredCells; }
    QSet<QString> registeredSupplementaryViews() const { return m_registeredSupplementaryViews; }

    // ui::CollectionViewDataSource. An empty list has one placeholder section
    // with one blank cell and no header.
    int numberOfSectionsInCollectionView(ui::CollectionView* collectionView) override;
    int numberOfItemsInSection(ui::CollectionView* collectionView, int section) override;
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* collectionView,
                                                   const ui::IndexPath& indexPath) override;
    ui::CollectionReusableView* viewForSupplementaryElementOfKind(ui::CollectionView* collectionView,
                                                                  const QString& kind,
                                                                  const ui::IndexPath& indexPath) override;
    using ui::CollectionView::cellForItemAtIndexPath;
    using ui::CollectionView::numberOfItemsInSection;

    // KDCollectionViewDelegate.
    void didSelectItemAtIndexPath(ui::CollectionView* collectionView, const ui::IndexPath& indexPath) override;
    // The row's name, for letters typed on the list.
    QString keyboardSearchTextForItemAtIndexPath(ui::CollectionView* collectionView,
                                                 const ui::IndexPath& indexPath) override;
    void accessoryButtonTappedForItemAtIndexPath(ui::CollectionView* collectionView,
                                                 const ui::IndexPath& indexPath) override;

    // KDGroupedLoaderDelegate: takes the loader's new result, keeps the
    // highlighted row of a shrunk column where a row equal to it now is (and
    // when the result has no such row, keeps the column shrunk with no row
    // highlighted: selected() is then noOpenedRow()), swaps the layout when
    // the result names another class, and reloads.
    void loaderSectionsUpdated() override;

    // The selection of a shrunk column whose opened row has left the list:
    // a position that names no row.
    static constexpr ui::IndexPath noOpenedRow() { return ui::IndexPath{-1, -1}; }

    // The row at that position, or nullptr when the section or item does not
    // exist.
    KDListViewElementPtr elementForIndexPath(const ui::IndexPath& indexPath) const;
    // The first position of the row (the object itself), section by section.
    std::optional<ui::IndexPath> indexPathForElement(const KDListViewElementPtr& element) const override;
    // The first position of a row equal to `element` (KDListViewElement::isEqual).
    std::optional<ui::IndexPath> indexPathForEqualElement(const KDListViewElementPtr& element) const;

    // Runs `command` for the row pressed or tapped at `indexPath`.
    void runCommand(const KDCommandPtr& command, const KDListViewElementPtr& element, const ui::IndexPath& indexPath);
    // Opens the row's action sheet when the press has ended over a row.
    void handleLongPress(ui::GestureRecognizer* recognizer);
    // Takes the current playback target and redraws every row.
    void updateRendererInfo();
    // Lays the sections out again, animated (the servers shown or hidden
    // change their geometry).
    void updateLayout();

    // Shrinks the list behind a column opened from the row (non-empty) or
    // brings it back (empty; the old selection is scrolled into the middle
    // afterwards). Bouncing, the scroll indicator and the long press work
    // only while not shrunk.
    void setSelected(std::optional<ui::IndexPath> selected) override;

private:
    // KDCommandListContext.
    std::optional<QList<KDListViewElementPtr>>
    candidateElementsForElement(const KDListViewElementPtr& element,
                                std::optional<ui::IndexPath> indexPath) const override;
    QWidget* popoverViewForElement(const KDListViewElementPtr& element, const ui::IndexPath& indexPath) const override;
    KDCollectionViewTemplateDelegate* commandHierarchyDelegate() const override { return hierarchyDelegate(); }
    KDCollectionViewTemplateProtocol* commandTemplateView() override { return this; }
    bool keepsPlayRequest() const override { return false; }
    std::shared_ptr<KDRenderer> commandRenderer() const override { return m_renderer; }

    // The result's layout class, or the fallback when it is unknown.
    void installLayoutForResult(const KDGroupedResultPtr& result, bool initial);

    KDGroupedLoaderPtr m_loader;
    QList<KDLoaderSectionPtr> m_sections;
    QString m_layoutClass;
    std::shared_ptr<KDRenderer> m_renderer;
    ui::LongPressGestureRecognizer* m_longPressRecognizer = nullptr;
    QSet<QString> m_registeredCells;
    QSet<QString> m_registeredSupplementaryViews;
    std::unique_ptr<KDCommandRunner> m_runner;
};
