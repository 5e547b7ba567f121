#include "platform/foundation/Localization.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Resources.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTranslator>

#include <atomic>
#include <cstring>

namespace foundation {

namespace {

// The translator installTranslations put in place; replaced on each call.
QPointer<QTranslator>& installedTranslator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

// Translations are looked up again only when the installed translators
// change: every install or removal sends the application a LanguageChange,
// which moves this generation on and so empties every thread's cache.
std::atomic<quint64> translationGeneration{0};

class LanguageWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange)
            translationGeneration.fetch_add(1, std::memory_order_release);
        return QObject::eventFilter(watched, event);
    }
};

// Whether a watcher follows the application's translators; one is put in
// place by the first lookup on the application's thread. Until then lookups
// are not cached.
bool watchingLanguage()
{
    static std::atomic<bool> watching{false};
    if (watching.load(std::memory_order_acquire))
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    auto* watcher = new LanguageWatcher(app);
    app->installEventFilter(watcher);
    watching.store(true, std::memory_order_release);
    return true;
}

// Texts already looked up by this thread, by the address of their English
// key; an entry also keeps the key's bytes, so a reused buffer holding
// another text is looked up anew. Rows of long lists ask for the same few
// names thousands of times.
struct CachedText {
    QByteArray english;
    QString text;
};
constexpr qsizetype kMaxCachedTexts = 1024;

} // namespace

QString localized(const char* english)
{
    if (!english)
        return {};
    if (!watchingLanguage())
        return QCoreApplication::translate(kTranslationContext, english);
    thread_local QHash<const char*, CachedText> cache;
    thread_local quint64 generation = 0;
    const quint64 current = translationGeneration.load(std::memory_order_acquire);
    if (generation != current) {
        cache.clear();
        generation = current;
    }
    const auto found = cache.constFind(english);
    if (found != cache.cend() && std::strcmp(found->english.constData(), english) == 0)
        return found->text;
    QString text = QCoreApplication::translate(kTranslationContext, english);
    if (cache.size() >= kMaxCachedTexts)
        cache.clear();
    cache.insert(english, CachedText{QByteArray(english), text});
    return text;
}

bool installTranslations(const QLocale& locale)
{
    VT_MAIN_THREAD_ONLY("Localization");
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;

    if (QTranslator* previous = installedTranslator().data()) {
        QCoreApplication::removeTranslator(previous);
        delete previous;
    }

    QStringList candidates{locale.name()};
    const QString language = QLocale::languageToCode(locale.language());
    if (!candidates.contains(language))
        candidates << language;

    for (const QString& suffix : candidates) {
        const QString file =
            Resources::pathForResource(QStringLiteral("translations/vantroc_") + suffix, QStringLiteral("qm"));
        if (file.isEmpty())
            continue;
        auto* translator = new QTranslator(app);
        if (!translator->load(file) || !QCoreApplication::installTranslator(translator)) {
            qWarning("[Localization] cannot load %s", qUtf8Printable(file));
            delete translator;
            continue;
        }
        installedTranslator() = translator;
        qInfo("[Localization] %s", qUtf8Printable(file));
        return true;
    }
    return false;
}

} // namespace foundation
