/*
 * Joins a borderless QLineEdit, two icon actions inside it and a cancel button into one bar, and
 * reports what the user does to a delegate that may be null. Edits, the return key and the buttons
 * reach the delegate through signal connections, a focus gain through an event filter on the
 * field. The appearance setters store a value, then call updateStyle() or updateIcons(), or just
 * repaint, so the looks are derived from the members.
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/Symbols.h"

#include <QAction>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <cmath>

namespace ui {

namespace {
constexpr qreal BarHeight = 44;
constexpr qreal FieldHeight = 36;
constexpr qreal Margin = 8;
constexpr qreal IconSize = 17;
}

SearchBar::SearchBar(QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_cancelButton(new Button(this))
{
    m_field->setFrame(false);
    // Editing starts when the user taps the field, not when the window opens.
    m_field->setFocusPolicy(Qt::ClickFocus);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont f = m_field->font();
    f.setPixelSize(17);
    m_field->setFont(f);
    m_field->installEventFilter(this);

    m_searchAction = m_field->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clearAction = m_field->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clearAction->setVisible(false);
    // clear() does not emit textEdited, so the button's visibility and the delegate call are
    // handled here; an already empty field reports nothing.
    connect(m_clearAction, &QAction::triggered, this, [this] {
        if (m_field->text().isEmpty())
            return;
        m_field->clear();
        m_clearAction->setVisible(false);
        if (m_delegate)
            m_delegate->searchBarTextDidChange(this, QString());
    });

    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_clearAction->setVisible(!text.isEmpty());
        if (m_delegate)
            m_delegate->searchBarTextDidChange(this, text);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_delegate)
            m_delegate->searchBarSearchButtonClicked(this);
    });

    m_cancelButton->setTitle(tr("Cancel"));
    m_cancelButton->hide();
    connect(m_cancelButton, &Button::touchUpInside, this, [this] {
        if (m_delegate)
            m_delegate->searchBarCancelButtonClicked(this);
    });

    // These need the field, the button and both actions to exist, so they come last.
    updateStyle();
    updateIcons();
    resize(sizeHint());
}

// The field outlives this body: the QWidget destructor deletes the children once SearchBar's own
// members are gone.
SearchBar::~SearchBar()
{
    // Focus changes while the children go away must not reach the delegate.
    m_delegate = nullptr;
    m_field->removeEventFilter(this);
}

QString SearchBar::text() const { return m_field->text(); }

void SearchBar::setText(const QString& text)
{
    // setText() emits no textEdited, so the clear button has to be kept in step by hand, and the
    // delegate is not called.
    m_field->setText(text);
    m_clearAction->setVisible(!text.isEmpty());
}

QString SearchBar::placeholder() const { return m_field->placeholderText(); }

void SearchBar::setPlaceholder(const QString& placeholder) { m_field->setPlaceholderText(placeholder); }

void SearchBar::setShowsCancelButton(bool shows, bool animated)
{
    Q_UNUSED(animated);
    m_showsCancelButton = shows;
    m_cancelButton->setVisible(shows);
    // The field's width depends on whether the cancel button takes room, so a change here lays out
    // again.
    layoutSubviews();
}

void SearchBar::endEditing() { m_field->clearFocus(); }

bool SearchBar::isEditing() const { return m_field->hasFocus(); }

void SearchBar::setTextColor(const QColor& color)
{
    m_textColor = color;
    updateStyle();
}

void SearchBar::setTintColor(const QColor& color)
{
    m_tintColor = color;
    m_cancelButton->setTintColor(color);
    updateStyle();
}

void SearchBar::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    updateStyle();
}

void SearchBar::setCornerRadius(qreal radius)
{
    // Only paintEvent() uses the radius, so a repaint is enough; a negative value becomes 0.
    m_cornerRadius = qMax<qreal>(0, radius);
    update();
}

void SearchBar::setSearchIconTintColor(const QColor& color)
{
    // Tints the default clear symbol as well, but not an image set with setClearIcon().
    m_searchIconTint = color;
    updateIcons();
}

void SearchBar::setClearIcon(const QImage& image)
{
    m_clearIcon = image;
    updateIcons();
}

QSize SearchBar::sizeHint() const { return QSize(200, int(BarHeight)); }

void SearchBar::updateStyle()
{
    QPalette pal = m_field->palette();
    pal.setColor(QPalette::Text, m_textColor);
    // A transparent base lets the background painted by the bar show through the field.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Highlight, m_tintColor);
    QColor placeholder = m_textColor;
    // Replaces the alpha of the text colour instead of multiplying it: half-transparent text still
    // gets a placeholder at 0.4.
    placeholder.setAlphaF(0.4);
    pal.setColor(QPalette::PlaceholderText, placeholder);
    m_field->setPalette(pal);
    m_cancelButton->setTintColor(m_tintColor);
    update();
}

void SearchBar::updateIcons()
{
    const QImage search = Symbols::image(QStringLiteral("magnifyingglass"), m_searchIconTint, IconSize);
    m_searchAction->setIcon(search.isNull() ? QIcon() : QIcon(QPixmap::fromImage(search)));
    QImage clear = m_clearIcon;
    if (clear.isNull())
        clear = Symbols::image(QStringLiteral("xmark.circle.fill"), m_searchIconTint, IconSize);
    m_clearAction->setIcon(clear.isNull() ? QIcon() : QIcon(QPixmap::fromImage(clear)));
}

void SearchBar::layoutSubviews()
{
    // Works from the right edge inwards: at width 320 with a cancel button 60 wide, the button
    // starts at 252, the field's area runs from 8 to 244, and the inset of 4 leaves the line edit
    // 12 to 240.
    qreal right = width() - Margin;
    if (m_showsCancelButton) {
        const QSize cancel = m_cancelButton->sizeHint();
        const qreal x = right - cancel.width();
        m_cancelButton->setGeometry(QRectF(x, (height() - FieldHeight) / 2, cancel.width(), FieldHeight).toRect());
        right = x - Margin;
    }
    const qreal fieldHeight = qMin(FieldHeight, qreal(height()));
    const QRectF field(Margin, (height() - fieldHeight) / 2, qMax<qreal>(0, right - Margin), fieldHeight);
    m_field->setGeometry(field.adjusted(4, 0, -4, 0).toRect());
    update();
}

void SearchBar::resizeEvent(QResizeEvent*) { layoutSubviews(); }

void SearchBar::paintEvent(QPaintEvent*)
{
    // Minimal style: no bar decoration and a borderless field; only the
    // view's own background, rounded by the corner radius.
    if (!m_backgroundColor.isValid() || m_backgroundColor.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_backgroundColor);
    p.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event)
{
    // Any focus gain counts, including the one when the window becomes active again. The event is
    // only watched and still reaches the field.
    if (watched == m_field && event->type() == QEvent::FocusIn && m_delegate)
        m_delegate->searchBarTextDidBeginEditing(this);
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
