/*
 * Checks the section headers of the browser's lists: texts, icons, geometry, fonts, creation by
 * class name and rendering to PNG. setText supplies title, details and icon, while
 * applyLayoutAttributes supplies the view mode that selects the fonts. A %host% title or a %dlna%
 * icon ties a favourites header to a network server, and the header then follows what the shared
 * SMB discoverer or DLNA browser reports until setText gives it plain values. Both of these are
 * shared by the whole process, so the fixture resets them around each test.
 */
#include "support/TestPaths.h"
#include "CellsTestSupport.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/smb/KNSMB3Discoverer.h"
#include "browser/KDCoverImageView.h"
#include "browser/KDDefaultGroupedHeader.h"
#include "browser/KDFavoritesHeader.h"
#include "browser/KDSimpleImageView.h"
#include "browser/KDViewClasses.h"
#include "model/KNCoverArt.h"
#include "platform/ui/Label.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

using namespace cellstest;

namespace {

class HeadersTest : public ::testing::Test {
protected:
    // Resetting before and after keeps a server added in one test from renaming a header in the
    // next. The bodies of the constructor and destructor run while m_home and m_resources exist,
    // so both resets happen within their lifetime.
    HeadersTest()
    {
        KNSMB3Discoverer::resetShared();
        KDDLNABrowser::resetShared();
    }
    ~HeadersTest() override
    {
        KNSMB3Discoverer::resetShared();
        KDDLNABrowser::resetShared();
    }

    testsupport::TestHome m_home;
    TestResources m_resources;
};

TEST_F(HeadersTest, SmbSectionSwitchesToTheDiscoveredName)
{
    KDFavoritesHeader header;
    header.resize(400, 60);
    // The details argument is null, yet the details line is shown: for a host title the header
    // fills both lines itself.
    header.setText(QStringLiteral("%host%192.168.7.20"), QString(), QStringLiteral("%icons%/server.png"));
    EXPECT_EQ(header.smbServerHost(), QStringLiteral("192.168.7.20"));
    EXPECT_EQ(header.label()->text(), QStringLiteral("192.168.7.20"));
    EXPECT_EQ(header.detailsLabel()->text(), QStringLiteral("SMB"));
    EXPECT_FALSE(header.detailsLabel()->isHidden());

    // Another host, or this host without a name, changes nothing.
    KNSMB3Discoverer::shared().addServer(QStringLiteral("Other"), QUrl(QStringLiteral("smb://192.168.7.21")));
    // This address does match the host, but there is no name to put in its place.
    KNSMB3Discoverer::shared().addServer(QString(), QUrl(QStringLiteral("smb://192.168.7.20/")));
    EXPECT_EQ(header.label()->text(), QStringLiteral("192.168.7.20"));
    EXPECT_EQ(header.detailsLabel()->text(), QStringLiteral("SMB"));

    // The header is older than this reset and must still learn of servers added to the new
    // discoverer. Once one matches, its name takes the title and the host moves to the details
    // line.
    KNSMB3Discoverer::resetShared();
    KNSMB3Discoverer::shared().addServer(QStringLiteral("Attic NAS"), QUrl(QStringLiteral("smb://192.168.7.20")));
    EXPECT_EQ(header.label()->text(), QStringLiteral("Attic NAS"));
    EXPECT_EQ(header.detailsLabel()->text(), QStringLiteral("SMB: 192.168.7.20"));

    // A header reused for a plain section stops being an SMB header.
    header.setText(QStringLiteral("Documents"), QString(), QStringLiteral("%icons%/folder.png"));
    EXPECT_TRUE(header.smbServerHost().isNull());
    EXPECT_EQ(header.label()->text(), QStringLiteral("Documents"));
    EXPECT_TRUE(header.detailsLabel()->isHidden());
    KNSMB3Discoverer::shared().addServer(QStringLiteral("Late"), QUrl(QStringLiteral("smb://10.0.0.9")));
    EXPECT_EQ(header.label()->text(), QStringLiteral("Documents"));
}

TEST_F(HeadersTest, DlnaSectionShowsTheServersCoverWhilePresent)
{
    KDFavoritesHeader header;
    header.resize(400, 60);
    header.setText(QStringLiteral("Videos"), QStringLiteral("Media server"), QStringLiteral("%dlna%Living Room"));
    EXPECT_EQ(header.dlnaServerName(), QStringLiteral("Living Room"));
    EXPECT_EQ(header.icon()->iconName(), QStringLiteral("%icons%/server.png"));
    EXPECT_EQ(centreColor(header.icon()->image()), kQuilletColor);

    // Servers arrive as the UPnP adapter reports them, with their icon addresses.
    RangeHttpServer icons;
    ASSERT_TRUE(icons.start());
    const QString png = m_home.path() + QStringLiteral("/server-icon.png");
    writeSolidPng(png, kCoverColor, 48);
    icons.serveFile(QStringLiteral("/icon.png"), png, "image/png");
    const QString icon = icons.url(QStringLiteral("/icon.png")).toString();
    auto& browser = KDDLNABrowser::shared();
    browser.addServer(QStringLiteral("uuid-1"), QStringLiteral("Kitchen"), icon, QStringLiteral("http://127.0.0.1:9/d.xml"));
    // Servers arrive asynchronously. Only when this one is online does an unchanged icon prove
    // that a server of another name is ignored.
    ASSERT_TRUE(waitUntil([&] { return browser.isOnlineServerWithUUID(QStringLiteral("uuid-1")); }));
    EXPECT_EQ(header.icon()->iconName(), QStringLiteral("%icons%/server.png"));

    browser.addServer(QStringLiteral("uuid-2"), QStringLiteral("Living Room"), icon, QStringLiteral("http://127.0.0.1:9/d.xml"));
    // The icon name becomes null when the view shows a server's own picture instead of a named
    // icon. The colour is awaited too, because it proves that the downloaded picture has reached
    // the view.
    ASSERT_TRUE(waitUntil([&] { return header.icon()->iconName().isNull() && centreColor(header.icon()->image()) == kCoverColor; }));

    browser.removeServer(QStringLiteral("uuid-2"));
    ASSERT_TRUE(waitUntil([&] { return !browser.isOnlineServerWithUUID(QStringLiteral("uuid-2")); }));
    // Checked without a further wait: once the browser reports the server gone, the header must be
    // back on the generic icon.
    EXPECT_EQ(header.icon()->iconName(), QStringLiteral("%icons%/server.png"));
    EXPECT_EQ(centreColor(header.icon()->image()), kQuilletColor);

    header.setText(QStringLiteral("Videos"), QString(), QStringLiteral("%icons%/folder.png"));
    EXPECT_TRUE(header.dlnaServerName().isNull());
    EXPECT_EQ(header.icon()->iconName(), QStringLiteral("%icons%/folder.png"));
}

TEST_F(HeadersTest, IconStartsFurtherInFromFiveHundredPoints)
{
    // g is the left margin of the icon. Widths 499 and 500 pin the limit at which it goes from 25
    // to 40.
    const struct {
        qreal width;
        int g;
    } cases[] = {{320, 25}, {499, 25}, {500, 40}, {900, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        KDFavoritesHeader favorites;
        favorites.setText(QStringLiteral("Title"), QString(), QStringLiteral("%icons%/folder.png"));
        favorites.resize(QSizeF(c.width, 60).toSize());
        favorites.layoutSubviews();
        // l = trunc(h - 16)
        EXPECT_EQ(favorites.icon()->geometry(), QRect(c.g, 8, 44, 44));
        // The label begins 10 after the icon and ends 10 before the right edge: at width 320 it
        // starts at 79, is 231 wide and ends at 310.
        EXPECT_EQ(favorites.label()->geometry(), QRect(44 + c.g + 10, 0, int(c.width) - 20 - 44 - c.g, 60));

        KDDefaultGroupedHeader grouped;
        grouped.setText(QStringLiteral("Title"), QStringLiteral("ignored"), QStringLiteral("%icons%/folder.png"));
        grouped.resize(QSizeF(c.width, 60).toSize());
        grouped.layoutSubviews();
        EXPECT_EQ(grouped.icon()->geometry(), QRect(c.g, 8, 44, 44));
        EXPECT_EQ(grouped.label()->geometry().x(), 44 + c.g + 10);
    }
}

TEST_F(HeadersTest, DetailsLineSharesTheHeight)
{
    KDFavoritesHeader header;
    header.setText(QStringLiteral("Title"), QStringLiteral("Details"), QStringLiteral("%icons%/folder.png"));
    header.resize(400, 60);
    header.layoutSubviews();
    // c = trunc((60 - 20) / 2) = 20
    EXPECT_EQ(header.label()->geometry(), QRect(79, 5, 311, 30));
    // The details line starts where the title ends, at 5 + 30 = 35, and shares its x of 44 + 25 +
    // 10 = 79.
    EXPECT_EQ(header.detailsLabel()->geometry(), QRect(79, 35, 311, 12));
    EXPECT_EQ(header.backgroundMask()->geometry(), header.rect());

    // A very flat header gets no negative sizes.
    header.resize(10, 10);
    header.layoutSubviews();
    // Unclamped, the icon side would be 10 - 16 = -6 and the label width 10 - 20 - 44 - 25 = -79.
    EXPECT_GE(header.icon()->width(), 0);
    EXPECT_GE(header.label()->width(), 0);
    EXPECT_GE(header.detailsLabel()->height(), 0);
}

TEST_F(HeadersTest, FontsFollowTheViewMode)
{
    // Modes 1, 2 and 3 are icons, tiles and list. The grouped header has one size for icons and
    // tiles, while the favourites title has three.
    const struct {
        int viewMode;
        int favoritesLabel;
        int favoritesDetails;
        int groupedLabel;
    } cases[] = {{1, 18, 10, 18}, {2, 17, 10, 18}, {3, 15, 9, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewMode);
        KDFavoritesHeader favorites;
        favorites.applyLayoutAttributes(*headerAttributes(QSizeF(400, 50), c.viewMode));
        EXPECT_EQ(favorites.label()->font().pixelSize(), c.favoritesLabel);
        EXPECT_EQ(favorites.detailsLabel()->font().pixelSize(), c.favoritesDetails);
        KDDefaultGroupedHeader grouped;
        grouped.applyLayoutAttributes(*headerAttributes(QSizeF(400, 50), c.viewMode));
        EXPECT_EQ(grouped.label()->font().pixelSize(), c.groupedLabel);
        EXPECT_EQ(grouped.viewMode(), c.viewMode);
    }
    // The grouped header keeps its font for another mode.
    KDDefaultGroupedHeader grouped;
    // Mode 3 comes first because its 16 differs from the 18 of the other two modes; mode 0 must
    // then leave the 16 in place.
    grouped.applyLayoutAttributes(*headerAttributes(QSizeF(400, 50), 3));
    grouped.applyLayoutAttributes(*headerAttributes(QSizeF(400, 50), 0));
    EXPECT_EQ(grouped.label()->font().pixelSize(), 16);
}

TEST_F(HeadersTest, HeadersByClassName)
{
    // createHeader hands over a raw pointer, which the unique_ptr owns from here on.
    std::unique_ptr<KDCollectionViewHeader> favorites(KDViewClasses::createHeader(QStringLiteral("KDFavoritesHeader")));
    EXPECT_NE(qobject_cast<KDFavoritesHeader*>(favorites.get()), nullptr);
    std::unique_ptr<KDCollectionViewHeader> grouped(
        KDViewClasses::createHeader(QStringLiteral("KDDefaultGroupedHeader")));
    EXPECT_NE(qobject_cast<KDDefaultGroupedHeader*>(grouped.get()), nullptr);
    EXPECT_EQ(KDViewClasses::createHeader(QStringLiteral("KDNoSuchHeader")), nullptr);
}

TEST_F(HeadersTest, RendersTheHeadersToPNG)
{
    // The pictures use the real resources instead of the fixture's. The path is set before the
    // icon manager is reset, so that the new manager starts with the new path.
    foundation::Resources::setResourcePath(testpaths::sourceDir() + QStringLiteral("/resources"));
    KDIconsManager::resetShared();
    KNSMB3Discoverer::shared().addServer(QStringLiteral("Attic NAS"), QUrl(QStringLiteral("smb://192.168.7.20")));

    // 700 is past the 500-point limit and gets the wide icon margin; 450 and 300 get the narrow
    // one.
    const struct {
        const char* name;
        qreal width;
        int viewMode;
    } modes[] = {{"icons", 700, 1}, {"tiles", 450, 2}, {"list", 300, 3}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        const QSizeF size(mode.width, 56);
        KDFavoritesHeader favorites;
        favorites.setText(QStringLiteral("%host%192.168.7.20"), QString(), QStringLiteral("%icons%/server.png"));
        favorites.resize(size.toSize());
        favorites.applyLayoutAttributes(*headerAttributes(size, mode.viewMode));
        const QImage favoritesShot =
            renderToScreenshot(&favorites, QStringLiteral("KDFavoritesHeader-%1").arg(QLatin1String(mode.name)));
        EXPECT_EQ(favoritesShot.size(), size.toSize());
        EXPECT_TRUE(hasContent(favoritesShot));

        KDDefaultGroupedHeader grouped;
        grouped.setText(QStringLiteral("Music"), QString(), QStringLiteral("%icons%/folder.png"));
        grouped.resize(size.toSize());
        grouped.applyLayoutAttributes(*headerAttributes(size, mode.viewMode));
        const QImage groupedShot =
            renderToScreenshot(&grouped, QStringLiteral("KDDefaultGroupedHeader-%1").arg(QLatin1String(mode.name)));
        EXPECT_TRUE(hasContent(groupedShot));
    }
}

} // namespace
