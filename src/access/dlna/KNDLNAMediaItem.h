#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// Kinds of DLNA media items (KNDLNAMediaItem::type()).
enum KNDLNAMediaItemType : qint32 {
    KNDLNAMediaItemTypeUnknown = 0,
    KNDLNAMediaItemTypeFolder = 1,
    KNDLNAMediaItemTypeMusic = 2,
    KNDLNAMediaItemTypeVideo = 3,
    KNDLNAMediaItemTypeImage = 4,
};

// One ContentDirectory object as the content analyzer reads it: a plain
// record with no behaviour. The subclasses add what their kind carries.
class KNDLNAMediaItem {
public:
    static std::shared_ptr<KNDLNAMediaItem> item() { return std::make_shared<KNDLNAMediaItem>(); }
    virtual ~KNDLNAMediaItem() = default;

    qint32 type = KNDLNAMediaItemTypeUnknown;
    QString objectID;
    QString parentID; // the container's object id, as the server gives it
    QString name;
    QString icon; // thumbnail address, or null
    QString url;  // playable address of the chosen resource, or null
    QString mime;
    QString didl; // the object alone in a DIDL-Lite document
};

class KNDLNAVideoMediaItem : public KNDLNAMediaItem {
public:
    qint32 duration = 0; // seconds
    qint64 size = 0;     // bytes
    bool native = false;
    QStringList subtitles; // addresses; empty when there are none
};

class KNDLNAMusicMediaItem : public KNDLNAMediaItem {
public:
    QString artist;
    QString album;
    qint32 duration = 0;
    bool native = false;
};

class KNDLNAImageMediaItem : public KNDLNAMediaItem {
public:
    qint32 width = 0;
    qint32 height = 0;
};

using KNDLNAMediaItemPtr = std::shared_ptr<KNDLNAMediaItem>;
