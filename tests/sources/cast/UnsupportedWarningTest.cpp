/*
 * Checks the alert a play target puts up for a row it cannot play. A table pairs a target and a
 * location number with the exact message expected, and separate tests cover the row's diagnostics
 * command, two alerts at once and a bare KDRenderer subclass. Each test builds its rows with
 * row(), calls showUnsupportedWarningForElement() and reads the result back through shownAlert().
 * Asking shownAlert() again after performAction() tells whether the alert closed and what lay
 * under it.
 */
#include "cast/RendererTestSupport.h"

#include "cast/KDChromecastRenderer.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDIOSRenderer.h"
#include "sources/network/dlna/KDDiagnosticsCommand.h"

#include <string>

namespace {

using rendertest::row;

const QString kDevice = QStringLiteral("This media file cannot be played on this computer.");
const QString kDLNAPlain = QStringLiteral("This media file cannot be played by your DLNA renderer.");
// The quoted name is the one makeTarget() gives the DLNA renderer, so the two must change
// together.
const QString kDLNAOnly = QStringLiteral(
    "This media file cannot be played by your DLNA renderer. \"Living Room\" supports playback from DLNA servers only.");
const QString kCastPlain = QStringLiteral("This media file cannot be played by your Chromecast.");
// "Den TV" likewise has to match the Chromecast name in makeTarget().
const QString kCastOnly = QStringLiteral("This media file cannot be played by your Chromecast. \"Den TV\" supports "
                                         "playback from DLNA / Dropbox / OneDrive servers only.");
const QString kDMR = QStringLiteral("This media file is not supported by your player. If you still want to play it go "
                                    "to \"Settings\" / \"DLNA\" / \"Other\" and disable \"DMR Check\" option");

// The values double as indexes into kKinds in caseName(), so a new target needs its label there at
// the same position.
enum class Target { Device, DLNA, Cast };

KDRendererPtr makeTarget(Target target)
{
    switch (target) {
    case Target::Device:
        return KDIOSRenderer::shared();
    case Target::DLNA:
        return KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:1"), QStringLiteral("Living Room"), QString());
    case Target::Cast:
        return KDChromecastRenderer::rendererWithUUID(QStringLiteral("c1"), QStringLiteral("Den TV"), QString(), true,
                                                      true);
    }
    // Every enumerator returns inside the switch; this covers the path the language still allows,
    // a value outside the enum.
    return nullptr;
}

struct WarningCase {
    Target target;
    qint32 location;
    // Points at one of the constants above and must not be null, because the test dereferences it
    // unchecked.
    const QString* text;
};

// Location 0 gives the plain sentence for each target. For DLNA the other locations name the
// renderer, except 200, which gives the DMR text; for Cast 200, 500 and 700 all give the DMR text.
// The device's message does not vary with the location.
const WarningCase kWarningCases[] = {
    {Target::Device, 0, &kDevice},
    {Target::Device, 100, &kDevice},
    {Target::Device, 101, &kDevice},
    {Target::Device, 300, &kDevice},
    {Target::Device, 301, &kDevice},
    {Target::Device, 400, &kDevice},
    {Target::Device, 500, &kDevice},
    {Target::Device, 600, &kDevice},
    {Target::Device, 700, &kDevice},
    {Target::DLNA, 0, &kDLNAPlain},
    {Target::DLNA, 100, &kDLNAOnly},
    {Target::DLNA, 101, &kDLNAOnly},
    {Target::DLNA, 300, &kDLNAOnly},
    {Target::DLNA, 301, &kDLNAOnly},
    {Target::DLNA, 400, &kDLNAOnly},
    {Target::DLNA, 500, &kDLNAOnly},
    {Target::DLNA, 600, &kDLNAOnly},
    {Target::DLNA, 700, &kDLNAOnly},
    {Target::DLNA, 200, &kDMR},
    {Target::Cast, 0, &kCastPlain},
    {Target::Cast, 100, &kCastOnly},
    {Target::Cast, 101, &kCastOnly},
    {Target::Cast, 300, &kCastOnly},
    {Target::Cast, 301, &kCastOnly},
    {Target::Cast, 400, &kCastOnly},
    {Target::Cast, 600, &kCastOnly},
    {Target::Cast, 500, &kDMR},
    {Target::Cast, 700, &kDMR},
    {Target::Cast, 200, &kDMR},
};

class UnsupportedWarningTest : public rendertest::RendererFixture,
                               public ::testing::WithParamInterface<WarningCase> {};

TEST_P(UnsupportedWarningTest, ShowsTheLocationsWarning)
{
    const WarningCase& c = GetParam();
    makeTarget(c.target)->showUnsupportedWarningForElement(row(c.location, KDMediaTypeVideo, QString()));
    KNAlertController* alert = shownAlert();
    // Stops the test here, since the lines below dereference the alert.
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Warning"));
    EXPECT_EQ(alert->message(), *c.text);
    EXPECT_EQ(alert->preferredStyle(), KNAlertController::StyleAlert);
    EXPECT_EQ(actionTitles(alert), QStringList {QStringLiteral("OK")});
    // A lone OK has the cancel style; next to a Diagnostics button it has the default style, as
    // the diagnostics test checks.
    EXPECT_EQ(alert->actions().first()->style(), KNAlertAction::StyleCancel);

    alert->performAction(0);
    EXPECT_FALSE(shownAlert());
}

// Builds the test's name from the target and the location: {Target::Cast, 500} becomes
// "Cast_location_500". GoogleTest demands unique names made of letters, digits and underscores, so
// the table can hold a target and location pair only once.
std::string caseName(const ::testing::TestParamInfo<WarningCase>& info)
{
    static const char* const kKinds[] = {"Device", "DLNA", "Cast"};
    return std::string(kKinds[int(info.param.target)]) + "_location_" + std::to_string(info.param.location);
}

INSTANTIATE_TEST_SUITE_P(Table, UnsupportedWarningTest, ::testing::ValuesIn(kWarningCases), caseName);

// Remembers the records it was run with.
class RecordingDiagnostics : public KDDiagnosticsCommand {
public:
    // Only notes the media and does not call the base class, so pressing the button runs no real
    // diagnostics.
    void executeWithMedia(const KDMediaInfoPtr& media) override { runs.append(media); }
    QList<KDMediaInfoPtr> runs;
};

class DeviceDLNAWarningTest : public rendertest::RendererFixture {};

// The row carries a plain command and then two diagnostics commands. The plain one must be passed
// over and the first diagnostics command used, whatever follows it.
TEST_F(DeviceDLNAWarningTest, OffersTheRowsFirstDiagnosticsCommand)
{
    auto other = KDCommand::command<KDCommand>();
    auto first = std::make_shared<RecordingDiagnostics>();
    auto second = std::make_shared<RecordingDiagnostics>();
    const KDListViewElementPtr element =
        row(KDMediaLocationDLNA, KDMediaTypeImage, QStringLiteral("image/webp"), true, true, {other, first, second});

    KDIOSRenderer::shared()->showUnsupportedWarningForElement(element);
    KNAlertController* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Warning"));
    EXPECT_EQ(alert->message(), kDevice);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(actionTitles(alert), (QStringList {QStringLiteral("OK"), QStringLiteral("Diagnostics")}));
    EXPECT_EQ(alert->actions().at(0)->style(), KNAlertAction::StyleDefault);
    EXPECT_EQ(alert->actions().at(1)->style(), KNAlertAction::StyleDefault);

    // Action 1 is Diagnostics; it has to close the alert as well as run the command.
    alert->performAction(1);
    EXPECT_FALSE(shownAlert());
    ASSERT_EQ(first->runs.size(), 1);
    EXPECT_EQ(first->runs.first(), element->mediaInfo());
    EXPECT_TRUE(second->runs.isEmpty());
}

// The row does have a command, but not a diagnostics one, so having commands is not enough to
// bring up the second button.
TEST_F(DeviceDLNAWarningTest, WithoutDiagnosticsOnlyOK)
{
    const KDListViewElementPtr element = row(KDMediaLocationDLNA, KDMediaTypeImage, QStringLiteral("image/webp"), true,
                                             true, {KDCommand::command<KDCommand>()});
    KDIOSRenderer::shared()->showUnsupportedWarningForElement(element);
    KNAlertController* alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), kDevice);
    EXPECT_EQ(actionTitles(alert), QStringList {QStringLiteral("OK")});

    alert->performAction(0); // OK only closes
    EXPECT_FALSE(shownAlert());
}

TEST_F(DeviceDLNAWarningTest, TwoWarningsStackAndCloseTopFirst)
{
    const KDRendererPtr dlna = makeTarget(Target::DLNA);
    dlna->showUnsupportedWarningForElement(row(0, KDMediaTypeVideo, QString()));
    dlna->showUnsupportedWarningForElement(row(KDMediaLocationDLNA, KDMediaTypeVideo, QString()));
    KNAlertController* top = shownAlert();
    ASSERT_TRUE(top);
    // The second warning is the one on top; the first, for location 0, waits beneath it with the
    // plain text.
    EXPECT_EQ(top->message(), kDMR);
    top->performAction(0);
    KNAlertController* below = shownAlert();
    ASSERT_TRUE(below);
    EXPECT_EQ(below->message(), kDLNAPlain);
}

TEST_F(DeviceDLNAWarningTest, BaseTargetShowsNothing)
{
    // Adds nothing but a constructor, so the call below reaches KDRenderer's own implementation.
    class PlainRenderer : public KDRenderer {
    public:
        PlainRenderer()
            : KDRenderer(7, QStringLiteral("p"), QStringLiteral("Plain"), QString())
        {
        }
    };
    PlainRenderer plain;
    plain.showUnsupportedWarningForElement(row(KDMediaLocationDLNA, KDMediaTypeVideo, QString()));
    EXPECT_FALSE(shownAlert());
}

} // namespace
