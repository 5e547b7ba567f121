/*
 * Builds a table of rows on top of the collection view. TableViewLayout stacks headers, rows and
 * footers from top to bottom, taking heights from the table's data source. The adapter is what the
 * base class sees as data source and delegate, and it passes each call on in terms of rows.
 * TableViewCell arranges its own image, labels and accessory whenever its size, attributes or
 * accessory change. The table itself adds the keys that turn a switch in the focused row.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <algorithm>

namespace ui {

namespace {

const QColor kSeparatorColor(200, 199, 204);
const QColor kDetailColor(142, 142, 147);
const QColor kTintColor(0, 122, 255);
const qreal kMargin = 16;
const char* const kHeaderFooterIdentifier = "TableViewHeaderFooterView";

// A QFont is sized in points or in pixels, and the unused one reads as -1, so whichever is set
// gets scaled. Pixel sizes are whole numbers of at least 1: 13 at 0.85 becomes 11.
QFont scaledFont(QFont font, qreal factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * factor)));
    return font;
}

// The chevron or checkmark drawn for an accessory type.
class AccessoryMark : public QWidget {
public:
    explicit AccessoryMark(QWidget* parent)
        : QWidget(parent)
    {
        // Clicks on the mark fall through to the widgets beneath, so they count as clicks on the
        // row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    TableViewCell::AccessoryType type = TableViewCell::AccessoryType::None;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const qreal w = width();
        const qreal h = height();
        // The points are fractions of the widget's size: at 14 x 20 the chevron runs from (4.2, 5)
        // through (9.8, 10) to (4.2, 15). With type None the path stays empty and nothing is
        // drawn.
        if (type == TableViewCell::AccessoryType::DisclosureIndicator) {
            painter.setPen(QPen(kSeparatorColor.darker(130), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            path.moveTo(w * 0.3, h * 0.25);
            path.lineTo(w * 0.7, h * 0.5);
            path.lineTo(w * 0.3, h * 0.75);
        } else if (type == TableViewCell::AccessoryType::Checkmark) {
            painter.setPen(QPen(kTintColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            path.moveTo(w * 0.1, h * 0.5);
            path.lineTo(w * 0.4, h * 0.72);
            path.lineTo(w * 0.9, h * 0.28);
        }
        painter.drawPath(path);
    }
};

class HeaderFooterView : public CollectionReusableView {
public:
    HeaderFooterView()
        : label(new Label(this))
    {
        label->setTextColor(kDetailColor);
        label->setFont(scaledFont(label->font(), 0.9));
        label->setNumberOfLines(0);
    }

    Label* label;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        CollectionReusableView::resizeEvent(event);
        // The title is inset by the margin on both sides, and its width stops at 0 in a view
        // narrower than 32 points.
        label->setGeometry(QRect(int(kMargin), 0, std::max(0, width() - 2 * int(kMargin)), height()));
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Cell

TableViewCell::TableViewCell(Style style, const QString& reuseIdentifier, QWidget* parent)
    : CollectionViewCell(parent)
    , m_style(style)
{
    m_reuseIdentifier = reuseIdentifier;
    m_imageView = new ImageView(contentView());
    m_imageView->setContentMode(ImageView::ContentMode::AspectFit);
    m_imageView->hide();
    m_textLabel = new Label(contentView());
    // Only styles other than Default get a detail label here, and layoutSubviews() uses that label
    // only in their branches.
    if (style != Style::Default) {
        m_detailTextLabel = new Label(contentView());
        m_detailTextLabel->setTextColor(kDetailColor);
        if (style == Style::Value1) {
            m_detailTextLabel->setTextAlignment(Qt::AlignRight);
        } else {
            m_detailTextLabel->setFont(scaledFont(m_detailTextLabel->font(), 0.85));
        }
    }
    auto* mark = new AccessoryMark(contentView());
    mark->hide();
    m_accessoryMark = mark;
}

void TableViewCell::setAccessoryType(AccessoryType type)
{
    m_accessoryType = type;
    // The constructor stores an AccessoryMark in this pointer, which is what the cast depends on.
    static_cast<AccessoryMark*>(m_accessoryMark)->type = type;
    m_accessoryMark->update();
    layoutSubviews();
}

void TableViewCell::setAccessoryView(QWidget* view)
{
    // Setting the same view again must stop here, or the code below would delete the view it is
    // about to keep.
    if (m_accessoryView == view)
        return;
    // The old accessory may be the control whose own click redraws the row
    // (a switch that reloads its table): it leaves sight now and is deleted
    // once that event is over.
    if (QWidget* old = m_accessoryView) {
        old->hide();
        old->deleteLater();
    }
    m_accessoryView = view;
    if (view) {
        view->setParent(contentView());
        view->show();
    }
    layoutSubviews();
}

void TableViewCell::applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes)
{
    CollectionViewCell::applyLayoutAttributes(attributes);
    // A reused cell whose size stays the same gets no resize event, though its text or image may
    // be new, so the contents are arranged here as well.
    layoutSubviews();
}

// Works from the edges inward: the accessory takes the right end, the image the left, and the
// labels share what remains. At width 320 with a mark and no image, the mark starts at 290, right
// becomes 282 and left stays 16, which leaves 266 for the labels.
void TableViewCell::layoutSubviews()
{
    const qreal w = width();
    const qreal h = height();
    qreal left = kMargin;
    qreal right = w - kMargin;

    // An accessory view wins over the accessory type, and the mark is hidden while one is set.
    QWidget* accessory = m_accessoryView ? m_accessoryView.data()
                                         : (m_accessoryType != AccessoryType::None ? m_accessoryMark : nullptr);
    m_accessoryMark->setVisible(accessory == m_accessoryMark);
    if (accessory) {
        QSize size = accessory == m_accessoryMark ? QSize(14, 20) : accessory->size();
        // Qt sets WA_Resized once a widget has been given a size explicitly. A view never sized
        // takes its size hint, and since setGeometry() below sets the attribute, later passes keep
        // the size it has.
        if (accessory != m_accessoryMark && (size.isEmpty() || !accessory->testAttribute(Qt::WA_Resized)))
            size = accessory->sizeHint();
        const qreal x = right - size.width();
        accessory->setGeometry(QRect(qRound(x), qRound((h - size.height()) / 2), size.width(), size.height()));
        right = x - 8;
    }

    if (!m_imageView->image().isNull()) {
        // The image is a square of at most 29 points that keeps 4 points free above and below in
        // low rows: a height of 44 gives 29, a height of 30 gives 22.
        const qreal side = std::max<qreal>(0, std::min<qreal>(h - 8, 29));
        m_imageView->setGeometry(QRect(qRound(left), qRound((h - side) / 2), qRound(side), qRound(side)));
        m_imageView->show();
        left += side + 12;
    } else {
        m_imageView->hide();
    }

    // Never negative, even when the accessory and the image use up a narrow row.
    const qreal available = std::max<qreal>(0, right - left);
    switch (m_style) {
    case Style::Default:
        m_textLabel->setGeometry(QRect(qRound(left), 0, qRound(available), qRound(h)));
        break;
    case Style::Value1: {
        // The detail text gets its natural width up to half the space, and the main text gets the
        // rest less a gap of 8. With 266 available, a detail of 80 leaves 178; a detail of 200 is
        // cut to 133 and leaves 125. An empty detail takes neither width nor gap.
        const qreal detailWidth =
            m_detailTextLabel->text().isEmpty()
                ? 0
                : std::min(available / 2, m_detailTextLabel->sizeThatFits(QSizeF(available, h)).width());
        m_detailTextLabel->setGeometry(QRect(qRound(right - detailWidth), 0, qRound(detailWidth), qRound(h)));
        const qreal textWidth = std::max<qreal>(0, available - detailWidth - (detailWidth > 0 ? 8 : 0));
        m_textLabel->setGeometry(QRect(qRound(left), 0, qRound(textWidth), qRound(h)));
        break;
    }
    case Style::Subtitle: {
        const qreal textHeight = m_textLabel->sizeThatFits(QSizeF(available, h)).height();
        const qreal detailHeight =
            m_detailTextLabel->text().isEmpty() ? 0 : m_detailTextLabel->sizeThatFits(QSizeF(available, h)).height();
        // The two lines are centred as one block: heights of 20 and 16 in a 44 point row start at
        // 4. An empty detail counts as 0, which centres the main text alone.
        const qreal top = (h - textHeight - detailHeight) / 2;
        m_textLabel->setGeometry(QRect(qRound(left), qRound(top), qRound(available), qRound(textHeight)));
        m_detailTextLabel->setGeometry(
            QRect(qRound(left), qRound(top + textHeight), qRound(available), qRound(detailHeight)));
        break;
    }
    }
}

void TableViewCell::resizeEvent(QResizeEvent* event)
{
    CollectionViewCell::resizeEvent(event);
    layoutSubviews();
}

void TableViewCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A line one point high along the bottom, from the left margin to the right edge. It is
    // painted on the cell itself, so child widgets lie over it.
    painter.fillRect(QRectF(kMargin, height() - 1, width() - kMargin, 1), kSeparatorColor);
}

// ---------------------------------------------------------------------------
// Layout

TableViewLayout::TableViewLayout(Style style, QObject* parent)
    : CollectionViewLayout(parent)
    , m_style(style)
{
}

void TableViewLayout::setRowHeight(qreal height)
{
    m_rowHeight = height;
    // Frames are computed only in prepareLayout(), so a new height shows once the layout has been
    // prepared again.
    invalidateLayout();
}

void TableViewLayout::setSectionHeaderHeight(qreal height)
{
    m_sectionHeaderHeight = height;
    invalidateLayout();
}

void TableViewLayout::setSectionFooterHeight(qreal height)
{
    m_sectionFooterHeight = height;
    invalidateLayout();
}

// A fixed height of 0 or more wins, so 0 removes the headers even where there are titles. A
// negative one leaves the choice to the title and the style: an untitled section still gets 18
// points of space when grouped and none otherwise.
qreal TableViewLayout::headerHeight(TableView* table, int section) const
{
    if (m_sectionHeaderHeight >= 0)
        return m_sectionHeaderHeight;
    const bool titled = table && table->dataSource()
        && !table->dataSource()->titleForHeaderInSection(table, section).isEmpty();
    if (titled)
        return m_style == Style::Grouped ? 38 : 28;
    return m_style == Style::Grouped ? 18 : 0;
}

// Unlike for headers, the data source is asked for a height first, and its answer beats the fixed
// one. A negative answer passes the choice on to the fixed height and then to the title.
qreal TableViewLayout::footerHeight(TableView* table, int section) const
{
    if (table && table->dataSource()) {
        const qreal own = table->dataSource()->heightForFooterInSection(table, section);
        if (own >= 0)
            return own;
    }
    if (m_sectionFooterHeight >= 0)
        return m_sectionFooterHeight;
    const bool titled = table && table->dataSource()
        && !table->dataSource()->titleForFooterInSection(table, section).isEmpty();
    if (titled)
        return m_style == Style::Grouped ? 38 : 28;
    return m_style == Style::Grouped ? 18 : 0;
}

// Rebuilds every frame in one pass with y as the running bottom edge. For a plain table with one
// titled section of three 44 point rows and no footer, the header covers 0 to 28, the rows start
// at 28, 72 and 116, and the content is 160 high. m_all must stay in this top to bottom order,
// since the lookup by rectangle searches it by bisection.
void TableViewLayout::prepareLayout()
{
    m_all.clear();
    m_rows.clear();
    m_headers.clear();
    m_footers.clear();
    CollectionView* cv = collectionView();
    if (!cv) {
        m_contentSize = QSizeF();
        return;
    }
    // In a collection view that is not a table both pointers are null; rows then use the layout's
    // row height, and headers and footers their untitled or fixed heights.
    auto* table = qobject_cast<TableView*>(cv);
    TableViewDataSource* source = table ? table->dataSource() : nullptr;
    const qreal width = cv->bounds().width();
    qreal y = 0;
    const int sections = cv->numberOfSections();
    m_rows.resize(size_t(sections));
    for (int s = 0; s < sections; ++s) {
        auto header = CollectionViewLayoutAttributes::forSupplementaryView(kElementKindSectionHeader, IndexPath{s, 0});
        header->frame = QRectF(0, y, width, headerHeight(table, s));
        header->zIndex = 1;
        y += header->frame.height();
        m_headers.push_back(header);
        // An empty header stays in m_headers, where the position must match the section number,
        // but is kept out of m_all so that it is never reported as visible.
        if (!header->frame.isEmpty())
            m_all.push_back(header);

        const int rows = cv->numberOfItemsInSection(s);
        m_rows[size_t(s)].reserve(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            const IndexPath ip{s, r};
            qreal height = source ? source->heightForRowAtIndexPath(table, ip) : -1;
            // Negative means no height of its own; 0 is taken as given and makes a row without
            // height.
            if (height < 0)
                height = m_rowHeight;
            auto row = CollectionViewLayoutAttributes::forCell(ip);
            row->frame = QRectF(0, y, width, height);
            y += height;
            m_rows[size_t(s)].push_back(row);
            m_all.push_back(row);
        }

        auto footer = CollectionViewLayoutAttributes::forSupplementaryView(kElementKindSectionFooter, IndexPath{s, 0});
        footer->frame = QRectF(0, y, width, footerHeight(table, s));
        footer->zIndex = 1;
        y += footer->frame.height();
        m_footers.push_back(footer);
        if (!footer->frame.isEmpty())
            m_all.push_back(footer);
    }
    m_contentSize = QSizeF(width, y);
}

QList<LayoutAttributesPtr> TableViewLayout::layoutAttributesForElementsInRect(const QRectF& rect) const
{
    // Elements are stacked, so their bottoms never decrease.
    QList<LayoutAttributesPtr> result;
    // Finds the first element whose bottom lies below the top of the rectangle, so one that ends
    // exactly there is left out. With rows at 28, 72 and 116, each 44 high, a rectangle from 100
    // to 150 starts at the row at 72, takes the one at 116 and stops.
    auto it = std::upper_bound(m_all.begin(), m_all.end(), rect.top(),
                               [](qreal top, const LayoutAttributesPtr& a) { return top < a->frame.bottom(); });
    for (; it != m_all.end() && (*it)->frame.top() < rect.bottom(); ++it) {
        // Still needed after the search: it drops rows without height and everything when the
        // rectangle lies beside the content.
        if ((*it)->frame.intersects(rect))
            result.append(*it);
    }
    return result;
}

LayoutAttributesPtr TableViewLayout::layoutAttributesForItemAtIndexPath(const IndexPath& indexPath) const
{
    // Paths outside the prepared rows give null, including all paths before the first
    // prepareLayout().
    if (indexPath.section < 0 || size_t(indexPath.section) >= m_rows.size())
        return nullptr;
    const auto& rows = m_rows[size_t(indexPath.section)];
    if (indexPath.item < 0 || size_t(indexPath.item) >= rows.size())
        return nullptr;
    return rows[size_t(indexPath.item)];
}

LayoutAttributesPtr TableViewLayout::layoutAttributesForSupplementaryViewOfKind(const QString& kind,
                                                                                const IndexPath& indexPath) const
{
    // The empty vector for an unknown kind makes the whole expression a temporary copy, which the
    // reference keeps alive until the function returns. Its size of 0 then leads to null below.
    const auto& list = kind == QLatin1String(kElementKindSectionHeader) ? m_headers
        : kind == QLatin1String(kElementKindSectionFooter)             ? m_footers
                                                                        : std::vector<LayoutAttributesPtr>();
    if (indexPath.section < 0 || size_t(indexPath.section) >= list.size())
        return nullptr;
    return list[size_t(indexPath.section)];
}

QSizeF TableViewLayout::collectionViewContentSize() const
{
    return m_contentSize;
}

// ---------------------------------------------------------------------------
// Table view

class TableView::Adapter : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    explicit Adapter(TableView* table)
        : t(table)
    {
    }

    TableView* t;

    int numberOfSectionsInCollectionView(CollectionView*) override
    {
        // A table without a data source is an empty table; the other calls check for one as well.
        return t->m_tableDataSource ? t->m_tableDataSource->numberOfSections(t) : 0;
    }
    int numberOfItemsInSection(CollectionView*, int section) override
    {
        return t->m_tableDataSource ? t->m_tableDataSource->numberOfRowsInSection(t, section) : 0;
    }
    CollectionViewCell* cellForItemAtIndexPath(CollectionView*, const IndexPath& indexPath) override
    {
        return t->m_tableDataSource ? t->m_tableDataSource->cellForRowAtIndexPath(t, indexPath) : nullptr;
    }
    CollectionReusableView* viewForSupplementaryElementOfKind(CollectionView*, const QString& kind,
                                                              const IndexPath& indexPath) override
    {
        if (!t->m_tableDataSource)
            return nullptr;
        // A footer view supplied by the data source comes before the title; headers have only
        // their title.
        if (kind == QLatin1String(kElementKindSectionFooter)) {
            if (CollectionReusableView* own = t->m_tableDataSource->viewForFooterInSection(t, indexPath.section))
                return own;
        }
        const QString title = kind == QLatin1String(kElementKindSectionHeader)
            ? t->m_tableDataSource->titleForHeaderInSection(t, indexPath.section)
            : t->m_tableDataSource->titleForFooterInSection(t, indexPath.section);
        // No title means no view, even where the grouped style keeps 18 points of space for it.
        if (title.isEmpty())
            return nullptr;
        // The cast relies on the table's constructor, which registers this identifier with a
        // factory that makes HeaderFooterView objects.
        auto* view = static_cast<HeaderFooterView*>(
            t->dequeueReusableSupplementaryView(kind, QLatin1String(kHeaderFooterIdentifier), indexPath));
        if (view)
            view->label->setText(title);
        return view;
    }
    void didSelectItemAtIndexPath(CollectionView*, const IndexPath& indexPath) override
    {
        if (t->m_tableDelegate)
            t->m_tableDelegate->didSelectRowAtIndexPath(t, indexPath);
    }
    void didDeselectItemAtIndexPath(CollectionView*, const IndexPath& indexPath) override
    {
        if (t->m_tableDelegate)
            t->m_tableDelegate->didDeselectRowAtIndexPath(t, indexPath);
    }
};

TableView::TableView(TableViewLayout::Style style, QWidget* parent)
    : CollectionView(new TableViewLayout(style), parent)
    , m_adapter(std::make_unique<Adapter>(this))
{
    // Both kinds are registered before the adapter is connected, so the class is known by the time
    // a header or footer is asked for.
    for (const char* kind : {kElementKindSectionHeader, kElementKindSectionFooter})
        registerSupplementaryViewClass(QLatin1String(kind), QLatin1String(kHeaderFooterIdentifier),
                                       [] { return new HeaderFooterView; });
    // The qualified calls reach the base class, which takes the adapter; the table's own
    // setDataSource() takes the row-based source that the adapter reads.
    CollectionView::setDataSource(m_adapter.get());
    CollectionView::setDelegate(m_adapter.get());
}

TableView::~TableView()
{
    // The adapter is a member and is destroyed before the base class destructor runs, so the base
    // must let go of it first.
    CollectionView::setDataSource(nullptr);
    CollectionView::setDelegate(nullptr);
}

// Space, Return and Enter turn the switch in the focused row, since the switch itself takes no
// keyboard focus. Other keys, keys with a modifier other than the keypad flag, and rows without an
// enabled switch go on to the collection view.
void TableView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Brings pending layout up to date before the focused row's cell is looked up.
        layoutIfNeeded();
        const std::optional<IndexPath> focused = focusedIndexPath();
        TableViewCell* cell = focused ? cellForRowAtIndexPath(*focused) : nullptr;
        if (auto* control = cell ? qobject_cast<Switch*>(cell->accessoryView()) : nullptr; control && control->isEnabled()) {
            setKeyboardInUse(true);
            event->accept();
            // Repeats of a held key are accepted but do nothing, so the switch turns once per
            // press and the repeats do not reach the row. click() takes the same path as a click
            // by the user and so emits valueChanged.
            if (!event->isAutoRepeat())
                control->click();
            return;
        }
    }
    CollectionView::keyPressEvent(event);
}

// Null when the view has been given another kind of layout. The getters below then return fixed
// defaults and the setters do nothing.
TableViewLayout* TableView::tableViewLayout() const
{
    return qobject_cast<TableViewLayout*>(collectionViewLayout());
}

TableViewLayout::Style TableView::style() const
{
    TableViewLayout* layout = tableViewLayout();
    return layout ? layout->style() : TableViewLayout::Style::Plain;
}

qreal TableView::rowHeight() const
{
    TableViewLayout* layout = tableViewLayout();
    return layout ? layout->rowHeight() : 44;
}

void TableView::setRowHeight(qreal height)
{
    if (TableViewLayout* layout = tableViewLayout())
        layout->setRowHeight(height);
}

qreal TableView::sectionHeaderHeight() const
{
    TableViewLayout* layout = tableViewLayout();
    return layout ? layout->sectionHeaderHeight() : TableViewLayout::kAutomaticDimension;
}

void TableView::setSectionHeaderHeight(qreal height)
{
    if (TableViewLayout* layout = tableViewLayout())
        layout->setSectionHeaderHeight(height);
}

qreal TableView::sectionFooterHeight() const
{
    TableViewLayout* layout = tableViewLayout();
    return layout ? layout->sectionFooterHeight() : TableViewLayout::kAutomaticDimension;
}

void TableView::setSectionFooterHeight(qreal height)
{
    if (TableViewLayout* layout = tableViewLayout())
        layout->setSectionFooterHeight(height);
}

void TableView::setDataSource(TableViewDataSource* dataSource)
{
    // Setting the same source again does not reload the table.
    if (m_tableDataSource == dataSource)
        return;
    // The adapter reads this pointer on each call, so it must hold the new source before the base
    // class is handed the adapter again.
    m_tableDataSource = dataSource;
    // Drops the shown rows and reads the counts again at the next pass.
    CollectionView::setDataSource(nullptr);
    CollectionView::setDataSource(m_adapter.get());
}

// Tries a cell waiting for reuse first, then a registered class. With neither the result is null
// and the caller has to create the cell. It is also null when the cell found is not a
// TableViewCell.
TableViewCell* TableView::dequeueReusableCellWithIdentifier(const QString& reuseIdentifier)
{
    if (CollectionViewCell* cell = takeQueuedCell(reuseIdentifier))
        return dynamic_cast<TableViewCell*>(cell);
    if (isCellClassRegistered(reuseIdentifier))
        return dynamic_cast<TableViewCell*>(dequeueReusableCell(reuseIdentifier, IndexPath{}));
    return nullptr;
}

TableViewCell* TableView::cellForRowAtIndexPath(const IndexPath& indexPath) const
{
    // A missing cell and a cell of another class both come back as null, so callers must check.
    return dynamic_cast<TableViewCell*>(cellForItemAtIndexPath(indexPath));
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, ScrollPosition position, bool animated)
{
    scrollToItemAtIndexPath(indexPath, position, animated);
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                                     ScrollPosition position)
{
    selectItemAtIndexPath(indexPath, animated, position);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    deselectItemAtIndexPath(indexPath, animated);
}

} // namespace ui
