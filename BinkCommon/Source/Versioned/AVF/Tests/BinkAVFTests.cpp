#include "BinkAVF.h"

#include "Movies/CAVFMovie.h"
#include "Movies/KLVAVFMovie.h"
#include "Testing/AVTestMovie.h"

#include <NLog.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace BinkAVFTests
{

double gNow = 100.0;

// Movies are written by the fixture writer and opened from memory; the reader counts one frame fewer than
// the file holds.
class BinkApi : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gNow = 100.0;
        CAVFMovie::SetClock([] { return gNow; });
    }
    void TearDown() override
    {
        BinkClose(bink);
        BinkSetSoundTrack(0, nullptr);
        CAVFMovie::SetClock(nullptr);
    }
    BinkMovieHandle* Open(int frames, uint32_t flags = 0, int tracks = 0)
    {
        av_test_movie::MovieSpec spec;
        spec.frames = frames;
        spec.picture = [](int index) { return av_test_movie::CountingPicture(4, 2, index); };
        if (tracks > 0)
        {
            spec.audioChannels = 1;
            spec.audioFrames = 800;
            spec.audioTracks = tracks;
            spec.sample = [](int, int) { return int16_t(0); };
        }
        char name[] = "/tmp/bink-XXXXXX.mov";
        const int descriptor = mkstemps(name, 4);
        EXPECT_GE(descriptor, 0);
        close(descriptor);
        EXPECT_TRUE(av_test_movie::WriteMovie(name, spec));
        std::ifstream in(name, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        unlink(name);
        bink = BinkOpen(bytes.data(), flags | BINK_FROMMEMORY, uint32_t(bytes.size()));
        return bink;
    }
    std::string bytes;
    BinkMovieHandle* bink = nullptr;
};

TEST_F(BinkApi, OpenDescribesTheMovie)
{
    ASSERT_NE(Open(5, BINK_ALPHA | BINK_NOFRAMEBUFFERS), nullptr);
    EXPECT_EQ(bink->width, 4u);
    EXPECT_EQ(bink->height, 2u);
    EXPECT_EQ(bink->frameCount, 4u);
    EXPECT_EQ(bink->frameNum, 1u);
    EXPECT_EQ(bink->lastFrameNum, 0xFFFFFFFFu);
    EXPECT_EQ(bink->frameRate / std::max(1u, bink->frameRateDiv), 30u);
    EXPECT_EQ(bink->openFlags, BINK_NOFRAMEBUFFERS | BINK_FROMMEMORY); // no alpha side file
    EXPECT_EQ(bink->dirtyRect.width, 4);
    BinkBufferInfo info;
    BinkGetFrameBuffersInfo(bink, &info);
    EXPECT_EQ(info.setCount, 2);
    EXPECT_EQ(info.crcbWidth, 2u);
    EXPECT_EQ(info.sets[0].yPlane.allocate, 1);
    EXPECT_EQ(info.sets[1].aPlane.allocate, 0);
    BinkMovieSummary summary;
    BinkGetSummary(bink, &summary);
    EXPECT_EQ(summary.totalFrames, 4u);
    EXPECT_EQ(summary.totalTimeMs, 133u);

    // A failed open logs why; BinkGetError never tells.
    std::vector<std::string> logged;
    NLog::SetHandler([&logged](const NString& line) { logged.push_back(line.GetStdString()); });
    EXPECT_EQ(BinkOpen("junk", BINK_FROMMEMORY, 4), nullptr);
    EXPECT_STREQ(BinkGetError(), "<unknown error>");
    EXPECT_EQ(BinkOpen("movie.bik", BINK_UNSUPPORTED, 0), nullptr);
    EXPECT_EQ(BinkOpen(nullptr, 0, 0), nullptr);
    NLog::SetHandler(nullptr);
    EXPECT_STREQ(BinkGetError(), "<unknown error>");
    EXPECT_EQ(logged,
              (std::vector<std::string>{
                  "BinkOpen: movie in memory: not a movie the reader can play (damaged or unknown format)",
                  "BinkOpen: movie.bik: unsupported movie kind", "BinkOpen: no movie named"}));
    EXPECT_EQ(BinkPause(nullptr, 0), 1);
    EXPECT_EQ(BinkWait(nullptr), 1);
    EXPECT_EQ(BinkDoFrame(nullptr), 1);
}

TEST_F(BinkApi, FrameNumberingSeekingAndDecoding)
{
    ASSERT_NE(Open(5), nullptr);
    ASSERT_EQ(bink->frameCount, 4u);
    // The first frame decodes into buffers of our own; a second call for the same frame does not decode.
    EXPECT_EQ(BinkDoFrame(bink), 0);
    ASSERT_NE(bink->ownedBuffers, nullptr);
    EXPECT_EQ(bink->bufferInfo->sets[0].yPlane.pitch, 16u);
    EXPECT_EQ(static_cast<uint8_t*>(bink->bufferInfo->sets[0].yPlane.buffer)[1], 1);
    EXPECT_EQ(bink->lastFrameNum, 1u);
    EXPECT_EQ(BinkDoFrame(bink), 1);

    BinkGoto(bink, 3, 0);
    EXPECT_EQ(bink->frameNum, 3u);
    BinkNextFrame(bink);
    EXPECT_EQ(bink->frameNum, 4u);
    BinkNextFrame(bink); // the last frame: rewind, the first frame consumed
    EXPECT_EQ(bink->frameNum, 2u);
    BinkGoto(bink, 2, 0);
    EXPECT_EQ(bink->frameNum, 2u);
    BinkGoto(bink, 1, 0);
    EXPECT_EQ(bink->frameNum, 2u);
    EXPECT_EQ(BinkDoFrame(bink), 0);
    EXPECT_EQ(static_cast<uint8_t*>(bink->bufferInfo->sets[0].yPlane.buffer)[1], 8 + 1); // frame 2

    // Skipping never applies to the first or the last two frames, whatever the lag.
    gNow += 2.0;
    for (uint32_t frame : {1u, 3u, 4u})
    {
        bink->frameNum = frame;
        EXPECT_EQ(BinkShouldSkip(bink), 0) << frame;
    }

    // Pausing: no waiting through, no decoding.
    EXPECT_EQ(BinkPause(bink, 1), 1);
    EXPECT_EQ(BinkWait(bink), 1);
    bink->frameNum = 2;
    EXPECT_EQ(BinkDoFrame(bink), 1);
    EXPECT_EQ(bink->lastFrameNum, 2u);
    EXPECT_EQ(BinkPause(bink, 0), 0);
    const uint32_t current = bink->bufferInfo->current;
    EXPECT_EQ(BinkWait(bink), 0);
    EXPECT_EQ(bink->bufferInfo->current, 1 - current);
}

TEST_F(BinkApi, OneFrameMovieStaysAtFrameOne)
{
    ASSERT_NE(Open(2), nullptr);
    ASSERT_EQ(bink->frameCount, 1u);
    BinkNextFrame(bink);
    EXPECT_EQ(bink->frameNum, 1u);
}

TEST_F(BinkApi, SoundTracksAndVolume)
{
    const uint32_t listed[] = {1};
    BinkSetSoundTrack(1, listed);
    ASSERT_NE(Open(5, BINK_SNDTRACK, 2), nullptr);
    ASSERT_EQ(bink->trackCount, 2);
    KLVAVFMovie* platform = bink->movie->GetPlatformMovie();
    EXPECT_FALSE(platform->IsSoundtrackEnabled(0));
    EXPECT_TRUE(platform->IsSoundtrackEnabled(1));

    struct Case
    {
        uint32_t track;
        int32_t volume;
        uint32_t flags;
        float expected; // on the track afterwards
    } cases[] = {
        {0, 16384, 0, 1.0f},  // not listed, flags 0: nothing
        {0, 16384, 1, 0.5f},  // flag 1 always applies
        {1, 40000, 0, 1.0f},  // listed; above 32768 acts as 32768
        {1, -5, 0, 0.0f},     // negative acts as 0
        {2, 100, 1, -1.0f},   // no such track: nothing
    };
    for (const Case& c : cases)
    {
        BinkSetVolume(bink, c.track, c.volume, c.flags);
        if (c.expected >= 0)
        {
            EXPECT_FLOAT_EQ(platform->GetVolumeForTrack(c.track), c.expected) << c.track << " " << c.volume;
        }
    }
}

// An alpha side file in memory.
struct AlphaFile
{
    std::vector<uint8_t> bytes;
    static bool Read(void* context, uint64_t offset, void* buffer, size_t size)
    {
        const auto& file = static_cast<AlphaFile*>(context)->bytes;
        if (offset > file.size() || size > file.size() - offset)
            return false;
        std::memcpy(buffer, file.data() + offset, size);
        return true;
    }
};

AlphaFile MakeAlpha(uint32_t w, uint32_t h, int frames)
{
    AlphaFile file;
    for (uint32_t v : {w, h})
        for (int i = 0; i < 4; ++i)
            file.bytes.push_back(uint8_t(v >> (8 * i)));
    for (int f = 1; f <= frames; ++f)
        for (uint32_t i = 0; i < w * h; ++i)
            file.bytes.push_back(uint8_t(f * 16 + i));
    return file;
}

TEST(BinkAlpha, FramesAreReadWholeOrRowByRow)
{
    // Stored width equals the pitch: one read of frame 2.
    AlphaFile same = MakeAlpha(4, 2, 2);
    std::vector<uint8_t> plane(8, 0xEE);
    EXPECT_TRUE(BinkReadAlphaFrame(&AlphaFile::Read, &same, 2, plane.data(), 4, 2));
    EXPECT_EQ(plane, (std::vector<uint8_t>{32, 33, 34, 35, 36, 37, 38, 39}));

    // Stored width 3 under a pitch of 4: row r takes 4 bytes from the frame's start + 3r.
    AlphaFile narrow = MakeAlpha(3, 2, 1);
    narrow.bytes.resize(narrow.bytes.size() + 1, 0x55);
    std::vector<uint8_t> rows(8, 0xEE);
    EXPECT_TRUE(BinkReadAlphaFrame(&AlphaFile::Read, &narrow, 1, rows.data(), 4, 2));
    EXPECT_EQ(rows, (std::vector<uint8_t>{16, 17, 18, 19, 19, 20, 21, 0x55}));

    // A short file stops at the first failed row; a missing header reads nothing.
    AlphaFile shortFile = MakeAlpha(3, 2, 1);
    std::vector<uint8_t> partial(8, 0xEE);
    EXPECT_TRUE(BinkReadAlphaFrame(&AlphaFile::Read, &shortFile, 1, partial.data(), 4, 2));
    EXPECT_EQ(partial, (std::vector<uint8_t>{16, 17, 18, 19, 0xEE, 0xEE, 0xEE, 0xEE}));
    AlphaFile empty;
    EXPECT_FALSE(BinkReadAlphaFrame(&AlphaFile::Read, &empty, 1, partial.data(), 4, 2));
    // Huge stored sizes do not wrap the frame offset.
    AlphaFile huge = MakeAlpha(0xFFFFFFFF, 0xFFFFFFFF, 0);
    EXPECT_TRUE(BinkReadAlphaFrame(&AlphaFile::Read, &huge, 0xFFFFFFFF, partial.data(), 4, 2));

    char path[64];
    EXPECT_STREQ(BinkAlphaPath("a/b.c/movie.bik", path, sizeof(path)), "a/b.c/movie.alpha");
    EXPECT_STREQ(BinkAlphaPath("a/b.c/movie", path, sizeof(path)), "a/b.c/movie.alpha");
}

} // namespace BinkAVFTests
