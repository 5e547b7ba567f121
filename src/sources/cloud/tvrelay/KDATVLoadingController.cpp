/*
 * Builds and lays out a static waiting screen. The factory stores the icon and texts in the
 * controller, loadView creates the widgets, viewDidLoad fills them from the stored values, and
 * viewDidLayoutSubviews places them by hand as one column centred in the view. The order matters:
 * the last two steps dereference the widget pointers that loadView sets.
 */
#include "sources/cloud/tvrelay/KDATVLoadingController.h"

#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <QWidget>

namespace {

constexpr int kIconSize = 60;
constexpr int kMargin = 20;
constexpr int kSpacing = 12;
const QColor kSystemGray(0x8E, 0x8E, 0x93);

} // namespace

KDATVLoadingController::KDATVLoadingController(QObject* parent) : ui::ViewController(parent) {}

KDATVLoadingController* KDATVLoadingController::make(const QImage& icon, const QString& titleText,
                                                     const QString& subtitleText,
                                                     const QList<StringWithStyle>& subtitleParams)
{
    // Made without a QObject parent, and nothing here deletes it: ownership passes to the caller.
    auto* controller = new KDATVLoadingController;
    controller->m_icon = icon;
    controller->m_titleText = titleText;
    controller->m_subtitleText = subtitleText;
    controller->m_subtitleParams = subtitleParams;
    return controller;
}

QWidget* KDATVLoadingController::loadView()
{
    // The scene: the outlets with their fonts.
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("KDATVLoadingController"));
    m_iconView = new ui::ImageView(root);
    m_iconView->setContentMode(ui::ImageView::ContentMode::AspectFit);
    m_titleLabel = new ui::Label(root);
    m_titleLabel->setFont(ui::Label::systemFont(20, false, true));
    m_titleLabel->setTextAlignment(Qt::AlignHCenter);
    m_titleLabel->setNumberOfLines(0);
    m_subtitleLabel = new ui::Label(root);
    m_subtitleLabel->setFont(ui::Label::systemFont(kSubtitleFontSize));
    m_subtitleLabel->setTextAlignment(Qt::AlignHCenter);
    m_subtitleLabel->setNumberOfLines(0);
    m_subtitleLabel->setTextColor(QColor(0x3C, 0x3C, 0x43));
    m_activityIndicator = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Medium, root);
    return root;
}

void KDATVLoadingController::viewDidLoad()
{
    m_iconView->setImage(m_icon);
    m_titleLabel->setText(m_titleText);
    m_activityIndicator->setColor(kSystemGray);
    m_activityIndicator->startAnimating();
    // A null subtitle means there is none. An empty but non-null string still takes the styled
    // path.
    if (!m_subtitleText.isNull()) {
        // The scene's size, in points (the labels' fonts are sized in logical pixels).
        const QFont sceneFont = m_subtitleLabel->font();
        // pixelSize() is -1 for a font that was sized in points; the constant stands in then.
        const qreal size = sceneFont.pixelSize() > 0 ? qreal(sceneFont.pixelSize()) : kSubtitleFontSize;
        m_subtitleLabel->setFont(ui::Label::systemFont(size));
        m_subtitleLabel->setAttributedText(makeAttributedString(m_subtitleText, m_subtitleParams, size));
    }
}

void KDATVLoadingController::viewDidLayoutSubviews()
{
    const QRect bounds = view()->rect();
    // Clamped, because a view 30 wide would otherwise give the labels a width of -10.
    const int width = qMax(0, bounds.width() - 2 * kMargin);
    const int titleHeight = m_titleLabel->heightForWidth(width);
    // Without a subtitle the height is 0 but the gaps above and below it stay, so title and
    // spinner end up 24 apart.
    const int subtitleHeight = m_subtitleText.isNull() ? 0 : m_subtitleLabel->heightForWidth(width);
    const QSize spinner = m_activityIndicator->sizeHint();
    // With a title of 24, a subtitle of 36 and a spinner of 20 the column is 176 high. In a view
    // 576 high it starts at 200, which puts the title at 272, the subtitle at 308 and the spinner
    // at 356.
    const int total = kIconSize + kSpacing + titleHeight + kSpacing + subtitleHeight + kSpacing + spinner.height();
    // A column taller than the view would start at a negative position; the top margin wins and
    // the excess runs off the bottom.
    int y = qMax(kMargin, (bounds.height() - total) / 2);
    m_iconView->setGeometry((bounds.width() - kIconSize) / 2, y, kIconSize, kIconSize);
    y += kIconSize + kSpacing;
    m_titleLabel->setGeometry(kMargin, y, width, titleHeight);
    y += titleHeight + kSpacing;
    m_subtitleLabel->setGeometry(kMargin, y, width, subtitleHeight);
    y += subtitleHeight + kSpacing;
    m_activityIndicator->setGeometry((bounds.width() - spinner.width()) / 2, y, spinner.width(), spinner.height());
}
