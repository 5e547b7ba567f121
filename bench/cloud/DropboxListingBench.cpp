// A 10,000-entry Dropbox folder listed from the fake service (TLS on
// loopback) in pages of 2,000 until the loader is done, beside a bare libcurl
// loop sending the same list_folder and list_folder/continue requests with
// the same token in the same run, each side over the connection it keeps.
// Goal: the loader takes at most 1.5 times the libcurl loop. Medians over
// several alternating rounds.
//   build/bench/bench_cloud [rounds] [loader|curl]
// Naming one side runs it alone (to count its instructions under callgrind).
#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/dropbox/KNDropboxTokenStore.h"
#include "browser/KDPlainLoader.h"
#include "ListingSides.h"
#include "servers/FakeDropbox.h"
#include "sources/cloud/dropbox/KDBrowseDropboxLoader.h"
#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kEntries = 10000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Keeps the rows as a list screen does, and ends the event loop once the
// loader is done.
class Counter : public KDPlainLoaderDelegate {
public:
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { rows += items; }
    void loaderResultUpdated() override { loop.quit(); }
    void loaderReinitWithLoader(KDPlainLoaderPtr) override {}
    QList<KDListViewElementPtr> rows;
    QEventLoop loop;
};

size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<QByteArray*>(out)->append(data, qsizetype(size * count));
    return size * count;
}

// The libcurl loop. One handle for every round: like the program's network
// layer, which keeps its connection to the service between listings, it keeps
// its connection, so neither side makes a TLS connection per round.
class CurlLoop {
public:
    CurlLoop(const QByteArray& token, const QByteArray& pem)
    {
        curl_blob ca{const_cast<char*>(pem.constData()), size_t(pem.size()), CURL_BLOB_COPY};
        curl_easy_setopt(m_curl, CURLOPT_CAINFO_BLOB, &ca);
        const QByteArray authorization = "Authorization: Bearer " + token;
        m_headers = curl_slist_append(nullptr, authorization.constData());
        m_headers = curl_slist_append(m_headers, "Content-Type: application/json");
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, collect);
    }
    ~CurlLoop()
    {
        curl_slist_free_all(m_headers);
        curl_easy_cleanup(m_curl);
    }

    // Seconds for the whole listing, or negative on failure.
    double seconds(const QUrl& base)
    {
        QElapsedTimer timer;
        timer.start();
        QByteArray body = R"({"path":"","recursive":false,"limit":2000})";
        QByteArray url = base.toEncoded() + "/2/files/list_folder";
        int entries = 0;
        bool more = true;
        while (more) {
            QByteArray answer;
            curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, body.constData());
            curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
            curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &answer);
            if (curl_easy_perform(m_curl) != CURLE_OK)
                break;
            const QJsonObject page = QJsonDocument::fromJson(answer).object();
            entries += page.value("entries").toArray().size();
            more = page.value("has_more").toBool();
            body = QJsonDocument(QJsonObject{{"cursor", page.value("cursor")}}).toJson(QJsonDocument::Compact);
            url = base.toEncoded() + "/2/files/list_folder/continue";
        }
        return entries == kEntries ? timer.nsecsElapsed() / 1e9 : -1;
    }

private:
    CURL* m_curl = curl_easy_init();
    curl_slist* m_headers = nullptr;
};

double loaderSeconds()
{
    QElapsedTimer timer;
    timer.start();
    Counter counter;
    auto loader = KDBrowseDropboxLoader::loaderWithTokenUid("dbid:bench", "");
    loader->setDelegate(&counter);
    // The application's own event loop, not a polling wait: QTest::qWaitFor
    // sleeps 10 ms whenever no event is pending, once per page here.
    QTimer::singleShot(120000, &counter.loop, [&counter] { counter.loop.quit(); });
    loader->start();
    if (loader->result() == KDLoaderResultLoading)
        counter.loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return loader->result() == KDLoaderResultDone && counter.rows.size() == kEntries ? seconds : -1;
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

    FakeDropbox fake;
    if (!fake.start()) {
        std::fprintf(stderr, "the fake service did not start\n");
        return 1;
    }
    fake.setAppKey("bench-app-key");
    fake.setAccount("dbid:bench", "Bench", "bench@example.org");
    fake.setPageSize(2000);
    for (int i = 0; i < kEntries; ++i)
        fake.addEntry("", {QStringLiteral("clip %1.mp4").arg(i, 5, 10, QLatin1Char('0')), false, QString(), 1000 + i});
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QStringLiteral("bench-app-key"), KNDropboxManager::appKeySetting());
    defaults.setInteger(0, KNDropboxManager::redirectPortSetting());
    for (const QString& key : {KNDropboxManager::webURLSetting(), KNDropboxManager::apiURLSetting(),
                               KNDropboxManager::contentURLSetting()})
        defaults.setObject(fake.baseUrl().toString(), key);
    bool linked = false;
    KNDropboxManager::shared().authorize(nullptr, [&](const cloud::DropboxAuthResult& result) {
        linked = result.kind == cloud::DropboxAuthResult::Kind::Success;
    });
    linked = QTest::qWaitFor([&] { return linked; }, 30000);
    const auto tokens = KNDropboxTokenStore::tokens("dbid:bench");
    if (!linked || !tokens) {
        std::fprintf(stderr, "sign-in with the fake service failed\n");
        return 1;
    }

    std::vector<double> curlTimes;
    std::vector<double> loaderTimes;
    auto curl = std::make_unique<CurlLoop>(tokens->accessToken.toUtf8(), FakeDropbox::certificatePem());
    for (int round = 0; round < sides.rounds; ++round) {
        const double c = sides.curl ? curl->seconds(fake.baseUrl()) : 0;
        const double l = sides.loader ? loaderSeconds() : 0;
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
        std::printf("10,000 entries in pages of 2,000: loader %.3f s, libcurl loop %.3f s, ratio %.2f (goal <= 1.5)\n", l,
                    c, l / c);
    else
        std::printf("10,000 entries in pages of 2,000: %s alone %.3f s\n", sides.loader ? "loader" : "libcurl loop",
                    sides.loader ? l : c);
    curl.reset();
    curl_global_cleanup();
    return 0;
}
