#include "browser/KDPlainLoader.h"

#include "model/LocalizedCompare.h"
#include "platform/foundation/Dispatch.h"

#include <QDebug>

KDPlainLoaderDelegate::KDPlainLoaderDelegate()
    : m_token(std::make_shared<int>(0))
{
}

KDPlainLoaderDelegate::~KDPlainLoaderDelegate() = default;

KDPlainLoader::KDPlainLoader() = default;

KDPlainLoader::~KDPlainLoader() = default;

KDPlainLoaderDelegate* KDPlainLoader::delegate() const
{
    return m_delegateToken.expired() ? nullptr : m_delegate;
}

void KDPlainLoader::setDelegate(KDPlainLoaderDelegate* delegate)
{
    m_delegate = delegate;
    m_delegateToken = delegate ? std::weak_ptr<int>(delegate->m_token) : std::weak_ptr<int>();
}

void KDPlainLoader::start() {}

void KDPlainLoader::errorAction() {}

void KDPlainLoader::onMainThread(std::function<void(KDPlainLoader&)> fn, const char* what)
{
    if (foundation::Dispatch::isMainThread()) {
        fn(*this);
        return;
    }
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    if (weak.expired()) {
        // Not owned by a shared pointer: nothing guarantees the loader still
        // exists when the main thread gets to it.
        qWarning("[KDPlainLoader] %s from another thread by a loader that is not shared: dropped", what);
        return;
    }
    foundation::Dispatch::mainAsync([weak, fn = std::move(fn)]() {
        if (std::shared_ptr<KDPlainLoader> self = weak.lock())
            fn(*self);
    });
}

void KDPlainLoader::addItems(const QList<KDListViewElementPtr>& items)
{
    if (items.isEmpty())
        return;
    // Rows handed over from another thread bring the collation keys of their
    // names, made there: a sorted list orders its rows by them, and making
    // thousands of keys on the main thread would hold the list up.
    if (m_allowSorting && !foundation::Dispatch::isMainThread()) {
        for (const KDListViewElementPtr& row : items) {
            if (row && !row->nameSortKey())
                row->setNameSortKey(std::make_shared<const LocalizedSortKey>(row->name()));
        }
    }
    onMainThread(
        [items](KDPlainLoader& loader) {
            if (KDPlainLoaderDelegate* d = loader.delegate())
                d->loaderAddItems(items);
        },
        "rows");
}

void KDPlainLoader::updateResult(qint32 result, const QString& errorText)
{
    onMainThread(
        [result, errorText](KDPlainLoader& loader) {
            loader.m_result = result;
            loader.m_errorText = result == KDLoaderResultError ? errorText : QString();
            if (KDPlainLoaderDelegate* d = loader.delegate())
                d->loaderResultUpdated();
        },
        "result");
}

void KDPlainLoader::reinitWithLoader(const KDPlainLoaderPtr& fresh)
{
    if (!fresh || fresh.get() == this) {
        qWarning("[KDPlainLoader] hand-over without a fresh loader: ignored");
        return;
    }
    onMainThread(
        [fresh](KDPlainLoader& loader) {
            // The list usually holds the last reference to this loader and
            // drops it inside the call, while the loader's own code that asked
            // for the hand-over is still running: the last release waits for
            // the main loop.
            std::shared_ptr<KDPlainLoader> keepAlive = loader.weak_from_this().lock();
            KDPlainLoaderDelegate* d = loader.delegate();
            loader.setDelegate(nullptr);
            if (d)
                d->loaderReinitWithLoader(fresh);
            if (keepAlive)
                foundation::Dispatch::mainAsync([keepAlive = std::move(keepAlive)]() {});
        },
        "hand-over");
}
