/*
 * Builds a search bar with an optional button beside it whose menu runs extra commands. The
 * constructor creates the bar, then the menu and button if there is a usable command, and lays
 * them out once. Later layouts follow from a resize or a changed safe-area inset, and both go
 * through the same method. The bar's styling is a separate static function, so other lists can
 * have the same look without this view.
 */
#include "browser/KDSearchView.h"

#include "platform/ui/Button.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Symbols.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>

#include <algorithm>

KDSearchViewCommand::KDSearchViewCommand(const QString& icon, std::function<QString()> name,
                                         std::function<void()> handler)
    : m_icon(icon)
    , m_name(std::move(name))
    , m_handler(std::move(handler))
{
}

KDSearchView::KDSearchView(const QList<KDSearchViewCommandPtr>& extraCommands, QWidget* parent)
    : QWidget(parent)
    , m_extraCommands(extraCommands)
{
    // The layout uses the bar without a null check, so it has to exist before the first
    // layoutSubviews().
    m_searchBar = createSearchBar(this);

    QList<KDSearchViewCommandPtr> commands;
    for (const KDSearchViewCommandPtr& command : m_extraCommands) {
        // Null entries are dropped before the count is tested, so a list of nothing but nulls gets
        // no button; extraCommands() still returns the list as given.
        if (command)
            commands.append(command);
    }
    if (!commands.isEmpty()) {
        m_menu = new QMenu(this);
        for (const KDSearchViewCommandPtr& command : commands) {
            // Titles are taken now, when the menu is built.
            const QString title = command->name() ? command->name()() : QString();
            const QImage image = ui::Symbols::image(command->icon());
            // A symbol that yields no image gives an entry with a title only.
            QAction* action = image.isNull() ? m_menu->addAction(title)
                                             : m_menu->addAction(QIcon(QPixmap::fromImage(image)), title);
            // The lambda shares ownership of the command, keeping it alive with the menu entry.
            // Unlike the title, the handler is read when the entry is chosen, so a later
            // setHandler() takes effect.
            connect(action, &QAction::triggered, this, [command] {
                if (command->handler())
                    command->handler()();
            });
        }
        m_moreButton = new ui::Button(this);
        m_moreButton->setObjectName(QStringLiteral("more"));
        // The tint is part of the image; the button shows it as it is.
        m_moreButton->setImage(ui::Symbols::image(QStringLiteral("ellipsis.circle"), QColor::fromRgbF(1, 1, 1, 0.75)));
        m_moreButton->setMenu(m_menu);
        m_moreButton->setShowsMenuAsPrimaryAction(true);
        m_moreButton->setToolTip(tr("More"));
    }
    layoutSubviews();
}

ui::SearchBar* KDSearchView::createSearchBar(QWidget* parent)
{
    auto* bar = new ui::SearchBar(parent);
    // Only a starting size: inside a KDSearchView the layout replaces it at once, while other
    // users place the bar themselves.
    bar->setGeometry(0, 0, 200, 44);
    bar->setTextColor(Qt::white);
    bar->setTintColor(Qt::white);
    bar->setShowsCancelButton(false);
    bar->setBackgroundColor(QColor::fromRgbF(1, 1, 1, 0.1));
    bar->setCornerRadius(10);
    bar->setClearIcon(ui::Symbols::image(QStringLiteral("xmark.circle.fill"), QColor::fromRgbF(1, 1, 1, 0.5)));
    bar->setSearchIconTintColor(QColor::fromRgbF(1, 1, 1, 0.5));
    // Tab reaches the field from the list it searches; the column gives the
    // keyboard to that list when it opens.
    bar->textField()->setFocusPolicy(Qt::StrongFocus);
    return bar;
}

void KDSearchView::setSafeAreaRightInset(qreal inset)
{
    if (m_safeAreaRightInset == inset)
        return;
    m_safeAreaRightInset = inset;
    layoutSubviews();
}

void KDSearchView::layoutSubviews()
{
    const qreal w = width();
    const qreal h = height();
    const qreal r = m_safeAreaRightInset;
    // A view that is not laid out yet (or very narrow) gives its subviews no
    // room rather than a negative size.
    if (m_moreButton) {
        // The button is a square as high as the view, and at most 20 of the inset is kept free.
        // With width 400, height 44 and inset 34, x is 400 - 20 - 44 = 336 and the bar gets 333,
        // leaving a gap of 3.
        const qreal x = w - std::min<qreal>(r, 20) - h;
        m_moreButton->setGeometry(QRectF(x, 0, h, h).toRect());
        m_searchBar->setGeometry(QRectF(0, 0, std::max<qreal>(0, x - 3), h).toRect());
    } else {
        // Without the button up to 30 of the inset is kept free: width 400 and inset 34 leave the
        // bar 370.
        m_searchBar->setGeometry(QRectF(0, 0, std::max<qreal>(0, w - std::min<qreal>(r, 30)), h).toRect());
    }
}

void KDSearchView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}
