#pragma once

#include "browser/KDCommand.h"
#include "browser/KDListViewElement.h"
#include "platform/ui/IndexPath.h"

#include <QList>

#include <memory>
#include <optional>

class QWidget;
struct QMetaObject;
class KDRenderer;
class KDCollectionViewTemplateDelegate;
class KDCollectionViewTemplateProtocol;

// What a list screen tells its KDCommandRunner about itself. The plain and the
// grouped list implement it; the runner holds the rules, the list only answers
// where its rows are.
class KDCommandListContext {
public:
    virtual ~KDCommandListContext();

    // Where the row (the object itself) is listed now, or empty when it is
    // no longer listed.
    virtual std::optional<ui::IndexPath> indexPathForElement(const KDListViewElementPtr& element) const = 0;

    // The rows a list-wide command of `element` looks at, in list order: every
    // row a plain list has loaded (also those a search filter hides), or the
    // rows of the tapped row's section (`indexPath`) in a grouped list. Empty
    // when there is nothing to collect from (a section that no longer exists):
    // the command then does not run.
    virtual std::optional<QList<KDListViewElementPtr>>
    candidateElementsForElement(const KDListViewElementPtr& element, std::optional<ui::IndexPath> indexPath) const = 0;

    // The anchor view of the cell that shows the row at `indexPath`, or
    // nullptr when no cell shows it (scrolled away).
    virtual QWidget* popoverViewForElement(const KDListViewElementPtr& element, const ui::IndexPath& indexPath) const = 0;

    // The column stack this list pushes through (nullptr when none), and the
    // column view the stack knows this list by.
    virtual KDCollectionViewTemplateDelegate* commandHierarchyDelegate() const = 0;
    virtual KDCollectionViewTemplateProtocol* commandTemplateView() = 0;

    // Whether the list keeps a play request so that rows arriving later join
    // a playback it started (plain lists do, grouped lists do not).
    virtual bool keepsPlayRequest() const = 0;

    // Called right before a command opens the next column from `element`: a
    // plain list clears its search filter here so that positions refer to the
    // full list again.
    virtual void willPushColumnForElement(const KDListViewElementPtr& element);

    // The current playback target. Default: the shared targets list's current
    // target; lists that keep their own copy answer with it.
    virtual std::shared_ptr<KDRenderer> commandRenderer() const;
};

// Runs a list row's command by its type, with the checks a tap and the
// long-press sheet make first, and feeds rows that arrive after a play request
// to the playback that request started. One runner belongs to one list and
// must not outlive it; whatever a command calls back after the runner is gone
// reaches nothing. Main thread only.
class KDCommandRunner {
public:
    explicit KDCommandRunner(KDCommandListContext* context);
    ~KDCommandRunner();
    KDCommandRunner(const KDCommandRunner&) = delete;
    KDCommandRunner& operator=(const KDCommandRunner&) = delete;

    // A tap on a row: the column stack must let this column run a command,
    // then the current target must play the row (otherwise the target shows
    // its warning); then the row's default command runs. A null row does
    // nothing.
    void tapElement(const KDListViewElementPtr& element, std::optional<ui::IndexPath> indexPath = std::nullopt);

    // The commands a long press offers for the row, in sheet order: the
    // default command, then the extra commands. When the current target
    // cannot play the row, the target's warning shows and the answer is
    // empty; an empty answer means no sheet.
    QList<KDCommandPtr> sheetCommandsForElement(const KDListViewElementPtr& element);

    // The long-press sheet for the row shown by `cell`: an action sheet
    // titled with the row's name, one action per command of
    // sheetCommandsForElement in that order (destructive for a delete command
    // other than the row's default), then Cancel; anchored at the cell's
    // popover view, or at the cell when it has none; presented on the top
    // screen. Choosing an action runs its command through runCommand with
    // `indexPath`, unless the runner is gone by then. Nothing is shown for a
    // null row or cell, or when there are no commands. `list` is the list's
    // class: its name is the translation context of Cancel and the tag of the
    // diagnostic logged when no screen can present the sheet.
    void presentSheetForElement(const KDListViewElementPtr& element, QWidget* cell,
                                std::optional<ui::IndexPath> indexPath, const QMetaObject& list);

    // Runs `command` for the row by the command's type. `indexPath` is where
    // the row was tapped or pressed (a grouped list's section for list-wide
    // commands); plain lists may leave it empty.
    void runCommand(const KDCommandPtr& command, const KDListViewElementPtr& element,
                    std::optional<ui::IndexPath> indexPath = std::nullopt);

    // New rows from the loader: when a play request is held, the records of
    // those rows of the request's media type that the request's target plays
    // go to the request's command through addToMediaArray (also when there
    // are none).
    void addItemsToPlaybackQueue(const QList<KDListViewElementPtr>& items);

    // The play request held since the last type-5 command, or nullptr.
    KDRuntimeInfoPtr playRequest() const { return m_playRequest; }
    // Forgets the play request (the list starts over with a new loader).
    void dropPlayRequest() { m_playRequest.reset(); }

private:
    void pushColumn(const KDCommandPtr& command, const KDListViewElementPtr& element, const QVariant* userInfo);
    void runListCommand(const KDCommandPtr& command, const KDListViewElementPtr& element,
                        std::optional<ui::IndexPath> indexPath);

    KDCommandListContext* m_context;
    // Expires with the runner, so a late type-1 callback can tell.
    std::shared_ptr<int> m_alive;
    KDRuntimeInfoPtr m_playRequest;
};
