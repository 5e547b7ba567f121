#pragma once

#include "player/video/KDVLCSettingsTableViewController.h"
#include "player/video/KNVLCVideoPlayerChapter.h"

#include <QList>

// The "Chapters" tab of the in-player settings panel: the chapters of the
// running video with their start times and the current one marked; on its
// first appearance the current chapter is scrolled to the middle. The pick
// stays here until the panel closes and the player reads it.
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

    // True until the first appearance has scrolled to the current chapter.
    bool scrollToCurrentChapter() const { return m_scrollToCurrentChapter; }

    // One section "Chapters": one selection row per chapter with its start
    // time as details, the current chapter marked.
    void updateModel() override;

    void viewDidAppear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    KDVLCChaptersSettingsViewController(const QList<KNVLCVideoPlayerChapterPtr>& chapters,
                                        KNVLCVideoPlayerChapterPtr currentChapter, QObject* parent);

    QList<KNVLCVideoPlayerChapterPtr> m_chapters;
    KNVLCVideoPlayerChapterPtr m_currentChapter;
    bool m_scrollToCurrentChapter = true;
};
