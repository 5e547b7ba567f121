/*
 * Fills one list cell with a row, an error, a progress note or an empty note, and arranges its
 * image and label for the view mode. The image view reports its mini icon back through the
 * delegate call, which puts it in the label. For a row with a video, the cell observes the
 * played-time store and refreshes the label's progress when that video is updated. The error flag
 * is shared state: showError sets it, the other fillers clear it through endError, and the layouts
 * read it to place a cell taller than usual. errorRowHeight uses the same offsets as those
 * layouts, so the two must change together.
 */
#include "browser/KDDefaultCell.h"

#include "browser/KDInfoLabel.h"
#include "browser/KDListViewElement.h"
#include "model/KDMediaInfo.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoID.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

namespace {

// The usual rows' heights in the icons, tiles and list modes.
constexpr qreal kIconsRowHeight = 200;
constexpr qreal kTilesRowHeight = 80;
constexpr qreal kListRowHeight = 60;
// Icons mode: the label's top in a cell of the usual height (h/2 + 56), kept
// by a taller error row so that its icon stays where a row's icon is.
constexpr qreal kIconsLabelTop = kIconsRowHeight / 2 + 56;

// Keeps narrow cells from producing negative sizes: a width of 15 less 20 of margin becomes 0, not
// -5.
QRectF nonNegative(qreal x, qreal y, qreal w, qreal h)
{
    return QRectF(x, y, std::max<qreal>(0, w), std::max<qreal>(0, h));
}

// The spoken kind of a media record type; null for other types.
QString mediaTypeName(qint32 type)
{
    switch (type) {
    case 100:
        return foundation::localized("Music");
    case 101:
        return foundation::localized("Image");
    case 102:
        return foundation::localized("Video");
    case 200:
        return foundation::localized("Playlist");
    case 300:
        return foundation::localized("Folder");
    default:
        return QString();
    }
}

} // namespace

QString KDDefaultCell::errorRowText(const QString& errorText)
{
    const QString error = foundation::localized("Error");
    // Only a null text gives the bare word; an empty but non-null text still goes through the
    // format.
    if (errorText.isNull())
        return error;
    QString text = foundation::localized("%@ (%@)");
    const qsizetype first = text.indexOf(QLatin1String("%@"));
    if (first >= 0)
        text.replace(first, 2, error);
    // The search resumes behind the inserted word, so a placeholder inside that word is not taken
    // for the second one. With the format "%@ (%@)" and the text "404", the result is "Error
    // (404)".
    const qsizetype second = text.indexOf(QLatin1String("%@"), first >= 0 ? first + error.size() : 0);
    if (second >= 0)
        text.replace(second, 2, errorText);
    return text;
}

// Measures the text at the width the layout will give the label, then adds the space around it. In
// icons mode the label starts at 156, so a text 60 high needs 216, while one 30 high stays at the
// usual 200. In tiles mode the icon side is 70 and the label is width - 85 wide; a text 90 high
// needs 100. An unknown mode gives 0.
qreal KDDefaultCell::errorRowHeight(const QString& errorText, qreal width, int viewMode)
{
    const QString text = errorRowText(errorText);
    switch (viewMode) {
    case 1:
        return std::max(kIconsRowHeight,
                        kIconsLabelTop + KDInfoLabel::wholeTextHeight(text, std::max<qreal>(0, width - 20), 1));
    case 2:
    case 3: {
        const qreal usual = viewMode == 2 ? kTilesRowHeight : kListRowHeight;
        const qreal c = usual - 10; // the icon's side
        return std::max(usual, KDInfoLabel::wholeTextHeight(text, std::max<qreal>(0, width - c - 15), viewMode) + 10);
    }
    default:
        return 0;
    }
}

KDDefaultCell::KDDefaultCell(QWidget* parent)
    : KDCollectionViewCell(parent)
{
    m_imageView = new KDCoverImageView(contentView());
    m_imageView->setGeometry(0, 0, 128, 128);
    m_imageView->setDelegate(this);
    m_label = new KDInfoLabel(contentView());
    m_label->setGeometry(0, 0, 128, 20);
    setAccessibleName(QString());
}

KDDefaultCell::~KDDefaultCell()
{
    stopObserving();
    // The image view outlives this part of the cell; it must not call back.
    m_imageView->setDelegate(nullptr);
}

void KDDefaultCell::stopObserving()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// Only the observation ends here; the shown content stays until the cell is filled again.
void KDDefaultCell::prepareForReuse()
{
    KDCollectionViewCell::prepareForReuse();
    stopObserving();
}

// Every filler except showError calls this, since a reused cell may still be in the error
// arrangement.
void KDDefaultCell::endError()
{
    if (!m_showsError)
        return;
    m_showsError = false;
    m_label->setShowsWholeText(false);
}

void KDDefaultCell::setItem(const std::shared_ptr<KDListViewElement>& item, bool supported)
{
    // Comes before the null check: a null item ends the observation and leaves the shown content
    // as it was.
    stopObserving();
    if (!item)
        return;
    endError();
    m_label->setText(item->name());

    const KDMediaInfoPtr media = item->mediaInfo();
    m_videoID = media ? media->videoID() : nullptr;
    if (m_videoID) {
        foundation::NotificationCenter::defaultCenter().addObserver(
            KNPlayedTimeSettings::updatedNotification(), nullptr,
            [this](const foundation::Notification& notification) {
                const auto videoID = notification.value.value<KNVideoIDPtr>();
                // Updates for other videos arrive here too. Identities are compared by value, as
                // the notification may carry a different object for the same video.
                if (videoID && m_videoID && videoID->isEqualToVideoId(m_videoID.get()))
                    setVideoTime();
            },
            this);
        setVideoTime();
    } else {
        // -1 marks a row without a video, whereas a video that has not been played gets 0 from
        // setVideoTime.
        m_label->setProgress(-1);
    }

    m_label->setUnsupported(!supported);

    // A reused cell would otherwise keep the previous row's connection, and one tap would be
    // reported more than once.
    QObject::disconnect(m_dotsConnection);
    if (!item->extraCommands().isEmpty()) {
        m_label->showDotsButton(true);
        m_dotsConnection = connect(m_label->dotsButton(), &ui::Button::touchUpInside, this,
                                   [this] { accessoryButtonTapped(); });
    } else {
        m_label->showDotsButton(false);
    }

    // This also updates the label's mini icon, through coverImageViewShowMiniIcon.
    m_imageView->setCoverArt(item->coverArt(), item->icon());

    setAccessibleName(item->name());
    const QString kind = media ? mediaTypeName(media->type()) : QString();
    if (!kind.isNull()) {
        setAccessibilityValue(kind);
        setAccessibilityTraits(AccessibilityTraitNone);
    } else {
        setAccessibilityValue(QString());
        // A row without a known media kind is announced as a button only if it has something to
        // run.
        const bool actionable = item->command() || !item->extraCommands().isEmpty();
        setAccessibilityTraits(actionable ? AccessibilityTraitButton : AccessibilityTraitNone);
    }
}

void KDDefaultCell::setVideoTime()
{
    const KNVideoTimeInfoPtr info = KNPlayedTimeSettings::shared().videoInfoForVideoID(m_videoID);
    int progress = 0;
    // Times or durations below 1 count as not played, which also rules out a division by zero. A
    // time of 30 in a duration of 120 gives 25; the product is formed in 64 bits so that long
    // videos do not overflow.
    if (info && info->time() >= 1 && info->duration() >= 1)
        progress = info->isFinished() ? 100 : int(qint64(info->time()) * 100 / qint64(info->duration()));
    m_label->setProgress(progress);
}

void KDDefaultCell::showError(const QString& errorText)
{
    // A reused cell drops what its row showed before the text.
    stopObserving();
    // Without an identity, the label no longer stands for the previous row's video.
    m_videoID.reset();
    m_showsError = true;
    m_label->setShowsWholeText(true);
    m_label->setProgress(-1);
    m_label->setUnsupported(false);
    m_label->setText(errorRowText(errorText));
    m_label->showDotsButton(false);
    // A null cover shows the icon at once and clears the mini icon of the row before.
    m_imageView->setCoverArt(nullptr, QStringLiteral("%icons%/warning.png"));
}

void KDDefaultCell::showProgress()
{
    endError();
    m_label->setText(foundation::localized("Please wait"));
    m_label->showDotsButton(false);
    m_imageView->showProgress();
}

void KDDefaultCell::showEmpty()
{
    endError();
    m_label->setText(foundation::localized("Empty"));
    m_label->showDotsButton(false);
    m_imageView->setCoverArt(nullptr, QStringLiteral("%icons%/file.png"));
}

QWidget* KDDefaultCell::popoverView() const
{
    return m_imageView;
}

void KDDefaultCell::coverImageViewShowMiniIcon(const QString& miniIcon)
{
    m_label->setIcon(miniIcon);
}

void KDDefaultCell::iconsView_applyLayoutWithSize(const QSizeF& size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    if (m_showsError && h > kIconsRowHeight) {
        // A taller error row: the icon where a row's is, the text below it to the end.
        m_imageView->setGeometry(QRectF(w / 2 - 64, kIconsRowHeight / 2 - 12 - 64, 128, 128).toRect());
        m_label->setGeometry(nonNegative(10, kIconsLabelTop, w - 20, h - kIconsLabelTop).toRect());
    } else {
        // At the usual height of 200 the icon runs from 24 to 152 and the label starts at 156. The
        // error branch fixes these same positions, so a cell 260 high gives its text the 104 below
        // 156.
        m_imageView->setGeometry(QRectF(w / 2 - 64, h / 2 - 12 - 64, 128, 128).toRect());
        m_label->setGeometry(nonNegative(10, h / 2 + 56, w - 20, 80).toRect());
    }
    m_label->setVisible(true);
    m_label->setViewMode(1);
}

// Puts a square icon at the left and the label beside it. The 15 taken from the width is three
// gaps of 5: before the icon, between icon and label, and after the label. In tiles mode at 80
// high and 300 wide, the icon side is 70 and the label is 215 wide from x = 80.
void KDDefaultCell::applyTilesLayout(const QSizeF& size, int viewMode)
{
    const qreal w = size.width();
    const qreal usual = viewMode == 2 ? kTilesRowHeight : kListRowHeight;
    if (m_showsError && size.height() > usual) {
        // A taller error row: the icon of the usual row, the text beside it to the end.
        const int c = int(usual - 10);
        m_imageView->setGeometry(QRect(5, 5, c, c));
        m_label->setGeometry(nonNegative(c + 10, 5, w - c - 15, size.height() - 10).toRect());
    } else {
        const int c = std::max(0, int(size.height() - 10));
        m_imageView->setGeometry(QRect(5, 5, c, c));
        m_label->setGeometry(nonNegative(c + 10, 5, w - c - 15, c).toRect());
    }
    m_label->setVisible(true);
    m_label->setViewMode(viewMode);
}

void KDDefaultCell::tilesView_applyLayoutWithSize(const QSizeF& size)
{
    applyTilesLayout(size, 2);
}

void KDDefaultCell::columnsView_applyLayoutWithSize(const QSizeF& size)
{
    applyTilesLayout(size, 3);
}

void KDDefaultCell::minimizedView_applyLayoutWithSize(const QSizeF& size)
{
    // The icon becomes the largest centred square that fits. The label is hidden, which is why the
    // other layouts make it visible again.
    const int m = std::max(0, int(std::min(size.width(), size.height())));
    m_imageView->setGeometry(QRectF(size.width() / 2 - m / 2.0, size.height() / 2 - m / 2.0, m, m).toRect());
    m_label->setVisible(false);
}
