#pragma once

#include "model/StringWithStyle.h"
#include "platform/ui/ViewController.h"

#include <QImage>
#include <QList>
#include <QString>

namespace ui {
class ActivityIndicator;
class ImageView;
class Label;
}

// The waiting view of the television sign-in screens: an icon, a title, a
// subtitle whose "%@" placeholders take styled parameters (italic ones in
// the italic system font of the subtitle's size) and a grey spinner, centred
// one under the other. Main thread only.
class KDATVLoadingController : public ui::ViewController {
    Q_OBJECT
public:
    static KDATVLoadingController* make(const QImage& icon, const QString& titleText, const QString& subtitleText,
                                        const QList<StringWithStyle>& subtitleParams);

    QImage icon() const { return m_icon; }
    QString titleText() const { return m_titleText; }
    QString subtitleText() const { return m_subtitleText; }
    QList<StringWithStyle> subtitleParams() const { return m_subtitleParams; }

    ui::ImageView* iconView() const { return m_iconView; }
    ui::Label* titleLabel() const { return m_titleLabel; }
    ui::Label* subtitleLabel() const { return m_subtitleLabel; }
    ui::ActivityIndicator* activityIndicator() const { return m_activityIndicator; }

    // The subtitle's point size, as the scene sets it.
    static constexpr qreal kSubtitleFontSize = 15;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

private:
    explicit KDATVLoadingController(QObject* parent = nullptr);

    QImage m_icon;
    QString m_titleText;
    QString m_subtitleText;
    QList<StringWithStyle> m_subtitleParams;

    ui::ImageView* m_iconView = nullptr;
    ui::Label* m_titleLabel = nullptr;
    ui::Label* m_subtitleLabel = nullptr;
    ui::ActivityIndicator* m_activityIndicator = nullptr;
};
