#pragma once

#include "COM/CBrixIUnknown.h"
#include "Sound/CAudioRenderer.h"

#include <audioclient.h>

#include <atomic>
#include <cstdint>
#include <semaphore>
#include <vector>

// The WASAPI render client: the program fills the back buffer; the renderer's audio thread plays the front
// one and swaps in the back buffer only once it is complete, so whole buffers are heard or silence.
class CBrixAudioRenderClient : public IAudioRenderClient, public CBrixIUnknownMTNoCS, public CAudioRenderer
{
  public:
    CBrixAudioRenderClient(uint64_t frames, unsigned sampleRate, unsigned channels);
    ~CBrixAudioRenderClient() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD flags) override;

    // On the audio thread.
    void Render(unsigned long frameCount, float* samples) override;

    uint64_t GetBufferFrames() const { return mBufferFrames; }
    // Frames written and not yet playable: the write cursor while writable, the whole buffer when full.
    uint32_t GetPadding() const;
    void SetEventHandle(HANDLE event) { mEvent.store(event); }

  private:
    void SignalEvent() const;

    unsigned mChannels;
    uint64_t mBufferFrames;
    std::vector<float> mFront;
    std::vector<float> mBack;
    size_t mReadCursor;
    std::atomic<size_t> mWriteCursor{0};
    size_t mAcquiredFloats = 0;
    bool mAcquired = false;
    std::atomic<bool> mBackWritable{true};
    std::counting_semaphore<> mFullBuffer{0};
    std::atomic<HANDLE> mEvent{nullptr};
};
