#pragma once

// A real collection view of a given size with a data source that only knows
// its section counts, for the browser's list layouts.

#include "browser/KDCollectionViewLayout.h"
#include "platform/ui/CollectionView.h"
#include "settings/KDGeneralSettings.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace layouttest {

constexpr int kIcons = 1;
constexpr int kTiles = 2;
constexpr int kList = 3;

class CountsSource : public ui::CollectionViewDataSource {
public:
    QList<int> counts;

    int numberOfSectionsInCollectionView(ui::CollectionView*) override { return int(counts.size()); }
    int numberOfItemsInSection(ui::CollectionView*, int section) override { return counts.value(section); }
    ui::CollectionViewCell* cellForItemAtIndexPath(ui::CollectionView* view, const ui::IndexPath& indexPath) override
    {
        return view->dequeueReusableCell(QStringLiteral("cell"), indexPath);
    }
};

// A list screen's collection view: a column view that offers the row opened
// in the next column.
class SelectingCollectionView : public ui::CollectionView, public KDCollectionViewTemplateProtocol {
public:
    using ui::CollectionView::CollectionView;
    std::optional<ui::IndexPath> selectedRow;
    KDCollectionViewTemplateDelegate* hierarchyDelegate() const override { return nullptr; }
    void setHierarchyDelegate(KDCollectionViewTemplateDelegate*) override {}
    std::optional<ui::IndexPath> selected() const override { return selectedRow; }
    void setSelected(std::optional<ui::IndexPath> selected) override { selectedRow = selected; }
};

// One list: a host widget (shown, so that sizes apply at once) holding the
// collection view at W x H.
class ListHarness {
public:
    ListHarness(KDCollectionViewLayout* layout, const QList<int>& counts, int width, int height,
                std::optional<ui::IndexPath> selected = std::nullopt, int alphabetLineDelta = 0)
        : m_layout(layout)
    {
        m_source.counts = counts;
        m_host = std::make_unique<QWidget>();
        m_host->resize(1600, 1600);
        m_host->show();
        layout->setAlphabetLineDelta(alphabetLineDelta);
        m_view = new SelectingCollectionView(layout, m_host.get());
        m_view->selectedRow = selected;
        m_view->registerCellClass(QStringLiteral("cell"), [] { return new ui::CollectionViewCell; });
        m_view->setGeometry(0, 0, width, height);
        m_view->show();
        m_view->setDataSource(&m_source);
        m_view->reloadData();
    }

    KDCollectionViewLayout* layout() const { return m_layout; }
    SelectingCollectionView* view() const { return m_view; }
    CountsSource& source() { return m_source; }

    QRectF item(int section, int item) const
    {
        const ui::LayoutAttributesPtr a = m_layout->layoutAttributesForItemAtIndexPath({section, item});
        return a ? a->frame : QRectF(-1, -1, -1, -1);
    }
    bool itemHidden(int section, int item) const
    {
        const ui::LayoutAttributesPtr a = m_layout->layoutAttributesForItemAtIndexPath({section, item});
        return a && a->hidden;
    }
    // The header's frame, or a null rectangle when the section has none.
    QRectF header(int section) const
    {
        const ui::LayoutAttributesPtr a = m_layout->layoutAttributesForSupplementaryViewOfKind(
            QString::fromLatin1(ui::kElementKindSectionHeader), {section, 0});
        return a ? a->frame : QRectF();
    }
    QSizeF contentSize() const { return m_layout->collectionViewContentSize(); }
    // Everything the layout returns for a rectangle far larger than any content.
    QList<ui::LayoutAttributesPtr> everything() const
    {
        return m_layout->layoutAttributesForElementsInRect(QRectF(-1e6, -1e6, 2e6, 2e6));
    }

private:
    CountsSource m_source; // outlives the view (declared before the host)
    std::unique_ptr<QWidget> m_host;
    KDCollectionViewLayout* m_layout = nullptr;
    SelectingCollectionView* m_view = nullptr;
};

inline void expectRect(const QRectF& actual, const QRectF& expected, const char* what = "")
{
    const double eps = 1e-9;
    EXPECT_NEAR(actual.x(), expected.x(), eps) << what;
    EXPECT_NEAR(actual.y(), expected.y(), eps) << what;
    EXPECT_NEAR(actual.width(), expected.width(), eps) << what;
    EXPECT_NEAR(actual.height(), expected.height(), eps) << what;
}

inline void expectSize(const QSizeF& actual, const QSizeF& expected)
{
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// Every test starts from known settings: a fixed view mode, no hidden group.
class LayoutFixture : public ::testing::Test {
protected:
    void SetUp() override { setSettings(kIcons); }
    static void setSettings(int viewMode)
    {
        KDGeneralSettings& settings = KDGeneralSettings::shared();
        settings.setViewMode(viewMode);
        settings.setHideAutoServers(false);
        settings.setHideManualServers(false);
        settings.setHideOtherServers(false);
    }
};

} // namespace layouttest
