/*
 * Wraps media records as queue items and collects their addresses asynchronously. generateURLs
 * starts all requests at once, brings each answer to the thread of the application object, stores
 * it in its item, and uses a shared counter to find the last one.
 */
#include "cast/KDChromecastMusicItem.h"

#include "model/KDMediaInfo.h"
#include "model/KNURL.h"

#include <QCoreApplication>
#include <QTimer>

KDChromecastMusicItemPtr KDChromecastMusicItem::musicItemWithMedia(const std::shared_ptr<KDMediaInfo>& media)
{
    auto item = std::make_shared<KDChromecastMusicItem>();
    item->m_media = media;
    return item;
}

QList<KDChromecastMusicItemPtr>
KDChromecastMusicItem::convertItemsArray(const QList<std::shared_ptr<KDMediaInfo>>& array)
{
    QList<Ptr> items;
    items.reserve(array.size());
    for (const auto& media : array)
        items.append(musicItemWithMedia(media));
    return items;
}

void KDChromecastMusicItem::generateURLs(const QList<Ptr>& items, std::function<void()> completion)
{
    QObject* main = QCoreApplication::instance();
    // What is still awaited; touched on the main thread only.
    auto pending = std::make_shared<int>(1);
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    // Every copy shares one counter and one completion. With two of three items askable the count
    // goes 1, 2, 3, then falls by one per answer and once for the timer below; whoever reaches
    // zero runs the completion, if it is not empty.
    const auto answered = [pending, done] {
        if (--*pending == 0 && *done)
            (*done)();
    };
    for (const Ptr& item : items) {
        const std::shared_ptr<KDMediaInfo> media = item ? item->media() : nullptr;
        if (!media || !media->url())
            continue;
        ++*pending;
        // The callback holds the item, so it outlives a list that is replaced meanwhile.
        media->url()->generateURLWithCompletion([item, answered, main](const QUrl& url, const QString&) {
            QMetaObject::invokeMethod(
                main,
                [item, answered, url] {
                    item->setGeneratedURL(url.isEmpty() ? std::nullopt : std::optional<QUrl>(url));
                    answered();
                },
                Qt::QueuedConnection);
        });
    }
    // The count started at one so that answers given at once cannot finish
    // the group before every request is out.
    QTimer::singleShot(0, main, answered);
}
