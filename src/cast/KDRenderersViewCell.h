#pragma once

#include "platform/ui/TableView.h"

#include <QList>

#include <memory>

class KDCoverImageView;
class KNCoverArt;
namespace ui {
class ImageView;
class Label;
} // namespace ui

// A row of the "Play On:" screen: the target's cover or icon, its name (two
// lines at most), a check mark on the marked row and, under the name, an
// arrow followed by the icons of the source kinds the target plays from.
class KDRenderersViewCell : public ui::TableViewCell {
    Q_OBJECT
public:
    explicit KDRenderersViewCell(QWidget* parent = nullptr);

    KDCoverImageView* image() const { return m_image; }
    ui::Label* label() const { return m_label; }
    ui::ImageView* checkMark() const { return m_checkMark; }
    // The arrow first, then one icon per source kind.
    QList<ui::ImageView*> serversIcons() const { return m_serversIcons; }

    void setText(const QString& text, const std::shared_ptr<KNCoverArt>& coverArt, const QString& icon);
    void setChecked(bool checked);
    // Source-kind indexes (0 local folders ... 6 OneDrive); others are skipped.
    void setSupportedServers(const QList<int>& servers);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    KDCoverImageView* m_image = nullptr;
    ui::Label* m_label = nullptr;
    ui::ImageView* m_checkMark = nullptr;
    QList<ui::ImageView*> m_serversIcons;
};
