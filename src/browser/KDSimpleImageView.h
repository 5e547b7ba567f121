#pragma once

#include "platform/ui/ImageView.h"

#include <QString>

// An image view showing one icon template (aspect-fit). The template is
// resolved when the view is first drawn or asked for its picture, so views
// that are never shown decode nothing; it is resolved again when the icon set
// changes.
class KDSimpleImageView : public ui::ImageView {
    Q_OBJECT
public:
    explicit KDSimpleImageView(QWidget* parent = nullptr);
    ~KDSimpleImageView() override;

    QString iconName() const { return m_iconName; }

    // Remembers `iconTemplate` and shows its picture from the next paint on;
    // the template already shown keeps its picture.
    void setIcon(const QString& iconTemplate);
    // Shows `image` and remembers `iconName` as its template.
    void setImage(const QImage& image, const QString& iconName);
    // Icon-set change: resolves the remembered template again.
    void updateIcon();

    // The picture shown, the template resolved first when it was not yet.
    QImage image() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Remembers `iconTemplate`, drops the picture shown and decodes the
    // template's at the next paint.
    void showIcon(const QString& iconTemplate);
    // Decodes the remembered template when it waits to be.
    void resolveIcon() const;

    QString m_iconName;
    mutable bool m_unresolved = false;
};
