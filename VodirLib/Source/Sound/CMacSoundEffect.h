#pragma once

#include "Sound/CSoundEffect.h"

#include "AudioConverter.h"
#include "AudioFile.h"
#include "AudioFileStream.h"

#include <memory>

// An audio file held in memory, for DecompressSoundData.
struct CSEAudioFileCallbackStruct
{
    const void* mOwner = nullptr; // must be non-null for the record to be read
    AudioFileTypeID mTypeHint = 0; // 0: none
    int64_t mSize = 0;
    const unsigned char* mBytes = nullptr;
};

// The platform's sound effect: the PCM format, the playing time, and three ways to fill the effect from
// encoded audio through AudioToolbox: a file decoded whole, a file in memory decoded whole, and a stream
// pulled chunk by chunk and decoded as it plays into queued buffers.
class CMacSoundEffect : public CSoundEffect
{
  public:
    static CMacSoundEffect* Create();

    // Decoded data larger than this is refused.
    static constexpr uint64_t kMaxDecodedBytes = uint64_t(1) << 30;

    void TargetDestroy() override;
    // 0, -15 (no stream parser) or -11 (no read buffer).
    int InitializeStreamingSound(const char* path, unsigned long userData, unsigned bufferSize,
                                 SoundStreamReadProc read, SoundStreamCloseProc close, int streamLength) override;
    // 0, or -13 when the file cannot be opened as audio or decoded.
    int InitializeWithFile(const NFile& file) override;
    uint32_t GetAudioFormat() const override { return mPCMFormat->mFormatID; }
    uint32_t GetBytesPerPacket() const override { return mPCMFormat->mBytesPerPacket; }
    uint32_t GetFramesPerPacket() const override { return mPCMFormat->mFramesPerPacket; }
    uint32_t GetBytesPerFrame() const override { return mPCMFormat->mBytesPerFrame; }
    uint32_t GetChannelsPerFrame() const override { return mPCMFormat->mChannelsPerFrame; }
    uint32_t GetBitsPerChannel() const override { return mPCMFormat->mBitsPerChannel; }
    double GetSampleRate() const override { return mPCMFormat->mSampleRate; }
    uint32_t GetOriginalAudioFormat() const override { return mSourceFormat->mFormatID; }
    uint32_t GetOriginalBytesPerPacket() const override { return mSourceFormat->mBytesPerPacket; }
    uint32_t GetOriginalFramesPerPacket() const override { return mSourceFormat->mFramesPerPacket; }
    uint32_t GetOriginalBytesPerFrame() const override { return mSourceFormat->mBytesPerFrame; }
    uint32_t GetOriginalChannelsPerFrame() const override { return mSourceFormat->mChannelsPerFrame; }
    uint32_t GetOriginalBitsPerChannel() const override { return mSourceFormat->mBitsPerChannel; }
    double GetOriginalSampleRate() const override { return mSourceFormat->mSampleRate; }
    void UpdateSoundDuration() override;
    void StopStreaming() override;
    // 0, or -8 on failure.
    int DecompressSoundData(const CSEAudioFileCallbackStruct& record) override;
    void InitSoundForPCM(unsigned channels, float sampleRate) override;
    ~CMacSoundEffect() override;
    bool AboutToPlay() override;
    ALenum GetALFormat() const override;
    bool GetIsStreaming() const override { return mReadBuffer != nullptr; }

    // For tests: the stream parser (null when not streaming) and the read buffer's size.
    AudioFileStreamID GetStreamParser() const { return mStreamParser; }
    uint32_t GetReadBufferSize() const { return mReadBufferSize; }
    bool IsTearingDown() const { return mTearingDown; }

  private:
    CMacSoundEffect();

    bool DoStreamTask();
    void RequestMoreStreamData();
    OSStatus InitFromAudioFileID(AudioFileID file);

    static void AFSListenerProc(void* client, AudioFileStreamID stream, AudioPropertyID property, uint32_t* flags);
    static void AFSPacketsProc(void* client, uint32_t numberBytes, uint32_t numberPackets, const void* data,
                               AudioStreamPacketDescription* descriptions);
    static OSStatus ACInputDataProc(AudioConverterRef converter, uint32_t* ioPackets, AudioBufferList* ioData,
                                    AudioStreamPacketDescription** outDescriptions, void* user);
    static OSStatus ReadProc(void* client, int64_t position, uint32_t count, void* buffer, uint32_t* actualCount);
    static int64_t GetSizeProc(void* client);

    std::unique_ptr<AudioStreamBasicDescription> mSourceFormat;
    std::unique_ptr<AudioStreamBasicDescription> mPCMFormat;
    AudioFileStreamID mStreamParser = nullptr;
    AudioConverterRef mConverter = nullptr;
    std::unique_ptr<AudioBufferList> mOutputList;
    std::vector<uint8_t> mOutputData;
    AudioStreamPacketDescription* mPacketDescriptions = nullptr;
    uint32_t mFirstPacketSize = 0;
    double mLastPassSeconds = 0.0;
    double mPCMBytesPerSecond = 0.0;
    NMutex mStreamMutex;
    std::unique_ptr<uint8_t[]> mReadBuffer;
    uint32_t mReadBufferSize = 0;
    uint32_t mBytesAvailable = 0;
    SoundStreamReadProc mReadProc = nullptr;
    SoundStreamCloseProc mCloseProc = nullptr;
    unsigned long mUserData = 0;
    const void* mPendingData = nullptr;
    uint32_t mPendingBytes = 0;
    uint32_t mPendingPackets = 0;
};
