/*
 * Tests the Mac sound effect against counting OpenAL functions. It covers whole files decoded from
 * disk or memory, bad input rejected with error codes, and streamed sound read through ReadStream
 * and CloseStream. Each test makes effects through Make, so TearDown can delete them on the
 * main-loop thread. A streamed effect reads a StreamSource whose address is passed as the unsigned
 * long user data. Streamed Play and Destroy calls go through mMainLoop.RunSync, and WaitFor polls
 * until the reader has taken every byte or the close function has run.
 */
#include "Sound/CMacSoundEffect.h"
#include "Sound/CSoundContext.h"
#include "SoundTestSupport.h"
#include "Testing/NTestFolder.h"

#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace mac_sound_effect_tests
{
using sound_test_support::gALCounters;

// The encoded bytes a streamed effect reads, and whether its close function ran.
struct StreamSource
{
    std::vector<uint8_t> bytes;
    // Next unread byte. It equals bytes.size() once the stream has been read to the end, which the
    // streaming test waits for.
    size_t position = 0;
    // Counts calls to CloseStream; tests expect exactly 1 once a stream has closed.
    std::atomic<int> closed{0};
};

// Copies up to size bytes from the current position and returns how many it copied; at the end it
// returns 0, which is all the empty source ever gives. For example, with 100 bytes left and a size
// of 16384 it copies 100 and leaves position at the end.
unsigned ReadStream(unsigned long userData, unsigned char* buffer, unsigned size)
{
    auto* source = reinterpret_cast<StreamSource*>(userData);
    const size_t count = std::min<size_t>(size, source->bytes.size() - source->position);
    // The guard skips memcpy when nothing is left to copy.
    if (count > 0)
        std::memcpy(buffer, source->bytes.data() + source->position, count);
    source->position += count;
    return unsigned(count);
}

// Only counts the call, so tests can see whether and when the effect closed its stream.
void CloseStream(unsigned long userData)
{
    ++reinterpret_cast<StreamSource*>(userData)->closed;
}

class MacSoundEffects : public NTestFolder
{
  protected:
    // Counters are reset and the counting functions installed before Initialize3DSupport, so the
    // 3D setup itself goes through them.
    void SetUp() override
    {
        NTestFolder::SetUp();
        sound_test_support::UseWaveOutput();
        sound_test_support::ResetALCounters();
        COpenAL::SetFunctions(sound_test_support::CountingFunctions());
        CSoundEffect::Initialize3DSupport();
    }
    void TearDown() override
    {
        // Effects are deleted on the main-loop thread, before 3D support is torn down and the
        // system functions are restored, so their cleanup still runs against the counting
        // functions.
        mMainLoop.RunSync(
            [this]
            {
                for (CSoundEffect* effect : mEffects)
                    delete effect;
            });
        CSoundEffect::Teardown3DSupport();
        COpenAL::SetFunctions(OpenALFunctions::System());
        NTestFolder::TearDown();
    }

    // Every effect is recorded so TearDown deletes it; a test that disposes of one itself must
    // clear it from mEffects first.
    CMacSoundEffect* Make()
    {
        CMacSoundEffect* effect = CMacSoundEffect::Create();
        mEffects.push_back(effect);
        return effect;
    }

    // Seconds of a 440 Hz tone, encoded by libsndfile in `format`.
    std::vector<uint8_t> Encode(int format, int channels, int rate, double seconds)
    {
        // The tone is written into the test folder and read back whole, so the bytes are exactly
        // what libsndfile wrote for the format.
        const NFile file = Child("tone.snd");
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE* out = sf_open(file.GetPathUTF8().c_str(), SFM_WRITE, &info);
        EXPECT_NE(out, nullptr) << sf_strerror(nullptr);
        // Frames are seconds times rate, e.g. 0.5 s at 22050 Hz gives 11025 frames; i / channels
        // is the frame index, so every channel of a frame gets the same value of the
        // half-amplitude tone.
        std::vector<float> samples(size_t(seconds * rate) * channels);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * std::sin(6.2831853f * 440.0f * float(i / channels) / float(rate));
        sf_writef_float(out, samples.data(), sf_count_t(samples.size() / channels));
        sf_close(out);
        const NData data = file.GetData();
        return std::vector<uint8_t>(data.begin(), data.end());
    }

    NMainLoopThread mMainLoop;
    std::vector<CSoundEffect*> mEffects;
    StreamSource mEmpty; // outlives the effects: deleting one in TearDown closes its stream
};

TEST_F(MacSoundEffects, DecodesFilesFromDiskAndMemory)
{
    // The 176400 bytes expected below are 44100 frames of two 16-bit channels (44100 × 2 × 2), so
    // the duration is 1 s and a pitch of 2.0 halves it to 0.5 s.
    const std::vector<uint8_t> wave = sound_test_support::MakeWave(44100, 2, 44100);
    ASSERT_EQ(Child("a.wav").SetData(NData(wave.size(), wave.data())), kNoErr);

    CMacSoundEffect* fromFile = Make();
    ASSERT_EQ(fromFile->InitializeWithFile(Child("a.wav")), 0);
    EXPECT_EQ(fromFile->GetDataSize(), 176400);
    EXPECT_EQ(fromFile->GetALFormat(), AL_FORMAT_STEREO16);
    EXPECT_EQ(fromFile->GetOriginalBitsPerChannel(), 16u);
    // Duration is read only after Play, since the base sound-effect tests find it 0 until the
    // effect is realised.
    fromFile->Play();
    EXPECT_NEAR(fromFile->GetDuration(), 1.0, 1e-9);
    fromFile->SetPitch(2.0f);
    EXPECT_NEAR(fromFile->GetDuration(), 0.5, 1e-9);

    // Half a second of mono Vorbis at 22050 Hz decodes to 11025 16-bit frames, the 22050 bytes
    // expected below.
    const std::vector<uint8_t> ogg = Encode(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 22050, 0.5);
    CSEAudioFileCallbackStruct record;
    // The owner must be set: the bad-input test shows that a record with a null owner is refused.
    record.mOwner = this;
    record.mSize = int64_t(ogg.size());
    record.mBytes = ogg.data();
    CMacSoundEffect* fromMemory = Make();
    ASSERT_EQ(fromMemory->DecompressSoundData(record), 0);
    EXPECT_EQ(fromMemory->GetDataSize(), 22050);
    EXPECT_EQ(fromMemory->GetALFormat(), AL_FORMAT_MONO16);
    EXPECT_EQ(fromMemory->GetOriginalAudioFormat(), AudioFourCC("vorb"));
    const int16_t* samples = reinterpret_cast<const int16_t*>(fromMemory->GetSoundData().GetData());
    int16_t peak = 0;
    // A peak above 10000 in the first 11025 samples shows that real tone came out rather than
    // silence, since the tone was written at half of full scale.
    for (int i = 0; i < 11025; ++i)
        peak = std::max<int16_t>(peak, int16_t(std::abs(samples[i])));
    EXPECT_GT(peak, 10000);
    fromMemory->Play();
    // Two plays, one for each effect.
    EXPECT_EQ(gALCounters.play.load(), 2);
    EXPECT_EQ(gALCounters.offQueue.load(), 0);
}

TEST_F(MacSoundEffects, BadInputFails)
{
    const std::vector<uint8_t> wave = sound_test_support::MakeWave(100, 1, 8000);
    const std::string junk(300, 'x');
    const struct
    {
        const void* owner;
        const uint8_t* bytes;
        int64_t size;
    } cases[] = {
        {nullptr, wave.data(), int64_t(wave.size())}, // the record may not be read
        {this, reinterpret_cast<const uint8_t*>(junk.data()), int64_t(junk.size())}, // not audio
        {this, wave.data(), 20},                                                     // cut inside the header
        {this, wave.data(), -5},                                                     // a negative size
        {this, nullptr, 100},                                                        // no bytes
    };
    // Each malformed record returns -8 and leaves the data size at 0; a fresh effect per case
    // keeps the failures independent.
    for (const auto& c : cases)
    {
        CMacSoundEffect* effect = Make();
        CSEAudioFileCallbackStruct record;
        record.mOwner = c.owner;
        record.mBytes = c.bytes;
        record.mSize = c.size;
        EXPECT_EQ(effect->DecompressSoundData(record), -8) << c.size;
        EXPECT_EQ(effect->GetDataSize(), 0);
    }
    // File loads fail with another code, -13, both for bytes that are not audio and for a file
    // that does not exist.
    ASSERT_EQ(Child("junk.wav").SetData(NData(junk.size(), junk.data())), kNoErr);
    EXPECT_EQ(Make()->InitializeWithFile(Child("junk.wav")), -13);
    EXPECT_EQ(Make()->InitializeWithFile(Child("missing.wav")), -13);
}

TEST_F(MacSoundEffects, StreamOpensWithDefaultsAndHints)
{
    // mEmpty holds no bytes, so every read returns 0.
    StreamSource& empty = mEmpty;
    CMacSoundEffect* effect = Make();
    // A buffer size of 0 falls back to 16384, and the upper-case .MP3 extension still gives the
    // parser an MP3 type hint.
    ASSERT_EQ(effect->InitializeStreamingSound("Music/Theme.MP3", reinterpret_cast<unsigned long>(&empty), 0,
                                               &ReadStream, &CloseStream, 1000),
              0);
    EXPECT_EQ(effect->GetReadBufferSize(), 16384u);
    EXPECT_EQ(AudioFileStreamGetTypeHint(effect->GetStreamParser()), kAudioFileTypeMP3);
    EXPECT_TRUE(effect->GetIsStreaming());
    // Nothing to parse: playing starts no source.
    mMainLoop.RunSync([&] { effect->Play(); });
    EXPECT_EQ(effect->GetSource(), 0u);

    // An .ogg name gives no type hint, and a null close function is accepted.
    CMacSoundEffect* ogg = Make();
    ASSERT_EQ(ogg->InitializeStreamingSound("a.ogg", reinterpret_cast<unsigned long>(&empty), 100,
                                            &ReadStream, nullptr, 0),
              0);
    EXPECT_EQ(AudioFileStreamGetTypeHint(ogg->GetStreamParser()), kAudioFileTypeNone);
}

TEST_F(MacSoundEffects, StreamDecodesIntoQueuedBuffersAndCloses)
{
    StreamSource source;
    source.bytes = sound_test_support::MakeWave(22050, 2, 22050); // 1 s, read in six pieces
    CMacSoundEffect* effect = Make();
    ASSERT_EQ(effect->InitializeStreamingSound("tone.wav", reinterpret_cast<unsigned long>(&source), 0,
                                               &ReadStream, &CloseStream, int(source.bytes.size())),
              0);
    mMainLoop.RunSync(
        [&]
        {
            effect->Play();
            // At least 16 buffers exist as soon as Play returns, along with a source, the playing
            // state and the stereo format read from the stream.
            EXPECT_GE(effect->GetBufferCount(), 16u);
            EXPECT_NE(effect->GetSource(), 0u);
            EXPECT_EQ(effect->GetCurrentPlayState(), CSoundEffect::kSoundStatePlaying);
            EXPECT_EQ(effect->GetALFormat(), AL_FORMAT_STEREO16);
        });
    // The stream timer reads and queues the rest as the audio plays.
    ASSERT_TRUE(mMainLoop.WaitFor([&] { return source.position == source.bytes.size(); }));
    EXPECT_GT(gALCounters.queueBuffers.load(), 2);
    EXPECT_EQ(gALCounters.offQueue.load(), 0);

    // Destroy returns at once; the stream closes about a second later and the effect goes.
    mEffects.clear();
    mMainLoop.RunSync([&] { effect->Destroy(); });
    // Checked straight after Destroy: the close is deferred, so the count is still 0, and WaitFor
    // then allows up to 5 seconds for it.
    EXPECT_EQ(source.closed.load(), 0);
    ASSERT_TRUE(mMainLoop.WaitFor([&] { return source.closed.load() == 1; }, 5.0));
}

TEST_F(MacSoundEffects, StreamParseErrorStopsTheStream)
{
    StreamSource source;
    // Three MiB of one repeated byte, read with a 1 MiB buffer and a null name, so no type hint
    // helps the parser.
    source.bytes.assign(3u << 20, 'z'); // never audio
    CMacSoundEffect* effect = Make();
    ASSERT_EQ(effect->InitializeStreamingSound(nullptr, reinterpret_cast<unsigned long>(&source), 1u << 20,
                                               &ReadStream, &CloseStream, 0),
              0);
    ASSERT_TRUE(mMainLoop.WaitFor(
        [&]
        {
            // Play is retried until the stream closes or runs dry; the parse error itself must
            // close the stream, and exactly once.
            if (source.closed.load() == 0 && source.position < source.bytes.size())
                effect->Play();
            return source.closed.load() == 1;
        }));
    // After the error the effect no longer streams and holds no source.
    EXPECT_FALSE(effect->GetIsStreaming());
    EXPECT_EQ(effect->GetSource(), 0u);
}
} // namespace mac_sound_effect_tests
