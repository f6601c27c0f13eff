#pragma once

#include "AUGraph.h"

#include "NMutex.h"

#include <mutex>
#include <set>

// Plays samples that a subclass renders on demand, live through a graph of a format converter, a matrix
// mixer and the device's output unit. The mixer routes the source channels to the output's channels, with
// a downmix for 5.1 sources. All renderers can be paused and resumed together.
class CAudioRenderer
{
  public:
    // A sample rate of 0 means 48000 Hz. The graph is built but not started.
    CAudioRenderer(int sampleRate, int channelCount);
    // The graph must have been disposed of by Shutdown.
    virtual ~CAudioRenderer();
    CAudioRenderer(const CAudioRenderer&) = delete;
    CAudioRenderer& operator=(const CAudioRenderer&) = delete;

    // Fills frameCount frames of interleaved 32-bit float samples, on the audio thread. Silence when there
    // is nothing to play.
    virtual void Render(unsigned long frameCount, float* samples) = 0;

    void Shutdown();
    void StartRendering();
    void StopRendering();
    static void PauseAll();
    static void ResumePausedWithPauseAll();

    unsigned GetMaximumBufferSizeInFrames() const { return mMaxFramesPerSlice; }
    unsigned GetChannelCount() const { return mChannelCount; }
    unsigned GetSampleRate() const { return mSampleRate; }
    bool IsStopped() const { return mStopped; }
    bool IsPausedByPauseAll() const { return mPausedByPauseAll; }
    AUGraph GetGraph() const { return mGraph; }
    AudioUnit GetMixerUnit() const { return mMixerUnit; }

  protected:
    void CreateGraphNodes();
    void InitAudioUnits();
    void UpdateMixer();
    bool StartRenderingInternal();
    bool StopRenderingInternal();
    void ShutdownCommon();

    static OSStatus RenderCallback(void* reference, uint32_t* flags, const AudioTimeStamp* timeStamp, uint32_t bus,
                                   uint32_t frames, AudioBufferList* data);
    static void StreamFormatChangeCallback(void* user, AudioUnit unit, AudioPropertyID property, uint32_t scope,
                                           uint32_t element);

  private:
    AudioStreamBasicDescription MakeFormat(bool interleaved) const;

    AUGraph mGraph = nullptr;
    AUNode mOutputNode = 0;
    AudioUnit mOutputUnit = nullptr;
    AUNode mMixerNode = 0;
    AudioUnit mMixerUnit = nullptr;
    AUNode mConverterNode = 0;
    AudioUnit mConverterUnit = nullptr;
    unsigned mMaxFramesPerSlice = 2048;
    unsigned mSampleRate = 48000;
    unsigned mChannelCount = 0;
    bool mStopped = true;
    bool mPausedByPauseAll = false;
    NMutex mMutex;
    bool mShutDown = false;

    static std::mutex mStaticsMutex;
    static std::set<CAudioRenderer*> mInstances;
    static bool mAllPaused;
};
