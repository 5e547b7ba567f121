#pragma once

#include "access/smb/KNSMBCredentials.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace smb {
class Cancel;
}

// One entry of an SMB listing: a share of a host, or a file or folder of a
// share. `url` is the entry's address (no credentials).
class KNSMB3Item {
public:
    KNSMB3Item(const QString& title, const QUrl& url, bool isFolder)
        : m_title(title), m_url(url), m_isFolder(isFolder)
    {
    }
    QString title() const { return m_title; }
    QUrl url() const { return m_url; }
    bool isFolder() const { return m_isFolder; }

private:
    QString m_title;
    QUrl m_url;
    bool m_isFolder;
};

using KNSMB3ItemPtr = std::shared_ptr<KNSMB3Item>;

// One listing of an smb address through the project's SMB access: the shares
// of a host (an address without a share) or the entries of a folder, in the
// server's order. The generation is chosen per server as for file access
// (KNSMB's memory, then the SMB2 switch), the other one is tried once, and
// the one that worked is remembered. Shares whose names end in "$" (the
// server's administrative shares) are left out.
//
// The listing runs on the global pool; the completion is called once, on the
// main thread (or, when asked for, on the pool thread that listed, so that
// the caller makes its rows there), with the items, finished = true and error 0, or with no items,
// finished = false and the failure's errno when the folder could not be listed
// (wrong credentials, no such folder, no server). Nothing is called after the
// browser is gone, and a listing still waiting on its server then stops
// waiting at once (an SMB2/3 listing's connection is closed with its worker).
class KNSMB3Browser {
public:
    using Completion = std::function<void(const QList<KNSMB3ItemPtr>& items, bool finished, int error)>;

    enum class CompletionThread { Main, Pool };

    // Null without an address (or one that is not an smb address with a host).
    static std::shared_ptr<KNSMB3Browser> initWithUrl(const QUrl& url, const QString& user,
                                                      const QString& password, Completion completion,
                                                      CompletionThread thread = CompletionThread::Main);
    ~KNSMB3Browser();

    // Blocking: the entries of `url` logged on with `login`; false when it
    // cannot be listed, with *error (when given) set to the failure's errno:
    // a refused log-on (EACCES, EPERM) from either generation tried, else the
    // first generation's; or at once with ECANCELED once `cancel` is cancelled
    // (no other generation is tried and the generation memory stays as it was).
    // Any thread but the main one.
    static bool list(const QUrl& url, const KNSMBCredentials& login, QList<KNSMB3ItemPtr>* items,
                     int* error = nullptr, const smb::Cancel* cancel = nullptr);

private:
    KNSMB3Browser() = default;
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::shared_ptr<smb::Cancel> m_cancel; // cancelled when the browser goes
};
