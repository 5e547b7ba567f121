#pragma once

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class KDMediaInfo;

// One track of the Cast music queue: the record and, once produced, the
// address the receiver fetches it from. Main thread only.
class KDChromecastMusicItem {
public:
    using Ptr = std::shared_ptr<KDChromecastMusicItem>;

    static Ptr musicItemWithMedia(const std::shared_ptr<KDMediaInfo>& media);
    // Items for the records, in the same order.
    static QList<Ptr> convertItemsArray(const QList<std::shared_ptr<KDMediaInfo>>& array);
    // Asks every item whose record has a URL object for its address and
    // stores the answer (none when the address is empty); items without one
    // keep none. `completion` runs once on the main thread after the last
    // answer, on a later turn of the event loop also when nothing was asked.
    // Answers arriving on other threads are handed to the main thread first.
    static void generateURLs(const QList<Ptr>& items, std::function<void()> completion);

    std::shared_ptr<KDMediaInfo> media() const { return m_media; }
    std::optional<QUrl> generatedURL() const { return m_generatedURL; }
    void setGeneratedURL(std::optional<QUrl> url) { m_generatedURL = std::move(url); }

private:
    std::shared_ptr<KDMediaInfo> m_media;
    std::optional<QUrl> m_generatedURL;
};

using KDChromecastMusicItemPtr = KDChromecastMusicItem::Ptr;
