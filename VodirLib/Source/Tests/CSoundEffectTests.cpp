/*
 * Tests CSoundEffect and its helpers against counting OpenAL functions. It covers volume
 * conversion, which setters reach OpenAL, timer-driven counted loops, LockData limits and
 * clearing. It also covers global pause and resume, and the application pause across effects,
 * audio renderers and movies. MakeEffect builds short mono square-wave effects that TearDown
 * destroys on the main-loop thread. gALCounters records each OpenAL call, so tests can count calls
 * or read the last value sent. An effect gets its OpenAL source only when first played, and
 * several tests compare what happens before and after that point.
 */
#include "Movies/CAVFMovie.h"
#include "Movies/KLVAVFMovie.h"
#include "Sound/CAudioRenderer.h"
#include "Sound/CSoundContext.h"
#include "Sound/CSoundDevice.h"
#include "Sound/CSoundEffect.h"
#include "Sound/CSoundUtilities.h"
#include "SoundTestSupport.h"
#include "System/CProcessUtilities.h"

#include "Testing/AVTestMovie.h"
#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <unistd.h>

namespace sound_effect_tests
{
using sound_test_support::gALCounters;

class SoundEffects : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        sound_test_support::UseWaveOutput();
        sound_test_support::ResetALCounters();
        COpenAL::SetFunctions(sound_test_support::CountingFunctions());
        CSoundEffect::Initialize3DSupport();
        // Every test assumes 3D support is on; SettersOnlyStoreWithout3DSupport turns it off and
        // back on again.
        ASSERT_TRUE(CSoundEffect::Is3DSupportInitialised());
    }
    void TearDown() override
    {
        mMainLoop.RunSync(
            [this]
            {
                for (CSoundEffect* effect : mEffects)
                    effect->Destroy();
            });
        // Without this, a test that fails mid-pause would leave the application paused for the
        // next one.
        if (CProcessUtilities::IsApplicationPaused())
            CProcessUtilities::UnpauseApplication();
        CSoundEffect::Teardown3DSupport();
        COpenAL::SetFunctions(OpenALFunctions::System());
    }

    // A mono 44100 Hz effect of `seconds` of a square wave.
    CSoundEffect* MakeEffect(double seconds)
    {
        CSoundEffect* effect = CSoundEffect::Create(true);
        mEffects.push_back(effect);
        // Two bytes per 16-bit mono frame, so 0.05 s gives 2205 frames, or 4410 bytes.
        const unsigned bytes = unsigned(seconds * 44100) * 2;
        effect->InitializeWithPCMBufferSize(bytes, 1, 44100.0f);
        // LockData(0, 0) gives the start of the whole buffer to fill.
        auto* samples = static_cast<int16_t*>(effect->LockData(0, 0));
        EXPECT_NE(samples, nullptr);
        for (unsigned i = 0; samples != nullptr && i < bytes / 2; ++i)
            samples[i] = (i / 50) % 2 != 0 ? 8000 : -8000;
        effect->UnlockData();
        return effect;
    }

    NMainLoopThread mMainLoop;
    std::vector<CSoundEffect*> mEffects;
};

TEST(SoundUtilities, VolumeConversions)
{
    const struct
    {
        int volume;
        float gain;
    } toGain[] = {{-10000, 0.0f}, {-9000, 0.01f}, {-3500, 0.1f}, {0, 1.0f}, {500, 1.0f}};
    for (const auto& c : toGain)
        EXPECT_FLOAT_EQ(CSoundUtilities::ConvertVolumeDSToSM(c.volume), c.gain) << c.volume;
    const struct
    {
        float gain;
        int volume;
    } toVolume[] = {{0.00005f, -10000}, {0.0f, -10000}, {1.0f, 0}, {0.5f, -1053}};
    for (const auto& c : toVolume)
        EXPECT_EQ(CSoundUtilities::ConvertVolumeSMToDS(c.gain), c.volume) << c.gain;
}

TEST_F(SoundEffects, SettersReachOpenALOnlyOnChangeExceptTheCone)
{
    CSoundEffect* effect = MakeEffect(0.05);
    effect->SetVolume(0.25f); // stored only: no source yet
    EXPECT_EQ(gALCounters.gain.load(), 0);
    effect->Play();
    ASSERT_NE(effect->GetSource(), 0u);
    EXPECT_EQ(gALCounters.gain.load(), 1);        // applied when the source was realised
    EXPECT_EQ(gALCounters.lastLooping.load(), 1); // loop count 0 loops through OpenAL

    gALCounters.gain = 0;
    // The second, identical SetVolume sends nothing, whereas SetSoundCone below sends on every
    // call, even when unchanged.
    effect->SetVolume(0.5f);
    effect->SetVolume(0.5f);
    EXPECT_EQ(gALCounters.gain.load(), 1);

    gALCounters.coneCalls = 0;
    effect->SetSoundCone(30, 60, 0.5f);
    effect->SetSoundCone(30, 60, 0.5f);
    EXPECT_EQ(gALCounters.coneCalls.load(), 2);

    // A direction replaces the cone angles and keeps the outer gain.
    effect->SetSoundDirection(0, 1, 0);
    EXPECT_EQ(gALCounters.lastInner.load(), 90.0f);
    EXPECT_EQ(gALCounters.lastOuter.load(), 180.0f);
    EXPECT_EQ(gALCounters.lastOuterGain.load(), 0.5f);
    // The zero direction opens the cone and sends its outer gain of 0 as 0.0001.
    effect->SetSoundDirection(0, 0, 0);
    EXPECT_EQ(gALCounters.lastInner.load(), 360.0f);
    EXPECT_EQ(gALCounters.lastOuter.load(), 360.0f);
    EXPECT_EQ(gALCounters.lastOuterGain.load(), 0.0001f);
    EXPECT_EQ(gALCounters.offQueue.load(), 0);
}

TEST_F(SoundEffects, CountedLoopsPlayEveryPassByTheTimer)
{
    CSoundEffect* effect = MakeEffect(0.1);
    EXPECT_NEAR(effect->GetDuration(), 0.0, 1e-9); // known once realised
    mMainLoop.RunSync(
        [&]
        {
            effect->SetNumLoops(3);
            effect->Play();
        });
    EXPECT_NEAR(effect->GetDuration(), 0.1, 1e-6);
    EXPECT_EQ(gALCounters.lastLooping.load(), 0);
    ASSERT_TRUE(mMainLoop.WaitFor(
        [&] { return gALCounters.play.load() == 3 && effect->GetCurrentPlayState() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150)); // no fourth pass follows
    EXPECT_EQ(gALCounters.play.load(), 3);
    EXPECT_EQ(gALCounters.offQueue.load(), 0);
}

TEST_F(SoundEffects, LockDataOnlyWhenStoppedAndWithinTheData)
{
    // 4096 / 2 / 44100 seconds is exactly 2048 frames, or 4096 bytes.
    CSoundEffect* effect = MakeEffect(4096.0 / 2 / 44100);
    ASSERT_EQ(effect->GetDataSize(), 4096);
    const uint8_t* start = effect->GetSoundData().GetData();
    EXPECT_EQ(effect->LockData(0, 0), start);
    EXPECT_EQ(effect->GetDataSize(), 4096);
    // The second argument is a byte offset into the data.
    EXPECT_EQ(effect->LockData(0, 100), start + 100);

    // Past the end: null, and nothing changes.
    CSoundEffect* looping = MakeEffect(1.0);
    looping->Play();
    const int64_t size = looping->GetDataSize();
    for (unsigned long offset : {88200ul, 100000ul})
    {
        // Stopped before each try, since LockData refuses an effect that is playing.
        looping->Stop();
        EXPECT_EQ(looping->LockData(0, offset), nullptr) << offset;
        EXPECT_EQ(looping->GetDataSize(), size);
    }
    EXPECT_EQ(looping->LockData(100, 200), nullptr);
    EXPECT_EQ(looping->GetDataSize(), size);

    // Playing (it loops without end): null, the source and the data stay.
    looping->Play();
    ASSERT_EQ(looping->GetCurrentPlayState(), CSoundEffect::kSoundStatePlaying);
    const ALuint source = looping->GetSource();
    EXPECT_EQ(looping->LockData(0, 0), nullptr);
    EXPECT_EQ(looping->LockData(16, 0), nullptr);
    EXPECT_EQ(looping->GetDataSize(), size);
    EXPECT_EQ(looping->GetSource(), source);
    EXPECT_EQ(looping->GetCurrentPlayState(), CSoundEffect::kSoundStatePlaying);
}

TEST_F(SoundEffects, ClearKeepsOrResetsParameters)
{
    // Runs once keeping parameters on clear and once resetting them.
    for (bool reset : {false, true})
    {
        CSoundEffect* effect = MakeEffect(0.05);
        effect->SetResetOnClear(reset);
        effect->SetSoundPosition(1, 2, 3);
        effect->SetVolume(0.5f);
        effect->SetPitch(2.0f);
        effect->ClearOpenALSound(); // no source yet: nothing is reset
        EXPECT_EQ(effect->GetVolume(), 0.5f);
        effect->Play();
        // With a source, clearing drops it. Reset then puts volume, pitch and position back to 1,
        // 1 and 0; otherwise they keep 0.5, 2 and z = 3.
        effect->ClearOpenALSound();
        EXPECT_EQ(effect->GetSource(), 0u);
        EXPECT_EQ(effect->GetVolume(), reset ? 1.0f : 0.5f) << reset;
        EXPECT_EQ(effect->GetPitch(), reset ? 1.0f : 2.0f) << reset;
        EXPECT_EQ(effect->GetSoundPosition()[2], reset ? 0.0f : 3.0f) << reset;
    }
}

TEST_F(SoundEffects, PauseResumeAllResumesOnlyWhatPlayed)
{
    CSoundEffect* playing = MakeEffect(2.0);
    CSoundEffect* stopped = MakeEffect(2.0);
    // Loop count 0 keeps it playing for the whole test.
    playing->SetNumLoops(0);
    playing->Play();
    // Pausing a stopped effect leaves it stopped, so PauseResumeAll must not resume it later.
    stopped->Pause();
    EXPECT_EQ(stopped->GetCurrentPlayState(), CSoundEffect::kSoundStateStopped);
    CSoundEffect::PauseResumeAll(true);
    EXPECT_EQ(playing->GetCurrentPlayState(), CSoundEffect::kSoundStatePaused);
    EXPECT_EQ(stopped->GetCurrentPlayState(), CSoundEffect::kSoundStateStopped);
    CSoundEffect::PauseResumeAll(false);
    EXPECT_EQ(playing->GetCurrentPlayState(), CSoundEffect::kSoundStatePlaying);
    EXPECT_EQ(stopped->GetCurrentPlayState(), CSoundEffect::kSoundStateStopped);
}

// Renders silence; only its running state matters here.
class SilentRenderer : public CAudioRenderer
{
  public:
    SilentRenderer() : CAudioRenderer(0, 2) {}
    // Shutdown runs here, while Render is still this class's override, before the base destructor
    // runs.
    ~SilentRenderer() override { Shutdown(); }
    void Render(unsigned long frameCount, float* samples) override
    {
        std::memset(samples, 0, frameCount * 2 * sizeof(float));
    }
};

TEST_F(SoundEffects, ApplicationPauseStopsAndRestartsExactlyWhatRan)
{
    // mkstemps keeps the 4-character .mov suffix and fills in the Xs, giving a unique file that
    // the movie is then written into.
    char name[] = "/tmp/pause-movie-XXXXXX.mov";
    int descriptor = mkstemps(name, 4);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    av_test_movie::MovieSpec spec;
    spec.frames = 30;
    spec.audioChannels = 1;
    spec.audioFrames = 8000;
    ASSERT_TRUE(av_test_movie::WriteMovie(name, spec));

    struct Case
    {
        bool sound;
        bool movies;
    };
    // Three combinations of the flags: the sound flag governs effects and renderers, and the movie
    // flag governs movie soundtracks.
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}})
    {
        CProcessUtilities::SetShouldPauseSound(c.sound);
        CProcessUtilities::SetShouldPauseMovies(c.movies);
        CSoundEffect* playing = MakeEffect(2.0);
        CSoundEffect* idle = MakeEffect(2.0);
        playing->Play();
        // running is started and stopped never is, so only running may change state across the
        // pause.
        SilentRenderer running;
        SilentRenderer stopped;
        running.StartRendering();
        CAVFMovie movie;
        // unstarted never yields a frame, so its soundtrack must not be paused and it must not
        // start on unpause.
        CAVFMovie unstarted;
        movie.InitWithURL(name);
        unstarted.InitWithURL(name);
        uint8_t y[8], u[2], v[2];
        ASSERT_TRUE(movie.GetNextYUVFrame(4, 2, y, 4, u, 2, v, 2)); // the clock and the sound start
        auto track = movie.GetPlatformMovie()->GetSoundtrack(0);
        auto unstartedTrack = unstarted.GetPlatformMovie()->GetSoundtrack(0);
        ASSERT_NE(track, nullptr);

        CProcessUtilities::PauseApplication();
        EXPECT_EQ(playing->GetCurrentPlayState(),
                  c.sound ? CSoundEffect::kSoundStatePaused : CSoundEffect::kSoundStatePlaying);
        EXPECT_EQ(idle->GetCurrentPlayState(), CSoundEffect::kSoundStateStopped);
        EXPECT_EQ(running.IsStopped(), c.sound);
        EXPECT_TRUE(stopped.IsStopped());
        EXPECT_EQ(track->soundPaused.load(), c.movies);
        EXPECT_FALSE(unstartedTrack->soundPaused.load());

        CProcessUtilities::UnpauseApplication();
        EXPECT_EQ(playing->GetCurrentPlayState(), CSoundEffect::kSoundStatePlaying);
        EXPECT_EQ(idle->GetCurrentPlayState(), CSoundEffect::kSoundStateStopped);
        EXPECT_FALSE(running.IsStopped());
        EXPECT_TRUE(stopped.IsStopped());
        EXPECT_FALSE(unstarted.GetPlatformMovie()->HasStarted());
        if (c.movies)
        {
            // Resumed by seeking back to the frame where the pause began.
            auto resumed = movie.GetPlatformMovie()->GetSoundtrack(0);
            ASSERT_NE(resumed, nullptr);
            EXPECT_FALSE(resumed->soundPaused.load());
        }
        else
            EXPECT_FALSE(track->soundPaused.load());
        // Stopping it keeps this case's effect out of the next case's pause.
        mMainLoop.RunSync([&] { playing->Stop(); });
    }
    // Both flags are set back to true for later tests.
    CProcessUtilities::SetShouldPauseSound(true);
    CProcessUtilities::SetShouldPauseMovies(true);
    unlink(name);
}

TEST_F(SoundEffects, FailedMakeCurrentWhilePausedRestartsOnTheNextUnpausedCall)
{
    CSoundEffect* first = MakeEffect(0.05);
    // The second effect is only registered, never played, yet it still gets a new source when the
    // device returns.
    MakeEffect(0.05);
    first->Play();
    CSoundContext* context = CSoundEffect::GetSharedContext(false);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->GetSoundEffects().size(), 2u);

    CProcessUtilities::PauseApplication();
    ASSERT_TRUE(CProcessUtilities::IsApplicationPaused());
    const int opens = gALCounters.openDevice;
    // The next make-current fails, so this SetVolume loses the context and flags the device for
    // restart.
    gALCounters.failNextMakeCurrent = true;
    first->SetVolume(0.3f);
    EXPECT_EQ(context->GetContext(), nullptr);
    EXPECT_TRUE(CSoundDevice::ShouldRestartDevice(false, false));
    first->SetVolume(0.4f); // still paused: no restart
    EXPECT_EQ(gALCounters.openDevice.load(), opens);
    EXPECT_EQ(context->GetContext(), nullptr);

    // The resumption restarts the paused effect, which brings the device back.
    const int sources = gALCounters.genSources;
    CProcessUtilities::UnpauseApplication();
    first->SetVolume(0.5f);
    EXPECT_EQ(gALCounters.openDevice.load(), opens + 1);
    EXPECT_NE(context->GetContext(), nullptr);
    EXPECT_FALSE(CSoundDevice::ShouldRestartDevice(false, false));
    EXPECT_EQ(gALCounters.genSources.load(), sources + 2); // every registered effect, on the new device
}

TEST_F(SoundEffects, SettersOnlyStoreWithout3DSupport)
{
    CSoundEffect* effect = MakeEffect(0.05);
    effect->Play();
    // With 3D support torn down, setters only store their value and send nothing to OpenAL.
    CSoundEffect::Teardown3DSupport();
    gALCounters.gain = 0;
    effect->SetVolume(0.7f);
    EXPECT_EQ(effect->GetVolume(), 0.7f);
    EXPECT_EQ(gALCounters.gain.load(), 0);
    EXPECT_EQ(effect->LockData(0, 0), nullptr);
    // Restored so that TearDown's Teardown3DSupport again follows an initialisation.
    CSoundEffect::Initialize3DSupport();
}
} // namespace sound_effect_tests
