#pragma once

#include "model/KNURL.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <vector>

// Rebuilds URL objects from their stored strings by offering each string to
// every known URL class in a fixed order; the first class that accepts it wins.
// The model knows its own HTTP classes; the sources' classes are registered
// at start (KDAccessRegistry), before any record is read, from the main
// thread; after that the lists only change in tests.
class KDURLsManager {
public:
    template <class Result>
    struct URLClass {
        const char* name;
        Result (*create)(const QString& string);
    };
    using PlayableClass = URLClass<KNURLPtr>;
    using ThumbnailClass = URLClass<KNThumbnailURLPtr>;

    // The classes tried, in order.
    static const std::vector<PlayableClass>& urlClasses();
    static const std::vector<ThumbnailClass>& thumbnailURLClasses();

    // Makes a local file address of a plain path (a Documents path stored as text).
    using FilePathFactory = KNURLPtr (*)(const QString& path);
    // Adds the classes after those known, in the order given (a class
    // already known by its name stays where it is), and the file path
    // factory when one is given.
    static void registerURLClasses(const std::vector<PlayableClass>& playable,
                                   const std::vector<ThumbnailClass>& thumbnails, FilePathFactory filePath);
    // The registered factory's address for `path`; nullptr without one.
    static KNURLPtr createURLWithFilePath(const QString& path);

    template <class Class>
    static KNURLPtr createURL(const QString& string)
    {
        return Class::initWithString(string);
    }
    template <class Class>
    static KNThumbnailURLPtr createThumbnailURL(const QString& string)
    {
        return Class::initWithString(string);
    }

    // nullptr for a null string or a string no class accepts.
    static KNURLPtr createURLWithString(const QString& string);
    static KNThumbnailURLPtr createThumbnailURLWithString(const QString& string);

    // The `string` of each object in order ("" for an object whose string is
    // null); nullopt in gives nullopt out.
    static std::optional<QStringList> convertToStringArray(const std::optional<QVector<KNURLPtr>>& urls);

    // Each string through createURLWithString(); strings no class accepts are
    // left out, the order is kept. nullopt in gives nullopt out.
    static std::optional<QVector<KNURLPtr>> convertToURLsArray(const std::optional<QStringList>& strings);

    // The first object made by the classes of `list`, tried in order.
    template <class Result>
    static Result firstAccepting(const std::vector<URLClass<Result>>& list, const QString& string)
    {
        if (string.isNull())
            return nullptr;
        for (const auto& urlClass : list) {
            if (Result url = urlClass.create(string))
                return url;
        }
        return nullptr;
    }

    KDURLsManager() = delete;
};

// The thumbnail lookup of KDURLsManager, for readers of stored playlists.
KNThumbnailURLPtr createThumbnailURLWithString(const QString& string);
