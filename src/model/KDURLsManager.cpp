/*
 * Holds two ordered lists of named factories, one for playable addresses and one for thumbnails,
 * and one optional factory for plain paths, all shared by the whole process. Registration appends
 * to the lists, and the string lookups walk them through firstAccepting(), so an earlier class can
 * claim a string before a later one sees it. The array conversion back to URLs uses the same
 * lookup, so its result depends on what has been registered by then.
 */
#include "model/KDURLsManager.h"

#include "model/KNHTTPThumbnailURL.h"
#include "model/KNHTTPURL.h"

#include <algorithm>

namespace {

// The model's own classes come first; the sources' follow in the order they
// were registered.
std::vector<KDURLsManager::PlayableClass>& playableClasses()
{
    // Built on the first call, so the list is ready even during static initialisation. Callers get
    // a reference to the live list, which a later registration may reallocate.
    static std::vector<KDURLsManager::PlayableClass> classes = {
        {"KNHTTPURL", &KDURLsManager::createURL<KNHTTPURL>},
    };
    return classes;
}

std::vector<KDURLsManager::ThumbnailClass>& thumbnailClasses()
{
    static std::vector<KDURLsManager::ThumbnailClass> classes = {
        {"KNHTTPThumbnailURL", &KDURLsManager::createThumbnailURL<KNHTTPThumbnailURL>},
    };
    return classes;
}

KDURLsManager::FilePathFactory& filePathFactory()
{
    static KDURLsManager::FilePathFactory factory = nullptr;
    return factory;
}

template <class Result>
void addClasses(std::vector<KDURLsManager::URLClass<Result>>& list,
                const std::vector<KDURLsManager::URLClass<Result>>& added)
{
    for (const auto& urlClass : added) {
        // Names are compared by content, against the growing list, so repeats within `added` are
        // dropped too: adding A, B, B to a list holding A appends one B.
        const bool known = std::any_of(list.begin(), list.end(), [&urlClass](const auto& each) {
            return qstrcmp(each.name, urlClass.name) == 0;
        });
        if (!known)
            list.push_back(urlClass);
    }
}

} // namespace

const std::vector<KDURLsManager::PlayableClass>& KDURLsManager::urlClasses()
{
    return playableClasses();
}

const std::vector<KDURLsManager::ThumbnailClass>& KDURLsManager::thumbnailURLClasses()
{
    return thumbnailClasses();
}

void KDURLsManager::registerURLClasses(const std::vector<PlayableClass>& playable,
                                       const std::vector<ThumbnailClass>& thumbnails, FilePathFactory filePath)
{
    addClasses(playableClasses(), playable);
    addClasses(thumbnailClasses(), thumbnails);
    // A null factory leaves the earlier one in place; a non-null one replaces it.
    if (filePath)
        filePathFactory() = filePath;
}

KNURLPtr KDURLsManager::createURLWithFilePath(const QString& path)
{
    const FilePathFactory factory = filePathFactory();
    return factory ? factory(path) : nullptr;
}

KNURLPtr KDURLsManager::createURLWithString(const QString& string)
{
    return firstAccepting(urlClasses(), string);
}

KNThumbnailURLPtr KDURLsManager::createThumbnailURLWithString(const QString& string)
{
    return firstAccepting(thumbnailURLClasses(), string);
}

std::optional<QStringList> KDURLsManager::convertToStringArray(const std::optional<QVector<KNURLPtr>>& urls)
{
    if (!urls)
        return std::nullopt;
    QStringList strings;
    strings.reserve(urls->size());
    for (const KNURLPtr& url : *urls) {
        // A null pointer also becomes "", so the result keeps the input's length and indexes.
        const QString string = url ? url->string() : QString();
        strings.append(string.isNull() ? QStringLiteral("") : string);
    }
    return strings;
}

std::optional<QVector<KNURLPtr>> KDURLsManager::convertToURLsArray(const std::optional<QStringList>& strings)
{
    if (!strings)
        return std::nullopt;
    QVector<KNURLPtr> urls;
    urls.reserve(strings->size());
    for (const QString& string : *strings) {
        // Refused strings shift the later ones: if the second of three is refused, the third lands
        // at index 1.
        if (KNURLPtr url = createURLWithString(string))
            urls.append(std::move(url));
    }
    return urls;
}

KNThumbnailURLPtr createThumbnailURLWithString(const QString& string)
{
    return KDURLsManager::createThumbnailURLWithString(string);
}
