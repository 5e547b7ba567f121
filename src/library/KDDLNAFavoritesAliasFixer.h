#pragma once

#include "model/KNAlertController.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class KDMediaInfo;
class KNDLNAMediaItem;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// Finds a DLNA favourite again after its server renumbered its objects: walks
// the record's title path ("path", split at "/") from the root container of
// the server named by "serverID", one level after the other, and rewrites the
// record with what the server reports now. Progress is an alert whose message
// grows by one line per step; a repair that cannot find the item offers to
// delete the favourite.
//
// Threads: start() and every step after a search run on the main thread, as
// does every change of the record, the lines and the alert. Each level is
// searched on the global queue with the DLNA browser's blocking page reads and
// handed back to the main thread with a queued call (the search never waits
// for the main thread). That step is dropped when the repair was stopped by
// the time it runs, or when the application is closing down; the repair then
// ends silently. Once the application's quit has begun (foundation::Quitting)
// no further page is asked for and the one on its way fails at once, so a
// walk never holds up quitting.
//
// A title that the server shows with a "/" in it ("AC/DC") was split when the
// path was stored: a title not found at a level is tried joined with the
// titles that follow it before the level fails.
//
// Ownership: the fixer is kept by the command that started it and by its own
// running search; the alert is the presenting screen's and is only watched.
class KDDLNAFavoritesAliasFixer : public std::enable_shared_from_this<KDDLNAFavoritesAliasFixer> {
public:
    KDDLNAFavoritesAliasFixer();
    ~KDDLNAFavoritesAliasFixer();
    KDDLNAFavoritesAliasFixer(const KDDLNAFavoritesAliasFixer&) = delete;
    KDDLNAFavoritesAliasFixer& operator=(const KDDLNAFavoritesAliasFixer&) = delete;

    // Set when a newer repair replaced this one: no further step runs, and
    // the alert of this repair is closed (main thread).
    bool stop() const { return m_stop.load(); }
    void setStop(bool stop);

    // Position in folders() of the title being looked for; -1 before the first.
    qint32 index() const { return m_index; }
    // The record being repaired: the very record the favourites store holds.
    KDMediaInfoPtr favorite() const { return m_favorite; }
    void setFavorite(const KDMediaInfoPtr& favorite) { m_favorite = favorite; }
    QStringList folders() const { return m_folders; }
    // The progress alert while it is up; null once it was dismissed.
    KNAlertController* alert() const { return m_alert; }
    QString serverUuid() const { return m_serverUuid; }
    // The alert's lines; its message is "\n" + line, for every line.
    QStringList messages() const { return m_messages; }

    // Shows the alert and looks the server up, then walks from its root
    // container (main thread).
    void start();
    // The step after each search (main thread): `objectID` of the container
    // found, or `media` when the item was found, or neither when the search
    // failed. `folderIcon` is the found container's thumbnail address.
    void findNextFolder(const QString& objectID, const KDMediaInfoPtr& media, const QString& folderIcon);
    // Searches the children of `parentFolder` on `serverUuid` for `title`:
    // a container when `folder`, else a music, video or image item. Runs on
    // the global pool and hands the outcome to findNextFolder.
    void findItem(const QString& title, bool folder, const QString& serverUuid, const QString& parentFolder);

    // Appends a line / text to the last line, then updates the alert.
    void addMessage(const QString& message);
    void appendMessage(const QString& message);
    // Rewrites the alert's message from the lines. Within one step (start()
    // and each step after a search) the lines reach the alert once, at its
    // end or before buttons are added, whichever comes first.
    void updateMessage();
    // Ends the repair as failed: the question and "Cancel" / "Delete".
    void showError();

private:
    // Holds the alert's message back while one main-thread step adds its
    // lines; the last one to end shows them.
    class StepLines {
    public:
        explicit StepLines(KDDLNAFavoritesAliasFixer& fixer);
        ~StepLines();
        StepLines(const StepLines&) = delete;
        StepLines& operator=(const StepLines&) = delete;

    private:
        KDDLNAFavoritesAliasFixer& m_fixer;
    };
    // Shows the lines held back, if any.
    void showHeldLines();
    // Sets the alert's message from the lines.
    void showLines();

    // One title of a level to look for: the title at index() alone, or
    // joined with the `consumed` - 1 titles after it.
    struct Candidate {
        QString title;
        bool folder = false;
        qint32 consumed = 1;
    };
    QList<Candidate> candidatesAt(qint32 index) const;
    void searchLevel(const QList<Candidate>& candidates, const QString& serverUuid, const QString& parentFolder);
    // Main-thread steps after a search.
    void foundContainer(const Candidate& candidate, const QString& objectID, const QString& icon);
    void foundItem(const Candidate& candidate, const std::shared_ptr<KNDLNAMediaItem>& item,
                   const QString& parentFolder);
    void notFound();
    void takeCandidate(const Candidate& candidate);

    std::atomic<bool> m_stop {false};
    qint32 m_index = -1;
    KDMediaInfoPtr m_favorite;
    QStringList m_folders;
    QPointer<KNAlertController> m_alert;
    QString m_serverUuid;
    QStringList m_messages;
    int m_stepDepth = 0;
    bool m_linesHeld = false;
};
