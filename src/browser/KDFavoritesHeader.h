#pragma once

#include "browser/KDCollectionViewHeader.h"

class KDCoverImageView;
namespace ui {
class Label;
}

// The header of a Favorites section: the server or place its favourites
// come from. A text "%host%<host>" names an SMB host, shown by its discovered
// display name once discovery knows it; an icon "%dlna%<name>" names a DLNA
// server, shown with the server's cover while it is present.
class KDFavoritesHeader : public KDCollectionViewHeader {
    Q_OBJECT
public:
    explicit KDFavoritesHeader(QWidget* parent = nullptr);
    ~KDFavoritesHeader() override;

    KDHeaderBackgroundView* backgroundMask() const { return m_background; }
    KDCoverImageView* icon() const { return m_icon; }
    ui::Label* label() const { return m_label; }
    ui::Label* detailsLabel() const { return m_detailsLabel; }
    QString dlnaServerName() const { return m_dlnaServerName; }
    QString smbServerHost() const { return m_smbServerHost; }

    void setText(const QString& text, const QString& details, const QString& icon) override;
    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;

    void updateName();
    void updateIcon();
    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setDetails(const QString& details);

    KDHeaderBackgroundView* m_background = nullptr;
    KDCoverImageView* m_icon = nullptr;
    ui::Label* m_label = nullptr;
    ui::Label* m_detailsLabel = nullptr;
    QString m_details; // null: no details line
    QString m_dlnaServerName;
    QString m_smbServerHost;
};
