/*
 * Tests the movie player against small movies written to a temporary file, with the player's clock
 * replaced by a global value each test sets, so presentation timing can be checked exactly. The
 * fixture creates a unique .mov path before each test and removes it and the clock hook
 * afterwards. Open writes a movie described by a spec to that path and opens it by file URL.
 * NextLuma pulls one planar 4 x 2 frame, and Luma gives the luma bytes the writer puts in a given
 * picture, so each frame can be matched to its place in the sequence.
 */
#include "Movies/CAVFMovie.h"
#include "Movies/KLVAVFMovie.h"

#include "Testing/AVTestMovie.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace movie_tests
{
using namespace av_test_movie;

// Seconds handed to the player as the current time. Every test starts at 100, so frame times are
// exact offsets from it.
double gNow = 100.0;

class Movies : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gNow = 100.0;
        // The lambda reads gNow on each call, so a test moves time just by assigning it.
        CAVFMovie::SetClock([] { return gNow; });
        char name[] = "/tmp/movie-XXXXXX.mov";
        // Suffix length 4 keeps ".mov" after the six random characters. Only the name is needed,
        // so the descriptor is closed at once.
        int descriptor = mkstemps(name, 4);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        mPath = name;
    }
    void TearDown() override
    {
        CAVFMovie::SetClock(nullptr);
        unlink(mPath.c_str());
    }

    std::unique_ptr<CAVFMovie> Open(const MovieSpec& spec)
    {
        // A failed write returns null rather than opening the path.
        if (!WriteMovie(mPath, spec))
            return nullptr;
        auto movie = std::make_unique<CAVFMovie>();
        movie->InitWithURL(NString("file://") + mPath.c_str());
        return movie;
    }

    // The next frame of a 4 x 2 movie: its luma bytes, or empty.
    static std::vector<uint8_t> NextLuma(CAVFMovie& movie)
    {
        uint8_t y[8] = {};
        uint8_t u[2] = {};
        uint8_t v[2] = {};
        // Luma pitch 4 and chroma pitch 2: a 4 x 2 frame has two chroma samples per plane, one for
        // each 2 x 2 block.
        if (!movie.GetNextYUVFrame(4, 2, y, 4, u, 2, v, 2))
            return {};
        return std::vector<uint8_t>(y, y + 8);
    }

    static std::vector<uint8_t> Luma(int index)
    {
        // The packed picture alternates chroma and luma with luma at odd offsets, so every second
        // byte from index 1 is the luma plane: 8 bytes for 4 x 2.
        std::vector<uint8_t> picture = CountingPicture(4, 2, index);
        std::vector<uint8_t> luma;
        for (size_t i = 1; i < picture.size(); i += 2)
            luma.push_back(picture[i]);
        return luma;
    }

    std::string mPath;
};

// A video-only spec with every other field at its default.
MovieSpec Video(int frames)
{
    MovieSpec spec;
    spec.frames = frames;
    return spec;
}
} // namespace movie_tests

using namespace movie_tests;

TEST_F(Movies, PackedFramesBecomePlanarWithChromaFromEvenRows)
{
    MovieSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.frames = 2;
    // Every frame is the same packed 2 x 2 picture: row 0 is 10 20 30 40 and row 1 is 50 60 70 80,
    // each pair a chroma byte then a luma byte.
    spec.picture = [](int) { return std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}; };
    auto movie = Open(spec);
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->IsValid());
    NSizeT<float> size;
    movie->GetNaturalSize(size);
    EXPECT_EQ(size, NSizeT<float>(2.0f, 2.0f));

    uint8_t y[4] = {};
    uint8_t u[1] = {};
    uint8_t v[1] = {};
    // A zero pitch or a missing plane consumes nothing.
    EXPECT_FALSE(movie->GetNextYUVFrame(2, 2, y, 2, u, 0, v, 1));
    EXPECT_FALSE(movie->GetNextYUVFrame(2, 2, y, 2, u, 1, nullptr, 1));
    EXPECT_FALSE(movie->GetNextYUVFrame(0, 2, y, 2, u, 1, v, 1));
    // Luma is every odd byte; u and v come only from row 0 (10 and 30), so row 1's chroma bytes 50
    // and 70 are dropped.
    ASSERT_TRUE(movie->GetNextYUVFrame(2, 2, y, 2, u, 1, v, 1));
    EXPECT_EQ(std::vector<uint8_t>(y, y + 4), (std::vector<uint8_t>{20, 40, 60, 80}));
    EXPECT_EQ(u[0], 10);
    EXPECT_EQ(v[0], 30);
    ASSERT_TRUE(movie->GetNextYUVFrame(2, 2, y, 2, u, 1, v, 1)); // the second frame
    EXPECT_FALSE(movie->GetNextYUVFrame(2, 2, y, 2, u, 1, v, 1)); // the end: no loop by itself
}

TEST_F(Movies, TimelineDueLateSkippedAndRebased)
{
    auto movie = Open(Video(60));
    ASSERT_NE(movie, nullptr);
    unsigned late = 99;
    // Before any frame has been taken, the next one counts as due and the late count is left at
    // 99.
    EXPECT_TRUE(movie->FramePresentTimePassed(&late)); // before the first frame
    EXPECT_EQ(late, 99u);
    EXPECT_FALSE(movie->SkipFrame());
    EXPECT_EQ(movie->GetNumFrames(), 59u);
    unsigned numerator = 0;
    unsigned denominator = 0;
    movie->GetFrameRate(numerator, denominator);
    // At 30 frames per second each frame is due 1/30 s, about 0.033 s, after the one before.
    EXPECT_EQ(double(numerator) / denominator, 30.0);

    ASSERT_EQ(NextLuma(*movie), Luma(0)); // the clock starts at 100
    ASSERT_EQ(NextLuma(*movie), Luma(1)); // due at 100 + 1/30
    gNow = 100.01;
    // 0.01 s after the second frame is less than 1/30 s, so the third frame is not yet due.
    EXPECT_FALSE(movie->FramePresentTimePassed(&late));
    gNow = 100.11;
    // 0.11 s at 30 frames per second is 3.3 periods; the late count is the whole part.
    EXPECT_TRUE(movie->FramePresentTimePassed(&late));
    EXPECT_EQ(late, 3u); // 0.11 s since the last frame was shown
    // A null late pointer is accepted.
    EXPECT_TRUE(movie->FramePresentTimePassed(nullptr));

    // SkipFrame is false 0.1 s past the second frame's time and true 0.2 s past it, so the skip
    // threshold lies between the two.
    gNow = 100.0 + 1.0 / 30.0 + 0.1;
    EXPECT_FALSE(movie->SkipFrame());
    gNow = 100.0 + 1.0 / 30.0 + 0.2;
    EXPECT_TRUE(movie->SkipFrame());

    // A 5 s stall: one late frame, and the timeline moves on with it.
    gNow = 105.1;
    EXPECT_TRUE(movie->FramePresentTimePassed(&late));
    EXPECT_EQ(late, 1u);
    ASSERT_EQ(NextLuma(*movie), Luma(2)); // due 1/30 after the rebased frame
    // Rebased at 105.1, the next frame is due at about 105.133: 105.12 is early and 105.14 is past
    // it.
    gNow = 105.12;
    EXPECT_FALSE(movie->FramePresentTimePassed(&late));
    gNow = 105.14;
    EXPECT_TRUE(movie->FramePresentTimePassed(&late));
}

TEST_F(Movies, PauseShiftsTheClock)
{
    auto movie = Open(Video(60));
    ASSERT_EQ(NextLuma(*movie), Luma(0));
    gNow = 100.5;
    movie->Pause(true);
    movie->Pause(true); // the first pause start holds
    gNow = 103.5;
    movie->Pause(false); // the clock now starts at 103
    ASSERT_EQ(NextLuma(*movie), Luma(1));
    // Frame 1 is due at 103 + 1/30, about 103.033, so 103.02 is early and 103.04 is past it.
    gNow = 103.02;
    EXPECT_FALSE(movie->FramePresentTimePassed(nullptr));
    gNow = 103.04;
    EXPECT_TRUE(movie->FramePresentTimePassed(nullptr));
}

TEST_F(Movies, GoToFrameSeeksAndRewinds)
{
    auto movie = Open(Video(60));
    movie->GoToFrame(31, false);
    gNow = 200.0;
    ASSERT_EQ(NextLuma(*movie), Luma(30)); // 1 s in, shown as if the clock had started 1 s earlier
    EXPECT_TRUE(movie->FramePresentTimePassed(nullptr));
    ASSERT_EQ(NextLuma(*movie), Luma(31));
    EXPECT_FALSE(movie->FramePresentTimePassed(nullptr));
    gNow = 200.0 + 1.0 / 30.0;
    EXPECT_TRUE(movie->FramePresentTimePassed(nullptr));

    movie->GoToFrame(1, true);
    EXPECT_EQ(NextLuma(*movie), Luma(1));
    movie->GoToFrame(0, false);
    EXPECT_EQ(NextLuma(*movie), Luma(0));
}

TEST_F(Movies, ResumeDuringPauseAllWaitsAndSeeksBackToThePausedFrame)
{
    struct Case
    {
        bool resumeDuringPauseAll;
        int nextFrame;
    };
    // Each case opens a fresh movie at time 100. In one the movie is resumed while the pause-all
    // is in force; in the other it stays paused until ResumePausedWithPauseAll.
    for (const Case& c : {Case{true, 14}, Case{false, 10}})
    {
        gNow = 100.0;
        auto movie = Open(Video(60));
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(NextLuma(*movie), Luma(i));
        gNow = 100.5;
        movie->Pause(true);
        gNow = 101.0;
        // The pause-all comes after this movie's own pause at 100.5, so the movie is already
        // paused when the global pause starts.
        CAVFMovie::PauseAll();
        if (c.resumeDuringPauseAll)
            movie->Pause(false); // waits for the end of the pause-all
        EXPECT_EQ(NextLuma(*movie), Luma(10)); // nothing was sought yet
        gNow = 102.0;
        CAVFMovie::ResumePausedWithPauseAll();
        // Paused at 0.5 s: frame 15, the fifteenth picture.
        EXPECT_EQ(NextLuma(*movie), Luma(c.nextFrame + (c.resumeDuringPauseAll ? 0 : 1)));
    }
}

TEST_F(Movies, WithoutVideoAndUnreadable)
{
    // A sound-only movie: one channel, 4000 sample frames and no video track.
    MovieSpec sound;
    sound.audioChannels = 1;
    sound.audioFrames = 4000;
    auto movie = Open(sound);
    ASSERT_TRUE(movie->IsValid());
    NSizeT<float> size(1.0f, 1.0f);
    movie->GetNaturalSize(size);
    // With no video the natural size is set to zero, overwriting the 1 x 1 passed in, and there
    // are no frames to read.
    EXPECT_EQ(size, NSizeT<float>(0.0f, 0.0f));
    EXPECT_EQ(movie->GetNumFrames(), 0u);
    unsigned numerator = 0;
    unsigned denominator = 0;
    movie->GetFrameRate(numerator, denominator);
    // The frame rate still comes back as 600 / 20, which is 30.
    EXPECT_EQ(numerator, 600u);
    EXPECT_EQ(denominator, 20u);
    EXPECT_EQ(NextLuma(*movie), std::vector<uint8_t>());

    const unsigned char garbage[] = "this is not a movie";
    CAVFMovie broken;
    // Unreadable bytes are still accepted. They are stored in a file named by GetURL, which exists
    // while the movie lives, and the movie itself is invalid, so its queries return zero or empty.
    EXPECT_TRUE(broken.InitWithData(garbage, sizeof(garbage)));
    EXPECT_FALSE(broken.IsValid());
    EXPECT_EQ(broken.GetNumFrames(), 0u);
    EXPECT_EQ(broken.GetNumSoundtracks(), 0u);
    EXPECT_EQ(NextLuma(broken), std::vector<uint8_t>());
    // An invalid movie reports its next frame as due.
    EXPECT_TRUE(broken.FramePresentTimePassed(nullptr));
    std::string temporary = broken.GetURL().GetUTF8();
    EXPECT_EQ(access(temporary.c_str(), F_OK), 0);
    {
        CAVFMovie fromData;
        // The comma operator first writes a three-frame movie to mPath and then reads its bytes
        // back; the write's result is discarded.
        std::vector<uint8_t> bytes = (WriteMovie(mPath, Video(3)), ReadFile(mPath));
        ASSERT_TRUE(fromData.InitWithData(bytes.data(), bytes.size()));
        EXPECT_TRUE(fromData.IsValid());
        EXPECT_EQ(NextLuma(fromData), Luma(0));
        temporary = fromData.GetURL().GetUTF8();
    }
    EXPECT_NE(access(temporary.c_str(), F_OK), 0); // deleted with the movie
}

TEST_F(Movies, SoundTracksPlayPauseAndRenderOffline)
{
    MovieSpec spec = Video(30);
    spec.audioChannels = 2;
    spec.sampleRate = 8000;
    spec.audioFrames = 8000;
    spec.audioTracks = 2;
    // Left samples count up with the frame index and right ones count down, so a sample's value
    // shows its frame and channel.
    spec.sample = [](int frame, int channel) { return int16_t(channel == 0 ? frame : -frame); };
    auto movie = Open(spec);
    ASSERT_TRUE(movie->IsValid());
    ASSERT_EQ(movie->GetNumSoundtracks(), 2u);
    KLVAVFMovie* platform = movie->GetPlatformMovie();
    EXPECT_EQ(platform->FrequencyForTrack(0), 8000u);
    EXPECT_EQ(platform->NumberOfChannelsForTrack(0), 2u);
    EXPECT_EQ(platform->BitRateForTrack(0), 16u);
    // There is no track 5, and an unknown track reports 0.
    EXPECT_EQ(platform->FrequencyForTrack(5), 0u);
    auto second = platform->GetSoundtrack(1);
    // 8000 Hz x 0.5 s x 4 bytes is 16000 bytes, below 16 KiB, so the buffer is 16384 bytes.
    EXPECT_EQ(second->buffSize.load(), 0x4000u); // half a second of 4-byte packets, at least 16 KiB

    movie->SetVolumeForTrack(0.5f, 0);
    EXPECT_EQ(platform->GetVolumeForTrack(0), 0.5f);
    // Track 0 is switched to offline rendering before the first frame starts the sound, so its
    // samples can be pulled with CopyBuffer.
    platform->SetTrackUsesOfflineAudioRender(0, true);
    ASSERT_EQ(NextLuma(*movie), Luma(0)); // starts the sound
    EXPECT_TRUE(platform->HasStarted());
    // The playing flag is set asynchronously; this polls for up to 400 x 5 ms, 2 s in all.
    for (int i = 0; i < 400 && !second->soundPlaying.load(); ++i)
        usleep(5000);
    EXPECT_TRUE(second->soundPlaying.load());

    std::vector<int16_t> pcm(200);
    // Sizes are in bytes: 200 int16 values are 400 bytes, or 100 interleaved stereo frames.
    uint32_t copied = platform->CopyBuffer(pcm.data(), uint32_t(pcm.size() * 2), 0);
    ASSERT_EQ(copied, 400u);
    EXPECT_EQ(pcm[0], 0);
    EXPECT_EQ(pcm[2 * 99], 50);      // frame 99 at half volume (rounded)
    EXPECT_EQ(pcm[2 * 99 + 1], -50); // right channel

    movie->Pause(true);
    EXPECT_TRUE(second->soundPaused.load());
    // While paused the track yields no bytes; after resuming, a full 400 come back.
    EXPECT_EQ(platform->CopyBuffer(pcm.data(), 400, 0), 0u);
    movie->Pause(false);
    EXPECT_FALSE(second->soundPaused.load());
    EXPECT_EQ(platform->CopyBuffer(pcm.data(), 400, 0), 400u);

    // A seek keeps a disabled track disabled and its volume.
    movie->SetAudioTrackEnabled(false, 1);
    movie->GoToFrame(10, false);
    EXPECT_FALSE(platform->IsSoundtrackEnabled(1));
    EXPECT_TRUE(platform->IsSoundtrackEnabled(0));
    EXPECT_EQ(platform->GetVolumeForTrack(0), 0.5f);
}
