#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QLineEdit;
class QAction;

namespace ui {

class Button;
class SearchBar;

// Told about the user's work in a search bar. Every call has an empty default.
class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual void searchBarTextDidBeginEditing(SearchBar* searchBar) { Q_UNUSED(searchBar); }
    // The user changed the text (not setText()).
    virtual void searchBarTextDidChange(SearchBar* searchBar, const QString& text)
    {
        Q_UNUSED(searchBar);
        Q_UNUSED(text);
    }
    virtual void searchBarCancelButtonClicked(SearchBar* searchBar) { Q_UNUSED(searchBar); }
    // The return key.
    virtual void searchBarSearchButtonClicked(SearchBar* searchBar) { Q_UNUSED(searchBar); }
};

// A minimal-style search field: a borderless rounded text field with a
// magnifying-glass icon and a clear button, and an optional "Cancel" button
// on its right.
class SearchBar : public QWidget {
    Q_OBJECT
public:
    explicit SearchBar(QWidget* parent = nullptr);
    ~SearchBar() override;

    QString text() const;
    void setText(const QString& text);
    QString placeholder() const;
    void setPlaceholder(const QString& placeholder);

    // Not owned.
    SearchBarDelegate* delegate() const { return m_delegate; }
    void setDelegate(SearchBarDelegate* delegate) { m_delegate = delegate; }

    bool showsCancelButton() const { return m_showsCancelButton; }
    void setShowsCancelButton(bool shows, bool animated = false);

    // Ends editing: the text field gives up the focus.
    void endEditing();
    bool isEditing() const;

    // Appearance.
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    // The cursor and the cancel button.
    QColor tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color);
    // The bar's own background (none by default), rounded by cornerRadius.
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    QColor searchIconTintColor() const { return m_searchIconTint; }
    void setSearchIconTintColor(const QColor& color);
    // A null image uses the "xmark.circle.fill" symbol.
    QImage clearIcon() const { return m_clearIcon; }
    void setClearIcon(const QImage& image);

    QLineEdit* textField() const { return m_field; }
    Button* cancelButton() const { return m_cancelButton; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutSubviews();
    void updateStyle();
    void updateIcons();

    QLineEdit* m_field = nullptr;
    Button* m_cancelButton = nullptr;
    QAction* m_searchAction = nullptr;
    QAction* m_clearAction = nullptr;
    SearchBarDelegate* m_delegate = nullptr;
    bool m_showsCancelButton = false;
    QColor m_textColor = Qt::black;
    QColor m_tintColor = QColor(0, 122, 255);
    QColor m_backgroundColor = Qt::transparent;
    qreal m_cornerRadius = 0;
    QColor m_searchIconTint = QColor(142, 142, 147);
    QImage m_clearIcon;
};

} // namespace ui
