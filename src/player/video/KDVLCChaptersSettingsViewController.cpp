/*
 * Lists a video's chapters as selection rows and remembers the picked one, without seeking itself.
 * Objects come from create, as the constructor is private. The rows are built when the view loads,
 * and the scroll waits for the first appearance because it needs those rows. Each pick replaces
 * the current chapter and rebuilds the model so that the mark moves.
 */
#include "player/video/KDVLCChaptersSettingsViewController.h"

#include "platform/foundation/Localization.h"

#include <QPointer>

namespace {

QString L(const char* english)
{
    return foundation::localized(english);
}

} // namespace

KDVLCChaptersSettingsViewController* KDVLCChaptersSettingsViewController::create(
    const QList<KNVLCVideoPlayerChapterPtr>& chapters, KNVLCVideoPlayerChapterPtr currentChapter, QObject* parent)
{
    if (chapters.isEmpty())
        return nullptr;
    return new KDVLCChaptersSettingsViewController(chapters, std::move(currentChapter), parent);
}

KDVLCChaptersSettingsViewController::KDVLCChaptersSettingsViewController(
    const QList<KNVLCVideoPlayerChapterPtr>& chapters, KNVLCVideoPlayerChapterPtr currentChapter, QObject* parent)
    : KDVLCSettingsTableViewController(parent)
    , m_chapters(chapters)
    , m_currentChapter(std::move(currentChapter))
{
    const QString title = L(QT_TRANSLATE_NOOP("Vantroc", "Chapters"));
    setTitle(title);
    setTabBarItem(title, QStringLiteral("list.bullet.rectangle"));
    // The root of its tab closes the whole panel; known before the view loads.
    setDoneButton();
}

void KDVLCChaptersSettingsViewController::viewDidLoad()
{
    KDVLCSettingsTableViewController::viewDidLoad();
    updateModel();
}

void KDVLCChaptersSettingsViewController::viewDidAppear(bool animated)
{
    KDVLCSettingsTableViewController::viewDidAppear(animated);
    if (!m_scrollToCurrentChapter)
        return;
    // Only the first appearance brings the current chapter into view.
    m_scrollToCurrentChapter = false;
    // The flag is already cleared at this point, so a chapter that is set later is not scrolled to
    // on a second appearance.
    if (!m_currentChapter)
        return;
    // updateModel adds one row per chapter in list order, so the position in the list is also the
    // row: the third chapter is row 2 of section 0. A current chapter that is not in the list
    // gives -1 and no scroll.
    const qsizetype row = m_chapters.indexOf(m_currentChapter);
    if (row < 0)
        return;
    tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, int(row)}, ui::CollectionView::ScrollPosition::CenteredVertically,
                                        true);
}

void KDVLCChaptersSettingsViewController::updateModel()
{
    QPointer<KDVLCChaptersSettingsViewController> self(this);
    const QImage icon = symbol(QStringLiteral("list.bullet"), 20);
    SectionModel section;
    section.title = L(QT_TRANSLATE_NOOP("Vantroc", "Chapters"));
    for (const KNVLCVideoPlayerChapterPtr& chapter : std::as_const(m_chapters)) {
        CellModel cell;
        cell.type = CellType::selection(chapter == m_currentChapter);
        cell.icon = icon;
        // The engine's own name, not translated.
        cell.title = chapter->name();
        cell.details = chapter->timeOffsetString();
        // The handler holds the chapter itself, so the later comparison in updateModel finds the
        // same object and marks its row.
        cell.actionHandler = [self, chapter](std::optional<bool>) {
            if (!self)
                return;
            self->m_currentChapter = chapter;
            self->updateModel();
        };
        section.cells << cell;
    }
    Model model;
    model.sections << section;
    setModel(model);
}
