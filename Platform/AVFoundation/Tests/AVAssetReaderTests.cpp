/*
 * Exercises AVAsset and AVAssetReader against movies that WriteMovie puts into a fresh temporary
 * file for each test. Assets are loaded through the fixture. Outputs are attached to a reader
 * before StartReading and drained with CopyNextSampleBuffer until it returns null. The three tests
 * cover track metadata and sample contents, a reading time range and cancelling, and files that
 * can't be parsed.
 */
#include "AVAsset.h"
#include "AVAssetReader.h"
#include "Testing/AVTestMovie.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace asset_reader_tests
{
using namespace av_test_movie;

class MovieFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkstemps replaces the six X's and keeps the 4-character ".mov" suffix; the empty file it
        // creates is closed and later overwritten.
        char name[] = "/tmp/avreader-XXXXXX.mov";
        int descriptor = mkstemps(name, 4);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        mPath = name;
    }
    void TearDown() override { unlink(mPath.c_str()); }

    // Loads the values synchronously, so status and tracks can be checked straight after.
    std::shared_ptr<AVAsset> Load()
    {
        auto asset = AVAsset::AssetWithURL(mPath.c_str());
        asset->LoadValues();
        return asset;
    }

    std::string mPath;
};

// Gives 2 * frame + channel; over 8000 frames this peaks at 16001, inside int16_t.
int16_t Ramp(int frame, int channel)
{
    return int16_t(frame * 2 + channel);
}
} // namespace asset_reader_tests

using namespace asset_reader_tests;

TEST_F(MovieFile, TracksPicturesAndSoundAsStored)
{
    MovieSpec spec;
    spec.frames = 10;
    spec.audioChannels = 2;
    spec.audioFrames = 8000;
    spec.sample = Ramp;
    ASSERT_TRUE(WriteMovie(mPath, spec));
    auto asset = Load();
    ASSERT_EQ(asset->GetStatus(), AVKeyValueStatus::Loaded);
    std::vector<AVAssetTrack> video = asset->TracksWithMediaType(AVTrackMediaType::Video);
    std::vector<AVAssetTrack> audio = asset->TracksWithMediaType(AVTrackMediaType::Audio);
    ASSERT_EQ(video.size(), 1u);
    ASSERT_EQ(audio.size(), 1u);
    // The 4x2 size and 30 frames per second are MovieSpec's defaults.
    EXPECT_EQ(video[0].naturalSize, NSizeT<float>(4.0f, 2.0f));
    EXPECT_FLOAT_EQ(video[0].nominalFrameRate, 30.0f);
    EXPECT_TRUE(video[0].timeRange.IsValid());
    // Ten frames at 30 per second last a third of a second.
    EXPECT_NEAR(video[0].timeRange.duration.GetSeconds(), 10.0 / 30.0, 1e-6);
    const AudioStreamBasicDescription& format = audio[0].formatDescriptions.at(0).streamDescription;
    EXPECT_EQ(format.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mBitsPerChannel, 16u);
    // Two 16-bit channels make 4 bytes per packet, the block_align that WriteMovie sets.
    EXPECT_EQ(format.mBytesPerPacket, 4u);
    EXPECT_EQ(format.mSampleRate, 8000.0);

    NString error;
    auto reader = AVAssetReader::Make(asset, &error);
    ASSERT_NE(reader, nullptr);
    auto pictures = AVAssetReaderTrackOutput::Make(video[0], kCVPixelFormatType_422YpCbCr8);
    auto sound = AVAssetReaderTrackOutput::Make(audio[0], 0);
    reader->AddOutput(pictures);
    reader->AddOutput(sound);
    ASSERT_TRUE(reader->StartReading());
    // Outputs can only be added before reading starts.
    EXPECT_FALSE(reader->CanAddOutput(*AVAssetReaderTrackOutput::Make(video[0], 0)));

    for (int i = 0; i < 10; ++i)
    {
        auto sample = pictures->CopyNextSampleBuffer();
        ASSERT_NE(sample, nullptr) << i;
        EXPECT_NEAR(sample->presentationTimeStamp.GetSeconds(), i / 30.0, 1e-6);
        ASSERT_NE(sample->imageBuffer, nullptr);
        CVPixelBuffer& picture = *sample->imageBuffer;
        // Rows may be padded to a multiple of 16 bytes, so each row is compared on its first 8
        // bytes (4 pixels * 2) at its own stride. The base address reads null until
        // LockBaseAddress is called.
        EXPECT_EQ(picture.GetBytesPerRow() % 16, 0u);
        EXPECT_EQ(picture.GetBaseAddress(), nullptr); // not locked
        picture.LockBaseAddress();
        std::vector<uint8_t> expected = CountingPicture(4, 2, i);
        for (int row = 0; row < 2; ++row)
            EXPECT_EQ(std::vector<uint8_t>(picture.GetBaseAddress() + row * picture.GetBytesPerRow(),
                                           picture.GetBaseAddress() + row * picture.GetBytesPerRow() + 8),
                      std::vector<uint8_t>(expected.begin() + row * 8, expected.begin() + row * 8 + 8));
        picture.UnlockBaseAddress();
    }
    // Exactly 10 pictures come out, then null.
    EXPECT_EQ(pictures->CopyNextSampleBuffer(), nullptr);

    int frames = 0;
    while (auto sample = sound->CopyNextSampleBuffer())
    {
        // Each sound buffer is expected to describe all its bytes in one packet description, at 4
        // bytes per frame.
        ASSERT_EQ(sample->packetDescriptions.size(), 1u);
        EXPECT_EQ(sample->packetDescriptions[0].mDataByteSize, sample->data.size());
        EXPECT_EQ(sample->numSamples * 4, sample->data.size());
        for (uint32_t f = 0; f < sample->numSamples; ++f)
        {
            int16_t left;
            std::memcpy(&left, sample->data.data() + f * 4, 2);
            // Only the left channel is checked, against the running frame count, so samples must
            // arrive in order with none dropped.
            ASSERT_EQ(left, Ramp(frames + int(f), 0));
        }
        frames += int(sample->numSamples);
    }
    EXPECT_EQ(frames, 8000);
    // The status becomes Completed once the outputs are drained.
    EXPECT_EQ(reader->GetStatus(), AVAssetReaderStatus::Completed);
}

TEST_F(MovieFile, TimeRangeStartsLaterAndCancelStops)
{
    MovieSpec spec;
    spec.frames = 30;
    ASSERT_TRUE(WriteMovie(mPath, spec));
    auto asset = Load();
    AVAssetTrack video = asset->TracksWithMediaType(AVTrackMediaType::Video).at(0);
    auto reader = AVAssetReader::Make(asset, nullptr);
    auto output = AVAssetReaderTrackOutput::Make(video, kCVPixelFormatType_422YpCbCr8);
    reader->AddOutput(output);
    // A start of 10/30 s and a duration of 5/30 s select frames 10 to 14.
    reader->SetTimeRange(CMTimeRange::Make(CMTime::Make(10, 30), CMTime::Make(5, 30)));
    ASSERT_TRUE(reader->StartReading());
    std::vector<double> times;
    while (auto sample = output->CopyNextSampleBuffer())
        times.push_back(sample->presentationTimeStamp.GetSeconds() * 30.0);
    ASSERT_EQ(times.size(), 5u);
    EXPECT_NEAR(times.front(), 10.0, 1e-6);
    EXPECT_NEAR(times.back(), 14.0, 1e-6);

    // A new reader on the same asset starts from frame 0 with no time range.
    auto again = AVAssetReader::Make(asset, nullptr);
    auto second = AVAssetReaderTrackOutput::Make(video, kCVPixelFormatType_422YpCbCr8);
    again->AddOutput(second);
    ASSERT_TRUE(again->StartReading());
    EXPECT_NE(second->CopyNextSampleBuffer(), nullptr);
    again->CancelReading();
    EXPECT_EQ(again->GetStatus(), AVAssetReaderStatus::Cancelled);
    // After cancelling, outputs return null.
    EXPECT_EQ(second->CopyNextSampleBuffer(), nullptr);
}

TEST_F(MovieFile, UnreadableFilesFail)
{
    // The cases are an empty file, some text, and an atom header named moov with no contents.
    for (const std::string& bytes : {std::string(), std::string("not a movie at all"), std::string("\0\0\0\x08moov", 8)})
    {
        // Mode "wb" truncates the fixture's file for each case.
        FILE* file = std::fopen(mPath.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        auto asset = Load();
        EXPECT_EQ(asset->GetStatus(), AVKeyValueStatus::Failed);
        EXPECT_TRUE(asset->TracksWithMediaType(AVTrackMediaType::Video).empty());
        NString error;
        // Make fails on a failed asset and fills in the error.
        EXPECT_EQ(AVAssetReader::Make(asset, &error), nullptr);
        EXPECT_TRUE(error.IsNotEmpty());
    }
    // An empty path gives no asset at all.
    EXPECT_EQ(AVAsset::AssetWithURL(""), nullptr);
}
