#include "platform/foundation/Localization.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/Resources.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace foundation {

namespace {

// The translator installTranslations put in place; replaced on each call.
QPointer<QTranslator>& installedTranslator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

} // namespace

QString localized(const char* english)
{
    if (!english)
        return {};
    return QCoreApplication::translate(kTranslationContext, english);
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
