/*
 * Checks two text outputs: the names under which analytics events are recorded and the diagnostic
 * lines built from printf-like formats. Both end up as Qt messages, so the tests swap in a message
 * handler that appends to one global list and compare what arrives; event names are also read back
 * from the events file under a temporary home. The list is shared and emptied by each new capture,
 * so only one capture may be live at a time.
 */
#include "model/KDUtils.h"
#include "model/KNAnalytics.h"
#include "model/KNLogs.h"
#include "platform/analytics/EventLog.h"
#include "support/TestHome.h"
#include "support/AnalyticsLog.h"

#include <QFile>
#include <QMutex>
#include <QVector>

#include <gtest/gtest.h>

namespace {

struct Captured {
    QtMsgType type;
    QString text;
};

// Guards g_captured, because Qt calls the message handler on whichever thread logs.
QMutex g_captureMutex;
QVector<Captured> g_captured;

void captureHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&g_captureMutex);
    g_captured.append({type, text});
}

// Captures Qt messages for its lifetime.
class MessageCapture {
public:
    MessageCapture()
    {
        // Emptied before the handler goes in, so that lines from an earlier capture cannot count
        // towards this one.
        g_captured.clear();
        m_previous = qInstallMessageHandler(captureHandler);
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    QVector<Captured> messages() const
    {
        // The copy is made under the lock, so callers can walk the result while further messages
        // are still arriving.
        QMutexLocker lock(&g_captureMutex);
        return g_captured;
    }
    bool contains(QtMsgType type, const QString& text) const
    {
        for (const Captured& c : messages())
            if (c.type == type && c.text == text)
                return true;
        return false;
    }

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// ---------------------------------------------------------------- events

TEST(KNAnalytics, EventNamesReachTheLocalEventsFileAndTheDebugLog)
{
    // Declared first so that it outlives the capture; the events file is expected under its path,
    // which the startsWith check below confirms.
    testsupport::TestHome home;
    KNAnalytics::configure();
    MessageCapture capture;

    KNAnalytics::logEventWithName(QStringLiteral("menu_action"), QStringLiteral("history"));
    KNAnalytics::logEventWithName(QStringLiteral("play_image"), QStringLiteral("on_dlna_renderer"),
                                  QStringLiteral("google_drive"));
    // Words are joined and not checked against a list: goole_drive must come out exactly as it was
    // passed in.
    KNAnalytics::logEventWithName(QStringLiteral("browse_server"), QStringLiteral("goole_drive"));
    KNAnalytics::logEventWithName(QStringLiteral("play_video"), QStringLiteral("on_device"), QStringLiteral("smb"));
    EXPECT_EQ(KNAnalytics::logEventWithWords({QStringLiteral("play_music"), QStringLiteral("show_current_player")}),
              QStringLiteral("kd_play_music_show_current_player"));

    const QStringList expected{
        QStringLiteral("kd_menu_action_history"),
        QStringLiteral("kd_play_image_on_dlna_renderer_google_drive"),
        QStringLiteral("kd_browse_server_goole_drive"),
        QStringLiteral("kd_play_video_on_device_smb"),
        QStringLiteral("kd_play_music_show_current_player"),
    };
    EXPECT_EQ(loggedEventNames(), expected);
    EXPECT_TRUE(KDUtils::applicationSupportFile(QStringLiteral("analytics-events.log")).startsWith(home.path()));
    for (const QString& name : expected)
        EXPECT_TRUE(capture.contains(QtDebugMsg, QStringLiteral("[KNAnalytics] ") + name)) << name.toStdString();
}

TEST(KNAnalytics, WordListFormJoinsAfterKd)
{
    testsupport::TestHome home;
    KNAnalytics::configure();
    // No words still record an event, the bare prefix without a trailing underscore.
    EXPECT_EQ(KNAnalytics::logEventWithWords({}), QStringLiteral("kd"));
    EXPECT_EQ(KNAnalytics::logEventWithWords({QStringLiteral("a"), QStringLiteral("b_c"), QStringLiteral("d")}),
              QStringLiteral("kd_a_b_c_d"));
    EXPECT_EQ(loggedEventNames(), (QStringList{QStringLiteral("kd"), QStringLiteral("kd_a_b_c_d")}));
}

// ---------------------------------------------------------------- diagnostic lines

TEST(KNLogs, SubstitutesUpToFiveArguments)
{
    struct Case {
        const char* label;
        const char* format;
        QVariantList args;
        QString line;
    };
    // With no arguments or more than five the format comes back untouched, so even %% stays
    // doubled; otherwise %% becomes %. Placeholders take arguments from the left: {-50} fills %i
    // and leaves %d standing. Unknown conversions take none, so in "%x %q %@" the single v goes to
    // %@.
    const Case cases[] = {
        {"no arguments: as it stands", "[KDFA] Call stop %d %%", {}, QStringLiteral("[KDFA] Call stop %d %%")},
        {"two", "[KDFA] Start: %d of %@", {3, QStringLiteral("units")}, QStringLiteral("[KDFA] Start: 3 of units")},
        {"five, every placeholder",
         "%@|%s|%ld|%lld|%f %%",
         {QStringLiteral("x"), QStringLiteral("y"), qint64(-5), qint64(5000000000), 1.5},
         QStringLiteral("x|y|-5|5000000000|1.500000 %")},
        {"six: as it stands", "%d %d %d %d %d %d", {1, 2, 3, 4, 5, 6}, QStringLiteral("%d %d %d %d %d %d")},
        {"%i and a placeholder without argument", "[KDFA] failed (%i) %d", {-50}, QStringLiteral("[KDFA] failed (-50) %d")},
        {"unknown conversion stays", "%x %q %@", {QStringLiteral("v")}, QStringLiteral("%x %q v")},
        {"invalid object", "%@", {QVariant()}, QStringLiteral("(null)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(KNLogs::format(c.format, c.args), c.line);
    }
}

TEST(KNLogs, WritesOneLineAtTheMappedLevel)
{
    struct Case {
        KNLogLevel level;
        QtMsgType type;
    };
    // Five levels share four Qt types, with Default and Info both giving QtInfoMsg. None maps to
    // QtFatalMsg, which would end the process.
    const Case cases[] = {
        {KNLogLevel::Debug, QtDebugMsg},  {KNLogLevel::Info, QtInfoMsg},      {KNLogLevel::Default, QtInfoMsg},
        {KNLogLevel::Error, QtWarningMsg}, {KNLogLevel::Fault, QtCriticalMsg},
    };
    for (const Case& c : cases) {
        // A fresh capture each round keeps the count at one line; its destructor puts the previous
        // handler back before the next round.
        MessageCapture capture;
        KNLogs::log("[KNTest] %@ = %d", c.level, QStringLiteral("count"), 2);
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].type, c.type);
        EXPECT_EQ(messages[0].text, QStringLiteral("[KNTest] count = 2"));
    }

    MessageCapture capture;
    KNLogs::log("[KNTest] zero %d", KNLogLevel::Debug);
    // The variadic form keeps the same limit: six arguments leave the format unfilled, and still
    // exactly one line is written.
    KNLogs::log("[KNTest] %d%d%d%d%d%d", KNLogLevel::Debug, 1, 2, 3, 4, 5, 6);
    KNLogs::log("[KNTest] %s %@", KNLogLevel::Debug, "text", QVariant(7));
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].text, QStringLiteral("[KNTest] zero %d"));
    EXPECT_EQ(messages[1].text, QStringLiteral("[KNTest] %d%d%d%d%d%d"));
    EXPECT_EQ(messages[2].text, QStringLiteral("[KNTest] text 7"));
}
