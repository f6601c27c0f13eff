/*
 * Declares the device behind the DirectSound facade: TvnDirectSound keeps fixed tables of channel
 * and buffer pointers indexed by slot, plus the rolloff factor and primary format that buffers
 * share. ImpDirectSound is the IDirectSound callers hold; it forwards buffer creation, duplication
 * and caps to that device. Both creation paths end in one TvnDirectSound::CreateSoundBuffer, which
 * takes the owning ImpDirectSound so each new buffer can hold a reference on it.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <dsound.h>

#include <array>
#include <memory>

class CSoundEffect;
class ImpDirectSound;

// The DirectSound device: 2000 channels over the framework's sound sources, one per buffer slot.
class TvnDirectSound
{
  public:
    static constexpr DWORD kChannelCount = 2000;

    TvnDirectSound();
    ~TvnDirectSound();
    TvnDirectSound(const TvnDirectSound&) = delete;
    TvnDirectSound& operator=(const TvnDirectSound&) = delete;

    // With a source, a duplicate of it (its description when `desc` is null).
    HRESULT CreateSoundBuffer(ImpDirectSound* owner, LPCDSBUFFERDESC desc, IDirectSoundBuffer* source,
                              LPDIRECTSOUNDBUFFER* buffer);
    HRESULT GetCaps(LPDSCAPS caps) const;

    // An out-of-range slot yields null rather than indexing past the array, so callers that
    // dereference the result need a slot below kChannelCount.
    CSoundEffect* GetChannel(DWORD slot) const { return slot < kChannelCount ? mChannels[slot] : nullptr; }
    void ForgetBuffer(const IDirectSoundBuffer* facade);
    void SetFormat(const WAVEFORMATEX* format);
    float GetRolloffFactor() const { return mRolloffFactor; }
    void SetRolloffFactor(float factor) { mRolloffFactor = factor; }
    DWORD GetFreeSlotCount() const;

  private:
    // Value-initialized, so every slot starts null.
    std::array<CSoundEffect*, kChannelCount> mChannels{};
    std::array<IDirectSoundBuffer*, kChannelCount> mSlots{};
    float mRolloffFactor = 1.0f;
    // The sample rate defaults to 22050 and every other field is zero until SetFormat is called.
    WAVEFORMATEX mPrimaryFormat{0, 0, 22050, 0, 0, 0, 0};
};

class ImpDirectSound : public IDirectSound, public CBrixIUnknownST
{
  public:
    ImpDirectSound();

    TvnDirectSound& GetDevice() { return *mDevice; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    // The third argument is ignored; passing no source makes this a fresh buffer built from desc.
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown*) override
    {
        return mDevice->CreateSoundBuffer(this, desc, nullptr, buffer);
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override { return mDevice->GetCaps(caps); }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER source, LPDIRECTSOUNDBUFFER* copy) override
    {
        return mDevice->CreateSoundBuffer(this, nullptr, source, copy);
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE Compact() override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override;
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(const GUID*) override { return DS_OK; }

  private:
    std::unique_ptr<TvnDirectSound> mDevice;
};
