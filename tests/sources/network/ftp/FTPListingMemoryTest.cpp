// What a huge FTP listing costs. A server of the test's own sends a listing
// of 1.3 million video lines (94 MB) as fast as it is taken: the browse
// gives it up ("The folder's listing is too long") with the process's peak
// memory a bounded step above where it started, and once it has ended
// nothing it built is still allocated. A folder of 100,000 entries still
// lists, every one in order.
#include "sources/network/ftp/FTPTestSupport.h"

#include "browser/KDListViewElement.h"
#include "platform/foundation/Dispatch.h"
#include "sources/network/ftp/KDBrowseFTPLoader.h"
#include "support/ProcessMemory.h"

#include <QThreadPool>

using namespace ftptest;
using namespace processmemory;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

class FTPListingMemoryTest : public FTPFixture {};

TEST_F(FTPListingMemoryTest, AListingGivenUpAtItsLimitCostsLittleAndLeavesNothingBehind)
{
    DrippingFtpServer server(0, 1300000);
    ASSERT_TRUE(server.start());
    const QString uuid = addServer(server);
    ASSERT_TRUE(resetPeak());
    const qint64 startResident = peakResident();
    const qint64 startAllocated = allocated();
    {
        RecordingList list;
        list.attach(KDBrowseFTPLoader::loaderWithServerUuid(uuid, QString()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.current->result() != KDLoaderResultLoading; }, 120000));
        EXPECT_EQ(list.current->result(), KDLoaderResultError);
        EXPECT_EQ(list.current->errorText().toStdString(), "The folder's listing is too long");
        EXPECT_TRUE(list.rows.isEmpty());
    }
    ASSERT_TRUE(allClosed(server));
    ASSERT_TRUE(QTest::qWaitFor([] { return foundation::Dispatch::pool()->activeThreadCount() == 0; }, kWait));
    const qint64 growth = peakResident() - startResident;
    EXPECT_LT(growth, (underAddressSanitizer ? 600 : 300) * kMiB) << "the peak grew by " << growth / kMiB << " MiB";
    const qint64 left = allocated() - startAllocated;
    EXPECT_LT(left, 8 * kMiB) << left / kMiB << " MiB still allocated after the listing";
}

TEST_F(FTPListingMemoryTest, AFolderOfAHundredThousandEntriesStillLists)
{
    constexpr int kEntries = 100000;
    DrippingFtpServer server(0, kEntries);
    ASSERT_TRUE(server.start());
    RecordingList list;
    list.attach(KDBrowseFTPLoader::loaderWithServerUuid(addServer(server), QString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.current->result() != KDLoaderResultLoading; }, 120000));
    ASSERT_EQ(list.current->result(), KDLoaderResultDone) << list.current->errorText().toStdString();
    ASSERT_EQ(list.rows.size(), kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const QString name = QStringLiteral("clip%1.mkv").arg(i + 1, 6, 10, QLatin1Char('0'));
        ASSERT_EQ(list.rows.at(i)->name(), name) << "row " << i;
        ASSERT_TRUE(list.rows.at(i)->mediaInfo()) << "row " << i;
    }
}

} // namespace
