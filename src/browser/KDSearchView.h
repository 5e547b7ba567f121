#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

namespace ui {
class Button;
class SearchBar;
} // namespace ui

// An extra command offered beside a list's search bar: a symbol, a title that
// is asked for each time the menu is built (so it can follow state), and what
// to do when it is chosen.
class KDSearchViewCommand {
public:
    KDSearchViewCommand(const QString& icon, std::function<QString()> name, std::function<void()> handler);

    // Name of a symbol image (ui::Symbols).
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon) { m_icon = icon; }
    const std::function<QString()>& name() const { return m_name; }
    void setName(std::function<QString()> name) { m_name = std::move(name); }
    const std::function<void()>& handler() const { return m_handler; }
    void setHandler(std::function<void()> handler) { m_handler = std::move(handler); }

private:
    QString m_icon;
    std::function<QString()> m_name;
    std::function<void()> m_handler;
};

using KDSearchViewCommandPtr = std::shared_ptr<KDSearchViewCommand>;

// The search field at the top of a plain list and, when the list was given
// extra commands, a "more" button whose menu offers them.
class KDSearchView : public QWidget {
    Q_OBJECT
public:
    explicit KDSearchView(const QList<KDSearchViewCommandPtr>& extraCommands = {}, QWidget* parent = nullptr);

    ui::SearchBar* searchBar() const { return m_searchBar; }
    // nullptr without extra commands.
    ui::Button* moreButton() const { return m_moreButton; }
    // The more button's menu (nullptr without extra commands).
    QMenu* menu() const { return m_menu; }
    const QList<KDSearchViewCommandPtr>& extraCommands() const { return m_extraCommands; }

    // Right safe-area inset (0 on the desktop).
    qreal safeAreaRightInset() const { return m_safeAreaRightInset; }
    void setSafeAreaRightInset(qreal inset);

    // A search bar in the list's look: white text and tint on a faint white
    // field with rounded corners, no border, no cancel button.
    static ui::SearchBar* createSearchBar(QWidget* parent = nullptr);

    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<KDSearchViewCommandPtr> m_extraCommands;
    ui::SearchBar* m_searchBar = nullptr;
    ui::Button* m_moreButton = nullptr;
    QMenu* m_menu = nullptr;
    qreal m_safeAreaRightInset = 0;
};
