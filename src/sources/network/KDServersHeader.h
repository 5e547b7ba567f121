#pragma once

#include "browser/KDCollectionViewHeader.h"

class KDSimpleImageView;
namespace ui {
class ImageView;
class Label;
class TapGestureRecognizer;
}

// The header of a servers screen section: the section icon with the row
// count drawn over it, the title with the kinds of server on a second line,
// and an arrow. The title markers "#Auto#", "#Manual#" and any other title
// make the header the discovered (0), the user's (1) or the other (2)
// section's. A tap collapses or expands the section: its hide flag in the
// general settings flips (so it persists) and
// "KDGeneralSettingsServersVisibilityChangedNotification" is posted, on
// which the list lays itself out again. While collapsed the count shows and
// the arrow points right; expanded, the count hides and the arrow turns a
// quarter down.
class KDServersHeader : public KDCollectionViewHeader {
    Q_OBJECT
public:
    explicit KDServersHeader(QWidget* parent = nullptr);
    ~KDServersHeader() override;

    static QString serversVisibilityChangedNotification(); // "KDGeneralSettingsServersVisibilityChangedNotification"

    KDHeaderBackgroundView* backgroundMask() const { return m_background; }
    KDSimpleImageView* icon() const { return m_icon; }
    ui::Label* label() const { return m_label; }
    ui::Label* countLabel() const { return m_countLabel; }
    ui::ImageView* arrow() const { return m_arrow; }
    qint64 headerType() const { return m_headerType; }
    // The arrow's rotation in degrees (0 collapsed, 90 expanded).
    int arrowRotation() const { return m_arrowRotation; }

    void setText(const QString& text, const QString& details, const QString& icon) override;
    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;
    void updateUI();
    void hideServers();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutSubviews();
    bool isCollapsed() const;
    void drawArrow(qreal degrees);

    KDHeaderBackgroundView* m_background = nullptr;
    KDSimpleImageView* m_icon = nullptr;
    ui::Label* m_label = nullptr;
    ui::Label* m_countLabel = nullptr;
    ui::ImageView* m_arrow = nullptr;
    ui::TapGestureRecognizer* m_tap = nullptr;
    QImage m_arrowImage;
    qint64 m_headerType = 0;
    int m_arrowRotation = -1;
};
