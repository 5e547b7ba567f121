#pragma once

#include "platform/ui/TabBarController.h"
#include "player/video/KNVLCVideoPlayerChapter.h"
#include "player/video/KNVLCVideoPlayerTrack.h"
#include "player/video/KNVideoPlayerSettings.h"

#include <QList>
#include <QPointer>

class KDVLCSettingsControllerDelegate;
class KDVLCAudioSettingsViewController;
class KDVLCChaptersSettingsViewController;
class QWidget;
class QAbstractButton;

// The in-player settings panel: one tab per panel, each inside its own
// navigation controller: audio and subtitles, chapters (only with chapters),
// video, controls and network. Presented as a popover beside the player's
// settings button. When it is dismissed (not when merely covered) it tells its
// delegate once which tab was showing and whether the media must be opened
// again for a change to act (subtitle encoding or network caching changed
// since the panel was made).
class KDVLCSettingsController : public ui::TabBarController {
    Q_OBJECT
public:
    static constexpr qreal kTabBarHeight = 49;

    KDVLCSettingsController(const QList<KNVLCVideoPlayerTrackPtr>& audioTracks,
                            KNVLCVideoPlayerTrackPtr currentAudioTrack,
                            const QList<KNVLCVideoPlayerTrackPtr>& subtitlesTracks,
                            KNVLCVideoPlayerTrackPtr currentSubtitlesTrack,
                            const QList<KNVLCVideoPlayerChapterPtr>& chapters,
                            KNVLCVideoPlayerChapterPtr currentChapter, int selectedIndex,
                            QObject* parent = nullptr);
    ~KDVLCSettingsController() override;

    // Not owned; a delegate that is a QObject is forgotten when it is destroyed.
    KDVLCSettingsControllerDelegate* settingsDelegate() const;
    void setSettingsDelegate(KDVLCSettingsControllerDelegate* delegate);

    KDVLCAudioSettingsViewController* audioSettingsController() const { return m_audioSettingsController; }
    // nullptr for a video without chapters.
    KDVLCChaptersSettingsViewController* chaptersSettingsController() const { return m_chaptersSettingsController; }

    KNVideoPlayerSettings::SubtitlesEncoding cachedEncoding() const { return m_cachedEncoding; }
    KNVideoPlayerSettings::NetworkCaching cachedNetworkCaching() const { return m_cachedNetworkCaching; }
    // The subtitle encoding's value or the network caching differs from the
    // values at creation.
    bool restartNeeded() const;

    // Presents the panel as a popover from `from`, anchored at `sourceView`'s
    // bounds, animated.
    void present(ui::ViewController* from, QWidget* sourceView);

    // 370 x 550 points.
    QSizeF preferredContentSize() const override;

    // The tab bar's buttons, in tab order.
    QList<QAbstractButton*> tabBarButtons() const { return m_tabButtons; }

    void viewWillDisappear(bool animated) override;

protected:
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    ModalPresentationStyle presentationStyleForPresentation() const override;

private:
    void updateTabBar();

    QPointer<QObject> m_delegateObject;
    KDVLCSettingsControllerDelegate* m_delegate = nullptr;
    bool m_delegateIsObject = false;
    QPointer<KDVLCAudioSettingsViewController> m_audioSettingsController;
    QPointer<KDVLCChaptersSettingsViewController> m_chaptersSettingsController;
    KNVideoPlayerSettings::SubtitlesEncoding m_cachedEncoding;
    KNVideoPlayerSettings::NetworkCaching m_cachedNetworkCaching;
    QWidget* m_tabBar = nullptr;
    QList<QAbstractButton*> m_tabButtons;
    qreal m_bottomSafeArea = 0;
    bool m_reported = false;
};
