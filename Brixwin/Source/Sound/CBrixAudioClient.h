/*
 * Declares the audio client handed out by the default endpoint. It combines IAudioClient with the
 * framework's counted base, and QueryInterface, AddRef and Release all forward to that base.
 * IsFormatSupported and GetDevicePeriod answer S_FALSE without writing their outputs.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <audioclient.h>

// Only a pointer is held here, so a forward declaration is enough.
class CBrixAudioRenderClient;

// The default device's audio client: keeps the format and duration given to Initialize and plays through
// a render client made on first need.
class CBrixAudioClient : public IAudioClient, public CBrixIUnknownMTNoCS
{
  public:
    CBrixAudioClient();
    ~CBrixAudioClient() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return InternalQueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD streamFlags, REFERENCE_TIME bufferDuration,
                                         REFERENCE_TIME periodicity, const WAVEFORMATEX* format,
                                         const GUID* sessionGuid) override;
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override;
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override
    {
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override;
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override;
    HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** service) override;

  private:
    // Creates the render client on first use from mFormat and mBufferDuration, so it must only be
    // reached after Initialize.
    CBrixAudioRenderClient* RenderClient();

    // Set once by Initialize and never cleared; it gates every stream method.
    bool mInitialised = false;
    AUDCLNT_SHAREMODE mShareMode = AUDCLNT_SHAREMODE_SHARED;
    // A copy of the base format, whose nSamplesPerSec and nChannels size the render client.
    WAVEFORMATEX mFormat{};
    // Given in 100-nanosecond units; it may be zero or negative, and both give a zero frame
    // request.
    REFERENCE_TIME mBufferDuration = 0;
    CBrixAudioRenderClient* mRenderClient = nullptr; // one reference
};
