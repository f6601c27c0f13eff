/*
 * Tests the sound system over a fake backend and over the silent backend. FakeLib marks a channel
 * busy on Play until Stop and counts plays per channel, and its Init can be made to fail. Config
 * hands its TSoundConfig to Sound::Init through the reader. SetUp defines two types, each test
 * calls Start or Init itself, and TearDown runs Done and clears the reader. Time enters only
 * through the ticks passed to Process, so fades are checked at exact tick values.
 */
#include "Sound/sndNullSound.h"
#include "Sound/sndSoundSystem.h"

#include <gtest/gtest.h>

namespace sndSoundSystemTests
{
using namespace YOK;

// A backend whose channels play until stopped; Init can be made to fail.
class FakeLib : public NullSoundLib
{
  public:
    // With initOk false, Init reports failure after the base init has run.
    explicit FakeLib(bool initOk = true) : m_initOk(initOk) {}
    bool Init(int channels, const void* window) override
    {
        NullSoundLib::Init(channels, window);
        return m_initOk;
    }
    int Play(int channel, const char*, int, unsigned, int, int, int, int, const D3DXVECTOR3*) override
    {
        // The maps accept any channel number, and a channel never played reads as not playing.
        m_playing[channel] = true;
        ++m_plays[channel];
        return 0;
    }
    bool IsPlaying(int channel) override { return m_playing[channel]; }
    void Stop(int channel) override { m_playing[channel] = false; }
    bool m_initOk;
    std::map<int, bool> m_playing;
    std::map<int, int> m_plays;
};

class Config : public ISoundConfigReader
{
  public:
    void Read(const char*, TSoundConfig& config) override { config = m_config; }
    TSoundConfig m_config;
};

class SoundSystemTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_reader.m_config.enable = true;
        m_reader.m_config.maxChannels = 8;
        TSoundTypeConfig a;
        a.id = "A";
        a.channels = 4;
        // Out-of-range volumes: 150 for A and -5 for B test the clamp to 0..100 on load.
        a.volume = 150;
        a.enable = true;
        TSoundTypeConfig b = a;
        b.id = "B";
        b.channels = 2;
        b.volume = -5;
        // When all of B's channels are busy, a new play replaces its first channel instead of
        // failing.
        b.replace = true;
        m_reader.m_config.types = {a, b};
        Sound::SetConfigReader(&m_reader);
    }
    void TearDown() override
    {
        Sound::Done();
        Sound::SetConfigReader(nullptr);
    }
    FakeLib* Start()
    {
        // Init is handed the new backend. The pointer is returned so tests can read its play
        // counts.
        auto* lib = new FakeLib();
        Sound::Init(lib, "Data/sound.lua", nullptr);
        return lib;
    }
    Config m_reader;
};

TEST_F(SoundSystemTest, TypesGetConsecutiveRangesAndClampedVolumes)
{
    Start();
    // Types take consecutive channel ranges in config order: A gets 0-3 and B gets 4-5.
    EXPECT_EQ(Sound::GetFirstChannel("A"), 0);
    EXPECT_EQ(Sound::GetChannelCount("A"), 4);
    EXPECT_EQ(Sound::GetFirstChannel("B"), 4);
    EXPECT_EQ(Sound::GetChannelCount("B"), 2);
    EXPECT_EQ(Sound::GetTypeVolume("A"), 100);
    EXPECT_EQ(Sound::GetTypeVolume("B"), 0);
    // SetTypeVolume keeps 150 without clamping, while the default stays at the loaded 100.
    Sound::SetTypeVolume("A", 150);
    EXPECT_EQ(Sound::GetTypeVolume("A"), 150);
    EXPECT_EQ(Sound::GetTypeDefaultVolume("A"), 100);
    EXPECT_EQ(Sound::GetFirstChannel("C"), -1);
}

TEST_F(SoundSystemTest, RepeatedTypeIdEndsTheLoad)
{
    // A third type that repeats A's id, with 7 channels.
    m_reader.m_config.types.push_back(m_reader.m_config.types[0]);
    m_reader.m_config.types.back().channels = 7;
    Start();
    // The duplicate is not added, and A keeps its first channel count.
    EXPECT_EQ(Sound::GetTypes().size(), 2u);
    EXPECT_EQ(Sound::GetChannelCount("A"), 4);
}

TEST_F(SoundSystemTest, BusyTypeGivesOneOrReplacesFirstChannel)
{
    FakeLib* lib = Start();
    int channel = -1;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(Sound::PlaySample("a.wav", "A", 0, channel, -1, -1, -1, nullptr), 0);
        EXPECT_EQ(channel, i);
    }
    // All four of A's channels are busy and A does not replace, so the status is 1 and channel is
    // -1.
    EXPECT_EQ(Sound::PlaySample("a.wav", "A", 0, channel, -1, -1, -1, nullptr), 1);
    EXPECT_EQ(channel, -1);
    // Three plays on B's two channels: the third replaces channel 4, so channel 4 is played twice
    // and channel 5 once.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Sound::PlaySample("b.wav", "B", 0, channel, -1, -1, -1, nullptr), 0);
    EXPECT_EQ(channel, 4);
    EXPECT_EQ(lib->m_plays[4], 2);
    EXPECT_EQ(lib->m_plays[5], 1);
}

TEST_F(SoundSystemTest, PlayStatuses)
{
    Start();
    int channel = 7;
    // SILENCE is a valid name that plays nothing: status 0 with channel -1.
    EXPECT_EQ(Sound::Play(Sound::SILENCE, 0, channel, -1, -1, -1, nullptr), 0);
    EXPECT_EQ(channel, -1);
    EXPECT_TRUE(Sound::IsSoundValid(Sound::SILENCE));
    EXPECT_EQ(Sound::Play("nothing", 0, channel, -1, -1, -1, nullptr), 4);
    EXPECT_EQ(Sound::PlaySample("a.wav", "Z", 0, channel, -1, -1, -1, nullptr), 4);
    // After Done a play returns 2. A disabled type gives 3, and so does any type once the whole
    // config is disabled.
    Sound::Done();
    EXPECT_EQ(Sound::PlaySample("a.wav", "A", 0, channel, -1, -1, -1, nullptr), 2);
    EXPECT_TRUE(Sound::IsTypePausable("A"));
    m_reader.m_config.types[0].enable = false;
    Start();
    EXPECT_EQ(Sound::PlaySample("a.wav", "A", 0, channel, -1, -1, -1, nullptr), 3);
    m_reader.m_config.enable = false;
    Start();
    EXPECT_EQ(Sound::PlaySample("a.wav", "B", 0, channel, -1, -1, -1, nullptr), 3);
}

TEST_F(SoundSystemTest, FadeRunsOnProcessAndStopsAtEnd)
{
    FakeLib* lib = Start();
    int channel = -1;
    Sound::SetTypeVolume("A", 100);
    ASSERT_EQ(Sound::PlaySample("a.wav", "A", 0, channel, -1, -1, -1, nullptr), 0);
    // Sets the clock to 0, where the fade then starts.
    Sound::Process(0);
    Sound::FadeVolume(channel, 0, 1000, true);
    // The fade is linear: 100 + (0 - 100) * 500 / 1000 = 50.
    Sound::Process(500);
    EXPECT_EQ(Sound::GetVolume(channel), 50);
    // At exactly the fade time the channel still plays. One tick later the fade completes, the
    // volume is 0 and, with the last argument true, the channel stops.
    Sound::Process(1000);
    EXPECT_TRUE(lib->IsPlaying(channel));
    Sound::Process(1001);
    EXPECT_EQ(Sound::GetVolume(channel), 0);
    EXPECT_FALSE(lib->IsPlaying(channel));

    ASSERT_EQ(Sound::PlaySample("a.wav", "A", 0, channel, -1, -1, -1, nullptr), 0);
    Sound::FadeVolume(channel, 0, 1000, true);
    Sound::FadeVolume(channel, 70, 0, true); // time 0 drops the fade
    // Long after the dropped fade would have ended, the channel keeps 70 and is still playing.
    Sound::Process(1600);
    EXPECT_EQ(Sound::GetVolume(channel), 70);
    EXPECT_TRUE(lib->IsPlaying(channel));
}

TEST_F(SoundSystemTest, FadeTimesWrapWithTheTickCount)
{
    FakeLib* lib = Start();
    int channel = -1;
    Sound::SetTypeVolume("A", 100);
    ASSERT_EQ(Sound::PlaySample("a.wav", "A", 0, channel, -1, -1, -1, nullptr), 0);
    // Just under 2^31, so 500 ticks later the int tick is negative; the elapsed time must still
    // read as 500.
    const uint32_t start = 0x7FFFFF00u;
    Sound::Process(int(start));
    Sound::FadeVolume(channel, 0, 1000, true);
    Sound::Process(int(start + 500)); // past the sign bit
    EXPECT_EQ(Sound::GetVolume(channel), 50);
    Sound::Process(int(start + 1000));
    EXPECT_TRUE(lib->IsPlaying(channel));
    Sound::Process(int(start + 1001));
    EXPECT_EQ(Sound::GetVolume(channel), 0);
    EXPECT_FALSE(lib->IsPlaying(channel));

    // Across the wrap to zero.
    ASSERT_EQ(Sound::PlaySample("a.wav", "A", 0, channel, -1, -1, -1, nullptr), 0);
    Sound::SetVolume(channel, 100);
    // 256 ticks before 2^32, so Process(244) is 256 + 244 = 500 ms into the fade, giving volume
    // 50.
    Sound::Process(int(0xFFFFFF00u));
    Sound::FadeVolume(channel, 0, 1000, false);
    Sound::Process(244); // 256 ms to the wrap, 244 after it
    EXPECT_EQ(Sound::GetVolume(channel), 50);
    EXPECT_TRUE(lib->IsPlaying(channel));
}

TEST_F(SoundSystemTest, FailingBackendFallsBackToSilence)
{
    // Init returns false, so the system falls back to the silent backend.
    Sound::Init(new FakeLib(false), "Data/sound.lua", nullptr);
    int channel = -1;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Sound::PlaySample("a.wav", "A", 0, channel, -1, -1, -1, nullptr), 0);
        EXPECT_EQ(channel, 0); // the silent backend never has a busy channel
    }
    // The silent backend gives 1000 ms as the length of any name.
    EXPECT_EQ(Sound::GetLengthMs("x.wav"), 1000);
    EXPECT_FALSE(Sound::IsChannelPlaying(0));
    EXPECT_TRUE(Sound::Process(10));
}

TEST(NullSoundLibTest, KeepsItsContract)
{
    // The silent backend has no channels before Init.
    std::unique_ptr<ISoundLib> lib(CreateNullSound());
    EXPECT_EQ(lib->GetChannelsCount(), 0);
    EXPECT_TRUE(lib->Init(8, nullptr));
    EXPECT_EQ(lib->GetChannelsCount(), 8);
    // Each channel's volume starts at 0. SetVolume out of range is ignored, and that channel reads
    // back 0.
    EXPECT_EQ(lib->GetVolume(3), 0);
    lib->SetVolume(3, 40);
    EXPECT_EQ(lib->GetVolume(3), 40);
    lib->SetVolume(99, 5);
    EXPECT_EQ(lib->GetVolume(99), 0);
    // Play succeeds, but nothing ever plays.
    EXPECT_EQ(lib->Play(0, "a.wav", 0, 7, -1, -1, -1, 1000, nullptr), 0);
    EXPECT_FALSE(lib->IsPlaying(0));
    EXPECT_EQ(lib->GetLenghtMs("x"), 1000);
    EXPECT_EQ(lib->SetLoopPoints(0, 1, 2), 0);
    EXPECT_TRUE(lib->Process());
    lib->SetSFXMasterVolume(30);
    EXPECT_EQ(lib->GetSFXMasterVolume(), 30);
    // A second Init resizes the channel count.
    EXPECT_TRUE(lib->Init(2, nullptr));
    EXPECT_EQ(lib->GetChannelsCount(), 2);
}

TEST(SoundPickTest, ThreeEqualSamplesNeverRepeat)
{
    // Three samples of equal weight: across 200 picks the same one never comes twice in a row.
    RCPtr<CSound> s(new CSound());
    s->AddSample("a", 1);
    s->AddSample("b", 1);
    s->AddSample("c", 1);
    std::string last;
    for (int i = 0; i < 200; ++i)
    {
        const char* pick = s->PickSample();
        ASSERT_NE(pick, nullptr);
        EXPECT_NE(last, pick);
        last = pick;
    }
    RCPtr<CSound> silent(new CSound());
    // With no samples, PickSample returns null.
    EXPECT_EQ(silent->PickSample(), nullptr);
}

} // namespace sndSoundSystemTests
