#pragma once

#include "browser/KDAlphabetLine.h"
#include "browser/KDCollectionView.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDCommandRunner.h"
#include "browser/KDPlainCollectionViewElement.h"
#include "browser/KDPlainLoader.h"
#include "browser/KDSearchView.h"
#include "platform/ui/SearchBar.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KDEmptyView;
class KDRenderer;

namespace ui {
class CollectionViewDiffableDataSource;
class GestureRecognizer;
class LongPressGestureRecognizer;
} // namespace ui

// The column of a plain loader: its rows as they arrive (sorted by name,
// folders first, with one alphabet index of one group of letters when the
// list may sort), a search bar that filters them
// by name, a waiting or error row at the end while the loader works or after
// it failed, and an empty view when it finished without rows. A tap runs the
// row's command; a long press or the cell's accessory button offers the row's
// commands in an action sheet. Shrinks while a column opened from it is on
// top. Main thread only.
class KDPlainCollectionViewHolder : public QWidget,
                                    public KDCollectionViewTemplateProtocol,
                                    public KDCollectionViewDelegate,
                                    public ui::SearchBarDelegate,
                                    public KDPlainLoaderDelegate,
                                    public KDAlphabetLineDelegate,
                                    public KDCommandListContext {
    Q_OBJECT
public:
    // Reuse identifier of the waiting and error rows' cell.
    static QString cellReuseIdentifier(); // "CellReuseIdentifier"

    KDPlainCollectionViewHolder(const QRectF& frame, std::shared_ptr<KDPlainLoader> loader,
                                QList<std::shared_ptr<KDSearchViewCommand>> extraCommands = {},
                                QWidget* parent = nullptr);
    ~KDPlainCollectionViewHolder() override;

    // KDCollectionViewTemplateProtocol
    KDCollectionViewTemplateDelegate* hierarchyDelegate() const override { return m_hierarchyDelegate; }
    void setHierarchyDelegate(KDCollectionViewTemplateDelegate* delegate) override;
    std::optional<ui::IndexPath> selected() const override { return m_selected; }
    void setSelected(std::optional<ui::IndexPath> selected) override;
    void completeUITransition() override;

    // KDPlainLoaderDelegate
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override;
    void loaderResultUpdated() override;
    void loaderReinitWithLoader(KDPlainLoaderPtr loader) override;

    // Collection-view delegate
    void didSelectItemAtIndexPath(ui::CollectionView* collectionView, const ui::IndexPath& indexPath) override;
    void accessoryButtonTappedForItemAtIndexPath(ui::CollectionView* collectionView,
                                                 const ui::IndexPath& indexPath) override;
    void scrollViewWillBeginDragging(ui::CollectionView* collectionView) override;
    // The row's name, for letters typed on the list.
    QString keyboardSearchTextForItemAtIndexPath(ui::CollectionView* collectionView,
                                                 const ui::IndexPath& indexPath) override;

    // Search bar delegate
    void searchBarTextDidBeginEditing(ui::SearchBar* searchBar) override;
    void searchBarTextDidChange(ui::SearchBar* searchBar, const QString& text) override;
    void searchBarCancelButtonClicked(ui::SearchBar* searchBar) override;
    void searchBarSearchButtonClicked(ui::SearchBar* searchBar) override;

    // KDAlphabetLineDelegate
    void alphabetLineSearchIconPressed() override;
    void alphabetLineNumberIconPressedForGroup(qint64 group) override;
    void alphabetLineCharIconPressed(char16_t character, qint64 group) override;

    void handleLongPress(ui::GestureRecognizer* recognizer);
    // Reads the current playback target and redraws every row with it.
    void updateRendererInfo();

    // The entry shown at `indexPath`: a row of the display array in section
    // 0, the waiting or error entry in section 1; null otherwise.
    KDPlainCollectionViewElementPtr elementForIndexPath(const ui::IndexPath& indexPath) const;
    // What section 0 shows: the search array while a filter is set, else
    // every row.
    const QList<KDPlainCollectionViewElementPtr>& displayArray() const;

    // Views and state, for the column stack and for tests.
    KDCollectionView* collectionView() const { return m_collectionView; }
    KDSearchView* searchView() const { return m_searchView; }
    // nullptr when the list is not sorted.
    KDAlphabetLine* alphabetLine() const { return m_alphabetLine; }
    KDEmptyView* emptyView() const { return m_emptyView; }
    ui::LongPressGestureRecognizer* longPressRecognizer() const { return m_longPress; }
    const KDPlainLoaderPtr& loader() const { return m_loader; }
    const QList<KDPlainCollectionViewElementPtr>& items() const { return m_items; }
    QString searchText() const { return m_searchText; }
    KDRuntimeInfoPtr playRequest() const { return m_runner.playRequest(); }

    // Trimmed of white space at both ends and lower-cased.
    static QString normalizeName(const QString& name);
    // Whether the row sorts among the folders (by its icon).
    static bool isElementFolder(const KDListViewElementPtr& element);

protected:
    void resizeEvent(QResizeEvent* event) override;

    // KDCommandListContext
    std::optional<ui::IndexPath> indexPathForElement(const KDListViewElementPtr& element) const override;
    std::optional<QList<KDListViewElementPtr>>
    candidateElementsForElement(const KDListViewElementPtr& element,
                                std::optional<ui::IndexPath> indexPath) const override;
    QWidget* popoverViewForElement(const KDListViewElementPtr& element, const ui::IndexPath& indexPath) const override;
    KDCollectionViewTemplateDelegate* commandHierarchyDelegate() const override { return m_hierarchyDelegate; }
    KDCollectionViewTemplateProtocol* commandTemplateView() override { return this; }
    bool keepsPlayRequest() const override { return true; }
    void willPushColumnForElement(const KDListViewElementPtr& element) override;
    std::shared_ptr<KDRenderer> commandRenderer() const override { return m_renderer; }

private:
    using Compare = std::function<int(const KDPlainCollectionViewElementPtr& existing)>;

    void reinitWithNewLoader();
    void setupUIWithLoader(const KDPlainLoaderPtr& loader);
    void setDataSource();
    void updateDataSource();
    // Tells the layout how tall the error row must be for its whole text
    // while the loader ends in error (and that there is none otherwise).
    void updateErrorRowLayout();
    // Hands the data source the rows just added: `placed` are their places
    // in the display array, ascending.
    void insertRowsIntoDataSource(const QList<int>& placed);
    QList<ui::ItemIdentifier> resultSectionItems() const;
    void reconfigureAllItems();
    // The entry the data source lists as `item` at `indexPath`.
    KDPlainCollectionViewElementPtr elementForItem(const ui::IndexPath& indexPath, ui::ItemIdentifier item) const;
    ui::CollectionViewCell* cellForElement(ui::CollectionView* collectionView,
                                           const KDPlainCollectionViewElementPtr& element,
                                           const ui::IndexPath& indexPath);
    void reloadSearchArray();
    void addItemsToSearchArray(const QList<KDPlainCollectionViewElementPtr>& items);
    qsizetype indexForItemWithCompareBlock(const Compare& compare) const;
    // Returns where the new rows stand afterwards, ascending.
    QList<int> addItemsAndSort(const QList<KDPlainCollectionViewElementPtr>& items);
    void addItemsToArray(const QList<KDPlainCollectionViewElementPtr>& items);
    void addItemsToPlaybackQueue(const QList<KDPlainCollectionViewElementPtr>& items);
    void clearSearch();
    void updateAlphabetLineVisibility();
    void scrollToRow(qsizetype index, bool atBottom);
    void installSearchView(QWidget* parent, qreal width);

    std::unique_ptr<ui::CollectionViewDiffableDataSource> m_dataSource;
    QList<KDPlainCollectionViewElementPtr> m_items;
    // The collation keys of the sorted rows, in m_items' order: arriving
    // rows are placed against these, side by side in memory, rather than by
    // visiting every row they pass. Rebuilt when out of step with m_items.
    std::vector<QCollatorSortKey> m_itemKeys;
    std::optional<QList<KDPlainCollectionViewElementPtr>> m_searchArray;
    KDPlainCollectionViewElementPtr m_waitingElement;
    KDPlainCollectionViewElementPtr m_errorElement;
    QPointer<KDCollectionView> m_collectionView;
    KDPlainLoaderPtr m_loader;
    KDPlainLoaderPtr m_nextLoader;
    QSet<QString> m_registeredCellClasses;
    // The error text the layout was last told about; none while not in error.
    std::optional<QString> m_laidOutErrorText;
    std::shared_ptr<KDRenderer> m_renderer;
    ui::LongPressGestureRecognizer* m_longPress = nullptr;
    QPointer<KDSearchView> m_searchView;
    QString m_searchText;
    QPointer<KDAlphabetLine> m_alphabetLine;
    qint64 m_foldersCount = 0;
    qint64 m_otherCount = 0;
    KDEmptyView* m_emptyView = nullptr;
    QList<std::shared_ptr<KDSearchViewCommand>> m_extraCommands;
    KDCollectionViewTemplateDelegate* m_hierarchyDelegate = nullptr;
    std::optional<ui::IndexPath> m_selected;
    KDCommandRunner m_runner{this};
};
