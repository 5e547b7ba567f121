#include "platform/analytics/EventLog.h"
#include "support/FullDisk.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

const QRegularExpression kLine(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z)\\t(.+)$"));

class EventLogTest : public ::testing::Test {
protected:
    void TearDown() override { analytics::EventLog::shared().configure(QString()); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(EventLogTest, UnconfiguredLogDropsEvents)
{
    auto& log = analytics::EventLog::shared();
    log.configure(QString());
    EXPECT_FALSE(log.isConfigured());
    EXPECT_FALSE(log.logEvent(QStringLiteral("kd_menu_action_history")));
}

TEST_F(EventLogTest, FirstEventCreatesFileAndFolderWithATimestampedLine)
{
    const QString path = dir.path() + QStringLiteral("/Library/Application Support/analytics-events.log");
    auto& log = analytics::EventLog::shared();
    log.configure(path);
    EXPECT_FALSE(QFile::exists(path)); // nothing is written before an event

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ASSERT_TRUE(log.logEvent(QStringLiteral("kd_menu_action_history")));
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 1);
    const auto match = kLine.match(lines.first());
    ASSERT_TRUE(match.hasMatch()) << lines.first().toStdString();
    EXPECT_EQ(match.captured(2), QStringLiteral("kd_menu_action_history"));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
    ASSERT_TRUE(stamp.isValid());
    EXPECT_EQ(stamp.timeSpec(), Qt::UTC);
    EXPECT_TRUE(stamp >= before && stamp <= after);
}

TEST_F(EventLogTest, EventsAreAppendedInOrderAfterExistingContent)
{
    const QString path = dir.path() + QStringLiteral("/events.log");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("2020-01-01T00:00:00.000Z\tkd_old\n");
    }
    auto& log = analytics::EventLog::shared();
    log.configure(path);
    ASSERT_TRUE(log.logEvent(QStringLiteral("kd_a")));
    ASSERT_TRUE(log.logEvent(QStringLiteral("kd_b")));
    EXPECT_FALSE(log.logEvent(QString()));

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\tkd_old")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tkd_a")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\tkd_b")));
}

TEST_F(EventLogTest, ConcurrentEventsGiveWholeLines)
{
    const QString path = dir.path() + QStringLiteral("/events.log");
    auto& log = analytics::EventLog::shared();
    log.configure(path);

    constexpr int kThreads = 8;
    constexpr int kEach = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kEach; ++i)
                log.logEvent(QStringLiteral("kd_thread_%1_event_%2").arg(t).arg(i));
        });
    }
    for (auto& th : threads)
        th.join();

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), kThreads * kEach);
    QSet<QString> names;
    for (const QString& line : lines) {
        const auto match = kLine.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        names.insert(match.captured(2));
    }
    EXPECT_EQ(names.size(), kThreads * kEach);
}

TEST_F(EventLogTest, UnwritableTargetIsReportedAsFailure)
{
    // The configured path is a folder: nothing can be appended to it.
    auto& log = analytics::EventLog::shared();
    log.configure(dir.path());
    EXPECT_FALSE(log.logEvent(QStringLiteral("kd_menu_action_history")));
}

TEST_F(EventLogTest, OnAFullDiskTheEventIsReportedLostAndNoPartOfItStays)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    auto& log = analytics::EventLog::shared();
    const QString path = disk.path(QStringLiteral("analytics.log"));
    // Earlier events up to a few bytes short of the end of the file's page:
    // the start of the next line fits, the rest does not.
    const QByteArray before = QByteArray(::sysconf(_SC_PAGESIZE) - 7, 'e') + '\n';
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(before) == before.size() && file.flush());
    file.close();
    ASSERT_TRUE(disk.fill());

    log.configure(path);
    EXPECT_FALSE(log.logEvent(QStringLiteral("kd_menu_action_history")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}
