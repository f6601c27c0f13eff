/*
 * Declares the buffer and its COM facade. TvnDirectSoundBuffer holds all per-buffer state and does
 * the work. ImpDirectSoundBuffer implements IDirectSoundBuffer8 by forwarding the calls it handles
 * to that buffer; it drops offsets, sizes and flags the buffer doesn't use, and answers pan,
 * frequency reads, Restore and Initialize with DS_OK. One facade owns the buffer, and deleting
 * that facade deletes the buffer. Version-8 facades share the buffer and keep the owning facade
 * alive with an external reference.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <dsound.h>

class CSoundEffect;
class ImpDirectSound;
class ImpDirectSoundNotify;
class TvnDirectSound;

// One sound buffer: a slot of the device and its channel, the description, format and play state, and the
// notifier made through QueryInterface.
class TvnDirectSoundBuffer
{
  public:
    TvnDirectSoundBuffer(ImpDirectSound* device, IDirectSoundBuffer* facade, DWORD slot, const DSBUFFERDESC& desc,
                         TvnDirectSoundBuffer* source);
    ~TvnDirectSoundBuffer();
    TvnDirectSoundBuffer(const TvnDirectSoundBuffer&) = delete;
    TvnDirectSoundBuffer& operator=(const TvnDirectSoundBuffer&) = delete;

    // Hands out listener, 3D buffer, notifier and version-8 objects; any other interface gives
    // E_NOTIMPL.
    HRESULT QueryInterface(REFIID iid, void** out);
    HRESULT GetCaps(LPDSBCAPS caps) const;
    HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) const;
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) const;
    HRESULT GetVolume(LPLONG volume) const;
    HRESULT GetStatus(LPDWORD status) const;
    HRESULT Lock(LPVOID* first, LPDWORD firstBytes, LPVOID* second, LPDWORD secondBytes);
    HRESULT Unlock();
    HRESULT Play(DWORD flags);
    HRESULT SetCurrentPosition();
    HRESULT SetFormat(LPCWAVEFORMATEX format);
    HRESULT SetVolume(LONG volume);
    HRESULT SetFrequency(DWORD frequency);
    HRESULT Stop();

    CSoundEffect* GetChannel() const;
    DWORD GetSlot() const { return mSlot; }
    bool IsPrimary() const { return mPrimary; }
    const WAVEFORMATEX& GetWaveFormat() const { return mFormat; }
    ImpDirectSoundNotify* GetNotifyForTesting() const { return mNotify; }

  private:
    ImpDirectSound* mDevice; // an internal reference
    // The owning plain facade, given to ForgetBuffer on destruction and wrapped by version-8
    // facades.
    IDirectSoundBuffer* mFacade;
    // An index into the device's tables, shared with every 3D object made from this buffer.
    DWORD mSlot;
    // Only the newest notifier is kept; one that is replaced is detached and released.
    ImpDirectSoundNotify* mNotify = nullptr; // one reference
    // lpwfxFormat is always null here; the format lives in mFormat.
    DSBUFFERDESC mDesc{};
    bool mDuplicate = false;
    bool mPrimary = false;
    // Set by Play and cleared by Stop, by SetCurrentPosition while playing, and by destruction;
    // GetStatus asks the channel instead.
    bool mPlaying = false;
    bool mLooping = false;
    bool mStarted = false;
    // Zero for the primary buffer until SetFormat; duplicates copy their source's format.
    WAVEFORMATEX mFormat{};
};

// The facade of IDirectSoundBuffer, and of IDirectSoundBuffer8 over another facade's buffer.
class ImpDirectSoundBuffer : public IDirectSoundBuffer8, public CBrixIUnknownST
{
  public:
    // Owns a new buffer.
    ImpDirectSoundBuffer(ImpDirectSound* device, DWORD slot, const DSBUFFERDESC& desc, TvnDirectSoundBuffer* source);
    // Forwards to the buffer of `target`, holding a reference on it.
    explicit ImpDirectSoundBuffer(ImpDirectSoundBuffer* target);
    ~ImpDirectSoundBuffer() override;

    TvnDirectSoundBuffer* GetBuffer() const { return mBuffer; }
    static TvnDirectSoundBuffer* BufferOf(IDirectSoundBuffer* facade);

    // QueryInterface goes to the shared buffer, so a version-8 facade creates objects for the same
    // slot and notifier as its owner.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return mBuffer->QueryInterface(iid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override { return mBuffer->GetCaps(caps); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        return mBuffer->GetCurrentPosition(play, write);
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override;
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override { return mBuffer->GetVolume(volume); }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override { return mBuffer->GetStatus(status); }
    HRESULT STDMETHODCALLTYPE Initialize(IDirectSound*, LPCDSBUFFERDESC) override { return DS_OK; }
    // Offset, size and flags are dropped; the buffer always locks from the start.
    HRESULT STDMETHODCALLTYPE Lock(DWORD, DWORD, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                                   LPDWORD secondBytes, DWORD) override
    {
        return mBuffer->Lock(first, firstBytes, second, secondBytes);
    }
    // Only the flags reach the buffer; the two other arguments are ignored.
    HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD flags) override { return mBuffer->Play(flags); }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return mBuffer->SetCurrentPosition(); }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override { return mBuffer->SetFormat(format); }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override { return mBuffer->SetVolume(volume); }
    HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override { return mBuffer->SetFrequency(frequency); }
    HRESULT STDMETHODCALLTYPE Stop() override { return mBuffer->Stop(); }
    // The caller's pointers and byte counts aren't checked; one Unlock ends the whole lock.
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return mBuffer->Unlock(); }
    HRESULT STDMETHODCALLTYPE Restore() override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE SetFX(DWORD, DSEFFECTDESC*, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AcquireResources(DWORD, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID*) override { return E_NOTIMPL; }

  private:
    // Always set: equal to mOwned on the plain facade, and to the target's buffer on a version-8
    // facade.
    TvnDirectSoundBuffer* mBuffer;
    TvnDirectSoundBuffer* mOwned = nullptr;      // set on the plain facade
    ImpDirectSoundBuffer* mTarget = nullptr;     // set on a version-8 facade
};
