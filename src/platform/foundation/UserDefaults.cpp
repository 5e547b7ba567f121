#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FailedSaves.h"
#include "platform/foundation/FileWriteQueue.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/SetAsideFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace foundation {

namespace {

QMutex& sharedMutex()
{
    static QMutex m;
    return m;
}

UserDefaults*& sharedInstance()
{
    static UserDefaults* instance = nullptr;
    return instance;
}

qint64 truncateToInteger(double v)
{
    if (std::isnan(v))
        return 0;
    // Clamp first: converting an out-of-range double is undefined.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

// A number written as text ("42", " -7 ", "3.9"); false when it is none.
bool numberFromString(const QString& s, qint64* asInteger, double* asDouble)
{
    const QString t = s.trimmed();
    bool ok = false;
    const qint64 i = t.toLongLong(&ok);
    if (ok) {
        *asInteger = i;
        *asDouble = double(i);
        return true;
    }
    const double d = t.toDouble(&ok);
    if (ok) {
        *asInteger = truncateToInteger(d);
        *asDouble = d;
        return true;
    }
    return false;
}

// Whether storing `b` over `a` changes nothing: the same kind and the same
// value all the way down (QVariant's own == takes 1 for true and 0.0 for
// -0.0, which the file would not).
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameValue(x.at(i), y.at(i)))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.size() != y.size())
            return false;
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j)
            if (i.key() != j.key() || !sameValue(i.value(), j.value()))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

// Keeps the value of `key` in `map` beside it, under "<key>.damaged-<UTC
// time>", unless a value kept there earlier is the same; returns the key it
// is kept under.
QString keepBeside(QVariantMap* map, const QString& key)
{
    const QVariant value = map->value(key);
    const QString prefix = key + QStringLiteral(".damaged-");
    for (auto it = map->lowerBound(prefix); it != map->cend() && it.key().startsWith(prefix); ++it) {
        if (it.value() == value)
            return it.key();
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = prefix + stamp;
    for (int n = 1; map->contains(target); ++n)
        target = prefix + stamp + QLatin1Char('-') + QString::number(n);
    map->insert(target, value);
    return target;
}

// What a store shares with its writes, which run on the write queue's
// thread: the file's contents as last read or written (touched only by the
// store's load and by its writes, which the queue runs one at a time), and
// whether the latest write failed.
// `owner` names the store for a retry of a failed write; it is read and
// reset on the main thread only.
struct SaveState {
    QByteArray onDisk;
    std::atomic<bool> failed{false};
    std::weak_ptr<UserDefaults*> owner;
};

bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!PrivateFiles::makeFolder(folder)) {
        qWarning().noquote() << "[UserDefaults] Cannot write" << path << ": cannot create" << folder;
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    return AtomicFile::write(path, bytes, "[UserDefaults]", AtomicFile::Kind::Stored, error);
}

// What a failed or blocked save is made again with: whatever the store holds
// by then, until a write lands or the store goes.
std::function<void()> retryOf(const std::shared_ptr<SaveState>& state)
{
    return [owner = state->owner] {
        if (const std::shared_ptr<UserDefaults*> store = owner.lock())
            (*store)->synchronize();
    };
}

void retryLater(const QString& path, const QString& reason, const std::shared_ptr<SaveState>& state)
{
    FailedSaves::failed(path, FailedSaves::Kind::Settings, reason, retryOf(state));
}

// Encodes the values and saves them, unless the file already holds them.
void save(const QString& path, const QVariantMap& values, const std::shared_ptr<SaveState>& state)
{
    const QByteArray bytes = PropertyList::toBinary(QVariant(values));
    if (bytes.isEmpty()) {
        qWarning().noquote() << "[UserDefaults] Cannot encode the defaults for" << path;
        state->failed = true;
        return;
    }
    if (bytes != state->onDisk) {
        QString error;
        if (!writeWhole(path, bytes, &error)) {
            state->failed = true;
            retryLater(path, error, state);
            return;
        }
        state->onDisk = bytes;
    }
    state->failed = false;
    FailedSaves::succeeded(path);
}

} // namespace

struct UserDefaults::Private {
    QString path;
    QVariantMap values;
    QVariantMap registered;
    // Set while the file can be neither read nor moved aside: writing over it
    // would destroy what it holds. The keys changed meanwhile go over what it
    // holds once it can be read.
    bool writeBlocked = false;
    QString unreadReason;
    QSet<QString> changedUnread;
    std::shared_ptr<SaveState> saved = std::make_shared<SaveState>();
    // What the retries of failed writes reach the store through.
    std::shared_ptr<UserDefaults*> self;
    // Changes made to `values`, and how many of them were handed to a write.
    quint64 changes = 0;
    quint64 handedOver = 0;

    void load();
    void set(const QString& key, const QVariant& value)
    {
        auto it = values.find(key);
        if (it != values.end() && sameValue(it.value(), value))
            return;
        values.insert(key, value);
        changed(key);
    }
    void remove(const QString& key)
    {
        if (values.remove(key))
            changed(key);
    }
    void changed(const QString& key)
    {
        ++changes;
        if (writeBlocked)
            changedUnread.insert(key);
    }
    bool moveAside(const QString& why);
    void keepUnread(const QString& why);
    QVariant lookup(const QString& key) const
    {
        VT_MAIN_THREAD_ONLY("UserDefaults");
        auto it = values.constFind(key);
        if (it != values.constEnd())
            return it.value();
        return registered.value(key);
    }
};

// At the start, and again while the file could not be read.
void UserDefaults::Private::load()
{
    QFile file(path);
    QVariantMap found;
    QByteArray bytes;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            keepUnread(file.errorString());
            return;
        }
        bytes = file.readAll();
        file.close();
        bool ok = false;
        const QVariant root = PropertyList::fromData(bytes, &ok);
        const QString damage = !ok ? QStringLiteral("not a property list")
            : root.typeId() != QMetaType::QVariantMap ? QStringLiteral("the property list is not a dictionary")
                                                      : QString();
        if (damage.isEmpty()) {
            found = root.toMap();
            // A file left open to others by an earlier version is closed now:
            // an unchanged store may never write it again.
            PrivateFiles::tighten(path, false);
        } else if (moveAside(damage)) {
            bytes.clear();
        } else {
            keepUnread(damage + QStringLiteral(", and it cannot be moved aside"));
            return;
        }
    }
    if (writeBlocked) {
        // What was changed while the file could not be read goes over what it
        // holds; a value of its own for such a key, which nobody has read,
        // stays beside it as an unread value does.
        for (const QString& key : std::as_const(changedUnread)) {
            const auto mine = values.constFind(key);
            const auto theirs = found.constFind(key);
            if (theirs != found.cend() && (mine == values.cend() || !sameValue(theirs.value(), mine.value()))) {
                qWarning().noquote() << "[UserDefaults] The value of" << key << "in" << path
                                     << "was changed while the file could not be read - its own is kept as"
                                     << keepBeside(&found, key);
            }
            if (mine == values.cend())
                found.remove(key);
            else
                found.insert(key, mine.value());
        }
        qInfo().noquote() << "[UserDefaults]" << path
                          << "is readable or set aside now; the changes made meanwhile are saved";
        writeBlocked = false;
        unreadReason.clear();
        changedUnread.clear();
        ++changes; // the merged store is written, and its listing ends when it lands
    }
    values = found;
    saved->onDisk = bytes;
}

// Lists the file as one that cannot be read; the first time, or for a new
// reason, with a log line.
void UserDefaults::Private::keepUnread(const QString& why)
{
    if (!writeBlocked || why != unreadReason)
        qWarning().noquote() << "[UserDefaults] Cannot read" << path << ":" << why
                             << "- the file is left as it is and not written over; changes wait until it can be read";
    writeBlocked = true;
    unreadReason = why;
    FailedSaves::unread(path, FailedSaves::Kind::Settings, why, retryOf(saved));
}

bool UserDefaults::Private::moveAside(const QString& why)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(path, target)) {
        qWarning().noquote() << "[UserDefaults] Damaged defaults file" << path << "(" + why + ") moved to"
                             << target << "- starting empty";
        SetAsideFiles::record(path, target, why);
        return true;
    }
    if (QFile::copy(path, target)) {
        PrivateFiles::restrict(target);
        qWarning().noquote() << "[UserDefaults] Damaged defaults file" << path << "(" + why + ") copied to"
                             << target << "- starting empty";
        SetAsideFiles::record(path, target, why);
        return true;
    }
    return false;
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    VT_MAIN_THREAD_ONLY("UserDefaults::standardUserDefaults");
    QMutexLocker lock(&sharedMutex());
    UserDefaults*& instance = sharedInstance();
    if (!instance)
        instance = new UserDefaults(AppHome::preferencesPath() + QStringLiteral("/com.vantroc.Vantroc.plist"));
    return *instance;
}

void UserDefaults::resetStandardUserDefaults()
{
    QMutexLocker lock(&sharedMutex());
    UserDefaults*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

UserDefaults::UserDefaults(const QString& filePath)
    : d(new Private)
{
    d->path = filePath;
    d->self = std::make_shared<UserDefaults*>(this);
    d->saved->owner = d->self;
    // This store reads what an earlier one on the same file has saved.
    FileWriteQueue::flush(filePath);
    d->load();
}

UserDefaults::~UserDefaults()
{
    FileWriteQueue::flush(d->path);
    // A write of this store that did not land is not made again.
    if (d->saved->failed || d->writeBlocked)
        FailedSaves::forget(d->path);
    delete d;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    return d->lookup(key);
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant v = d->lookup(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return false;
        const QChar c = t.at(0).toLower();
        if (c == QLatin1Char('y') || c == QLatin1Char('t'))
            return true;
        qint64 i = 0;
        double dbl = 0;
        return numberFromString(t, &i, &dbl) && dbl != 0.0;
    }
    default:
        return false;
    }
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = d->lookup(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return truncateToInteger(v.toDouble());
    case QMetaType::QString: {
        qint64 i = 0;
        double dbl = 0;
        return numberFromString(v.toString(), &i, &dbl) ? i : 0;
    }
    default:
        return 0;
    }
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant v = d->lookup(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return double(v.toLongLong());
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString: {
        qint64 i = 0;
        double dbl = 0;
        return numberFromString(v.toString(), &i, &dbl) ? dbl : 0.0;
    }
    default:
        return 0.0;
    }
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = d->lookup(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return {};
    }
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant v = d->lookup(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = d->lookup(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString& key) const
{
    const QVariant v = d->lookup(key);
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QStringList out;
    for (const QVariant& item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {}; // only an array made entirely of strings is a string array
        out.append(item.toString());
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant v = d->lookup(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    if (!value.isValid() || value.isNull()) {
        d->remove(key);
        return;
    }
    const QVariant stored = PropertyList::normalized(value);
    if (!stored.isValid()) {
        qWarning().noquote() << "[UserDefaults] Not storing a value of type" << value.typeName() << "for key"
                             << key << "- not a property list";
        return;
    }
    d->set(key, stored);
}

void UserDefaults::setBool(bool value, const QString& key)
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    d->set(key, QVariant(value));
}

void UserDefaults::setInteger(qint64 value, const QString& key)
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    d->set(key, QVariant(value));
}

void UserDefaults::setDouble(double value, const QString& key)
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    d->set(key, QVariant(value));
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    d->remove(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const QVariant v = PropertyList::normalized(it.value());
        if (!v.isValid()) {
            qWarning().noquote() << "[UserDefaults] Not registering a value of type" << it.value().typeName()
                                 << "for key" << it.key() << "- not a property list";
            continue;
        }
        d->registered.insert(it.key(), v);
    }
}

bool UserDefaults::registerDefaultsFromResource(const QString& name)
{
    const QString path = Resources::pathForResource(name, QStringLiteral("plist"));
    if (path.isEmpty()) {
        qInfo().noquote() << "[UserDefaults] No defaults resource" << name;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[UserDefaults] Cannot read defaults resource" << path << ":" << file.errorString();
        return false;
    }
    bool ok = false;
    const QVariant root = PropertyList::fromData(file.readAll(), &ok);
    if (!ok || root.typeId() != QMetaType::QVariantMap) {
        qWarning().noquote() << "[UserDefaults] Defaults resource" << path << "is not a property-list dictionary";
        return false;
    }
    registerDefaults(root.toMap());
    return true;
}

QString UserDefaults::keepUnreadValue(const QString& key, const QString& what, const QString& why)
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    if (!d->values.contains(key))
        return {};
    const qsizetype before = d->values.size();
    const QString target = keepBeside(&d->values, key);
    if (d->values.size() != before) {
        d->changed(target);
        qWarning().noquote() << "[UserDefaults] The value of" << key << "cannot be read (" + why + ") - kept as"
                             << target;
        // In the file before anything else is said: a later start then finds
        // it kept and says nothing more.
        synchronize();
        SetAsideFiles::recordValue(d->path, what, target, why);
    }
    return target;
}

QStringList UserDefaults::keptUnreadValues(const QString& key) const
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    const QString prefix = key + QStringLiteral(".damaged-");
    QStringList kept;
    for (auto it = d->values.lowerBound(prefix); it != d->values.constEnd() && it.key().startsWith(prefix); ++it)
        kept.append(it.key());
    return kept;
}

bool UserDefaults::synchronize()
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    if (d->writeBlocked) {
        // Written only once what the file holds is read.
        d->load();
        if (d->writeBlocked)
            return false;
    }
    const bool failedBefore = d->saved->failed;
    if (d->changes == d->handedOver && !failedBefore)
        return true;
    d->handedOver = d->changes;
    FileWriteQueue::enqueue(d->path, [path = d->path, values = d->values, state = d->saved] {
        save(path, values, state);
    });
    return !failedBefore;
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    VT_MAIN_THREAD_ONLY("UserDefaults");
    return d->values;
}

QString UserDefaults::filePath() const
{
    return d->path;
}

} // namespace foundation
