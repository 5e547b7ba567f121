/*
 * Shows a warning icon, a text and a button that starts the desktop's network settings program.
 * The layout callbacks record the view mode or the minimized state and then run layoutSubviews(),
 * which also runs on each resize and places the children from the content view's current size.
 * settingsCommand() decides both whether the button is visible and what it starts, so the two
 * follow the same search.
 */
#include "sources/network/KDNoNetworkCell.h"

#include "browser/KDCoverImageView.h"
#include "browser/KDSystemFont.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Label.h"

#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Three states matter: no value means the real search is used, an empty list stands for "no
// program found", and a filled list is returned as it is.
std::optional<QStringList>& testCommand()
{
    static std::optional<QStringList> command;
    return command;
}

// Geometry of one view mode.
struct Metrics {
    bool vertical;
    int imageSide;
    int buttonWidth;
    int buttonHeight;
    int fontSize;
};

// Mode 3 uses the default branch, as does any other value; mode 0 does not get here, because
// layoutSubviews() returns first.
Metrics metricsFor(int viewMode)
{
    switch (viewMode) {
    case 1:
        return {true, 128, 140, 34, 16};
    case 2:
        return {false, 70, 140, 34, 15};
    default:
        return {false, 50, 120, 30, 13};
    }
}

} // namespace

KDNoNetworkCell::KDNoNetworkCell(QWidget* parent)
    : KDCollectionViewCell(parent)
{
    m_imageView = new KDCoverImageView(contentView());
    m_imageView->setCoverArt(nullptr, QStringLiteral("%icons%/warning.png"));
    m_label = new ui::Label(contentView());
    m_label->setNumberOfLines(0);
    m_label->setTextColor(Qt::white);
    m_label->setShadowColor(Qt::black);
    m_label->setShadowOffset(QPointF(1, 1));
    m_label->setFont(kdSystemFont(15));
    m_label->setLineBreakMode(ui::Label::LineBreakMode::WordWrap);
    m_label->setText(foundation::localized(
        "To find home servers automatically please enable access to \"Local Network\" in the Settings."));
    m_button = new QPushButton(foundation::localized("Settings"), contentView());
    m_button->setFont(kdSystemFont(15));
    connect(m_button, &QPushButton::clicked, this, [this] { openSettings(); });
    m_button->setVisible(!settingsCommand().isEmpty());
}

KDNoNetworkCell::~KDNoNetworkCell() = default;

QStringList KDNoNetworkCell::settingsCommand()
{
    if (testCommand())
        return *testCommand();
    // The network pages of the common desktops' settings programs.
    const QList<QStringList> known {
        {QStringLiteral("gnome-control-center"), QStringLiteral("network")},
        {QStringLiteral("systemsettings"), QStringLiteral("kcm_networkmanagement")},
        {QStringLiteral("nm-connection-editor")},
    };
    // The order of the list decides when several programs are installed. Each entry is copied
    // because its first element is replaced by the full path found, while the arguments stay:
    // "gnome-control-center", "network" can become "/usr/bin/gnome-control-center", "network".
    for (QStringList command : known) {
        const QString program = QStandardPaths::findExecutable(command.first());
        if (!program.isEmpty()) {
            command.first() = program;
            return command;
        }
    }
    return {};
}

void KDNoNetworkCell::setSettingsCommandForTesting(const std::optional<QStringList>& command)
{
    testCommand() = command;
}

// The cell's content is fixed, so the item is ignored and only the button's visibility is
// refreshed. The minimized check keeps the button from reappearing in a column that shows the icon
// alone.
void KDNoNetworkCell::setItem(const std::shared_ptr<KDListViewElement>&, bool)
{
    m_button->setVisible(!m_minimized && !settingsCommand().isEmpty());
}

void KDNoNetworkCell::openSettings()
{
    // Searched again at the click, as the program may have been removed since the button was
    // shown.
    const QStringList command = settingsCommand();
    if (command.isEmpty())
        return;
    // A detached process keeps running after this application quits. A failed start is only
    // logged.
    if (!QProcess::startDetached(command.first(), command.mid(1)))
        qWarning().noquote() << "[KDNoNetworkCell] the settings program could not be started:" << command.first();
}

// Leaving the minimized state has to come before the layout, which would otherwise place the icon
// alone.
void KDNoNetworkCell::applyMode(int viewMode)
{
    m_viewMode = viewMode;
    m_minimized = false;
    layoutSubviews();
}

void KDNoNetworkCell::iconsView_applyLayoutWithSize(const QSizeF&)
{
    applyMode(1);
}

void KDNoNetworkCell::tilesView_applyLayoutWithSize(const QSizeF&)
{
    applyMode(2);
}

void KDNoNetworkCell::columnsView_applyLayoutWithSize(const QSizeF&)
{
    applyMode(3);
}

void KDNoNetworkCell::minimizedView_applyLayoutWithSize(const QSizeF&)
{
    // The view mode is left as it was; only the next applyMode() ends the minimized state.
    m_minimized = true;
    layoutSubviews();
}

void KDNoNetworkCell::resizeEvent(QResizeEvent* event)
{
    KDCollectionViewCell::resizeEvent(event);
    layoutSubviews();
}

void KDNoNetworkCell::layoutSubviews()
{
    const QSize content = contentView()->size();
    if (m_minimized) {
        m_label->hide();
        m_button->hide();
        m_imageView->setGeometry(QRect(QPoint(0, 0), content));
        return;
    }
    // Mode 0 means that no layout has been applied yet, so an early resize places nothing.
    if (m_viewMode == 0)
        return;
    const Metrics m = metricsFor(m_viewMode);
    const bool hasButton = !settingsCommand().isEmpty();
    m_label->show();
    m_button->setVisible(hasButton);
    // The fonts must be set before the text is measured below, or the height would belong to the
    // previous mode.
    m_label->setFont(kdSystemFont(m.fontSize));
    m_button->setFont(kdSystemFont(m.fontSize));
    // Half the button's height as radius gives round ends, for example 17 for a height of 34.
    m_button->setStyleSheet(QStringLiteral("QPushButton { color: white; border: 1px solid white; border-radius: %1px;"
                                           " background: rgba(0, 0, 0, 51); }")
                                .arg(m.buttonHeight / 2));
    m_label->setTextAlignment(m.vertical ? Qt::AlignHCenter | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);

    const int inner = std::max(0, content.width() - 10);
    // Leaves 5 points on each side and, beside an icon, 5 more between icon and text. In mode 2 a
    // width of 400 gives 390 - 70 - 5 = 315, and a width of 600 gives 515, cut to 360. Very narrow
    // cells give 0, not a negative width.
    const int textWidth = std::min(360, m.vertical ? inner : std::max(0, inner - m.imageSide - 5));
    const int textHeight = int(m_label->sizeThatFits(QSizeF(textWidth, 10000)).height());
    // With a text 40 high and a button of 34 the stack is 40 + 8 + 34 = 82; without a button it is
    // 40.
    const int stackHeight = textHeight + (hasButton ? 8 + m.buttonHeight : 0);
    if (m.vertical) {
        const int total = m.imageSide + 5 + stackHeight;
        // Centres icon and stack as one block. In mode 1 with a stack of 82 the total is 215: a
        // cell 300 high starts it at 42, while one 200 high would give a negative start, so 5 is
        // used and the excess runs off the bottom.
        int y = std::max(5, (content.height() - total) / 2);
        m_imageView->setGeometry((content.width() - m.imageSide) / 2, y, m.imageSide, m.imageSide);
        y += m.imageSide + 5;
        m_label->setGeometry((content.width() - textWidth) / 2, y, textWidth, textHeight);
        m_button->setGeometry((content.width() - m.buttonWidth) / 2, y + textHeight + 8, m.buttonWidth,
                              m.buttonHeight);
    } else {
        // The taller of icon and stack sets the height, and the other is centred against it. In
        // mode 2 a stack of 82 in a cell 100 high starts at 9, and the icon of 70 at 9 + 6 = 15.
        const int height = std::max(m.imageSide, stackHeight);
        const int top = std::max(5, (content.height() - height) / 2);
        m_imageView->setGeometry(5, top + (height - m.imageSide) / 2, m.imageSide, m.imageSide);
        const int x = 5 + m.imageSide + 5;
        const int y = top + (height - stackHeight) / 2;
        m_label->setGeometry(x, y, textWidth, textHeight);
        m_button->setGeometry(x, y + textHeight + 8, m.buttonWidth, m.buttonHeight);
    }
}
