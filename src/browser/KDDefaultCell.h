#pragma once

#include "browser/KDCollectionViewCell.h"
#include "browser/KDCoverImageView.h"

#include <memory>

class KDInfoLabel;
class KNVideoID;

// The usual row cell: the row's cover (or icon) above or beside its title.
// The title's mark follows the played-time store live for the row's video.
class KDDefaultCell : public KDCollectionViewCell, public KDCoverImageViewDelegate {
    Q_OBJECT
public:
    // The text of the error row: "Error", or "Error (<errorText>)".
    static QString errorRowText(const QString& errorText);
    // The height the error row showing `errorText` needs at a width in a view
    // mode (1 icons, 2 tiles, 3 list) to show its whole text: the usual
    // row's height, or more when the text takes more lines.
    static qreal errorRowHeight(const QString& errorText, qreal width, int viewMode);

    explicit KDDefaultCell(QWidget* parent = nullptr);
    ~KDDefaultCell() override;

    KDCoverImageView* imageView() const { return m_imageView; }
    KDInfoLabel* label() const { return m_label; }
    // The identity of the row's video; nullptr for rows without one.
    std::shared_ptr<KNVideoID> videoID() const { return m_videoID; }

    void setItem(const std::shared_ptr<KDListViewElement>& item, bool supported) override;
    void showError(const QString& errorText) override;
    void showProgress() override;
    void showEmpty() override;
    QWidget* popoverView() const override;

    void columnsView_applyLayoutWithSize(const QSizeF& size) override;
    void tilesView_applyLayoutWithSize(const QSizeF& size) override;
    void iconsView_applyLayoutWithSize(const QSizeF& size) override;
    void minimizedView_applyLayoutWithSize(const QSizeF& size) override;

    // Re-reads the played share of the row's video into the label.
    void setVideoTime();

    void coverImageViewShowMiniIcon(const QString& miniIcon) override;
    void prepareForReuse() override;

private:
    void stopObserving();
    void applyTilesLayout(const QSizeF& size, int viewMode);
    // Back from the error row's arrangement to the usual one.
    void endError();

    KDCoverImageView* m_imageView = nullptr;
    KDInfoLabel* m_label = nullptr;
    std::shared_ptr<KNVideoID> m_videoID;
    QMetaObject::Connection m_dotsConnection;
    bool m_showsError = false;
};
