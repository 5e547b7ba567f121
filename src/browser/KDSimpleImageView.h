#pragma once

#include "platform/ui/ImageView.h"

#include <QString>

// An image view showing one icon template (aspect-fit). It resolves the
// template again when the icon set changes.
class KDSimpleImageView : public ui::ImageView {
    Q_OBJECT
public:
    explicit KDSimpleImageView(QWidget* parent = nullptr);
    ~KDSimpleImageView() override;

    QString iconName() const { return m_iconName; }

    // Resolves `iconTemplate`, shows it and remembers the template.
    void setIcon(const QString& iconTemplate);
    // Shows `image` and remembers `iconName` as its template.
    void setImage(const QImage& image, const QString& iconName);
    // Icon-set change: resolves the remembered template again.
    void updateIcon();

private:
    QString m_iconName;
};
