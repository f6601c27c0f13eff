/*
 * Drives the sound listener against a backend that records each call, with the session's clocks
 * set by hand. The fixture writes five sound definitions, installs a config reader with three
 * sound types, starts the sound system on the recorder, builds a session whose walker entity
 * carries a footstep moment, loads the listener's Lua config and installs the listener links;
 * TearDown clears the globals and links before the session, listener and sound system go. Tests
 * move time with Step, which advances both clocks by a second and updates the listener, then read
 * the recorder's maps and the listener's channels.
 */
#include "zekFileFixture.h"
#include "zekGameObjectFixture.h"

#include "Sound/sndNullSound.h"
#include "Sound/sndSoundSystem.h"
#include "zekGame.h"
#include "zekListener.h"

#include <map>
#include <memory>
#include <vector>

namespace zekListenerTests
{
using ZEK::GameObject;
using ZEK::Listener;

// A backend whose channels play until stopped, recording what the listener asks of it.
class RecordingLib : public YOK::NullSoundLib
{
  public:
    // Marks the channel busy until Stop and logs its channel, file and start offset; the remaining
    // playback arguments are ignored.
    int Play(int channel, const char* file, int offset, unsigned, int, int, int, int, const D3DXVECTOR3*) override
    {
        playing[channel] = true;
        plays.push_back({channel, file, offset});
        return 0;
    }
    // Channels never played read as not playing, since map indexing inserts false.
    bool IsPlaying(int channel) override { return playing[channel]; }
    void Stop(int channel) override
    {
        playing[channel] = false;
        // Stops are counted per channel, so a repeated stop shows.
        ++stops[channel];
    }
    void Pause(int channel, bool pause) override { paused[channel] = pause; }
    int SetLoopPoints(int channel, int start, int end) override
    {
        // Keeps the last loop points per channel; the loop test expects (-1, -1) once a looping
        // sound leaves the radius.
        loops[channel] = {start, end};
        return 0;
    }
    void SetListenerPos(const D3DXVECTOR3& p, const D3DXVECTOR3& look) override
    {
        listener = p;
        lookAt = look;
    }

    struct PlayCall
    {
        int channel;
        std::string file;
        int offset;
    };
    std::map<int, bool> playing, paused;
    std::map<int, int> stops;
    std::map<int, std::pair<int, int>> loops;
    std::vector<PlayCall> plays;
    D3DXVECTOR3 listener{0, 0, 0}, lookAt{0, 0, 0};
};

class Config : public YOK::ISoundConfigReader
{
  public:
    // Eight channels over three types: fx and amb can be paused, Music cannot, which the pause
    // test relies on.
    void Read(const char*, YOK::TSoundConfig& config) override
    {
        config.enable = true;
        config.maxChannels = 8;
        config.path = "snd";
        auto type = [](const char* id, int channels, bool pausable)
        {
            YOK::TSoundTypeConfig t;
            t.id = id;
            t.channels = channels;
            t.enable = true;
            t.pausable = pausable;
            return t;
        };
        config.types = {type("fx", 4, true), type("Music", 2, false), type("amb", 2, true)};
    }
};

class TestGame : public ZEK::IGame
{
  public:
    // The tests set the camera frame and application state directly on these fields.
    ZEK::CameraFrame GetCameraFrame() const override { return frame; }
    Listener* GetListener() override { return listener; }
    int GetApplicationState() const override { return appState; }
    ZEK::CameraFrame frame;
    Listener* listener = nullptr;
    int appState = 0;
};

class ListenerTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        ASSERT_EQ(NFile(m_root.GetChild("Temp/snd")).CreateDirectory(), kNoErr);
        Put("snd/Wind.xml", "<sound type=\"amb\"><sample file=\"wind.wav\" frequency=\"1\"/></sound>");
        Put("snd/Foot.xml", "<sound type=\"fx\"><sample file=\"foot.wav\" frequency=\"1\"/></sound>");
        Put("snd/Tune.xml", "<sound type=\"Music\" looping=\"1\"><sample file=\"tune.wav\" frequency=\"1\"/></sound>");
        Put("snd/Far.xml", "<sound type=\"fx\" mindistance=\"100\"><sample file=\"far.wav\" frequency=\"1\"/></sound>");
        Put("snd/Hum.xml", "<sound type=\"fx\" looping=\"1\"><sample file=\"hum.wav\" frequency=\"1\"/></sound>");
        // The reader is installed before Init and removed only after Done.
        YOK::Sound::SetConfigReader(&m_config);
        lib = new RecordingLib;
        YOK::Sound::Init(lib, "Data/sound.lua", nullptr);

        session = std::make_unique<ZEK::GameSession>();
        realm = new zektest::MapRealm(102400);
        realm->terrain = std::make_unique<ZEK::Terrain>();
        realm->terrain->Reset(65, 65);
        session->InitRealm(realm);
        ZEK::g_pGameSession = session.get();
        std::vector<ZEK::Entity::State> states;
        // Two walker states of 2500 ms and 1000 ms; the second fires the Foot sound through its
        // Step moment 300 ms in.
        states.push_back(zektest::MakeState(2500, true));
        states.push_back(zektest::MakeState(1000, true));
        states[1].moments.push_back({YOK::StrID("Step"), 300, YOK::StrID("Foot")});
        entity.Build(YOK::StrID("Walker"), "Units/Walker", std::move(states), 1);
        cls.m_ClassName = YOK::StrID("Walker");
        cls.m_nDefaultEnumFlags = 1 | ZEK::efVisible;
        cls.m_nFadeDistanceMin = cls.m_nFadeDistanceMax = -1;
        cls.m_pEntity = &entity;

        // The radius runs from 30 at height 10 to 80 at height 110, half a metre per metre; at the
        // camera's 60 that gives 55.
        ASSERT_EQ(Run("sound = { config = { camera_distance = 10, height1 = 10, radius1 = 30, "
                      "height2 = 110, radius2 = 80 } }"),
                  "");
        listener = std::make_unique<Listener>();
        listener->Reload();
        game.listener = listener.get();
        // Objects made at Point(6400, 5400) stand on the ear at (64, 54), 10 m from the camera's
        // (64, 64).
        game.frame.pos = D3DXVECTOR3(64, 64, 60);
        ZEK::g_pGame = &game;
        // TearDown clears both links this installs before the session is reset.
        ZEK::InstallListenerLinks();
        SetClock(1000, 1000);
    }
    void TearDown() override
    {
        ZEK::g_pGame = nullptr;
        ZEK::GetGameObjectLinks().gameObjectDied = nullptr;
        ZEK::GetGameObjectLinks().muteGameObject = nullptr;
        session.reset();
        ZEK::g_pGameSession = nullptr;
        listener.reset();
        YOK::Sound::Done();
        YOK::Sound::SetConfigReader(nullptr);
        ScriptFileTest::TearDown();
    }
    void SetClock(int os, int game)
    {
        // The session hands out its time read-only, so the cast lets the tests drive both clocks.
        auto& t = const_cast<ZEK::GameTime&>(session->GetTime());
        t.osTime = os;
        t.gameTime = t.animTime = game;
    }
    // One update a second later on both clocks.
    void Step()
    {
        const ZEK::GameTime& t = session->GetTime();
        SetClock(t.osTime + 1000, t.gameTime + 1000);
        listener->Update();
    }
    GameObject* Make(const YOK::Point& p) { return new GameObject(&cls, false, p); }

    Config m_config;
    RecordingLib* lib = nullptr;
    std::unique_ptr<ZEK::GameSession> session;
    zektest::MapRealm* realm = nullptr;
    ZEK::Entity entity;
    ZEK::CStaticClass cls;
    std::unique_ptr<Listener> listener;
    TestGame game;
};

TEST_F(ListenerTest, ThePlaceAndRadiusFollowTheCamera)
{
    EXPECT_EQ(listener->GetRadius(), 30); // radius1 until the first update
    Step();
    // right (1, 0, 0): the horizontal view is (0, -1, 0), and the ear stands 10 m along it.
    EXPECT_EQ(lib->listener.x, 64);
    EXPECT_EQ(lib->listener.y, 54);
    EXPECT_EQ(lib->lookAt.y, 53);
    EXPECT_FLOAT_EQ(listener->GetRadius(), 55); // 60 m above flat ground

    ASSERT_EQ(Run("sound.config.height2 = 10"), "");
    listener->Reload();
    Step();
    EXPECT_FLOAT_EQ(listener->GetRadius(), 50);

    game.frame.pos.x = NAN; // no camera yet: nothing moves
    game.frame.pos.z = 200;
    Step();
    EXPECT_EQ(lib->listener.y, 54);
}

TEST_F(ListenerTest, AttachedSoundsFallOffAroundTheirCentre)
{
    // Centre 40 and width 20: volume falls from 100 at radius 40 to 0 twenty away.
    listener->AttachSound(YOK::StrID("Wind"), 40, 20, 0);
    EXPECT_TRUE(listener->IsSoundAttached(YOK::StrID("Wind")));
    EXPECT_TRUE(listener->IsAttachedSoundPlaying(YOK::StrID("Wind")));
    struct Case
    {
        float height;
        int volume;
    };
    // radius = 25 + height / 2
    for (const Case& c : {Case{30, 100}, Case{50, 50}, Case{10, 50}, Case{70, 0}, Case{90, 0}})
    {
        // Heights 30, 50, 10, 70, 90 give radii 40, 50, 30, 60, 70, so volumes 100, 50, 50, 0, 0.
        game.frame.pos.z = c.height;
        Step();
        const int channel = listener->GetAttachedSounds()[0].channel;
        ASSERT_GE(channel, 0);
        EXPECT_EQ(YOK::Sound::GetVolume(channel), c.volume) << c.height;
    }
    // The channel stays open through the silent steps; volume 0 never restarts it.
    EXPECT_EQ(lib->plays.size(), 1u);
}

TEST_F(ListenerTest, AStoppedAttachedSoundFadesOverItsTime)
{
    game.frame.pos.z = 30; // the centre: full volume
    listener->AttachSound(YOK::StrID("Wind"), 40, 20, 0);
    Step();
    const int channel = listener->GetAttachedSounds()[0].channel;
    ASSERT_GE(channel, 0);
    // A 2000 ms fade over one-second steps: 50 after the first, 0 after the second, stopped and
    // the channel freed after the third.
    listener->StopAttachedSound(YOK::StrID("Wind"), 2000);
    EXPECT_FALSE(listener->IsAttachedSoundPlaying(YOK::StrID("Wind")));
    EXPECT_TRUE(lib->playing[channel]); // not cut off
    Step();
    EXPECT_EQ(YOK::Sound::GetVolume(channel), 50);
    Step();
    EXPECT_EQ(YOK::Sound::GetVolume(channel), 0);
    Step();
    EXPECT_FALSE(lib->playing[channel]);
    EXPECT_EQ(listener->GetAttachedSounds()[0].channel, -1);

    // A stopped attached sound can be played again and gets a channel at the next update.
    listener->PlayAttachedSound(YOK::StrID("Wind"));
    Step();
    EXPECT_GE(listener->GetAttachedSounds()[0].channel, 0);
    listener->StopAttachedSound(YOK::StrID("Wind"), 0); // no fade: at once
    EXPECT_EQ(listener->GetAttachedSounds()[0].channel, -1);
}

TEST_F(ListenerTest, MomentsPlayOnceAndDeadObjectsAreForgotten)
{
    GameObject* o = Make(YOK::Point(6400, 5400, 0));
    SetClock(1000, 1000);
    // State 1 starts at game time 1000, so its Step moment falls at 1300.
    o->SetState(1, 0, 100, "");
    SetClock(1300, 1350); // 50 ms past the step
    listener->Update();
    ASSERT_EQ(lib->plays.size(), 1u);
    EXPECT_EQ(lib->plays[0].file, "foot.wav");
    // The offset is how late the moment is caught: 1350 - 1300 = 50 ms into the sample.
    EXPECT_EQ(lib->plays[0].offset, 50);
    EXPECT_TRUE(listener->HasLastMoment(o));
    const int channel = lib->plays[0].channel;
    EXPECT_EQ(listener->GetChannels()[size_t(channel)].object, o);
    SetClock(1320, 1370);
    listener->Update();
    EXPECT_EQ(lib->plays.size(), 1u); // the same moment is not started again

    // Destroying the object and collecting lets the died link clear the listener's memory of it
    // and its channel.
    o->DestroyObject(true);
    for (int i = 0; i < 4; ++i)
        realm->map()->CollectGC();
    EXPECT_FALSE(listener->HasLastMoment(o));
    EXPECT_EQ(listener->GetChannels()[size_t(channel)].object, nullptr);
}

TEST_F(ListenerTest, LoopsOfSilencedObjectsRunOut)
{
    GameObject* o = Make(YOK::Point(6400, 5400, 0));
    o->PlaySoundA(YOK::StrID("Hum"), false);
    Step();
    ASSERT_EQ(lib->plays.size(), 1u);
    const int channel = lib->plays[0].channel;
    EXPECT_TRUE(listener->GetChannels()[size_t(channel)].looping);
    Step();
    EXPECT_EQ(lib->plays.size(), 1u); // already playing
    o->SetPos(YOK::Point(60000, 60000, 0)); // out of the radius
    Step();
    // Leaving the radius clears the loop points instead of stopping the channel, so the sample
    // plays out.
    EXPECT_EQ(lib->loops[channel], std::make_pair(-1, -1));
    EXPECT_FALSE(listener->GetChannels()[size_t(channel)].looping);
}

TEST_F(ListenerTest, PausingSparesUnpausableTypesAndResetSparesMusic)
{
    GameObject* tune = Make(YOK::Point(6400, 5400, 0));
    tune->PlaySoundA(YOK::StrID("Tune"), false);
    GameObject* hum = Make(YOK::Point(6400, 5400, 0));
    hum->PlaySoundA(YOK::StrID("Hum"), false);
    Step();
    ASSERT_EQ(lib->plays.size(), 2u);
    int music = -1, fx = -1;
    for (const auto& p : lib->plays)
        (p.file == "tune.wav" ? music : fx) = p.channel;

    // A paused game pauses pausable types only.
    const_cast<ZEK::GameTime&>(session->GetTime()).pause = true;
    Step();
    EXPECT_TRUE(lib->paused[fx]);
    EXPECT_FALSE(lib->paused[music]);
    game.appState = ZEK::kAppStateInactive;
    // With the app inactive this call pauses Music as well.
    listener->PauseSounds(true, false);
    EXPECT_TRUE(lib->paused[music]);
    const_cast<ZEK::GameTime&>(session->GetTime()).pause = false;
    Step();
    EXPECT_FALSE(lib->paused[fx]);
    EXPECT_FALSE(lib->paused[music]);

    // The shell's calls wait for the Lua thread.
    ZEK::Listener::PostPauseSounds(true, true);
    EXPECT_FALSE(lib->paused[music]);
    ZEK::RunLuaThreadTasks();
    EXPECT_TRUE(lib->paused[music]);

    // Reset stops fx but leaves the music playing unless its object was muted first.
    listener->Reset();
    EXPECT_TRUE(lib->playing[music]);
    EXPECT_FALSE(lib->playing[fx]);
    listener->MuteGameObject(tune);
    listener->Reset();
    EXPECT_FALSE(lib->playing[music]);
}

TEST_F(ListenerTest, ScriptFunctionsReachTheListener)
{
    ZEK::LuaRegisterListenerFunctions(L);
    const zektest::ScriptCase cases[] = {
        {"AttachSound('Wind', 40, 20, 0) return IsSoundAttached('Wind'), IsAttachedSoundPlaying('Wind')",
         "true|true"},
        {"StopAttachedSound('Wind') return IsAttachedSoundPlaying('Wind')", "false"},
        {"PlayAttachedSound('Wind') return IsAttachedSoundPlaying('Wind')", "true"},
        {"SetAttachedSoundVolume('Wind', 40) return IsSoundAttached('Calm')", "false"},
        {"return PlaySample('beep.wav', 'fx')", "0"},
        {"return PlaySample('beep.wav', 'nope')", "-1"},
        {"return MAX_SOUND_MOMENTS", "12"},
        {"AttachSound('Wind') return 1", "1"}, // the count error is reported, the script goes on
    };
    for (const zektest::ScriptCase& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // Volume 40 comes from SetAttachedSoundVolume; no script call gave a fade time, yet 5000 is
    // recorded.
    EXPECT_EQ(listener->GetAttachedSounds()[0].volume, 40);
    EXPECT_EQ(listener->GetAttachedSounds()[0].fadeTime, 5000);
    // Only the logged error shows the short AttachSound call, since its script still returned 1.
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid number of arguments"), std::string::npos)
        << zektest::g_console.AllErrors();
}

TEST_F(ListenerTest, NamedSoundsBeyondTwentyMinimumDistancesWait)
{
    // Both stand straight south of the ear at (64, 54): near 19 m and far 25 m off.
    GameObject* near = Make(YOK::Point(6400, 5400 + 1900, 0));
    GameObject* far = Make(YOK::Point(6400, 5400 + 2500, 0)); // 25 m: beyond 20 x 1 m
    near->PlaySoundA(YOK::StrID("Far"), 1900, false); // 1000 ms long: still on at the update
    far->PlaySoundA(YOK::StrID("Far"), 1900, false);
    Step(); // game time 2000
    ASSERT_EQ(lib->plays.size(), 1u);
    EXPECT_EQ(listener->GetChannels()[size_t(lib->plays[0].channel)].object, near);
    // Started at 1900 and caught at game time 2000, near plays 100 ms in.
    EXPECT_EQ(lib->plays[0].offset, 100);
    // The start moves one animation cycle (2500 ms) on.
    EXPECT_EQ(far->Ex().m_pSoundState->startTime, 4500);
    Step();
    // A second later far is still held back.
    EXPECT_EQ(lib->plays.size(), 1u);
}

} // namespace zekListenerTests
