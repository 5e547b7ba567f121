#pragma once

#include "browser/KDGroupedResult.h"

#include <memory>

// The grouped list that shows a grouped loader's sections. Messages arrive on
// the main thread. Held weakly by its loaders in the same way as a plain
// loader's delegate: a destroyed delegate is forgotten without telling them.
class KDGroupedLoaderDelegate {
public:
    KDGroupedLoaderDelegate();
    virtual ~KDGroupedLoaderDelegate();
    KDGroupedLoaderDelegate(const KDGroupedLoaderDelegate&) = delete;
    KDGroupedLoaderDelegate& operator=(const KDGroupedLoaderDelegate&) = delete;

    // The loader's data changed; call getItems() again.
    virtual void loaderSectionsUpdated() = 0;

private:
    friend class KDGroupedLoader;
    std::shared_ptr<int> m_token;
};

// Answers synchronously with all its sections at once and tells its delegate
// when it should be asked again; it never pushes sections itself. Shared
// objects, made with loader<T>(). Main thread only, except
// sectionsUpdated(), which may be called from any thread.
class KDGroupedLoader : public std::enable_shared_from_this<KDGroupedLoader> {
public:
    KDGroupedLoader();
    virtual ~KDGroupedLoader();
    KDGroupedLoader(const KDGroupedLoader&) = delete;
    KDGroupedLoader& operator=(const KDGroupedLoader&) = delete;

    template <class T = KDGroupedLoader>
    static std::shared_ptr<T> loader()
    {
        return std::make_shared<T>();
    }

    // The delegate, or nullptr when none is set or it was destroyed.
    KDGroupedLoaderDelegate* delegate() const;
    void setDelegate(KDGroupedLoaderDelegate* delegate);

    // A complete new result from already-known data, cheap and synchronous.
    // Subclasses always answer (an empty section list when there is nothing
    // to show). Base: nullptr.
    virtual KDGroupedResultPtr getItems();

protected:
    // Tells the delegate, on the main thread, that getItems() should be called
    // again. From another thread the message is queued; it is dropped when the
    // loader is gone by then.
    void sectionsUpdated();

private:
    KDGroupedLoaderDelegate* m_delegate = nullptr;
    std::weak_ptr<int> m_delegateToken;
};

using KDGroupedLoaderPtr = std::shared_ptr<KDGroupedLoader>;
