/*
 * Drives the sound script functions through a Lua state over a recording backend and a fixed
 * config reader, checking both what reaches the backend and what scripts get back. SetUp starts
 * the sound system with the Config reader and a new RecordingLib, then registers the global and
 * game sound functions. TearDown clears the game pointer, shuts the sound system down and removes
 * the reader, in that order. Tests read lib->calls to tell whether a script call reached the
 * backend.
 */
#include "luaSound.h"

#include "Sound/sndNullSound.h"
#include "Sound/sndSoundSystem.h"
#include "zekGame.h"
#include "zekListener.h"
#include "zekScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace luaSoundTests
{

// A backend that records the channel calls it gets.
class RecordingLib : public YOK::NullSoundLib
{
  public:
    // Each override appends a line such as "GetVolume 2" to calls. The fixed answers 40 and true
    // let a test tell a backend result from a script function's own default.
    int GetVolume(int channel) override
    {
        calls.push_back("GetVolume " + std::to_string(channel));
        return 40;
    }
    void SetVolume(int channel, int volume) override
    {
        calls.push_back("SetVolume " + std::to_string(channel) + " " + std::to_string(volume));
    }
    bool IsPlaying(int channel) override
    {
        calls.push_back("IsPlaying " + std::to_string(channel));
        return true;
    }
    void Stop(int channel) override { calls.push_back("Stop " + std::to_string(channel)); }
    // Entries are in the order the backend was called, and tests compare the vector as a whole.
    std::vector<std::string> calls;
};

// Reports sound enabled with 6 channels, plus one enabled 3-channel type for each entry of types.
// Clearing types before a restart gives a config with no types.
class Config : public YOK::ISoundConfigReader
{
  public:
    void Read(const char*, YOK::TSoundConfig& config) override
    {
        config.enable = true;
        config.maxChannels = 6;
        for (const char* id : types)
        {
            YOK::TSoundTypeConfig type;
            type.id = id;
            type.channels = 3;
            type.enable = true;
            config.types.push_back(type);
        }
    }
    // Read adds these in order. The script test sorts them, and the expected result puts "Music"
    // before "fx".
    std::vector<const char*> types{"fx", "Music"};
};

// Minimal game whose only use here is to hand out listener, so the listener functions have
// something to act on once g_pGame points at it.
class TestGame : public ZEK::IGame
{
  public:
    ZEK::CameraFrame GetCameraFrame() const override { return {}; }
    ZEK::Listener* GetListener() override { return listener; }
    int GetApplicationState() const override { return 0; }
    ZEK::Listener* listener = nullptr;
};

class SoundScript : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        StartSound();
        ZEK::LuaLoadSoundForGlobalLua(L);
        ZEK::LuaLoadSoundForGameLua(L);
    }
    void TearDown() override
    {
        // Cleared first, so that nothing later reaches a TestGame that lived on a test's stack.
        ZEK::g_pGame = nullptr;
        YOK::Sound::Done();
        // StartSound points the reader at the fixture's config member, so the reader is removed
        // before the fixture is gone.
        YOK::Sound::SetConfigReader(nullptr);
        ScriptTest::TearDown();
    }
    // Can run again after Done to restart with the current config, as the first test does after
    // clearing types.
    void StartSound()
    {
        YOK::Sound::SetConfigReader(&config);
        lib = new RecordingLib;
        YOK::Sound::Init(lib, "Data/sound.lua", nullptr);
    }

    Config config;
    RecordingLib* lib = nullptr;
};

TEST_F(SoundScript, ChannelFunctionsSkipTheNoChannelValue)
{
    // -1 is the no-channel value: none of these calls reach the backend, and the getters give 0
    // and false rather than RecordingLib's 40 and true.
    EXPECT_EQ(Run("FadeChannelVolume(-1, 0, 100, true) SetChannelVolume(-1, 5) StopChannel(-1) "
                  "return GetChannelVolume(-1), IsChannelPlaying(-1)"),
              "0|false");
    EXPECT_TRUE(lib->calls.empty());
    // A real channel passes through, so here the 40 and true do come from RecordingLib.
    EXPECT_EQ(Run("SetChannelVolume(2, 50) return GetChannelVolume(2), IsChannelPlaying(2)"), "40|true");
    EXPECT_EQ(lib->calls, (std::vector<std::string>{"SetVolume 2 50", "GetVolume 2", "IsPlaying 2"}));
    // GetMaxChannels reports the config's 6 channels, and a sound name that was never loaded is
    // not valid.
    EXPECT_EQ(Run("return GetMaxChannels(), IsSoundValid('nothing'), const.SoundMaxVolume, "
                  "const.MAX_SOUND_MOMENTS"),
              "6|false|100|12");
    EXPECT_EQ(Run("local t = GetSoundTypes() table.sort(t) return #t, t[1], t[2]"), "2|Music|fx");
    EXPECT_EQ(Run("return PlaySound('nothing')"), "-1");

    // Restarts with no configured types, so GetSoundTypes must then return an empty table.
    YOK::Sound::Done();
    config.types.clear();
    StartSound();
    EXPECT_EQ(Run("return #GetSoundTypes()"), "0");
}

// Argument errors are raised: a protected call sees them, and the function does nothing else.
TEST_F(SoundScript, ArgumentErrorsAreRaised)
{
    // Each expected text is a fragment of the raised message; count errors read "N expected, got
    // M".
    const zektest::ScriptCase cases[] = {
        {"GetChannelVolume('x')", "'number' expected"},
        {"PlayAttachedSound('a', 'b', 'c')", "1 expected, got 3"},
        {"StopAttachedSound()", "2 expected, got 0"},
        {"FadeChannelVolume(1, 2, 3)", "4 expected, got 3"},
        {"SetChannelVolume(2)", "2 expected, got 1"},
        {"PlaySound()", "1 expected, got 0"},
    };
    for (const auto& c : cases)
    {
        // pcall turns the raised error into the results false and the message, which Run joins
        // with "|".
        const std::string result = Run(std::string("return pcall(function() return ") + c.source + " end)");
        // rfind from position 0 is a prefix check: the result must start with "false|".
        EXPECT_EQ(result.rfind("false|", 0), 0u) << c.source << ": " << result;
        EXPECT_NE(result.find(c.expected), std::string::npos) << c.source << ": " << result;
    }
    EXPECT_TRUE(lib->calls.empty()); // SetChannelVolume(2) reached nothing
}

TEST_F(SoundScript, ListenerFunctionsWithAndWithoutAListener)
{
    // With no g_pGame set, the listener functions return false, false and -1 and put nothing in
    // the console errors.
    EXPECT_EQ(
        Run("ShowListener() AttachSound('wind', 100, 50, 0) StopAttachedSound('wind') ReloadSounds() "
            "return IsSoundAttached('wind'), IsAttachedSoundPlaying('wind'), PlaySample('a.wav', 'fx')"),
        "false|false|-1");
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();

    ZEK::Listener listener;
    TestGame game;
    game.listener = &listener;
    // From here AttachSound and the other listener functions act on this stack listener through
    // the game.
    ZEK::g_pGame = &game;
    EXPECT_EQ(Run("AttachSound('wind', 100, 50, 0) SetAttachedSoundVolume('wind', 30) return "
                  "IsSoundAttached('wind')"),
              "true");
    // One attached sound, keeping centre 100 and the volume 30 set afterwards rather than the
    // initial 50.
    ASSERT_EQ(listener.GetAttachedSounds().size(), 1u);
    EXPECT_EQ(listener.GetAttachedSounds()[0].centre, 100.0f);
    EXPECT_EQ(listener.GetAttachedSounds()[0].volume, 30);
    // Stopping keeps the entry at index 0 and marks it stopping with a 5000 fade time.
    Run("StopAttachedSound('wind')");
    EXPECT_TRUE(listener.GetAttachedSounds()[0].stopping);
    EXPECT_EQ(listener.GetAttachedSounds()[0].fadeTime, 5000);
}

} // namespace luaSoundTests
