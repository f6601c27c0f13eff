/*
 * Emulates a DirectSound device on top of CSoundEffect channels. TvnDirectSound owns a fixed set
 * of channels created in its constructor, plus a parallel array of buffer slots. A buffer facade
 * occupies the slot whose index is also its channel, and ForgetBuffer frees the two together.
 * ImpDirectSound is the object handed out by DirectSoundCreate, and it owns one TvnDirectSound.
 */
#include "DirectSound/TvnDirectSound.h"

#include "DirectSound/TvnDirectSoundBuffer.h"
#include "Sound/CSoundEffect.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr DWORD kCapsFlags = 0xF4F;
constexpr DWORD kHardwareMemory = 0x800000;
} // namespace

TvnDirectSound::TvnDirectSound()
{
    CSoundEffect::Initialize3DSupport();
    // Channels are created once and reused, since ForgetBuffer only clears their sound, so slot i
    // always plays on channel i.
    for (CSoundEffect*& channel : mChannels)
    {
        channel = CSoundEffect::Create(true);
        channel->SetResetOnClear(false);
    }
}

TvnDirectSound::~TvnDirectSound()
{
    for (CSoundEffect* channel : mChannels)
        channel->Destroy();
    CSoundEffect::Teardown3DSupport();
}

DWORD TvnDirectSound::GetFreeSlotCount() const
{
    return DWORD(std::count(mSlots.begin(), mSlots.end(), nullptr));
}

HRESULT TvnDirectSound::CreateSoundBuffer(ImpDirectSound* owner, LPCDSBUFFERDESC desc, IDirectSoundBuffer* source,
                                          LPDIRECTSOUNDBUFFER* buffer)
{
    if (buffer == nullptr)
        return DSERR_INVALIDPARAM;
    // A duplicate needs a source that resolves to a known buffer. desc may be null only in that
    // case, and the zeroed description is then passed on.
    TvnDirectSoundBuffer* sourceBuffer = source != nullptr ? ImpDirectSoundBuffer::BufferOf(source) : nullptr;
    if (source != nullptr && sourceBuffer == nullptr)
        return DSERR_INVALIDPARAM;
    DSBUFFERDESC description{};
    if (desc != nullptr)
        description = *desc;
    else if (sourceBuffer == nullptr)
        return DSERR_INVALIDPARAM;
    // A secondary buffer needs its format (a duplicate takes its source's).
    const bool primary = desc != nullptr && (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    if (desc != nullptr && !primary && sourceBuffer == nullptr && desc->lpwfxFormat == nullptr)
        return DSERR_INVALIDPARAM;

    // The first empty slot is taken; when all kChannelCount slots are in use, creation fails with
    // DSERR_OUTOFMEMORY.
    auto free = std::find(mSlots.begin(), mSlots.end(), nullptr);
    if (free == mSlots.end())
        return DSERR_OUTOFMEMORY;
    const auto slot = DWORD(free - mSlots.begin());
    auto* facade = new (std::nothrow) ImpDirectSoundBuffer(owner, slot, description, sourceBuffer);
    if (facade == nullptr)
        return DSERR_OUTOFMEMORY;
    mSlots[slot] = facade;
    // The reference taken here belongs to the caller.
    facade->ExternalAddRef();
    *buffer = facade;
    return DS_OK;
}

HRESULT TvnDirectSound::GetCaps(LPDSCAPS caps) const
{
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS))
        return DSERR_INVALIDPARAM;
    // dwReserved2 is kept from the caller's structure, and everything else is overwritten.
    const DWORD reserved2 = caps->dwReserved2;
    // Free-buffer counts follow unused slots: with 3 slots in use they report kChannelCount minus
    // 3.
    const DWORD free = GetFreeSlotCount();
    *caps = DSCAPS{sizeof(DSCAPS), kCapsFlags, 0, 44100, 1,
                   kChannelCount, kChannelCount, kChannelCount, free, free, free,
                   kChannelCount, kChannelCount, kChannelCount, free, free, free,
                   kHardwareMemory, kHardwareMemory, kHardwareMemory, kHardwareMemory, 0, 0, reserved2};
    return DS_OK;
}

void TvnDirectSound::ForgetBuffer(const IDirectSoundBuffer* facade)
{
    auto found = std::find(mSlots.begin(), mSlots.end(), facade);
    if (found == mSlots.end())
        return;
    // The channel itself remains, so the slot can hold a new buffer. A facade that is not found is
    // ignored.
    mChannels[size_t(found - mSlots.begin())]->ClearOpenALSound();
    *found = nullptr;
}

void TvnDirectSound::SetFormat(const WAVEFORMATEX* format)
{
    // Only the base structure is copied, not any extra bytes described by cbSize.
    if (format != nullptr)
        std::memcpy(&mPrimaryFormat, format, sizeof(WAVEFORMATEX));
}

ImpDirectSound::ImpDirectSound() : mDevice(std::make_unique<TvnDirectSound>()) {}

HRESULT ImpDirectSound::GetSpeakerConfig(LPDWORD config)
{
    if (config == nullptr)
        return DSERR_INVALIDPARAM;
    *config = DSSPEAKER_STEREO;
    return DS_OK;
}

extern "C" HRESULT WINAPI DirectSoundCreate(const GUID*, LPDIRECTSOUND* sound, IUnknown*)
{
    if (sound == nullptr)
        return DSERR_INVALIDPARAM;
    auto* made = new ImpDirectSound();
    made->ExternalAddRef();
    *sound = made;
    return DS_OK;
}

extern "C" HRESULT WINAPI DirectSoundCreate8(const GUID*, void**, IUnknown*)
{
    // Always fails, whatever the arguments.
    return DSERR_NODRIVER;
}

extern "C" HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context)
{
    if (callback != nullptr)
    {
        GUID device = DSDEVID_DefaultPlayback;
        // Exactly one device is reported, and the callback's return value is ignored.
        callback(&device, "Default Playback", "Transvane", context);
    }
    return DS_OK;
}
