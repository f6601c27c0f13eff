/*
 * Drives the OpenAL backend through its loopback device so the tests can render the mix into
 * memory and check it. Tone uses libsndfile's virtual I/O with the MemFile callbacks to write WAV
 * and Ogg Vorbis tones into a string. The fixture stores those tones under Temp before it opens
 * the backend with eight channels at 44.1 kHz. Each test calls Play, then Render to advance the
 * mix by a frame count, and Process where a streamed sound needs its queue refilled. Positions,
 * peaks and queue lengths are then read back. Two tests also run the sound system's Init and
 * PostInit with a config reader so that effect sends get set up.
 */
#include "Sound/sndNullSound.h"
#include "Sound/sndOpenALSound.h"
#include "Sound/sndSoundSystem.h"

#include "YOKHostFSFixture.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace sndOpenALSoundTests
{
using namespace YOK;

// An in-memory file for libsndfile to write into.
struct MemFile
{
    // Grows as libsndfile writes into it; Tone returns it once the file is closed.
    std::string bytes;
    // Current read/write offset. A seek may move it past the end of bytes.
    sf_count_t pos = 0;
};

sf_count_t MemLength(void* u) { return sf_count_t(static_cast<MemFile*>(u)->bytes.size()); }
sf_count_t MemSeek(sf_count_t off, int whence, void* u)
{
    auto* m = static_cast<MemFile*>(u);
    // SEEK_SET is absolute, SEEK_CUR is relative, and any other whence counts from the end. No
    // range check is made.
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : sf_count_t(m->bytes.size()) + off;
    return m->pos;
}
sf_count_t MemRead(void* dst, sf_count_t n, void* u)
{
    auto* m = static_cast<MemFile*>(u);
    // Clamps the count to what lies between pos and the end, and to zero when pos is already past
    // the end, so a read near the end returns a short count.
    n = std::max<sf_count_t>(0, std::min<sf_count_t>(n, sf_count_t(m->bytes.size()) - m->pos));
    std::memcpy(dst, m->bytes.data() + m->pos, size_t(n));
    m->pos += n;
    return n;
}
sf_count_t MemWrite(const void* src, sf_count_t n, void* u)
{
    auto* m = static_cast<MemFile*>(u);
    // A write past the end grows the string first. Any gap left by an earlier seek past the end is
    // filled with zero bytes by resize.
    if (size_t(m->pos + n) > m->bytes.size())
        m->bytes.resize(size_t(m->pos + n));
    std::memcpy(m->bytes.data() + m->pos, src, size_t(n));
    m->pos += n;
    return n;
}
sf_count_t MemTell(void* u) { return static_cast<MemFile*>(u)->pos; }

// A mono 440 Hz tone of the given length at 44.1 kHz.
std::string Tone(int format, int ms)
{
    MemFile mem;
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = format;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &mem);
    EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
    // One sample per frame for the mono file, so 300 ms gives 44100 * 300 / 1000 = 13230 samples.
    std::vector<float> samples(size_t(44100 * ms / 1000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(float(i) * 2.0f * 3.14159265f * 440.0f / 44100.0f);
    sf_writef_float(sf, samples.data(), sf_count_t(samples.size()));
    sf_close(sf);
    return mem.bytes;
}

// Largest absolute sample across both interleaved channels. Widening to int before abs keeps
// -32768 from overflowing.
int Peak(const std::vector<int16_t>& frames)
{
    int peak = 0;
    for (int16_t s : frames)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

class OpenALBackend : public YOKHostFSFixture
{
  protected:
    void SetUp() override
    {
        YOKHostFSFixture::SetUp();
        // Both tones are written before the backend is created, so a Play in any test finds them.
        Put("Temp/tone.wav", Tone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 300));
        Put("Temp/tone.ogg", Tone(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 300));
        m_lib = std::make_unique<OpenALSound>();
        // Eight channels at 44.1 kHz. Render counts frames at that rate, so 4410 frames advance
        // play by 100 ms.
        ASSERT_TRUE(m_lib->InitLoopback(8, 44100));
    }
    void TearDown() override
    {
        // The backend is released before the base fixture tears down.
        m_lib.reset();
        YOKHostFSFixture::TearDown();
    }
    std::unique_ptr<OpenALSound> m_lib;
};

TEST_F(OpenALBackend, OffsetsAgainstLengthAndTolerance)
{
    // Offset and tolerance in ms, the play flags, the status Play should return, and the start
    // position expected when that status is 0.
    struct Case
    {
        int offset, tolerance;
        unsigned flags;
        int status, startMs;
    } cases[] = {
        {200, 500, 0, 0, 0},
        {200, -1, 0, 0, 200},
        {400, -1, 0, 2, -1},
        {400, -1, Sound::PLAY_LOOP, 0, 100},
    };
    // The tone is 300 ms long. Offset 200 with tolerance 500 is expected to start at 0, and with
    // no tolerance at 200. Offset 400 lies past the end and gives status 2; with PLAY_LOOP it
    // wraps to 400 - 300 = 100.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(m_lib->Play(0, "tone.wav", c.offset, c.flags, -1, -1, c.tolerance, 1000, nullptr), c.status);
        if (c.status == 0)
        {
            EXPECT_NEAR(m_lib->GetPositionMs(0), c.startMs, 2);
        }
        // Stopping frees channel 0 for the next case.
        m_lib->Stop(0);
    }
}

TEST_F(OpenALBackend, LoopbackRenderIsNotSilentAndAdvances)
{
    // Output is stereo, so every buffer below holds two int16 values per frame.
    ASSERT_EQ(m_lib->Play(1, "tone.ogg", 0, Sound::PLAY_STEREO, -1, -1, -1, 1000, nullptr), 0);
    EXPECT_EQ(m_lib->GetLenghtMs("tone.ogg"), 300);
    std::vector<int16_t> frames(4410 * 2);
    ASSERT_TRUE(m_lib->Render(frames.data(), 4410));
    EXPECT_GT(Peak(frames), 1000);
    // 4410 frames is 100 ms of play, so the position should be at least 90.
    EXPECT_GE(m_lib->GetPositionMs(1), 90);
    EXPECT_TRUE(m_lib->IsPlaying(1));
    std::vector<int16_t> rest(44100 * 2);
    // A further second is far past the 300 ms tone, so the channel ends and its position reads -1.
    m_lib->Render(rest.data(), 44100);
    EXPECT_FALSE(m_lib->IsPlaying(1)); // ended: released
    EXPECT_EQ(m_lib->GetPositionMs(1), -1);
}

// A start decodes under a second of a long sound; the sound thread's refills carry it on as it plays, and
// start it again where the decoder was when it ran dry.
TEST_F(OpenALBackend, LongSoundsStreamAsTheyPlay)
{
    Put("Temp/long.wav", Tone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 20000));
    // A 20 s tone. Right after Play the queue holds more than 0 and at most 1000 ms.
    ASSERT_EQ(m_lib->Play(0, "long.wav", 0, 0, -1, -1, -1, 1000, nullptr), 0);
    EXPECT_EQ(m_lib->GetLenghtMs("long.wav"), 20000);
    EXPECT_GT(m_lib->GetQueuedMs(0), 0);
    EXPECT_LE(m_lib->GetQueuedMs(0), 1000);
    std::vector<int16_t> frames(4410 * 2);
    // Twenty 100 ms renders, each followed by Process to refill the queue, advance the position by
    // 2000 ms.
    for (int i = 0; i < 20; ++i)
    {
        ASSERT_TRUE(m_lib->Render(frames.data(), 4410));
        EXPECT_TRUE(m_lib->Process());
    }
    EXPECT_NEAR(m_lib->GetPositionMs(0), 2000, 20);
    EXPECT_GT(Peak(frames), 1000);
    EXPECT_GT(m_lib->GetQueuedMs(0), 0);
    EXPECT_LE(m_lib->GetQueuedMs(0), 1000);

    // 88200 frames is two seconds with no Process in between, more than a queue of at most one
    // second covers. The position is only bounded between 2000 and 4000 ms.
    std::vector<int16_t> dry(88200 * 2);
    m_lib->Render(dry.data(), 88200);
    EXPECT_TRUE(m_lib->IsPlaying(0));
    EXPECT_GT(m_lib->GetPositionMs(0), 2000);
    EXPECT_LT(m_lib->GetPositionMs(0), 4000);
    // The next render must carry sound again.
    m_lib->Render(frames.data(), 4410);
    EXPECT_GT(Peak(frames), 1000);
}

// Looping is the decoder's: over the loop points while it loops, then to the end once SetLoopPoints(-1, -1)
// turns it off; any other pair turns it on.
TEST_F(OpenALBackend, LoopsFollowTheLoopPoints)
{
    std::vector<int16_t> frames(4410 * 2);
    // Renders in 100 ms steps with Process after each, rounding up: play(1450) runs 15 steps, or
    // 1500 ms.
    const auto play = [&](int ms)
    {
        for (int t = 0; t < ms; t += 100)
        {
            m_lib->Render(frames.data(), 4410);
            m_lib->Process();
        }
    };
    // Loop points of 100 and 200 ms on the 300 ms tone.
    ASSERT_EQ(m_lib->Play(0, "tone.wav", 0, Sound::PLAY_LOOP, 100, 200, -1, 1000, nullptr), 0);
    play(1450);
    EXPECT_TRUE(m_lib->IsPlaying(0));
    EXPECT_GE(m_lib->GetPositionMs(0), 100);
    EXPECT_LE(m_lib->GetPositionMs(0), 200);
    EXPECT_GT(Peak(frames), 1000);
    // Returns 0 on success. From here the tone must run out within 2000 ms.
    EXPECT_EQ(m_lib->SetLoopPoints(0, -1, -1), 0);
    play(2000);
    EXPECT_FALSE(m_lib->IsPlaying(0));

    ASSERT_EQ(m_lib->Play(1, "tone.ogg", 0, 0, -1, -1, -1, 1000, nullptr), 0);
    // This sound was started without PLAY_LOOP; setting a pair afterwards turns looping on over
    // the whole 300 ms, so it still plays after a second.
    EXPECT_EQ(m_lib->SetLoopPoints(1, 0, 300), 0);
    play(1000);
    EXPECT_TRUE(m_lib->IsPlaying(1));
    EXPECT_LT(m_lib->GetPositionMs(1), 300);
}

TEST_F(OpenALBackend, BadNamesAndEndingFallback)
{
    // Status 4 covers an unknown extension, an overlong name and a missing file, and each such
    // name is then marked bad.
    EXPECT_EQ(m_lib->Play(0, "a.og", 0, 0, -1, -1, -1, 1000, nullptr), 4);
    EXPECT_TRUE(m_lib->IsBadFile("a.og"));
    const std::string tooLong = std::string(2048, 'x') + ".wav";
    EXPECT_EQ(m_lib->Play(0, tooLong.c_str(), 0, 0, -1, -1, -1, 1000, nullptr), 4);
    EXPECT_TRUE(m_lib->IsBadFile(tooLong.c_str()));
    EXPECT_EQ(m_lib->Play(0, "gone.wav", 0, 0, -1, -1, -1, 1000, nullptr), 4);
    EXPECT_TRUE(m_lib->IsBadFile("gone.wav"));
    Put("Temp/gone.wav", Tone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100));
    EXPECT_EQ(m_lib->Play(0, "gone.wav", 0, 0, -1, -1, -1, 1000, nullptr), 4); // remembered until Reload
    // Reload clears the bad marks for every name, not only gone.wav.
    m_lib->Reload();
    EXPECT_FALSE(m_lib->IsBadFile("a.og"));
    EXPECT_EQ(m_lib->Play(0, "gone.wav", 0, 0, -1, -1, -1, 1000, nullptr), 0);
    EXPECT_EQ(m_lib->Play(1, "tone.mp3", 0, 0, -1, -1, -1, 1000, nullptr), 0); // finds tone.ogg
    EXPECT_EQ(m_lib->GetLenghtMs("tone.mp3"), 300);
    // A missing file gives 4 here as well, the same value a failing Play returns.
    EXPECT_EQ(m_lib->GetLenghtMs("nothing.wav"), 4);
}

TEST_F(OpenALBackend, ChannelStateAndVolumes)
{
    // The count passed to InitLoopback.
    EXPECT_EQ(m_lib->GetChannelsCount(), 8);
    ASSERT_EQ(m_lib->Play(2, "tone.wav", 0, Sound::PLAY_POSITIONAL, -1, -1, -1, 300, nullptr), 0);
    m_lib->SetVolume(2, 40);
    EXPECT_EQ(m_lib->GetVolume(2), 40);
    // A paused channel still counts as playing.
    m_lib->Pause(2, true);
    EXPECT_TRUE(m_lib->IsPlaying(2));
    m_lib->Stop(2);
    EXPECT_FALSE(m_lib->IsPlaying(2));
    m_lib->Stop(99); // out of range: nothing
    EXPECT_FALSE(m_lib->IsPlaying(-1));
    // Channels run from 0 to 7, so 8 is rejected with status 4.
    EXPECT_EQ(m_lib->Play(8, "tone.wav", 0, 0, -1, -1, -1, 1000, nullptr), 4);
    m_lib->SetSFXMasterVolume(70);
    EXPECT_EQ(m_lib->GetSFXMasterVolume(), 70);
}

// Music plays dry even with the reverb flag; reverb and compressor types feed their effect slots.
class MusicConfig : public ISoundConfigReader
{
  public:
    // Three types of one channel each, in order, so music gets channel 0, fx gets 1 and dry gets
    // 2. fx copies music and adds the compressor; dry copies it and drops reverb.
    void Read(const char*, TSoundConfig& config) override
    {
        config.enable = true;
        config.maxChannels = 3;
        TSoundTypeConfig music;
        // Mixed case: the test expects this id still to be taken as music.
        music.id = "mUsIc";
        music.channels = 1;
        music.enable = true;
        music.reverb = true;
        TSoundTypeConfig fx = music;
        fx.id = "fx";
        fx.compressor = true;
        TSoundTypeConfig dry = music;
        dry.id = "dry";
        dry.reverb = false;
        config.types = {music, fx, dry};
    }
};

TEST_F(OpenALBackend, MusicTypeIsDryWhateverItsFlags)
{
    MusicConfig config;
    Sound::SetConfigReader(&config);
    Sound::Init(nullptr, "Data/sound.lua", nullptr); // the type table PostInit reads
    m_lib->PostInit();
    // The sends are checked after Done, so they stay on the backend.
    Sound::Done();
    // Music has no send despite its reverb flag, fx has two for reverb and compressor, and dry has
    // none.
    EXPECT_EQ(m_lib->GetSendCount(0), 0);
    EXPECT_EQ(m_lib->GetSendCount(1), 2);
    EXPECT_EQ(m_lib->GetSendCount(2), 0);
    Sound::SetConfigReader(nullptr);
}

// The room rolloff factor of the reverb parameters is not taken: a distant sound on a reverb channel sounds
// the same whatever factor is set.
class ReverbConfig : public ISoundConfigReader
{
  public:
    void Read(const char*, TSoundConfig& config) override
    {
        config.enable = true;
        config.maxChannels = 1;
        TSoundTypeConfig fx;
        fx.id = "fx";
        fx.channels = 1;
        fx.enable = true;
        // The only type, with reverb, so channel 0 gets a single send.
        fx.reverb = true;
        config.types = {fx};
    }
};

TEST_F(OpenALBackend, ReverbRoomRolloffIsNotApplied)
{
    ReverbConfig config;
    Sound::SetConfigReader(&config);
    Sound::Init(nullptr, "Data/sound.lua", nullptr);
    m_lib->PostInit();
    Sound::Done();
    Sound::SetConfigReader(nullptr);
    ASSERT_EQ(m_lib->GetSendCount(0), 1);

    // A loud, short reverb; five units away with a reference distance of one, the direct sound falling off
    // steeply.
    m_lib->SetRolloffFactor(4);
    const D3DXVECTOR3 position{5, 0, 0};
    // Sets the reverb with the given room rolloff as its fourth field, lets a second of silence
    // clear any tail, then renders 200 ms of the tone from five units away.
    const auto render = [&](float roomRolloff)
    {
        const Sound::ReverbParameters reverb{0,   0,     0,   roomRolloff, 0.3f, 0.5f, -10000, 0.02f,
                                             800, 0.01f, 100, 100,         5000, 0,    250};
        m_lib->SetReverbParameters(&reverb);
        std::vector<int16_t> silence(44100 * 2); // whatever was playing dies away
        m_lib->Render(silence.data(), 44100);
        std::vector<int16_t> frames(8820 * 2);
        EXPECT_EQ(m_lib->Play(0, "tone.wav", 0, Sound::PLAY_POSITIONAL, -1, -1, -1, 100, &position), 0);
        m_lib->Render(frames.data(), 8820);
        m_lib->Stop(0);
        return frames;
    };
    // Room rolloff 0, then 10. Every sample must agree within a fiftieth of the first render's
    // peak: a peak of 5000 allows a difference of 100.
    const std::vector<int16_t> none = render(0), steep = render(10);
    // The source must be audible for the comparison to mean anything.
    ASSERT_GT(Peak(none), 500);
    int difference = 0;
    for (size_t i = 0; i < none.size(); ++i)
        difference = std::max(difference, std::abs(none[i] - steep[i]));
    EXPECT_LE(difference, Peak(none) / 50);
}

} // namespace sndOpenALSoundTests
