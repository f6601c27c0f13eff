#pragma once

#include "AudioTypes.h"
#include "CMTime.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Four-character pixel format codes, first character in the top byte.
inline constexpr uint32_t kCVPixelFormatType_422YpCbCr8 = 0x32767579; // "2vuy": Cb Y0 Cr Y1

// A decoded picture. Its bytes may only be read between Lock and Unlock.
class CVPixelBuffer
{
  public:
    CVPixelBuffer(uint32_t format, uint32_t width, uint32_t height, uint32_t bytesPerRow)
        : mFormat(format), mWidth(width), mHeight(height), mBytesPerRow(bytesPerRow),
          mData(size_t(bytesPerRow) * height)
    {
    }

    uint32_t GetPixelFormatType() const { return mFormat; }
    uint32_t GetWidth() const { return mWidth; }
    uint32_t GetHeight() const { return mHeight; }
    uint32_t GetBytesPerRow() const { return mBytesPerRow; }

    void LockBaseAddress() { ++mLocks; }
    void UnlockBaseAddress() { --mLocks; }
    int GetLockCount() const { return mLocks.load(); }
    // Null while not locked.
    const uint8_t* GetBaseAddress() const { return mLocks.load() > 0 ? mData.data() : nullptr; }
    uint8_t* GetMutableBytes() { return mData.data(); }

  private:
    uint32_t mFormat;
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mBytesPerRow;
    std::vector<uint8_t> mData;
    std::atomic<int> mLocks{0};
};

// One sample of a track: a picture with its presentation time, or a run of stored audio packets with their
// descriptions. A sample with no pixel buffer and no data marks nothing to play.
struct CMSampleBuffer
{
    CMTime presentationTimeStamp;
    CMTime duration;
    std::shared_ptr<CVPixelBuffer> imageBuffer;
    std::vector<uint8_t> data;
    std::vector<AudioStreamPacketDescription> packetDescriptions;
    uint32_t numSamples = 0;
};
