// The game object's analytics: the basic events once per process with consent, the audio-output event, the
// session's details and the application events.

#include "GameShellFixture.h"

#include "Analytics/CVodirAnalytics.h"
#include "Registry/CBrixRegistryAccessors.h"

#include "NRunLoop.h"

#include <algorithm>

namespace AnalyticsEventsTests
{
class AnalyticsEvents : public GameShellFixture
{
  protected:
    // Builds a fresh game with its properties, reads the application's registry key, then takes
    // and drops every event queued so far, so each test counts only the events it causes itself.
    void SetUp() override
    {
        GameShellFixture::SetUp();
        mGame = std::make_unique<CVodirGame>();
        mGame->InitialiseProperties();
        mKey = Brixwin::GetBrixAppRegistryKey();
        CVodirAnalytics::Get()->TakeQueued();
    }
    void TearDown() override
    {
        mGame.reset();
        // Clears the once-per-process mark, so the next test's game can send its basic events
        // again.
        CVodirGame::ResetBasicAnalyticsEventsForTesting();
        GameShellFixture::TearDown();
    }

    // Takes the whole queue and keeps only the events with this name; the rest are dropped, so a
    // second call with another name sees only newer events.
    static std::vector<CVodirAnalyticsEvent> Taken(const char* name)
    {
        std::vector<CVodirAnalyticsEvent> found;
        for (const CVodirAnalyticsEvent& event : CVodirAnalytics::Get()->TakeQueued())
            if (event.GetName() == name)
                found.push_back(event);
        return found;
    }

    std::unique_ptr<CVodirGame> mGame;
    NString mKey;
};

TEST_F(AnalyticsEvents, BasicEventsGoOutOnceAndOnlyWithConsent)
{
    // Without the usage-data consent in the registry, nothing is queued.
    mGame->InitialiseBasicAnalyticsEvents();
    EXPECT_TRUE(CVodirAnalytics::Get()->TakeQueued().empty());

    SetBrixRegistryBoolean(mKey, "AllowSendUsageData", true, HKEY_CURRENT_USER);
    mGame->InitialiseBasicAnalyticsEvents();
    // GetQueued looks without taking, so the Display event is still there for Taken below.
    const std::vector<CVodirAnalyticsEvent> all = CVodirAnalytics::Get()->GetQueued();
    const auto initialise = std::find_if(all.begin(), all.end(), [](const CVodirAnalyticsEvent& event)
                                         { return event.GetName() == "Vodir.GameShell.Initialise"; });
    ASSERT_NE(initialise, all.end());
    for (const char* key : {"OS_version_major", "Metal_device_maxArgumentBufferSamplerCount", "Model_Name",
                            "Metal_device_MTLFeatureSet_iOS_GPUFamily5_v1", "OS_name", "Thermal_State", "Platform",
                            "Edition", "VodirAnalyticsUserIdentifier"})
        EXPECT_TRUE(initialise->HasKey(key)) << key;
    EXPECT_EQ(initialise->GetValue("Platform"), NVariant(NString("iOS")));
    EXPECT_FALSE(Taken("Vodir.GameShell.Display").empty());
    // The sign of life goes out at once on the main loop, and the audio output is reported.
    NRunLoop::GetMain()->Run(0.05);
    EXPECT_EQ(Taken("Vodir.GameShell.StillAlive").size(), 1u);

    // Consent is still on, yet a second call sends no Initialise: once per process holds.
    mGame->InitialiseBasicAnalyticsEvents();
    EXPECT_TRUE(Taken("Vodir.GameShell.Initialise").empty());
}

TEST_F(AnalyticsEvents, TheAudioOutputIsReportedWhenItChanges)
{
    struct Case
    {
        const char* route;
        uint32_t state;
        bool force;
        const char* recording; // null: nothing sent
    };
    // The second case repeats the first and sends nothing, the third repeats it with force and
    // sends again, and the last two change the state or route, so each sends.
    const Case cases[] = {
        {"Speaker", 1, false, "False"}, {"Speaker", 1, false, nullptr}, {"Speaker", 1, true, "False"},
        {"Speaker", 2, false, "True"},  {"Headphones", 7, false, "Unknown"},
    };
    for (const Case& c : cases)
    {
        // The third argument stays false in every case; only route, state and force vary.
        mGame->SendAudioOutputAnalytics(c.route, c.state, false, c.force);
        const std::vector<CVodirAnalyticsEvent> sent = Taken("Vodir.GameShell.AudioOutputChange");
        ASSERT_EQ(sent.size(), c.recording != nullptr ? 1u : 0u) << c.route << " " << c.state;
        if (c.recording != nullptr)
        {
            EXPECT_EQ(sent[0].GetValue("recording"), NVariant(NString(c.recording)));
            EXPECT_EQ(sent[0].GetValue("audio_route"), NVariant(NString(c.route)));
        }
    }
}

TEST_F(AnalyticsEvents, TheSessionGetsItsDetailsAndAnInstallation)
{
    // Gives the session a game code from the info dictionary.
    SetInfo(NDictionary{{"InfoPlist", NVariant(NDictionary{{"GameCode", NVariant(NString("VODIR1"))}})}});
    SetBrixRegistryBoolean(mKey, "AllowSendUsageData", true, HKEY_CURRENT_USER);
    mGame->InitialiseAnalytics();
    // With consent, initialising stores a 24-character installation ID under the application's
    // key.
    EXPECT_EQ(GetBrixRegistryString(mKey, "VodirAnalyticsInstallID", HKEY_CURRENT_USER).GetLength(), 24);
    EXPECT_TRUE(CVodirAnalytics::Get()->IsActive());
    // Withdrawing consent and initialising again leaves the session inactive.
    SetBrixRegistryBoolean(mKey, "AllowSendUsageData", false, HKEY_CURRENT_USER);
    mGame->InitialiseAnalytics();
    EXPECT_FALSE(CVodirAnalytics::Get()->IsActive());
}

TEST_F(AnalyticsEvents, ApplicationEventsAreReportedWithoutAWindow)
{
    CVodirEvent event(kKEventClassApplication, kKEventAppDidDeactivate);
    // Both handlers return -12 here.
    EXPECT_EQ(mGame->DoEventAppDidDeactivate(event), -12);
    EXPECT_EQ(Taken("Vodir.GameShell.AppDeactivate").size(), 1u);
    EXPECT_FALSE(mGame->IsGameMuted()); // no window: nothing else changes
    EXPECT_EQ(mGame->DoEventAppDidActivate(event), -12);
    EXPECT_EQ(Taken("Vodir.GameShell.AppActivate").size(), 1u);
}
} // namespace AnalyticsEventsTests
