#pragma once

#include "browser/KDCommand.h"

#include <QList>
#include <QString>

#include <memory>

class KNCoverArt;
class KNThumbnailURL;
class LocalizedSortKey;
using KNCoverArtPtr = std::shared_ptr<KNCoverArt>;

// One row of a browser list: what it shows, what it stands for, which cell
// draws it and what it does. Unchanged once handed out; subclasses may add fields.
// `cellClass` is the class name of the cell that draws the row (also its reuse
// identifier); the UI layer maps names to cell classes.
class KDListViewElement {
public:
    KDListViewElement(const QString& name, const QString& details, const QString& icon, KNCoverArtPtr coverArt,
                      KDMediaInfoPtr mediaInfo, const QString& cellClass, bool canBeUnsupported, KDCommandPtr command,
                      QList<KDCommandPtr> extraCommands);
    virtual ~KDListViewElement();

    // The factories make a row of class T (the receiving class; subclasses
    // name themselves: `ServerRow::elementWithName<ServerRow>(...)`), built
    // with the nine-value constructor, which T must offer.

    // No details, no cover art, canBeUnsupported NO, no extra commands.
    template <class T = KDListViewElement>
    static std::shared_ptr<T> elementWithName(const QString& name, const QString& icon, KDMediaInfoPtr mediaInfo,
                                              const QString& cellClass, KDCommandPtr command)
    {
        return std::make_shared<T>(name, QString(), icon, KNCoverArtPtr(), std::move(mediaInfo), cellClass, false,
                                   std::move(command), QList<KDCommandPtr>());
    }
    // No details.
    template <class T = KDListViewElement>
    static std::shared_ptr<T> elementWithName(const QString& name, const QString& icon, bool canBeUnsupported,
                                              KNCoverArtPtr coverArt, KDMediaInfoPtr mediaInfo,
                                              const QString& cellClass, KDCommandPtr command,
                                              QList<KDCommandPtr> extraCommands)
    {
        return std::make_shared<T>(name, QString(), icon, std::move(coverArt), std::move(mediaInfo), cellClass,
                                   canBeUnsupported, std::move(command), std::move(extraCommands));
    }
    // Every field.
    template <class T = KDListViewElement>
    static std::shared_ptr<T> elementWithName(const QString& name, const QString& details, const QString& icon,
                                              bool canBeUnsupported, KNCoverArtPtr coverArt, KDMediaInfoPtr mediaInfo,
                                              const QString& cellClass, KDCommandPtr command,
                                              QList<KDCommandPtr> extraCommands)
    {
        return std::make_shared<T>(name, details, icon, std::move(coverArt), std::move(mediaInfo), cellClass,
                                   canBeUnsupported, std::move(command), std::move(extraCommands));
    }

    QString name() const { return m_name; }
    QString details() const { return m_details; }
    QString icon() const { return m_icon; }
    // The cover given when the row was made; without one, the cover of the
    // cover address (setCoverURL()), made the first time it is asked for (on
    // any thread) and the same object every time after.
    KNCoverArtPtr coverArt() const;
    KDMediaInfoPtr mediaInfo() const { return m_mediaInfo; }
    QString cellClass() const { return m_cellClass; }
    bool canBeUnsupported() const { return m_canBeUnsupported; }
    KDCommandPtr command() const { return m_command; }
    QList<KDCommandPtr> extraCommands() const { return m_extraCommands; }

    // The collation key of name(), when the row's maker had it at hand (a
    // folder listing sorted by the same names); null otherwise. Set before the
    // row is handed out.
    const std::shared_ptr<const LocalizedSortKey>& nameSortKey() const { return m_nameSortKey; }
    void setNameSortKey(std::shared_ptr<const LocalizedSortKey> key) { m_nameSortKey = std::move(key); }

    // The address of the row's thumbnail, when its cover is made only once
    // asked for: rows of a long listing that are never shown then never
    // make one (a cover is an object of the main thread). Set before the row
    // is handed out; a cover given when the row was made stays.
    void setCoverURL(std::shared_ptr<KNThumbnailURL> url) { m_coverURL = std::move(url); }

    // Whether `other` stands for the same thing as this row, so that a list
    // rebuilt from new rows can find the row it had selected. Base: the
    // same object.
    virtual bool isEqual(const KDListViewElement& other) const { return this == &other; }

private:
    QString m_name;
    QString m_details;
    QString m_icon;
    mutable KNCoverArtPtr m_coverArt; // made under a lock when m_coverURL is set
    std::shared_ptr<KNThumbnailURL> m_coverURL;
    KDMediaInfoPtr m_mediaInfo;
    QString m_cellClass;
    bool m_canBeUnsupported = false;
    KDCommandPtr m_command;
    QList<KDCommandPtr> m_extraCommands;
    std::shared_ptr<const LocalizedSortKey> m_nameSortKey;
};

using KDListViewElementPtr = std::shared_ptr<KDListViewElement>;
