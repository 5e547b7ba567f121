#pragma once

#include "browser/KDCommand.h"

#include <QList>
#include <QString>

#include <functional>

// Plays a media server's item only once the server confirms that the record
// still names it: servers renumber their objects after a rescan, so a stored
// or listed id and address may name another item since. The tapped record's
// item (its id read from the stored DIDL-Lite) is asked for
// (KDDLNAObjectCheck). Takes the wrapped command's type and name.
//
// A favourite's or history entry's row holds the object against the record:
// its kind, title and the titles of the folders above it. The same object
// at another address now plays at that address, which the record keeps
// (the favourites and history stores holding that very record save it);
// another object (or none) is not played: an alert says the item moved,
// and on a favourite's row (which offers "Fix Alias...") points to that
// repair. When the server cannot be asked (no item id, the server not known
// by its name, no answer), the stored address is asked for its first byte:
// an error answer (404...) is told as an item the server no longer serves at
// that address (again pointing a favourite to "Fix Alias..."), and anything
// else plays as before.
//
// A row of a list read from the server holds the object against the row:
// kind, title, the container it was listed in, that container's update id
// when the list was read, and the address. When anything differs, nothing
// plays: an alert says the list is out of date and offers "Open Again".
// When the server does not answer, the row plays as before.
//
// Records handed to addToMediaArray while a tap is being checked join the
// playback once it starts, and are dropped when nothing plays.
class KDCheckedDLNAPlayCommand : public KDCommand {
public:
    // A favourite's or history entry's row; `offersFixAlias` on a
    // favourite's row.
    static std::shared_ptr<KDCheckedDLNAPlayCommand> commandWithCommand(const KDCommandPtr& command,
                                                                        bool offersFixAlias = false);
    // A row of a list of the server `serverUuid`, read when its container's
    // update id was `updateID` ("" when unknown, as for search results);
    // `openAgain` reads the list again.
    static std::shared_ptr<KDCheckedDLNAPlayCommand> commandForListRow(const KDCommandPtr& command,
                                                                       const QString& serverUuid,
                                                                       const QString& updateID,
                                                                       std::function<void()> openAgain);

    KDCommandPtr command() const { return m_command; }
    bool offersFixAlias() const { return m_offersFixAlias; }
    bool isListRow() const { return m_listRow; }

    using KDCommand::executeWithMedia;
    void executeWithMedia(const KDMediaInfoPtr& media) override;
    void executeWithArray(const QList<KDMediaInfoPtr>& array) override;
    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;
    void addToMediaArray(const QList<KDMediaInfoPtr>& array) override;

private:
    static std::shared_ptr<KDCheckedDLNAPlayCommand> wrapping(const KDCommandPtr& command);
    // Runs `play` once `record` was confirmed (or could not be asked).
    void checkThen(const KDMediaInfoPtr& record, std::function<void()> play);
    void checkStoredThen(const KDMediaInfoPtr& record, std::function<void()> play);
    void checkListRowThen(const KDMediaInfoPtr& record, std::function<void()> play);

    KDCommandPtr m_command;
    bool m_offersFixAlias = false;
    bool m_listRow = false;
    QString m_serverUuid;
    QString m_updateID;
    std::function<void()> m_openAgain;
    quint64 m_taps = 0;
    bool m_started = false; // the last tap's playback started
    QList<KDMediaInfoPtr> m_heldRows;
};
