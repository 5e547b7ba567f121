#pragma once

#include "platform/ui/CollectionView.h"

#include <QString>
#include <QWidget>

// The base of the section headers of grouped lists. setText() does nothing
// here; every header fills it. applyLayoutAttributes() keeps the view mode of
// the browser layout's attributes for subclasses (0 until one arrives).
class KDCollectionViewHeader : public ui::CollectionReusableView {
    Q_OBJECT
public:
    explicit KDCollectionViewHeader(QWidget* parent = nullptr);
    ~KDCollectionViewHeader() override;

    // Null strings stand for "none".
    virtual void setText(const QString& text, const QString& details, const QString& icon);

    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;
    int viewMode() const { return m_viewMode; }

private:
    int m_viewMode = 0;
};

// The dark band behind a header's icon and title: black at alpha 0.3 that
// fades out at both ends (a horizontal mask of clear, white, white, clear at
// 0, 0.15, 0.6 and 1 between 1 % and 99 % of the width).
class KDHeaderBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit KDHeaderBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
