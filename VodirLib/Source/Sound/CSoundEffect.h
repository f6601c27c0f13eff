#pragma once

#include "Sound/COpenAL.h"

#include "NData.h"
#include "NFile.h"
#include "NMutex.h"
#include "NTimer.h"

#include <cstdint>
#include <vector>

class CSoundContext;
class CSoundDevice;
struct CSEAudioFileCallbackStruct;

// Reads the caller's encoded stream: returns the bytes written into `buffer` (at most `size`), 0 at the end.
using SoundStreamReadProc = unsigned (*)(unsigned long userData, unsigned char* buffer, unsigned size);
using SoundStreamCloseProc = void (*)(unsigned long userData);

// One OpenAL source with its 16-bit PCM data (one buffer, or a growing set of queued buffers when streamed)
// and the parameters applied to it. Every OpenAL call runs on COpenAL's serial queue, dispatched
// synchronously; while 3D support is off the setters only store their values.
class CSoundEffect
{
  public:
    enum PlayState
    {
        kSoundStateStopped = 0,
        kSoundStatePlaying = 1,
        kSoundStatePaused = 2,
        kSoundStateFinished = 3,
    };

    // Process-wide sound state.
    static void Initialize3DSupport();
    static void Teardown3DSupport();
    static bool Is3DSupportInitialised();
    static CSoundEffect* Create(bool resetOnClear);
    static CSoundContext* GetSharedContext(bool destroy);
    static CSoundDevice* GetDevice();
    static void SetListenerPosition(float x, float y, float z);
    static void SetListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);
    static void SetListenerVelocity(float x, float y, float z);
    static void PauseResumeAll(bool pause);

    // Deletes the effect, at once or once its stream has closed.
    void Destroy() { TargetDestroy(); }
    void SetResetOnClear(bool reset) { mResetOnClear = reset; }
    void SetSoundContext(CSoundContext* context);
    CSoundContext* GetSoundContext();

    void InitializeWithPCMBufferSize(unsigned size, unsigned channels, float sampleRate);
    // Opens the data for writing: only in state 0, with 3D support on. Null when it cannot, or when the
    // offset lies past the data; nothing is changed then.
    void* LockData(unsigned long size, unsigned long offset);
    void UnlockData() {}
    int64_t GetDataSize() const { return mDataSize; }
    void InitStreamingBuffersWithData(unsigned count, const void* data, unsigned size);
    bool QueueSoundData(const unsigned char* data, unsigned size);

    void Play();
    void Stop();
    void Pause();
    void Resume() { Play(); }
    void PauseStreaming();
    void SetNumLoops(unsigned count);
    unsigned GetNumLoops() const { return mNumLoops; }
    int GetCurrentPlayState();
    double GetCurrentPosition();

    void SetSoundPosition(float x, float y, float z);
    void SetSoundDirection(float x, float y, float z);
    void SetSoundCone(float inner, float outer, float outerGain);
    void SetSoundVelocity(float x, float y, float z);
    void SetRolloff(float rolloff);
    void SetVolume(float volume);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetPitch(float pitch);
    void SetSourceRelative(bool relative);

    float GetVolume() const { return mVolume; }
    float GetPitch() const { return mPitch; }
    const float* GetSoundPosition() const { return mPosition; }
    void GetSoundCone(float& inner, float& outer, float& outerGain) const
    {
        inner = mConeInner;
        outer = mConeOuter;
        outerGain = mConeOuterGain;
    }
    double GetDuration() const { return mDuration; }
    ALuint GetSource() const { return mSource; }
    unsigned GetBufferCount() const { return mBufferCount; }
    const std::vector<ALuint>& GetBufferIDs() const { return mBufferIDs; }
    const std::vector<uint8_t>& GetQueuedFlags() const { return mQueued; }
    const NData& GetSoundData() const { return mSoundData; }
    bool IsDataChanged() const { return mDataChanged; }

    void ClearOpenALSound();
    void InitOpenALSound();
    void UpdateALStatus();
    void UpdateALSoundDirection();
    void DoTask();
    static void SoundSourceNotificationProc(ALuint source, ALuint notificationID, void* userData);
    // Re-creates the source and buffers on a restarted device; runs on the queue.
    void ReinitialiseOpenALSound();

    // Implemented by the platform's effect.
    virtual void TargetDestroy() = 0;
    virtual int InitializeStreamingSound(const char* path, unsigned long userData, unsigned bufferSize,
                                         SoundStreamReadProc read, SoundStreamCloseProc close,
                                         int streamLength) = 0;
    virtual int InitializeWithFile(const NFile& file) = 0;
    virtual uint32_t GetAudioFormat() const = 0;
    virtual uint32_t GetBytesPerPacket() const = 0;
    virtual uint32_t GetFramesPerPacket() const = 0;
    virtual uint32_t GetBytesPerFrame() const = 0;
    virtual uint32_t GetChannelsPerFrame() const = 0;
    virtual uint32_t GetBitsPerChannel() const = 0;
    virtual double GetSampleRate() const = 0;
    virtual uint32_t GetOriginalAudioFormat() const = 0;
    virtual uint32_t GetOriginalBytesPerPacket() const = 0;
    virtual uint32_t GetOriginalFramesPerPacket() const = 0;
    virtual uint32_t GetOriginalBytesPerFrame() const = 0;
    virtual uint32_t GetOriginalChannelsPerFrame() const = 0;
    virtual uint32_t GetOriginalBitsPerChannel() const = 0;
    virtual double GetOriginalSampleRate() const = 0;
    virtual void UpdateSoundDuration() = 0;
    virtual void StopStreaming() = 0;
    virtual int DecompressSoundData(const CSEAudioFileCallbackStruct& record) = 0;
    virtual void InitSoundForPCM(unsigned channels, float sampleRate) = 0;
    virtual ~CSoundEffect();
    virtual bool AboutToPlay() = 0;
    virtual ALenum GetALFormat() const = 0;
    virtual bool GetIsStreaming() const = 0;

  protected:
    CSoundEffect();
    CSoundEffect(const CSoundEffect&) = delete;
    CSoundEffect& operator=(const CSoundEffect&) = delete;

    // Runs `step` on the queue after making the effect's context current (when it has one).
    template <typename Step> void RunQueued(const Step& step);
    bool HasLiveSource() const;
    void ApplyPosition();
    void ApplyDistances();
    void ApplyCone();
    // Creates the source and buffers and uploads the whole data; runs on the queue.
    void GenerateALObjects();
    void ResetParameters();

    uint32_t mStreamLength = 0;
    NTimer mStreamTimer;
    double mPendingDecodedSeconds = 0.0;
    double mPositionBase = 0.0;
    bool mTearingDown = false;
    unsigned mBufferCount = 1;
    float mPitch = 1.0f;
    double mDuration = 0.0;
    CSoundContext* mOwnContext = nullptr;
    NData mSoundData;
    int64_t mDataSize = 0;
    ALuint mSource = 0;
    std::vector<uint8_t> mQueued{0};
    std::vector<ALuint> mBufferIDs{0};
    float mPosition[3] = {0, 0, 0};
    float mDirection[3] = {0, 0, 0};
    float mConeInner = 360.0f;
    float mConeOuter = 360.0f;
    float mConeOuterGain = 0.0f;
    float mVelocity[3] = {0, 0, 0};
    float mRolloff = 0.0f;
    float mMinDistance = 1.0f;
    float mMaxDistance = 3.4028235e38f;
    unsigned mNumLoops = 0;
    float mVolume = 1.0f;
    float mOcclusion = 0.0f;
    bool mSourceRelative = false;
    int mPlayState = kSoundStateStopped;
    bool mDataChanged = false;
    bool mResetOnClear = true;
    bool mLoopNotificationInstalled = false;
    bool mDestroying = false;
    NTimer mLoopTimer;
};
