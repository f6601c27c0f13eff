/*
 * Implements the audio client for the default endpoint. Initialize records the format and buffer
 * duration exactly once, and every other stream call is refused until it has run. The render
 * client is created lazily from that recorded format on the first call that needs it:
 * GetBufferSize, GetCurrentPadding, Start, Stop, SetEventHandle or GetService. The client keeps
 * one reference to the render client and releases it in its destructor, and GetService hands the
 * caller a further reference.
 */
#include "Sound/CBrixAudioClient.h"

#include "Sound/CBrixAudioRenderClient.h"

#include <cstring>

namespace
{
// REFERENCE_TIME counts in 100-nanosecond units.
constexpr int64_t kHundredNanosecondsPerSecond = 10'000'000;
}

CBrixAudioClient::CBrixAudioClient()
{
    // This is the creator's reference; CBrixMMDevice::Activate returns the new object without
    // adding another.
    ExternalAddRef();
}

CBrixAudioClient::~CBrixAudioClient()
{
    if (mRenderClient != nullptr)
        mRenderClient->Release();
}

CBrixAudioRenderClient* CBrixAudioClient::RenderClient()
{
    if (mRenderClient == nullptr)
    {
        // Converts the 100-ns duration to frames. For example, 10 ms is 100000 units, and at 48000
        // Hz that gives 100000 * 48000 / 10000000 = 480 frames. A negative duration is clamped to
        // 0, and the render client raises the count to at least its renderer's maximum.
        const int64_t frames = mBufferDuration * int64_t(mFormat.nSamplesPerSec) / kHundredNanosecondsPerSecond;
        mRenderClient = new CBrixAudioRenderClient(uint64_t(frames > 0 ? frames : 0), mFormat.nSamplesPerSec,
                                                   mFormat.nChannels);
        mRenderClient->ExternalAddRef();
    }
    return mRenderClient;
}

HRESULT CBrixAudioClient::Initialize(AUDCLNT_SHAREMODE shareMode, DWORD, REFERENCE_TIME bufferDuration,
                                     REFERENCE_TIME, const WAVEFORMATEX* format, const GUID*)
{
    // A second Initialize is refused. A null format leaves the client uninitialised, so the call
    // can be retried.
    if (mInitialised)
        return AUDCLNT_E_ALREADY_INITIALIZED;
    if (format == nullptr)
        return E_POINTER;
    mShareMode = shareMode;
    // Only the base WAVEFORMATEX is copied; any cbSize extension bytes after it are not kept.
    std::memcpy(&mFormat, format, sizeof(WAVEFORMATEX));
    mBufferDuration = bufferDuration;
    mInitialised = true;
    return S_OK;
}

HRESULT CBrixAudioClient::GetBufferSize(UINT32* frames)
{
    if (!mInitialised)
        return AUDCLNT_E_NOT_INITIALIZED;
    if (frames == nullptr)
        return E_POINTER;
    *frames = UINT32(RenderClient()->GetBufferFrames());
    return S_OK;
}

HRESULT CBrixAudioClient::GetStreamLatency(REFERENCE_TIME*)
{
    // Answers S_FALSE without writing the latency.
    return mInitialised ? S_FALSE : AUDCLNT_E_NOT_INITIALIZED;
}

HRESULT CBrixAudioClient::GetCurrentPadding(UINT32* frames)
{
    if (!mInitialised)
        return AUDCLNT_E_NOT_INITIALIZED;
    if (frames == nullptr)
        return E_POINTER;
    *frames = RenderClient()->GetPadding();
    return S_OK;
}

HRESULT CBrixAudioClient::GetMixFormat(WAVEFORMATEX** format)
{
    if (format == nullptr)
        return E_POINTER;
    // The mix format is fixed whatever Initialize was given. It is allocated with CoTaskMemAlloc,
    // so the caller frees it with CoTaskMemFree.
    auto* mix = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (mix == nullptr)
        return E_OUTOFMEMORY;
    *mix = WAVEFORMATEX{1, 2, 48000, 384000, 8, 32, 0};
    *format = mix;
    return S_OK;
}

HRESULT CBrixAudioClient::Start()
{
    if (!mInitialised)
        return AUDCLNT_E_NOT_INITIALIZED;
    RenderClient()->StartRendering();
    return S_OK;
}

HRESULT CBrixAudioClient::Stop()
{
    if (!mInitialised)
        return AUDCLNT_E_NOT_INITIALIZED;
    RenderClient()->StopRendering();
    return S_OK;
}

HRESULT CBrixAudioClient::Reset()
{
    return mInitialised ? S_FALSE : AUDCLNT_E_NOT_INITIALIZED;
}

HRESULT CBrixAudioClient::SetEventHandle(HANDLE event)
{
    if (!mInitialised)
        return AUDCLNT_E_NOT_INITIALIZED;
    RenderClient()->SetEventHandle(event);
    return S_OK;
}

HRESULT CBrixAudioClient::GetService(REFIID iid, void** service)
{
    if (service == nullptr)
        return E_POINTER;
    *service = nullptr;
    if (!mInitialised)
        return AUDCLNT_E_NOT_INITIALIZED;
    if (iid != IID_IAudioRenderClient)
        return E_NOINTERFACE;
    CBrixAudioRenderClient* client = RenderClient();
    // This reference belongs to the caller and is separate from the one held in mRenderClient.
    client->ExternalAddRef();
    *service = static_cast<IAudioRenderClient*>(client);
    return S_OK;
}
