#include "browser/KDListViewElement.h"
#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

KDListViewElementPtr videoRow(KNCoverArtPtr cover = nullptr)
{
    return KDListViewElement::elementWithName(QStringLiteral("clip.mp4"), QStringLiteral("%icons%/video.png"), true,
                                              std::move(cover), nullptr, QStringLiteral("KDDefaultCell"), nullptr, {});
}

} // namespace

// A row given its thumbnail's address makes its cover once, when first asked
// for: rows asked on several pool threads at once all get that one cover, and
// it lives on the main thread like every cover.
TEST(KDListViewElementCover, MadeOnceFromTheAddressWhenFirstAskedOnAnyThread)
{
    const auto thumbnail = KNHTTPThumbnailURL::initWithString(QStringLiteral("http://127.0.0.1:9/clip.jpg"));
    ASSERT_TRUE(thumbnail);
    const KDListViewElementPtr row = videoRow();
    row->setCoverURL(thumbnail);

    std::mutex lock;
    std::vector<KNCoverArtPtr> seen;
    foundation::Dispatch::apply(8, 7, [&](long long) {
        KNCoverArtPtr cover = row->coverArt();
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(std::move(cover));
    });
    const KNCoverArtPtr cover = row->coverArt();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->url(), KNThumbnailURLPtr(thumbnail));
    EXPECT_EQ(cover->thread(), QCoreApplication::instance()->thread());
    for (const KNCoverArtPtr& other : seen)
        EXPECT_EQ(other, cover);
}

// A cover given when the row was made stays; a null address gives no cover.
TEST(KDListViewElementCover, GivenCoverStaysAndNoAddressGivesNone)
{
    const auto given = KNCoverArt::coverWithPath(QStringLiteral("/tmp/cover.png"));
    const KDListViewElementPtr withCover = videoRow(given);
    withCover->setCoverURL(KNHTTPThumbnailURL::initWithString(QStringLiteral("http://127.0.0.1:9/other.jpg")));
    EXPECT_EQ(withCover->coverArt(), given);
    EXPECT_EQ(withCover->coverArt(), given);

    const KDListViewElementPtr without = videoRow();
    without->setCoverURL(nullptr);
    EXPECT_FALSE(without->coverArt());
    EXPECT_FALSE(videoRow()->coverArt());
}
