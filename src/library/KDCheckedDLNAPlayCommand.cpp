/*
 * Wraps another command and puts a check with the media server in front of its playback. The three
 * play methods pick the record being started and pass checkThen a closure that runs the wrapped
 * command; checkThen sends it down the stored-record path or the list-row path, and either path
 * runs the closure or shows an alert. The stored path can ask twice: the server about the object
 * first, then the stored address itself if that gave no verdict. The answers arrive later, so the
 * closures carry copies of what they need, and a tap counter ties rows added meanwhile to the
 * newest tap.
 */
#include "library/KDCheckedDLNAPlayCommand.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/dlna/KDDLNAObjectCheck.h"
#include "model/KDFavorites.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNAlertUtils.h"
#include "model/KNURL.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <utility>

namespace {

using Verdict = KDDLNAObjectCheck::Verdict;

// How long a stored address is given to answer.
constexpr int kAddressWaitMs = 5000;

// The manager is created on first use and belongs to the application object, which deletes it. The
// QPointer then reads null, so a later call makes a new manager instead of returning a dangling
// pointer.
QNetworkAccessManager* addressManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

// What a stored http address says when asked for its first byte.
enum class AddressAnswer {
    served,   // it answers, or the wait ended first: the player finds out for itself
    refused,  // the server answered with an error status (404, 410...)
    noAnswer, // nothing answered there (no server listening, no such host)
};

// Asks a stored http address for its first byte, and tells `done` what it said.
void askAddress(const KNURLPtr& address, std::function<void(AddressAnswer)> done)
{
    const QUrl url = address ? QUrl(address->string()) : QUrl();
    const QString scheme = url.scheme().toLower();
    // An address that is not http or https cannot be asked this way and counts as served. In this
    // case `done` runs before askAddress returns; on the other path it runs later, from the main
    // queue.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        done(AddressAnswer::served);
        return;
    }
    QNetworkRequest request(url);
    // Asks for byte 0 alone. A server that ignores the range starts sending the whole file, which
    // the abort in `answer` cuts off once the status is known.
    request.setRawHeader("Range", "bytes=0-0");
    // Redirects are not followed: a 302 is taken as the answer itself and, being below 400, counts
    // as served.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kAddressWaitMs);
    QNetworkReply* reply = addressManager()->get(request);
    // `answer` is copied into two signal connections, so the flag is shared between the copies;
    // `done` must run once even though both signals can arrive.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [reply, answered, done] {
        if (*answered)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Headers reported without a status while the reply still runs settle nothing; a later
        // signal decides. Once the reply has finished, the missing status is judged by its error
        // instead.
        if (!status.isValid() && reply->isRunning())
            return;
        *answered = true;
        qInfo().noquote() << "[KDCheckedDLNAPlayCommand] the stored address answers"
                          << (status.isValid() ? QString::number(status.toInt()) : reply->errorString());
        AddressAnswer said = AddressAnswer::served;
        // For example, 206 or 200 stays served and 404 becomes refused. Without a status, just the
        // errors listed below mean that nothing answered; another kind of failure stays served,
        // which leaves the verdict to the player.
        if (status.isValid() && status.toInt() >= 400)
            said = AddressAnswer::refused;
        else if (!status.isValid()
                 && (reply->error() == QNetworkReply::ConnectionRefusedError
                     || reply->error() == QNetworkReply::HostNotFoundError
                     || reply->error() == QNetworkReply::TimeoutError
                     || reply->error() == QNetworkReply::OperationCanceledError
                     || reply->error() == QNetworkReply::UnknownNetworkError))
            said = AddressAnswer::noAnswer;
        // Aborting a running reply emits finished from within this call, which enters `answer`
        // again. The flag set above makes that second run return at once, so it has to be set
        // before the abort.
        reply->abort();
        // Whatever plays next starts outside the reply's signal.
        foundation::Dispatch::mainAsync([done, said] { done(said); });
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, answer);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, answer] {
        answer();
        reply->deleteLater();
    });
}

// The favourites and history stores that hold that very record save it.
void saveStoresHolding(const KDMediaInfoPtr& record)
{
    // The two stores are tested independently, so a record held by both is saved in both, and one
    // held by neither is left unsaved.
    if (KDFavorites::shared().favorites().contains(record))
        KDFavorites::shared().fixFavorite(record);
    if (KDHistory::shared().allHistory().contains(record))
        KDHistory::shared().save();
}

// The hint brings its own leading space, so callers append it directly to a finished sentence;
// without the offer, nothing is added.
QString fixAliasHint(bool offered)
{
    return offered ? QLatin1Char(' ') + foundation::localized("\"Fix Alias...\" may repair it.") : QString();
}

} // namespace

// Shared by both factories. A null command still gives a wrapper, but its play methods then do
// nothing and rows added to it are dropped.
std::shared_ptr<KDCheckedDLNAPlayCommand> KDCheckedDLNAPlayCommand::wrapping(const KDCommandPtr& command)
{
    auto checked = KDCommand::command<KDCheckedDLNAPlayCommand>();
    checked->m_command = command;
    if (command) {
        checked->setType(command->type());
        checked->setName(command->name());
        checked->setIsDelete(command->isDelete());
    }
    return checked;
}

std::shared_ptr<KDCheckedDLNAPlayCommand> KDCheckedDLNAPlayCommand::commandWithCommand(const KDCommandPtr& command,
                                                                                       bool offersFixAlias)
{
    auto checked = wrapping(command);
    checked->m_offersFixAlias = offersFixAlias;
    return checked;
}

std::shared_ptr<KDCheckedDLNAPlayCommand> KDCheckedDLNAPlayCommand::commandForListRow(const KDCommandPtr& command,
                                                                                      const QString& serverUuid,
                                                                                      const QString& updateID,
                                                                                      std::function<void()> openAgain)
{
    auto checked = wrapping(command);
    checked->m_listRow = true;
    checked->m_serverUuid = serverUuid;
    checked->m_updateID = updateID;
    checked->m_openAgain = std::move(openAgain);
    return checked;
}

void KDCheckedDLNAPlayCommand::checkThen(const KDMediaInfoPtr& record, std::function<void()> play)
{
    // Rows a list hands over while the check runs join the playback once it
    // has started; they are dropped when nothing plays.
    const quint64 tap = ++m_taps;
    // A new tap starts from a clean state: rows held for an earlier tap are discarded, and rows
    // arriving from now on wait for this tap's result.
    m_started = false;
    m_heldRows.clear();
    // The pending check holds the wrapper weakly, so it may be destroyed before the answer comes.
    // Playback still starts then, because `play` owns the wrapped command; just the handling of
    // held rows is skipped.
    const std::weak_ptr<KDCheckedDLNAPlayCommand> weak =
        std::static_pointer_cast<KDCheckedDLNAPlayCommand>(shared_from_this());
    auto go = [weak, tap, play = std::move(play)] {
        play();
        const auto self = weak.lock();
        if (!self || self->m_taps != tap)
            return;
        // Reached by the newest tap alone. If tap 2 comes while tap 1 is being checked, m_taps is
        // 2 and tap 1's closure returns before this line, leaving the held rows to tap 2.
        self->m_started = true;
        const QList<KDMediaInfoPtr> held = std::exchange(self->m_heldRows, {});
        if (!held.isEmpty() && self->m_command)
            self->m_command->addToMediaArray(held);
    };
    // A null record, as from an empty array, leaves nothing to ask about, so the wrapped command
    // runs at once and deals with it.
    if (!record)
        go();
    else if (m_listRow)
        checkListRowThen(record, std::move(go));
    else
        checkStoredThen(record, std::move(go));
}

void KDCheckedDLNAPlayCommand::checkStoredThen(const KDMediaInfoPtr& record, std::function<void()> play)
{
    // Copied because the callback captures no `this` and may outlive the wrapper.
    const bool hint = m_offersFixAlias;
    KDDLNAObjectCheck::checkRecord(record, [record, hint, play = std::move(play)](Verdict verdict,
                                                                                   const KNDLNAMediaItemPtr& now) {
        const QString name = record->filename();
        switch (verdict) {
        case Verdict::same:
            play();
            return;
        case Verdict::newAddress:
            qInfo().noquote() << "[KDCheckedDLNAPlayCommand] the server serves" << name << "at another address now";
            // The record is changed in place before `play` runs. The closure holds the same
            // record, so the wrapped command already sees the new address.
            KDDLNAObjectCheck::takeMovedItem(*record, *now);
            saveStoresHolding(record);
            play();
            return;
        case Verdict::other:
            qInfo().noquote() << "[KDCheckedDLNAPlayCommand] the stored item id names"
                              << (now ? QStringLiteral("another object") : QStringLiteral("no object"))
                              << "on the server now";
            KNAlertUtils::showError(hint ? foundation::localized("\"%1\" has moved on the server; use \"Fix Alias...\"").arg(name)
                                         : foundation::localized("\"%1\" has moved on the server.").arg(name));
            return;
        case Verdict::cannotTell:
            // No verdict on the object, so the address is tried. `play` is copied into this second
            // callback, which may run after the first has returned.
            askAddress(record->url(), [record, name, hint, play](AddressAnswer said) {
                switch (said) {
                case AddressAnswer::served:
                    play();
                    return;
                case AddressAnswer::refused:
                    KNAlertUtils::showError(
                        foundation::localized(
                            "\"%1\" could not be played: the server no longer serves it at its stored address.")
                            .arg(name)
                        + fixAliasHint(hint));
                    return;
                // Without the hint this case goes straight to the player. With it, the alert
                // appears just when a server of the record's name is listed now.
                case AddressAnswer::noAnswer:
                    // A media server of the favourite's name listed now may
                    // serve it elsewhere, which "Fix Alias..." finds; with
                    // none, the player tells that the server did not answer.
                    if (!hint || !KDDLNABrowser::hasShared()
                        || KDDLNABrowser::shared().uuidForServerWithName(record->serverID()).isEmpty()) {
                        play();
                        return;
                    }
                    qInfo().noquote() << "[KDCheckedDLNAPlayCommand] nothing answers at the stored address of" << name
                                      << "while its server is listed";
                    KNAlertUtils::showError(
                        foundation::localized("\"%1\" could not be played: the server did not answer at its stored address.")
                            .arg(name)
                        + fixAliasHint(hint));
                    return;
                }
            });
            return;
        }
    });
}

void KDCheckedDLNAPlayCommand::checkListRowThen(const KDMediaInfoPtr& record, std::function<void()> play)
{
    // What the worker needs is copied here on the calling thread, so the check touches neither the
    // record nor this object. The update id comes from the row, since it describes the list and
    // not the item.
    KDDLNAObjectCheck::Remembered remembered = KDDLNAObjectCheck::rememberedOf(*record);
    remembered.updateID = m_updateID;
    const QString uuid = m_serverUuid;
    if (uuid.isEmpty() || remembered.objectID.isEmpty() || !KDDLNABrowser::hasShared()) {
        play();
        return;
    }
    const QString ip = KDDLNABrowser::shared().ipAddressForServerWithUUID(uuid);
    const QString name = record->filename();
    const std::function<void()> openAgain = m_openAgain;
    // The records and commands in `play` are let go on the main thread.
    foundation::Dispatch::globalAsync([uuid, ip, remembered, name, openAgain, play = std::move(play)]() mutable {
        const Verdict verdict = KDDLNAObjectCheck::check(uuid, ip, remembered);
        foundation::Dispatch::mainAsync([verdict, name, openAgain, play = std::move(play)] {
            // Unlike a stored record, a row does not adopt a new address: newAddress and other
            // both end in the alert, since either shows that the list no longer matches the
            // server.
            if (verdict == Verdict::same || verdict == Verdict::cannotTell) {
                play();
                return;
            }
            qInfo().noquote() << "[KDCheckedDLNAPlayCommand] the list of" << name
                              << "is out of date: the server changed it since it was read";
            auto* alert = KNAlertController::alertControllerWithTitle(
                foundation::localized("Out of Date"),
                foundation::localized("This list is out of date: the server changed its contents after it was read. "
                                      "\"%1\" may be another item or gone.")
                    .arg(name),
                KNAlertController::StyleAlert);
            alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Cancel"), KNAlertAction::StyleCancel));
            alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Open Again"),
                                                            KNAlertAction::StyleDefault, [openAgain] {
                                                                if (openAgain)
                                                                    openAgain();
                                                            }));
            alert->show();
        });
    });
}

void KDCheckedDLNAPlayCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    const KDCommandPtr inner = m_command;
    if (inner)
        checkThen(media, [inner, media] { inner->executeWithMedia(media); });
}

// The first record stands for the whole array; the others are played without being asked about.
// `inner` keeps the wrapped command alive until the check ends.
void KDCheckedDLNAPlayCommand::executeWithArray(const QList<KDMediaInfoPtr>& array)
{
    const KDCommandPtr inner = m_command;
    if (inner)
        checkThen(array.value(0), [inner, array] { inner->executeWithArray(array); });
}

// Checks the record at `start`, where playback begins. An index outside the array, such as 3 for
// three records, gives a null record, so the call goes through unchecked.
void KDCheckedDLNAPlayCommand::playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start)
{
    const KDCommandPtr inner = m_command;
    if (inner)
        checkThen(array.value(start), [inner, array, start] { inner->playMediaArray(array, start); });
}

// Before the first tap rows are dropped, during a check they are held, and after the start they go
// straight on. Rows that come after a refused tap are held too, until the next tap clears them.
void KDCheckedDLNAPlayCommand::addToMediaArray(const QList<KDMediaInfoPtr>& array)
{
    if (!m_command)
        return;
    if (m_started)
        m_command->addToMediaArray(array);
    else if (m_taps > 0)
        m_heldRows += array;
}
