/*
 * Composes event names in one place, logEventWithWords(), which both logEventWithName() forms go
 * through, and sends each name to the shared event log and the debug log.
 */
#include "model/KNAnalytics.h"

#include "model/KDUtils.h"
#include "model/KNLogs.h"
#include "platform/analytics/EventLog.h"

void KNAnalytics::configure()
{
    analytics::EventLog::shared().configure(KDUtils::applicationSupportFile(QStringLiteral("analytics-events.log")));
}

void KNAnalytics::logEventWithName(const QString& event, const QString& type)
{
    logEventWithWords({event, type});
}

void KNAnalytics::logEventWithName(const QString& event, const QString& type, const QString& location)
{
    logEventWithWords({event, type, location});
}

QString KNAnalytics::logEventWithWords(const QStringList& words)
{
    QStringList all{QStringLiteral("kd")};
    all.append(words);
    // Empty words keep their separator: "menu" and "" give "kd_menu_".
    const QString name = all.join(QLatin1Char('_'));
    analytics::EventLog::shared().logEvent(name);
    KNLogs::log("[KNAnalytics] %@", KNLogLevel::Debug, name);
    return name;
}
