// A 10,000-child OneDrive folder listed from the fake Graph service (TLS on
// loopback) in three "@odata.nextLink" pages through KNOneDriveGraphManager
// and the browse loader until it is done, beside a bare libcurl loop fetching
// the same pages with the same token in the same run. Goal: the loader takes
// at most 1.5 times the libcurl loop. Medians over several alternating rounds.
//   build/bench/bench_onedrive [rounds] [loader|curl]
// Naming one side runs it alone (to count its instructions under callgrind).
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KNOneDriveGraphManager.h"
#include "browser/KDPlainLoader.h"
#include "ListingSides.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "servers/FakeMicrosoft.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveLoader.h"
#include "sources/cloud/onedrive/KDMicrosoftOneDriveServerSettingsCommand.h"
#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kItems = 10000;
constexpr int kPageSize = 3334; // three pages

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps the rows as a list screen does: they are let go of after the time is
// taken, as in the Dropbox listing benchmark.
class Counter : public KDPlainLoaderDelegate {
public:
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { rows += items; }
    void loaderResultUpdated() override {}
    void loaderReinitWithLoader(KDPlainLoaderPtr) override {}
    QList<KDListViewElementPtr> rows;
};

size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
}

// The libcurl loop; seconds, or negative on failure.
double curlSeconds(const QByteArray& first, const QByteArray& token, const QByteArray& pem)
{
    QElapsedTimer timer;
    timer.start();
    CURL* curl = curl_easy_init();
    curl_blob ca{const_cast<char*>(pem.constData()), size_t(pem.size()), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
    const QByteArray authorization = "Authorization: Bearer " + token;
    curl_slist* headers = curl_slist_append(nullptr, authorization.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    QByteArray url = first;
    int items = 0;
    while (!url.isEmpty()) {
        QByteArray answer;
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        if (curl_easy_perform(curl) != CURLE_OK)
            break;
        const QJsonObject page = QJsonDocument::fromJson(answer).object();
        items += page.value("value").toArray().size();
        url = page.value("@odata.nextLink").toString().toUtf8();
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return items == kItems ? timer.nsecsElapsed() / 1e9 : -1;
}

double loaderSeconds(const QString& account)
{
    QElapsedTimer timer;
    timer.start();
    Counter counter;
    auto loader = KDBrowseOneDriveLoader::loaderWithServerId(account, QString(), QString(), "Bench");
    loader->setDelegate(&counter);
    loader->start();
    // Waits in the event loop as a list screen does: QTest::qWaitFor would
    // sleep 10 ms whenever no event is pending, and count that as the loader's.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(120000);
    while (loader->result() == KDLoaderResultLoading && limit.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return loader->result() == KDLoaderResultDone && counter.rows.size() == kItems ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTROC_KEYCHAIN", "file");
    qputenv("VANTROC_CLOUD_LOOPBACK_ONLY", "1");
    QApplication app(argc, argv);
    ListingSides sides;
    if (!ListingSides::read(argc, argv, sides)) {
        std::fprintf(stderr, "usage: %s [rounds] [loader|curl]\n", argv[0]);
        return 2;
    }
    testsupport::TestHome home;
    ScriptedBrowser::install();
    curl_global_init(CURL_GLOBAL_DEFAULT);

    FakeMicrosoft fake;
    if (!fake.start()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 1;
    }
    fake.setClientId("c0ffee00-0000-4000-8000-00000000beef");
    fake.setPageSize(kPageSize);
    for (int i = 0; i < kItems; ++i)
        fake.addItem("root", {QStringLiteral("item-%1").arg(i), QStringLiteral("clip %1.mp4").arg(i, 5, 10, QLatin1Char('0')),
                              false, QString(), 1000 + i, "video/mp4", std::nullopt, {}, {}, {}});
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("c0ffee00-0000-4000-8000-00000000beef"),
                       KDOneDriveAuthenticationManager::clientIdSetting());
    defaults.setObject(fake.authorityUrl().toString(), KDOneDriveAuthenticationManager::authoritySetting());
    defaults.setObject(fake.baseUrl().toString(), KNOneDriveGraphManager::graphURLSetting());
    KDOneDriveManager::shared();
    KDMicrosoftOneDriveServerSettingsCommand().execute(nullptr);
    if (!QTest::qWaitFor([] { return !KDOneDriveManager::shared().servers().isEmpty(); }, 30000)) {
        std::fprintf(stderr, "sign-in with the fake service failed\n");
        return 1;
    }
    const QString account = KDOneDriveManager::shared().servers().first()->identifier();
    std::optional<QString> token;
    KDOneDriveAuthenticationManager::shared().acquireToken(account, [&](const QString& t, const QString&) { token = t; });
    if (!QTest::qWaitFor([&] { return token.has_value(); }, 30000) || !token || token->isEmpty()) {
        std::fprintf(stderr, "no token\n");
        return 1;
    }
    const QByteArray first = fake.baseUrl().toEncoded() + "/v1.0/me/drive/root/children";

    std::vector<double> curlTimes;
    std::vector<double> loaderTimes;
    for (int round = 0; round < sides.rounds; ++round) {
        const double c = sides.curl ? curlSeconds(first, token->toUtf8(), FakeHttpsService::certificatePem()) : 0;
        const double l = sides.loader ? loaderSeconds(account) : 0;
        if (c < 0 || l < 0) {
            std::fprintf(stderr, "round %d failed (curl %.3f, loader %.3f)\n", round, c, l);
            return 1;
        }
        curlTimes.push_back(c);
        loaderTimes.push_back(l);
    }
    const double c = median(curlTimes);
    const double l = median(loaderTimes);
    if (sides.loader && sides.curl)
        std::printf("10,000 OneDrive children in three next-link pages: loader %.3f s, libcurl loop %.3f s, ratio %.2f "
                    "(goal <= 1.5)\n",
                    l, c, l / c);
    else
        std::printf("10,000 OneDrive children in three next-link pages: %s alone %.3f s\n",
                    sides.loader ? "loader" : "libcurl loop", sides.loader ? l : c);
    curl_global_cleanup();
    return 0;
}
