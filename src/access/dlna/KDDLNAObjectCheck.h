#pragma once

#include "access/dlna/KNDLNAMediaItem.h"

#include <QString>

#include <functional>
#include <memory>

class KDMediaInfo;
namespace upnp {
class Abort;
}

// What a media server says now of an object that a stored record or a list
// row remembers. Servers renumber their objects when they rescan, so an id
// kept from earlier may name another object since, and the same object may be
// served at another address. The object is asked for by its id
// (BrowseMetadata); its kind and title are held against the remembered ones,
// and so is its place: the titles of the containers above it, asked for one
// by one up to the root, against the remembered path, or the container it
// was listed in and that container's update id then. Only then is its
// address compared. Blocking (one request per container walked); never on
// the main thread, and only while the shared DLNA browser exists.
class KDDLNAObjectCheck {
public:
    enum class Verdict {
        same,       // the object as remembered
        newAddress, // the same object (kind, title, place), served at another address now
        other,      // the id names no object or another one, or the list it was read in has changed
        cannotTell, // nothing to ask by, or no answer
    };

    struct Remembered {
        QString objectID;
        qint32 type = KNDLNAMediaItemTypeUnknown;
        // The object's title; when empty, the path's last title (which may
        // hold "/" itself).
        QString title;
        // Titles from the root container joined by "/", the object's own
        // last; the containers above it are checked when it names any (a
        // title alone, as a search result keeps it, names none).
        QString path;
        // The container the object was listed in, and that container's
        // update id when it was listed; each is checked when not empty.
        QString parentID;
        QString updateID;
        // The address an item was served at; compared when not empty.
        QString address;
    };

    // `now`, when given, takes the object as the server gives it now (set
    // for every verdict but cannotTell, and for `other` only when the id
    // names some object).
    static Verdict check(const QString& serverUuid, const QString& serverIP, const Remembered& remembered,
                         KNDLNAMediaItemPtr* now = nullptr, const upnp::Abort* abort = nullptr);

    // What a record remembers of its item: the id and container id its
    // DIDL-Lite gives, its kind, its title (file name) and its address.
    static Remembered rememberedOf(const KDMediaInfo& record);

    // A stored record (a favourite, a history entry, a song of the music
    // queue) held against its server, which is found by the record's server
    // name among those online: the item its DIDL-Lite names, its kind, title,
    // the titles of the folders above it (its path) and its address. `done`
    // runs on the main thread, with the object as the server gives it now
    // (see `now` above): at once with cannotTell when there is nothing to ask
    // by (no item id, the server not online), else once the server answered
    // on the pool. The record itself is not changed (takeMovedItem does that
    // for newAddress).
    static void checkRecord(const std::shared_ptr<KDMediaInfo>& record,
                            std::function<void(Verdict verdict, const KNDLNAMediaItemPtr& now)> done);
    // A record that checkRecord found served at another address takes the
    // object as the server gives it now, and the container it is listed in.
    static void takeMovedItem(KDMediaInfo& record, const KNDLNAMediaItem& now);

    // The id and container id a record's stored DIDL-Lite gives its item
    // ("" without one).
    static QString itemIDOfDidl(const QString& didl, QString* parentID = nullptr);

    // Brings an item record up to date with `item`, the same object as the
    // server gives it now: names, cover, address, type, DIDL-Lite and what
    // its kind carries.
    static void takeItem(KDMediaInfo& record, const KNDLNAMediaItem& item);

    KDDLNAObjectCheck() = delete;
};
