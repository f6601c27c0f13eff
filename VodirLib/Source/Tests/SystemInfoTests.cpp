/*
 * Tests for the system queries: model names and the packed system version, battery readings, the
 * power notifier's change broadcasts, the keychain's cache in front of the item store, and where
 * the analytics user ID comes from. The tests drive test-only hooks (USysctl, UDevice, SecItem and
 * the ForTesting setters) and reset them afterwards so later tests see the defaults. The Keychain
 * fixture clears the store and the cache before each test, and Empty clears the cache again
 * mid-test.
 */
#include "Files/CVodirFolders.h"
#include "System/CSystemUtilities.h"
#include "System/CVodirKeychain.h"
#include "System/CVodirPowerNotifier.h"
#include "System/CVodirSystemUtilities.h"
#include "Testing/NTestFolder.h"

#include "NListener.h"
#include "NThread.h"
#include "NTimeUtilities.h"
#include "SecItem.h"
#include "UDevice.h"
#include "USysctl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace system_info_tests
{
TEST(SystemUtilities, ModelsAndVersion)
{
    EXPECT_EQ(CSystemUtilities::knownModelNames.size(), 108u);
    struct Case
    {
        const char* model;
        const char* name;
    };
    // The lookup is case-sensitive: the lower-case model reads as Unknown, as does a model absent
    // from the table.
    for (const Case c : {Case{"iPhone10,6", "iPhone X"}, Case{"iPad8,1", "iPad Pro 11\u2033"},
                         Case{"iPhone9,3", "iPhone 7"}, Case{"iPod9,1", "iPod Touch 7G"},
                         Case{"ipad8,1", "Unknown"}, Case{"iPad14,1", "Unknown"}})
        EXPECT_EQ(CSystemUtilities::GetHumanReadableModelName(c.model), c.name) << c.model;

    USysctlSetMachineForTesting("iPad6,4");
    EXPECT_EQ(CSystemUtilities::GetModelName(), "iPad6,4");
    // With the override cleared, the real machine name is used and is not empty.
    USysctlSetMachineForTesting("");
    EXPECT_FALSE(CSystemUtilities::GetModelName().IsEmpty());

    // Major, minor and patch sit in bits 16–23, 8–15 and 0–7, so this value reads back as 12, 4
    // and 1. Passing 0 afterwards clears the override.
    CSystemUtilities::SetSystemVersionForTesting(0x30000000u | (12u << 16) | (4u << 8) | 1u);
    EXPECT_EQ(CSystemUtilities::GetSystemVersionMajor(), 12);
    EXPECT_EQ(CSystemUtilities::GetSystemVersionMinor(), 4);
    EXPECT_EQ(CSystemUtilities::GetSystemVersionPatch(), 1);
    CSystemUtilities::SetSystemVersionForTesting(0);

    EXPECT_EQ(CSystemUtilities::GetMachineType(), 2) << "a tablet by default";
    UDevice::SetUserInterfaceIdiom(kUUserInterfaceIdiomTV);
    EXPECT_EQ(CSystemUtilities::GetMachineType(), 3);
    // Resets the idiom so later tests see the default device.
    UDevice::ResetForTesting();
}

TEST(SystemUtilities, PowerInfoReadsTheBatteryWithMonitoringOn)
{
    struct Case
    {
        UDeviceBatteryState state;
        float level;
        bool external, charging, charged;
        int32_t charge;
    };
    // The charge is the level times 100 with the fraction dropped: 0.457 gives 45, and the unknown
    // level -1.0 gives -100. Only the unplugged state counts as off external power.
    const Case cases[] = {
        {kUDeviceBatteryStateUnplugged, 0.457f, false, false, false, 45},
        {kUDeviceBatteryStateCharging, 0.5f, true, true, false, 50},
        {kUDeviceBatteryStateFull, 1.0f, true, false, true, 100},
        {kUDeviceBatteryStateUnknown, -1.0f, true, false, false, -100},
    };
    for (const Case& c : cases)
    {
        UDevice::SetBattery(c.state, c.level);
        CSUPowerDesc power;
        EXPECT_EQ(CSystemUtilities::GetPowerInfo(power), 0);
        EXPECT_EQ(power.onExternalPower, c.external);
        EXPECT_EQ(power.charging, c.charging);
        EXPECT_EQ(power.charged, c.charged);
        EXPECT_EQ(power.currentCharge, c.charge);
        EXPECT_EQ(power.fullCharge, 100);
        EXPECT_TRUE(power.hasBattery);
    }
    // GetPowerInfo turns battery monitoring on to read, then off again.
    EXPECT_FALSE(UDevice::IsBatteryMonitoringEnabled()) << "switched off again";
    UDevice::ResetForTesting();
}

// Records the charge of each power-changed broadcast. The lock is needed because DoMessage and
// Count may run on different threads.
class PowerLog : public NListener
{
  public:
    // Unregisters on destruction, so no broadcaster keeps a pointer to a destroyed listener.
    ~PowerLog() override { RemoveFromBroadcasters(); }
    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        std::lock_guard guard(lock);
        if (message == kVodirMsgPowerChanged)
            charges.push_back(static_cast<const CSUPowerDesc*>(param)->currentCharge);
    }
    size_t Count()
    {
        std::lock_guard guard(lock);
        return charges.size();
    }
    std::mutex lock;
    std::vector<int32_t> charges;
};

// Polls every 2 ms for up to 10 seconds and returns a final reading of the predicate, so a
// condition met right at the deadline still counts.
template <typename Predicate> bool WaitFor(Predicate predicate)
{
    const double deadline = NTimeUtilities::GetTime() + 10.0;
    while (!predicate() && NTimeUtilities::GetTime() < deadline)
        NThread::USleep(2000);
    return predicate();
}

TEST(PowerNotifier, TellsChangesOnlyAndStopsWithoutListeners)
{
    CVodirPowerNotifier* notifier = CVodirPowerNotifier::Get();
    // A 5 ms interval makes the 30 ms sleep below span several polls.
    notifier->SetPollIntervalForTesting(0.005);
    UDevice::SetBattery(kUDeviceBatteryStateUnplugged, 0.8f);
    PowerLog log;
    notifier->AddListener(&log);
    // Adding the first listener starts polling.
    EXPECT_TRUE(notifier->IsPolling());
    NThread::USleep(30000);
    // Repeated polls of an unchanged battery must broadcast nothing.
    EXPECT_EQ(log.Count(), 0u) << "nothing while the state stays the same";
    UDevice::SetBattery(kUDeviceBatteryStateUnplugged, 0.7f);
    ASSERT_TRUE(WaitFor([&log] { return log.Count() == 1; }));
    EXPECT_EQ(log.charges[0], 70);

    notifier->RemoveListener(&log);
    // Removing the last listener stops polling. The interval is then restored so other tests are
    // not polled this fast.
    EXPECT_TRUE(WaitFor([notifier] { return !notifier->IsPolling(); }));
    notifier->SetPollIntervalForTesting(10.0);
    UDevice::ResetForTesting();
}

class Keychain : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SecItemResetForTesting();
        // Only a Remove that finds something empties the cache, which is why Empty saves an item
        // first. A Remove of nothing fails and keeps the cache, as
        // RemoveOfNothingFailsAndKeepsTheCache shows.
        mKeychain->Remove("cache-reset", ""); // a successful Remove empties the cache
    }
    void TearDown() override { SecItemResetForTesting(); }

    void Empty()
    {
        mKeychain->Save("cache-reset", "a", "b");
        mKeychain->Remove("cache-reset", "");
    }

    CVodirKeychain* mKeychain = CVodirKeychain::GetDefaultKeychain();
};

TEST_F(Keychain, LoadAfterSaveAnswersFromTheCache)
{
    mKeychain->Save("login", "player", "p\u00e4ss\u2033");
    EXPECT_EQ(SecItemCountForTesting(), 1u);
    const size_t lookups = SecItemLookupsForTesting();
    NString account, password;
    ASSERT_TRUE(mKeychain->Load("login", account, password));
    EXPECT_EQ(account, "player");
    EXPECT_EQ(password, "p\u00e4ss\u2033");
    // Same account, so the answer comes from the cache with no store lookup.
    EXPECT_EQ(SecItemLookupsForTesting(), lookups) << "no system query";

    NString other = "someone", otherPassword = "kept";
    // A different account is not cached, so the store is asked once. The failed Load leaves the
    // output password untouched.
    EXPECT_FALSE(mKeychain->Load("login", other, otherPassword)) << "another account asks the system";
    EXPECT_EQ(SecItemLookupsForTesting(), lookups + 1);
    EXPECT_EQ(otherPassword, "kept");

    Empty();
    account.Clear();
    mKeychain->Save("login", "player", "p\u00e4ss\u2033"); // the store keeps it, the cache is replaced
    Empty();
    // With the cache emptied, Load must read the item back from the store.
    ASSERT_TRUE(mKeychain->Load("login", account, password)) << "the store answers";
    EXPECT_EQ(account, "player");
    EXPECT_EQ(password, "p\u00e4ss\u2033") << "UTF-8 bytes back unchanged";
}

TEST_F(Keychain, RemoveOfNothingFailsAndKeepsTheCache)
{
    mKeychain->Save("login", "player", "one");
    // This failing Remove must not empty the cache, so the Load below still costs no lookup.
    EXPECT_FALSE(mKeychain->Remove("nothing-here", ""));
    const size_t lookups = SecItemLookupsForTesting();
    NString account, password;
    EXPECT_TRUE(mKeychain->Load("login", account, password));
    EXPECT_EQ(SecItemLookupsForTesting(), lookups) << "still cached";

    EXPECT_TRUE(mKeychain->Remove("login", "player"));
    EXPECT_FALSE(mKeychain->Load("login", account, password));
    EXPECT_EQ(SecItemLookupsForTesting(), lookups + 1) << "the emptied cache asks the system";
}

TEST_F(Keychain, TwoSavesLeaveOneItemWithTheSecondPassword)
{
    mKeychain->Save("login", "player", "one");
    mKeychain->Save("login", "player", "two");
    // The second save replaces the first item rather than adding another.
    EXPECT_EQ(SecItemCountForTesting(), 1u);
    Empty();
    NString account, password;
    ASSERT_TRUE(mKeychain->Load("login", account, password));
    EXPECT_EQ(password, "two");

    SecItemQuery orphan;
    orphan.service = "no-account";
    orphan.accessGroup = "VODIRDEV01.com.vodir.shared";
    ASSERT_EQ(SecItemAddWithoutAccountForTesting(orphan), errSecSuccess);
    // Load does not return a store item that has no account.
    EXPECT_FALSE(mKeychain->Load("no-account", account, password)) << "an item needs an account";
    // Empty certificate data is refused.
    EXPECT_FALSE(mKeychain->AddCertificate(NData()));
}

class SystemUserIDs : public NTestFolder
{
};

TEST_F(SystemUserIDs, AnalyticsIdentifierComesFromTheFileThenTheKeychain)
{
    const NFile saved = CVodirFolders::GetAppSupport();
    CVodirFolders::SetAppSupport(Child("Support"));
    SecItemResetForTesting();
    // Saving and then removing empties the keychain's cache after the store reset.
    CVodirKeychain::GetDefaultKeychain()->Save("x", "y", "z");
    CVodirKeychain::GetDefaultKeychain()->Remove("x", "");

    // With neither a file nor a keychain item, the common analytics ID is empty.
    EXPECT_EQ(CVodirSystemUtilities::GetCommonUserID(kKUserIDAnalytics), "");
    EXPECT_EQ(CVodirSystemUtilities::GetUserID(kKUserIDShortName),
              CVodirSystemUtilities::GetTargetUserID(kKUserIDShortName));
    EXPECT_FALSE(CVodirSystemUtilities::GetUserID(kKUserIDShortName).IsEmpty());

    CVodirKeychain::GetDefaultKeychain()->Save("VodirAnalyticsIdentifier", "from-keychain", "unused");
    // With no file present, the analytics ID is the keychain item's account.
    EXPECT_EQ(CVodirSystemUtilities::GetUserID(kKUserIDAnalytics), "from-keychain");
    ASSERT_EQ(Child("VodirAnalyticsUserIdentifier.txt").SetData(Bytes("  from-file\n")), kNoErr);
    // Once the file exists it wins over the keychain, and its surrounding spaces and line break
    // are trimmed.
    EXPECT_EQ(CVodirSystemUtilities::GetUserID(kKUserIDAnalytics), "from-file");
    // The file's encoding is recognised, a UTF-16 one included.
    const uint8_t utf16[] = {0xFF, 0xFE, 'i', 0, 'd', 0, '7', 0};
    ASSERT_EQ(Child("VodirAnalyticsUserIdentifier.txt").SetData(NData(sizeof(utf16), utf16)), kNoErr);
    EXPECT_EQ(CVodirSystemUtilities::GetUserID(kKUserIDAnalytics), "id7");

    // Restores the saved support folder and clears the store for later tests.
    CVodirFolders::SetAppSupport(saved);
    SecItemResetForTesting();
}
} // namespace system_info_tests
