#pragma once

#include <QString>
#include <QStringList>

// Usage events, by name alone: "kd" and the given words joined with "_"
// (kd_menu_action_history). Events go to the local analytics service.
class KNAnalytics {
public:
    // Points the analytics service at its events file in the application
    // home; called during start-up.
    static void configure();

    // "kd_" + event + "_" + type
    static void logEventWithName(const QString& event, const QString& type);
    // "kd_" + event + "_" + type + "_" + location
    static void logEventWithName(const QString& event, const QString& type, const QString& location);

    // "kd" followed by the words, joined with "_". Returns the event name.
    static QString logEventWithWords(const QStringList& words);
};
