// The SMB 2/3 settings page: one switch row bound to the SMB2 store; a
// change stores the value and makes the SMB access forget which generation
// each host speaks, an unchanged value neither writes nor forgets.
#include "settings/SettingsScreenTestSupport.h"

#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "sources/network/smb/KDSMB2SettingsCommand.h"

namespace {

using namespace settingstest;

// The fixture keeps the two shared objects from carrying state between tests: a stored switch
// value and remembered hosts would otherwise decide the outcome of the next one.
class SMBSettingsPageTest : public SettingsScreenTest {
protected:
    SMBSettingsPageTest()
    {
        KNSMBSettings::resetShared();
        KNSMB::resetShared();
    }
    // This destructor runs before the base fixture's, so the shared objects are dropped while the
    // settings screen environment still stands.
    ~SMBSettingsPageTest() override
    {
        KNSMBSettings::resetShared();
        KNSMB::resetShared();
    }

    KDSettingsTableViewController* presentPage()
    {
        return present(new KDSettingsTableViewController(QStringLiteral("SMB 2/3"),
                                                         std::make_shared<KDSMB2SettingsCommand>()));
    }

    // Looks for the key itself, because smb2() returns a value even when nothing has been stored
    // and so can't tell a default from a written setting.
    static bool stored() { return foundation::UserDefaults::standardUserDefaults().dictionaryRepresentation().contains(KNSMBSettings::smb2Key()); }
};

} // namespace

TEST_F(SMBSettingsPageTest, PageHoldsOneSwitchRow)
{
    KDSettingsTableViewController* page = presentPage();
    ASSERT_EQ(page->sections().size(), 1);
    const KDSettingsSectionPtr section = page->sections().first();
    EXPECT_TRUE(section->title.isEmpty());
    ASSERT_EQ(section->items.size(), 1);
    const KDSettingsListElementPtr row = section->items.first();
    EXPECT_EQ(row->name, QStringLiteral("SMB 2/3"));
    EXPECT_TRUE(row->details.isNull());
    EXPECT_EQ(row->icon, QStringLiteral("%ResourcesNamed%/Servers/SMB"));
    EXPECT_FALSE(row->selected);
    EXPECT_TRUE(row->extraCommands.isEmpty());
    EXPECT_EQ(row->style, 1);
    EXPECT_EQ(row->command->type(), KDSettingsCommand::Type::Switch);
    EXPECT_EQ(row->command->uiClass(), QStringLiteral("KDSettingsTableViewController"));

    ui::Switch* control = switchAt(page, 0, 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->tag(), 0);
    EXPECT_EQ(control->isOn(), KNSMBSettings::shared().smb2());
}

TEST_F(SMBSettingsPageTest, ChangingTheSwitchStoresItAndForgetsEveryHost)
{
    KDSettingsTableViewController* page = presentPage();
    ui::Switch* control = switchAt(page, 0, 0);
    ASSERT_NE(control, nullptr);
    // The test works from the value it finds, so it holds whichever way the switch starts.
    const bool before = KNSMBSettings::shared().smb2();

    // The two hosts get opposite generations, so the memory holds both values. An empty cache
    // afterwards means everything was forgotten, not just the host that disagreed with the new
    // switch.
    KNSMB::shared().saveHost(QStringLiteral("nas"), !before);
    KNSMB::shared().saveHost(QStringLiteral("10.0.0.2"), before);
    click(control);
    EXPECT_EQ(KNSMBSettings::shared().smb2(), !before);
    EXPECT_EQ(foundation::UserDefaults::standardUserDefaults().dictionaryRepresentation().value(KNSMBSettings::smb2Key()),
              QVariant(!before));
    EXPECT_TRUE(KNSMB::shared().serversCache().isEmpty());
    EXPECT_EQ(KNSMB::shared().isSMB2Host(QStringLiteral("nas")), !before) << "hosts follow the new switch";

    // Back again without other activity: the memory stays empty.
    click(control);
    EXPECT_EQ(KNSMBSettings::shared().smb2(), before);
    EXPECT_TRUE(KNSMB::shared().serversCache().isEmpty());
}

TEST_F(SMBSettingsPageTest, TheValueInForceNeitherWritesNorForgets)
{
    KDSettingsTableViewController* page = presentPage();
    const KDSettingsCommandPtr command = page->sections().first()->items.first()->command;
    KNSMB::shared().saveHost(QStringLiteral("nas"), true);
    // Neither opening the page nor saving a host may have written the key, or the check after the
    // command would prove nothing.
    ASSERT_FALSE(stored());

    // The command is called directly because a click flips the switch and so can't deliver the
    // value already in force.
    command->setSwitchValue(KNSMBSettings::shared().smb2());
    EXPECT_FALSE(stored());
    EXPECT_EQ(KNSMB::shared().serversCache().value(QStringLiteral("nas")), true);
}
