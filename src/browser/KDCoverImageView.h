#pragma once

#include "platform/ui/ImageView.h"

#include <QMetaObject>
#include <QString>

#include <memory>

class KNCoverArt;
class KDCoverImageView;
namespace ui {
class ActivityIndicator;
}

class KDCoverImageViewDelegate {
public:
    virtual ~KDCoverImageViewDelegate() = default;
    // The mini icon to show beside the cover (a template), or a null string.
    virtual void coverImageViewShowMiniIcon(const QString& miniIcon) = 0;
};

// Shows a row's cover picture, or its icon while the cover loads (with a
// spinning indicator) or when there is none. It waits for at most one cover
// at a time. Icons are resolved again when the icon set changes; a cover
// picture is left alone.
class KDCoverImageView : public ui::ImageView {
    Q_OBJECT
public:
    // The icon template that shows only the activity indicator.
    static QString waitIcon(); // "%wait%"

    explicit KDCoverImageView(QWidget* parent = nullptr);
    ~KDCoverImageView() override;

    // Not owned.
    KDCoverImageViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(KDCoverImageViewDelegate* delegate) { m_delegate = delegate; }

    ui::ActivityIndicator* activityIndicator() const { return m_activityIndicator; }
    // The cover being waited for (nullptr when none).
    std::shared_ptr<KNCoverArt> coverArt() const { return m_coverArt; }
    // The icon template shown; null while a cover picture (or nothing) is shown.
    QString iconName() const { return m_iconName; }

    void setCoverArt(const std::shared_ptr<KNCoverArt>& coverArt, const QString& icon);
    void setImage(const QImage& image, const QString& iconName);
    void reset();
    void showProgress();
    // Icon-set change: resolves the shown icon template again.
    void updateIcon();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setup();
    void showIcon(const QString& icon);
    void coverStateChanged(int state);
    void stopObserving();
    void tellMiniIcon(const QString& miniIcon);
    void centreIndicator();

    KDCoverImageViewDelegate* m_delegate = nullptr;
    ui::ActivityIndicator* m_activityIndicator = nullptr;
    std::shared_ptr<KNCoverArt> m_coverArt;
    QString m_iconName;
    QMetaObject::Connection m_stateConnection;
};
