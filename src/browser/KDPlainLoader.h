#pragma once

#include "browser/KDListViewElement.h"

#include <QList>
#include <QString>

#include <memory>

class KDPlainLoader;
using KDPlainLoaderPtr = std::shared_ptr<KDPlainLoader>;

// Loading state of a plain loader.
enum KDLoaderResult : qint32 {
    KDLoaderResultLoading = 0, // rows may still come
    KDLoaderResultDone = 1,    // all rows delivered
    KDLoaderResultError = 2,   // loading stopped with an error (see errorText)
};

// The list screen that shows a plain loader's rows. Every message arrives on
// the main thread.
//
// The loader holds its delegate weakly: it keeps the delegate's address and a
// weak reference to a token the delegate owns, so a delegate that is destroyed
// is forgotten by every loader that pointed at it without having to tell them.
class KDPlainLoaderDelegate {
public:
    KDPlainLoaderDelegate();
    virtual ~KDPlainLoaderDelegate();
    KDPlainLoaderDelegate(const KDPlainLoaderDelegate&) = delete;
    KDPlainLoaderDelegate& operator=(const KDPlainLoaderDelegate&) = delete;

    // A batch of new rows, in the order they are to be appended; never empty.
    virtual void loaderAddItems(const QList<KDListViewElementPtr>& items) = 0;
    // The loader's result (and error text) changed; read them again.
    virtual void loaderResultUpdated() = 0;
    // Drop the sending loader and all its rows and start over with `loader`.
    virtual void loaderReinitWithLoader(KDPlainLoaderPtr loader) = 0;

private:
    friend class KDPlainLoader;
    std::shared_ptr<int> m_token;
};

// Produces the rows of one flat list, asynchronously. A subclass starts its
// work in start() and reports only through the protected helpers below, which
// keep the contract with the list: batches are delivered on the main thread
// and only when not empty, the result is set before the list is told, and a
// hand-over to a fresh loader cuts this loader off from the list.
//
// Loaders are shared objects: make them with loader<T>() (or std::make_shared)
// so that work finished on another thread can reach the main thread safely.
// A loader whose list went away keeps working; its messages go nowhere.
// Properties are read and written on the main thread only.
class KDPlainLoader : public std::enable_shared_from_this<KDPlainLoader> {
public:
    KDPlainLoader();
    virtual ~KDPlainLoader();
    KDPlainLoader(const KDPlainLoader&) = delete;
    KDPlainLoader& operator=(const KDPlainLoader&) = delete;

    // A new instance of T made with its plain constructor.
    template <class T = KDPlainLoader>
    static std::shared_ptr<T> loader()
    {
        return std::make_shared<T>();
    }

    // The delegate, or nullptr when none is set or it was destroyed.
    KDPlainLoaderDelegate* delegate() const;
    void setDelegate(KDPlainLoaderDelegate* delegate);

    qint32 result() const { return m_result; }
    void setResult(qint32 result) { m_result = result; }
    // Only meaningful while result() is KDLoaderResultError; may be null.
    QString errorText() const { return m_errorText; }
    void setErrorText(const QString& text) { m_errorText = text; }
    // Whether the list may sort the rows by name and show the alphabet index.
    bool allowSorting() const { return m_allowSorting; }
    void setAllowSorting(bool allow) { m_allowSorting = allow; }

    // Begins producing rows; called once by the list right after it became
    // the delegate. Base: nothing.
    virtual void start();
    // The user tapped the error row; a loader that can retry starts again
    // here. Base: nothing.
    virtual void errorAction();

protected:
    // The reports below run at once on the main thread; from another thread
    // they are queued to it (the worker never waits for the main thread) and
    // arrive in the order they were made.
    //
    // Hands `items` to the delegate on the main thread. An empty batch is not
    // delivered. Rows sent after the result became done are still delivered.
    void addItems(const QList<KDListViewElementPtr>& items);
    // Sets the result on the main thread, then tells the delegate. The error
    // text is kept only with KDLoaderResultError and cleared otherwise, so
    // going back to loading after an error drops the old text.
    void updateResult(qint32 result, const QString& errorText = QString());
    // Hands the list over to `fresh` (a new loader of the same kind with the
    // same parameters) on the main thread. Afterwards this loader has no
    // delegate, so nothing it still sends reaches the list that dropped it.
    // The list releases this loader during the call; when that was the last
    // reference, the loader is destroyed only once the main loop runs again,
    // so the code that asked for the hand-over may go on using it.
    void reinitWithLoader(const KDPlainLoaderPtr& fresh);

private:
    // Runs `fn` with this loader on the main thread; dropped when the loader
    // is gone by then.
    void onMainThread(std::function<void(KDPlainLoader&)> fn, const char* what);

    KDPlainLoaderDelegate* m_delegate = nullptr;
    std::weak_ptr<int> m_delegateToken;
    qint32 m_result = KDLoaderResultLoading;
    QString m_errorText;
    bool m_allowSorting = true;
};
