/*
 * Implements the sound buffer behind the facades. TvnDirectSoundBuffer turns DirectSound calls
 * into operations on the CSoundEffect in its device slot. ImpDirectSoundBuffer is the COM object
 * callers hold; it either owns one buffer or, as a version-8 facade, borrows another facade's
 * buffer. Construction sets the channel's size, format and rolloff, Play starts the channel and
 * then the notifier, and destruction stops the channel, detaches the notifier and hands the facade
 * to ForgetBuffer. Positions are not tracked, so position reads report zero and Lock always hands
 * out the whole data.
 */
#include "DirectSound/TvnDirectSoundBuffer.h"

#include "DirectSound/TvnDirectSound.h"
#include "DirectSound/TvnDirectSound3D.h"
#include "DirectSound/TvnDirectSoundNotify.h"
#include "Sound/CSoundEffect.h"
#include "Sound/CSoundUtilities.h"

#include <algorithm>
#include <cstring>

TvnDirectSoundBuffer::TvnDirectSoundBuffer(ImpDirectSound* device, IDirectSoundBuffer* facade, DWORD slot,
                                           const DSBUFFERDESC& desc, TvnDirectSoundBuffer* source)
    : mDevice(device), mFacade(facade), mSlot(slot)
{
    mDevice->InternalAddRef();
    mDesc = desc;
    mDuplicate = source != nullptr;
    // A duplicate given an empty description (dwSize 0) takes its source's description, flags
    // included, so it matches the source's primary and 3D state.
    if (mDuplicate && desc.dwSize == 0)
        mDesc = source->mDesc;
    mPrimary = (mDesc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0;
    CSoundEffect* channel = GetChannel();
    // Primary buffers carry no format and leave the channel's data alone; duplicates copy the
    // format without resizing the channel.
    if (!mPrimary)
    {
        if (mDuplicate)
            mFormat = source->mFormat;
        else
        {
            // Exactly sizeof(WAVEFORMATEX) bytes are read, so a non-primary original needs
            // lpwfxFormat to point at at least that much.
            std::memcpy(&mFormat, mDesc.lpwfxFormat, sizeof(WAVEFORMATEX));
            channel->InitializeWithPCMBufferSize(mDesc.dwBufferBytes, mFormat.nChannels, float(mFormat.nSamplesPerSec));
        }
    }
    mDesc.lpwfxFormat = nullptr; // the caller's record is not ours to keep
    // 3D buffers use rolloff 1 and are not source-relative. The rest take the device factor as it
    // stands at this moment and are marked source-relative.
    if ((mDesc.dwFlags & DSBCAPS_CTRL3D) != 0)
    {
        channel->SetRolloff(1.0f);
        channel->SetSourceRelative(false);
    }
    else
    {
        channel->SetRolloff(mDevice->GetDevice().GetRolloffFactor());
        channel->SetSourceRelative(true);
    }
}

TvnDirectSoundBuffer::~TvnDirectSoundBuffer()
{
    mPlaying = false;
    GetChannel()->Stop();
    // The notifier is detached before its reference is dropped, so if other references keep it
    // alive, it no longer points at this buffer.
    if (mNotify != nullptr)
    {
        mNotify->GetNotify().SetBuffer(nullptr);
        mNotify->Release();
    }
    mDevice->GetDevice().ForgetBuffer(mFacade);
    mDevice->InternalRelease();
}

CSoundEffect* TvnDirectSoundBuffer::GetChannel() const
{
    return mDevice->GetDevice().GetChannel(mSlot);
}

HRESULT TvnDirectSoundBuffer::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    if (mPrimary)
    {
        if (iid != IID_IDirectSound3DListener)
            return E_NOTIMPL;
        // Each request makes a new object that starts with one external reference for the caller;
        // the primary buffer offers only the listener.
        auto* listener = new ImpDirectSound3DListener(mDevice);
        listener->ExternalAddRef();
        *out = static_cast<IDirectSound3DListener*>(listener);
        return DS_OK;
    }
    if (iid == IID_IDirectSound3DBuffer)
    {
        auto* buffer3D = new ImpDirectSound3DBuffer(mDevice, mSlot);
        buffer3D->ExternalAddRef();
        *out = static_cast<IDirectSound3DBuffer*>(buffer3D);
        return DS_OK;
    }
    if (iid == IID_IDirectSoundNotify)
    {
        auto* notify = new ImpDirectSoundNotify();
        // The buffer keeps the newest notifier; an older one stops serving it.
        if (mNotify != nullptr)
        {
            mNotify->GetNotify().SetBuffer(nullptr);
            mNotify->Release();
        }
        mNotify = notify;
        // This is the buffer's own reference, dropped when a newer notifier replaces this one or
        // in the destructor.
        mNotify->AddRef();
        mNotify->GetNotify().SetBuffer(this);
        *out = static_cast<IDirectSoundNotify*>(notify);
        return DS_OK;
    }
    if (iid == IID_IDirectSoundBuffer8)
    {
        // mFacade is cast without a check, so it must be the ImpDirectSoundBuffer that owns this
        // buffer, which is what the owning constructor passes.
        auto* buffer8 = new ImpDirectSoundBuffer(static_cast<ImpDirectSoundBuffer*>(mFacade));
        buffer8->ExternalAddRef();
        *out = static_cast<IDirectSoundBuffer8*>(buffer8);
        return DS_OK;
    }
    return E_NOTIMPL;
}

HRESULT TvnDirectSoundBuffer::GetCaps(LPDSBCAPS caps) const
{
    // The caller's dwSize must equal sizeof(DSBCAPS) exactly; records that are larger or smaller
    // are rejected.
    if (caps == nullptr || caps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    *caps = DSBCAPS{sizeof(DSBCAPS), mDesc.dwFlags, mDesc.dwBufferBytes, 0xFFFFFFFF, 0};
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::GetCurrentPosition(LPDWORD play, LPDWORD write) const
{
    if (play != nullptr)
        *play = 0;
    if (write != nullptr)
        *write = 0;
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) const
{
    // Copies at most one WAVEFORMATEX. For example, with size 16 against the 18-byte struct, 16
    // bytes are copied and written is 16. A null format writes nothing and reports 0.
    const DWORD count = format != nullptr ? std::min<DWORD>(size, sizeof(WAVEFORMATEX)) : 0;
    if (count != 0)
        std::memcpy(format, &mFormat, count);
    if (written != nullptr)
        *written = count;
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::GetVolume(LPLONG volume) const
{
    if (volume != nullptr)
        *volume = DSBVOLUME_MAX;
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::GetStatus(LPDWORD status) const
{
    if (status != nullptr)
        *status = 0;
    if (mPrimary)
        return E_NOTIMPL;
    if (status != nullptr && GetChannel()->GetCurrentPlayState() == CSoundEffect::kSoundStatePlaying)
        *status = DSBSTATUS_PLAYING;
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::Lock(LPVOID* first, LPDWORD firstBytes, LPVOID* second, LPDWORD secondBytes)
{
    CSoundEffect* channel = GetChannel();
    // Always locks the whole data from offset 0. A null result is reported as zero bytes, and the
    // second region is always empty.
    void* data = channel->LockData(0, 0);
    if (first != nullptr)
        *first = data;
    if (firstBytes != nullptr)
        *firstBytes = data != nullptr ? DWORD(channel->GetDataSize()) : 0;
    if (second != nullptr)
        *second = nullptr;
    if (secondBytes != nullptr)
        *secondBytes = 0;
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::Unlock()
{
    GetChannel()->UnlockData();
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::Play(DWORD flags)
{
    // A repeated Play while mPlaying is set doesn't restart the sound or change its looping mode.
    if (mPrimary || mPlaying)
        return DS_OK;
    mLooping = (flags & DSBPLAY_LOOPING) != 0;
    mStarted = true;
    CSoundEffect* channel = GetChannel();
    // 0 loops while looping, 1 for a single pass.
    channel->SetNumLoops(mLooping ? 0 : 1);
    mPlaying = true;
    channel->Play();
    if (mNotify != nullptr)
    {
        // Offset-0 positions are signalled first; the rest are then timed from the format's byte
        // rate.
        mNotify->GetNotify().DoNotificationAtOffset0();
        mNotify->GetNotify().Play(mFormat.nAvgBytesPerSec);
    }
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::Stop()
{
    mPlaying = false;
    GetChannel()->Stop();
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::SetCurrentPosition()
{
    if (mPlaying)
        Stop();
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::SetFormat(LPCWAVEFORMATEX format)
{
    if (!mPrimary)
        return DSERR_CONTROLUNAVAIL;
    if (format != nullptr)
        std::memcpy(&mFormat, format, sizeof(WAVEFORMATEX));
    mDevice->GetDevice().SetFormat(format);
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::SetVolume(LONG volume)
{
    if (!mPrimary)
        GetChannel()->SetVolume(CSoundUtilities::ConvertVolumeDSToSM(int(volume)));
    return DS_OK;
}

HRESULT TvnDirectSoundBuffer::SetFrequency(DWORD frequency)
{
    float pitch = 1.0f;
    // Only mono non-primary buffers change pitch: 44100 on a 22050 buffer gives 2.0. A zero
    // frequency or rate, a stereo buffer or the primary buffer resets the pitch to 1.
    if (!mPrimary && mFormat.nChannels == 1 && frequency != 0 && mFormat.nSamplesPerSec != 0)
        pitch = float(frequency) / float(mFormat.nSamplesPerSec);
    GetChannel()->SetPitch(pitch);
    return DS_OK;
}

ImpDirectSoundBuffer::ImpDirectSoundBuffer(ImpDirectSound* device, DWORD slot, const DSBUFFERDESC& desc,
                                           TvnDirectSoundBuffer* source)
{
    // Passes itself as the facade, so the buffer can hand it to ForgetBuffer and build version-8
    // facades over it.
    mOwned = new TvnDirectSoundBuffer(device, this, slot, desc, source);
    mBuffer = mOwned;
}

ImpDirectSoundBuffer::ImpDirectSoundBuffer(ImpDirectSoundBuffer* target) : mBuffer(target->GetBuffer()), mTarget(target)
{
    mTarget->ExternalAddRef();
}

ImpDirectSoundBuffer::~ImpDirectSoundBuffer()
{
    // mOwned is null on a version-8 facade, so only the owning facade deletes the buffer.
    delete mOwned;
    if (mTarget != nullptr)
        mTarget->ExternalRelease();
}

TvnDirectSoundBuffer* ImpDirectSoundBuffer::BufferOf(IDirectSoundBuffer* facade)
{
    // Null for any facade not of this class, including a null pointer.
    auto* buffer = dynamic_cast<ImpDirectSoundBuffer*>(facade);
    return buffer != nullptr ? buffer->GetBuffer() : nullptr;
}

HRESULT ImpDirectSoundBuffer::GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written)
{
    // The version-8 facade answers without writing.
    if (mTarget != nullptr)
        return DS_OK;
    return mBuffer->GetFormat(format, size, written);
}
