#pragma once

#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace ui {

class ImageView;
class Label;
class TableView;

// The kind of section footer views.
inline const char* const kElementKindSectionFooter = "UICollectionElementKindSectionFooter";

// A row of a table: an optional image at the left, a title, a detail text
// (placed by the style) and an accessory at the right.
class TableViewCell : public CollectionViewCell {
    Q_OBJECT
public:
    enum class Style { Default, Value1, Subtitle };
    enum class AccessoryType { None, DisclosureIndicator, Checkmark };

    explicit TableViewCell(Style style = Style::Default, const QString& reuseIdentifier = QString(),
                           QWidget* parent = nullptr);

    Style style() const { return m_style; }
    Label* textLabel() const { return m_textLabel; }
    // nullptr in the Default style.
    Label* detailTextLabel() const { return m_detailTextLabel; }
    // Takes room only while it has an image.
    ImageView* imageView() const { return m_imageView; }

    AccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(AccessoryType type);
    // Shown instead of the accessory type's mark; takes ownership (nullptr
    // removes it).
    QWidget* accessoryView() const { return m_accessoryView; }
    void setAccessoryView(QWidget* view);

    // Places the subviews; runs on every resize and whenever the collection
    // view places the cell (after the data source has filled it).
    void layoutSubviews();
    void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    Label* m_textLabel = nullptr;
    Label* m_detailTextLabel = nullptr;
    ImageView* m_imageView = nullptr;
    AccessoryType m_accessoryType = AccessoryType::None;
    QWidget* m_accessoryMark = nullptr;
    QPointer<QWidget> m_accessoryView;
};

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView*) { return 1; }
    virtual int numberOfRowsInSection(TableView* tableView, int section) = 0;
    // A dequeued cell (dequeueReusableCellWithIdentifier) or a new one; never nullptr.
    virtual TableViewCell* cellForRowAtIndexPath(TableView* tableView, const IndexPath& indexPath) = 0;
    // A null string: no header (footer) text.
    virtual QString titleForHeaderInSection(TableView*, int /*section*/) { return QString(); }
    virtual QString titleForFooterInSection(TableView*, int /*section*/) { return QString(); }
    // A footer view of its own, dequeued from the table with a kind/identifier
    // the data source registered (registerSupplementaryViewClass); nullptr
    // shows the footer title instead.
    virtual CollectionReusableView* viewForFooterInSection(TableView*, int /*section*/) { return nullptr; }
    // A negative height: the layout's footer rule (sectionFooterHeight or automatic).
    virtual qreal heightForFooterInSection(TableView*, int /*section*/) { return -1; }
    // A negative height: the table's rowHeight.
    virtual qreal heightForRowAtIndexPath(TableView*, const IndexPath&) { return -1; }
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual void didSelectRowAtIndexPath(TableView*, const IndexPath&) {}
    virtual void didDeselectRowAtIndexPath(TableView*, const IndexPath&) {}
};

// Rows one under the other across the whole width, each section between its
// header and footer. A header or footer takes room when it has a height: the
// given one, or (automatic, the default) a standard one when the section has
// a title (and a small gap between sections of the grouped style).
class TableViewLayout : public CollectionViewLayout {
    Q_OBJECT
public:
    enum class Style { Plain, Grouped };
    static constexpr qreal kAutomaticDimension = -1;

    explicit TableViewLayout(Style style = Style::Plain, QObject* parent = nullptr);

    Style style() const { return m_style; }
    qreal rowHeight() const { return m_rowHeight; }
    void setRowHeight(qreal height);
    qreal sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(qreal height);
    qreal sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(qreal height);

    void prepareLayout() override;
    QList<LayoutAttributesPtr> layoutAttributesForElementsInRect(const QRectF& rect) const override;
    LayoutAttributesPtr layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const override;
    LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const QString& kind,
                                                                   const IndexPath& indexPath) const override;
    QSizeF collectionViewContentSize() const override;

private:
    qreal headerHeight(TableView* table, int section) const;
    qreal footerHeight(TableView* table, int section) const;

    Style m_style;
    qreal m_rowHeight = 44;
    qreal m_sectionHeaderHeight = kAutomaticDimension;
    qreal m_sectionFooterHeight = kAutomaticDimension;
    std::vector<LayoutAttributesPtr> m_all; // top to bottom
    std::vector<std::vector<LayoutAttributesPtr>> m_rows;
    std::vector<LayoutAttributesPtr> m_headers;
    std::vector<LayoutAttributesPtr> m_footers;
    QSizeF m_contentSize;
};

// A collection view with a list layout, fed by a table data source.
class TableView : public CollectionView {
    Q_OBJECT
public:
    explicit TableView(TableViewLayout::Style style = TableViewLayout::Style::Plain, QWidget* parent = nullptr);
    ~TableView() override;

    TableViewLayout* tableViewLayout() const;
    TableViewLayout::Style style() const;
    qreal rowHeight() const;
    void setRowHeight(qreal height);
    qreal sectionHeaderHeight() const;
    void setSectionHeaderHeight(qreal height);
    qreal sectionFooterHeight() const;
    void setSectionFooterHeight(qreal height);

    // Neither is owned.
    TableViewDataSource* dataSource() const { return m_tableDataSource; }
    void setDataSource(TableViewDataSource* dataSource);
    TableViewDelegate* delegate() const { return m_tableDelegate; }
    void setDelegate(TableViewDelegate* delegate) { m_tableDelegate = delegate; }

    // A queued cell of that identifier, or nullptr when there is none (the
    // data source then makes a new cell with that identifier).
    TableViewCell* dequeueReusableCellWithIdentifier(const QString& reuseIdentifier);
    TableViewCell* cellForRowAtIndexPath(const IndexPath& indexPath) const;
    void scrollToRowAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool animated = false);
    void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                              ScrollPosition position = ScrollPosition::None);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

protected:
    // Space and Return on a row whose accessory is an on/off switch turn the
    // switch, as a click on it does; on other rows they select as a click.
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Adapter;
    std::unique_ptr<Adapter> m_adapter;
    TableViewDataSource* m_tableDataSource = nullptr;
    TableViewDelegate* m_tableDelegate = nullptr;
};

} // namespace ui
