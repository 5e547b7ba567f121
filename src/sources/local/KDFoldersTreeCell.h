#pragma once

#include "platform/ui/TableView.h"

// A row of the folder picker: the folder image and the name, indented by the
// folder's depth (48 points a level); the image shrinks by 6 points a level
// down to level 3. No separator line.
class KDFoldersTreeCell : public ui::TableViewCell {
    Q_OBJECT
public:
    explicit KDFoldersTreeCell(const QString& reuseIdentifier = QString(), QWidget* parent = nullptr);

    qint32 level() const { return m_level; }
    // Lays the cell out again.
    void setLevel(qint32 level);

    // Places the image and the text for the level (after the base layout).
    void layoutSubviews();
    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qint32 m_level = 0;
};
