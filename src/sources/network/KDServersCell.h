#pragma once

#include "browser/KDCollectionViewCell.h"

#include <QSize>
#include <QString>

class KDCoverImageView;
namespace ui {
class Button;
class ImageView;
class Label;
}

// The cell of every server, account and action row of the servers screen:
// the row's cover or icon, its name, and under the name its details with a
// badge telling the kind of server (from the first three characters of the
// details: DLN, Dro, FTP, Goo, One, SMB). Rows with extra commands show a
// dots button that offers them. White text with a black shadow, laid out per
// view mode (1 large icons, 2 tiles, 3 list); a minimized column shows the
// image alone.
class KDServersCell : public KDCollectionViewCell {
    Q_OBJECT
public:
    explicit KDServersCell(QWidget* parent = nullptr);
    ~KDServersCell() override;

    KDCoverImageView* imageView() const { return m_imageView; }
    ui::Label* textLabel() const { return m_textLabel; }
    ui::Label* detailsLabel() const { return m_detailsLabel; }
    ui::ImageView* detailsImageView() const { return m_detailsImageView; }
    ui::Button* dotsButton() const { return m_dotsButton; }
    int viewMode() const { return m_viewMode; }
    bool minimized() const { return m_minimized; }
    // The named picture of the badge shown now; null for none.
    QString badgeName() const { return m_badgeName; }

    // The badge picture for row details; null for details of another kind.
    static QString badgeNameForDetails(const QString& details);

    void setItem(const std::shared_ptr<KDListViewElement>& item, bool supported) override;
    QWidget* popoverView() const override;

    void iconsView_applyLayoutWithSize(const QSizeF& size) override;
    void tilesView_applyLayoutWithSize(const QSizeF& size) override;
    void columnsView_applyLayoutWithSize(const QSizeF& size) override;
    void minimizedView_applyLayoutWithSize(const QSizeF& size) override;

    void layoutSubviews();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setMode(int viewMode);
    void layoutHorizontal(int fontSize, int smallFontSize, int detailsHeight);
    void layoutIcons();

    KDCoverImageView* m_imageView = nullptr;
    ui::Label* m_textLabel = nullptr;
    ui::Label* m_detailsLabel = nullptr;
    ui::ImageView* m_detailsImageView = nullptr;
    ui::Button* m_dotsButton = nullptr;
    QString m_badgeName;
    int m_viewMode = 0;
    bool m_minimized = false;
    bool m_hasDetails = false;
    bool m_hasDots = false;
    // What the frames were last computed for.
    struct LayoutKey {
        QSize content;
        int viewMode = -1;
        QString name;
        QString details;
        bool hasDetails = false;
        bool hasDots = false;
        bool operator==(const LayoutKey&) const = default;
    };
    LayoutKey m_laidOut;
    QMetaObject::Connection m_dotsConnection;
};

// The refresh row's cell: a servers cell with nothing added.
class KDRefreshCell : public KDServersCell {
    Q_OBJECT
public:
    using KDServersCell::KDServersCell;
};
