#pragma once

#include "model/KNURL.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <vector>

// Rebuilds URL objects from their stored strings by offering each string to
// every known URL class in a fixed order; the first class that accepts it wins.
class KDURLsManager {
public:
    template <class Result>
    struct URLClass {
        const char* name;
        Result (*create)(const QString& string);
    };
    using PlayableClass = URLClass<KNURLPtr>;
    using ThumbnailClass = URLClass<KNThumbnailURLPtr>;

    // The classes tried, in order. Each list is built once, on first use.
    static const std::vector<PlayableClass>& urlClasses();
    static const std::vector<ThumbnailClass>& thumbnailURLClasses();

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
