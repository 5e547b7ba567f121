#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"
#include "player/video/KNVLCVideoPlayerChapter.h"

#include <QList>

// The "Chapters" tab of the in-player settings panel: the chapters of the
// running video with the current one marked; the choice stays here until the
// panel closes.
class KDVLCChaptersSettingsViewController : public KDVLCSettingsTableViewController {
    Q_OBJECT
public:
    // nullptr when `chapters` is empty: a video without chapters has no such tab.
    static KDVLCChaptersSettingsViewController* create(const QList<KNVLCVideoPlayerChapterPtr>& chapters,
                                                       KNVLCVideoPlayerChapterPtr currentChapter,
                                                       QObject* parent = nullptr);

    QList<KNVLCVideoPlayerChapterPtr> chapters() const { return m_chapters; }
    KNVLCVideoPlayerChapterPtr currentChapter() const { return m_currentChapter; }
    void setCurrentChapter(KNVLCVideoPlayerChapterPtr chapter) { m_currentChapter = std::move(chapter); }

private:
    KDVLCChaptersSettingsViewController(const QList<KNVLCVideoPlayerChapterPtr>& chapters,
                                        KNVLCVideoPlayerChapterPtr currentChapter, QObject* parent);

    QList<KNVLCVideoPlayerChapterPtr> m_chapters;
    KNVLCVideoPlayerChapterPtr m_currentChapter;
};
