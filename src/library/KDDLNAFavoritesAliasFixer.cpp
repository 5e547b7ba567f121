#include "library/KDDLNAFavoritesAliasFixer.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/dlna/KDDLNAObjectCheck.h"
#include "access/dlna/KNDLNAMediaItem.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Quitting.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

// Five spaces, U+2714 HEAVY CHECK MARK, U+FE0E (text presentation).
const QString kCheck = QStringLiteral("     \u2714\uFE0E");
// The root container of every ContentDirectory.
const QString kRootContainer = QStringLiteral("0");

QString errorMark()
{
    return QStringLiteral(" - ") + foundation::localized("Error").toUpper();
}

QString withName(const char* english, const QString& name)
{
    return foundation::localized(english).replace(QLatin1String("%@"), name);
}

KNThumbnailURLPtr thumbnail(const QString& address)
{
    return address.isEmpty() ? nullptr : KNHTTPThumbnailURL::initWithString(address);
}

// Once the application's quit has begun a walk asks for no further page,
// and the page on its way fails at once (the browser goes with the
// application object, and the application waits for the pool as it goes).
bool quitting()
{
    return foundation::Quitting::isQuitting() || !QCoreApplication::instance() || QCoreApplication::closingDown();
}

bool isPlayable(qint32 type)
{
    return type == KNDLNAMediaItemTypeMusic || type == KNDLNAMediaItemTypeVideo || type == KNDLNAMediaItemTypeImage;
}

} // namespace

KDDLNAFavoritesAliasFixer::KDDLNAFavoritesAliasFixer() = default;
KDDLNAFavoritesAliasFixer::~KDDLNAFavoritesAliasFixer() = default;

void KDDLNAFavoritesAliasFixer::setStop(bool stop)
{
    m_stop = stop;
    // Nothing will add buttons to the alert of a dropped repair any more:
    // it goes with the repair.
    if (stop && m_alert) {
        KNAlertController* alert = m_alert;
        m_alert = nullptr;
        alert->dismissViewController();
    }
}

KDDLNAFavoritesAliasFixer::StepLines::StepLines(KDDLNAFavoritesAliasFixer& fixer)
    : m_fixer(fixer)
{
    ++m_fixer.m_stepDepth;
}

KDDLNAFavoritesAliasFixer::StepLines::~StepLines()
{
    if (--m_fixer.m_stepDepth == 0)
        m_fixer.showHeldLines();
}

void KDDLNAFavoritesAliasFixer::start()
{
    if (!m_favorite)
        return;
    const StepLines lines(*this);
    m_messages.clear();
    auto* alert = KNAlertController::alertControllerWithTitle(withName("Fixing alias to \"%@\"", m_favorite->filename()),
                                                              QString(), KNAlertController::StyleAlert);
    ui::ViewController* top = KNUtils::topViewController();
    if (top && top->presentViewController(alert, true)) {
        m_alert = alert;
    } else {
        qWarning().noquote() << "[KDDLNAFavoritesAliasFixer] no screen to show the repair of" << m_favorite->filename();
        delete alert;
    }

    const QString path = m_favorite->path();
    m_folders = path.isEmpty() ? QStringList() : path.split(QLatin1Char('/'));
    m_index = -1;
    if (m_folders.isEmpty()) {
        addMessage(foundation::localized("ERROR: Unknown error"));
        showError();
        return;
    }

    const QString server = m_favorite->serverID();
    const QString line = withName("Looking for '%@' server", server);
    const QString uuid = KDDLNABrowser::shared().uuidForServerWithName(server);
    if (uuid.isEmpty()) {
        addMessage(line + errorMark());
        showError();
        return;
    }
    m_serverUuid = uuid;
    addMessage(line + kCheck);
    findNextFolder(kRootContainer, nullptr, QString());
}

void KDDLNAFavoritesAliasFixer::findNextFolder(const QString& objectID, const KDMediaInfoPtr& media,
                                               const QString& folderIcon)
{
    if (!m_alert || stop())
        return;
    if (objectID.isNull() && !media) {
        showError();
        return;
    }
    ++m_index;
    if (m_index < m_folders.size()) {
        const QString title = m_folders[m_index];
        addMessage(withName("Looking for '%@'", title));
        const bool folder = m_favorite->type() == KDMediaTypeFolder || m_index < m_folders.size() - 1;
        findItem(title, folder, m_serverUuid, objectID);
        return;
    }

    addMessage(QString());
    addMessage(foundation::localized("Alias fixed!"));
    showHeldLines();
    m_alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Done"), KNAlertAction::StyleDefault));
    if (!objectID.isNull() && m_favorite->type() == KDMediaTypeFolder) {
        m_favorite->setObjectID(objectID);
        m_favorite->setAlbumArtURL(thumbnail(folderIcon));
    }
    KDFavorites::shared().fixFavorite(m_favorite);
}

QList<KDDLNAFavoritesAliasFixer::Candidate> KDDLNAFavoritesAliasFixer::candidatesAt(qint32 index) const
{
    // The title alone first, then joined with one more following title at a
    // time; each is a container unless it reaches the item's own title.
    QList<Candidate> candidates;
    if (index < 0 || index >= m_folders.size())
        return candidates;
    const bool folderFavorite = m_favorite && m_favorite->type() == KDMediaTypeFolder;
    QString title = m_folders[index];
    for (qint32 last = index; last < m_folders.size(); ++last) {
        if (last > index)
            title += QLatin1Char('/') + m_folders[last];
        candidates.append({title, folderFavorite || last < m_folders.size() - 1, last - index + 1});
    }
    return candidates;
}

void KDDLNAFavoritesAliasFixer::findItem(const QString& title, bool folder, const QString& serverUuid,
                                         const QString& parentFolder)
{
    QList<Candidate> candidates {{title, folder, 1}};
    // Called for the title being looked for, the joined forms come after it.
    if (m_folders.value(m_index) == title)
        candidates += candidatesAt(m_index).mid(1);
    std::shared_ptr<KDDLNAFavoritesAliasFixer> self = shared_from_this();
    foundation::Dispatch::globalAsync([self, candidates, serverUuid, parentFolder]() mutable {
        self->searchLevel(candidates, serverUuid, parentFolder);
        // The fixer holds main-thread objects (the record): it is let go there.
        foundation::Dispatch::mainAsync([self = std::move(self)] {});
    });
}

void KDDLNAFavoritesAliasFixer::searchLevel(const QList<Candidate>& candidates, const QString& serverUuid,
                                            const QString& parentFolder)
{
    // The first object matching the title alone wins; a joined title is
    // taken only when the title alone is nowhere in the container, the
    // shortest join first.
    qsizetype best = candidates.size();
    KNDLNAMediaItemPtr found;
    qint32 start = 0;
    qint32 left = 0;
    do {
        if (quitting())
            return;
        QList<KNDLNAMediaItemPtr> items;
        QString error;
        left = KDDLNABrowser::shared().browse(serverUuid, parentFolder, QStringLiteral(""), QString(), &start, items,
                                              error, QString());
        if (stop())
            return;
        for (const KNDLNAMediaItemPtr& item : std::as_const(items)) {
            for (qsizetype rank = 0; rank < best; ++rank) {
                const Candidate& candidate = candidates[rank];
                const bool kind = candidate.folder ? item->type == KNDLNAMediaItemTypeFolder : isPlayable(item->type);
                if (kind && item->name == candidate.title) {
                    best = rank;
                    found = item;
                    break;
                }
            }
            if (best == 0)
                break;
        }
    } while (best != 0 && left > 0);

    std::function<void()> step;
    if (left < 0 || !found) {
        step = [this] { notFound(); };
    } else {
        const Candidate candidate = candidates[best];
        if (found->type == KNDLNAMediaItemTypeFolder)
            step = [this, candidate, found] { foundContainer(candidate, found->objectID, found->icon); };
        else
            step = [this, candidate, found, parentFolder] { foundItem(candidate, found, parentFolder); };
    }
    // Dropped when the application closes down or a newer repair replaced
    // this one: the repair then ends here, silently. The step keeps the fixer
    // until it has run; the search's own reference is let go after it.
    if (quitting() || stop())
        return;
    foundation::Dispatch::mainAsync([self = shared_from_this(), step = std::move(step)] {
        if (!self->stop()) {
            const StepLines lines(*self);
            step();
        }
    });
}

void KDDLNAFavoritesAliasFixer::takeCandidate(const Candidate& candidate)
{
    if (candidate.consumed <= 1)
        return;
    m_index += candidate.consumed - 1;
    if (!m_messages.isEmpty())
        m_messages.last() = withName("Looking for '%@'", candidate.title);
}

void KDDLNAFavoritesAliasFixer::foundContainer(const Candidate& candidate, const QString& objectID,
                                               const QString& icon)
{
    if (!m_alert || stop())
        return;
    takeCandidate(candidate);
    appendMessage(kCheck);
    findNextFolder(objectID, nullptr, icon);
}

void KDDLNAFavoritesAliasFixer::foundItem(const Candidate& candidate, const KNDLNAMediaItemPtr& item,
                                          const QString& parentFolder)
{
    // A repair whose alert was closed is over: the record stays as it was.
    if (!m_alert || stop())
        return;
    takeCandidate(candidate);
    KDDLNAObjectCheck::takeItem(*m_favorite, *item);
    // Item records keep the container they were listed in, as the browse
    // list makes them; the old one went with the renumbering.
    m_favorite->setObjectID(parentFolder);
    appendMessage(kCheck);
    findNextFolder(QString(), m_favorite, QString());
}

void KDDLNAFavoritesAliasFixer::notFound()
{
    if (!m_alert || stop())
        return;
    appendMessage(errorMark());
    findNextFolder(QString(), nullptr, QString());
}

void KDDLNAFavoritesAliasFixer::addMessage(const QString& message)
{
    m_messages.append(message);
    updateMessage();
}

void KDDLNAFavoritesAliasFixer::appendMessage(const QString& message)
{
    if (m_messages.isEmpty())
        m_messages.append(QString());
    m_messages.last() += message;
    updateMessage();
}

void KDDLNAFavoritesAliasFixer::updateMessage()
{
    if (m_stepDepth > 0)
        m_linesHeld = true;
    else
        showLines();
}

void KDDLNAFavoritesAliasFixer::showHeldLines()
{
    if (m_linesHeld)
        showLines();
}

void KDDLNAFavoritesAliasFixer::showLines()
{
    m_linesHeld = false;
    if (!m_alert)
        return;
    QString text;
    for (const QString& line : std::as_const(m_messages))
        text += QLatin1Char('\n') + line;
    m_alert->setMessage(text);
}

void KDDLNAFavoritesAliasFixer::showError()
{
    if (!m_alert)
        return;
    addMessage(QString());
    addMessage(foundation::localized("Could not fix alias. Do you want to delete it?"));
    showHeldLines();
    m_alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Cancel"), KNAlertAction::StyleDefault));
    const KDMediaInfoPtr favorite = m_favorite;
    m_alert->addAction(KNAlertAction::actionWithTitle(foundation::localized("Delete"), KNAlertAction::StyleDestructive,
                                                      [favorite] { KDFavorites::shared().removeFavorite(favorite); }));
}
