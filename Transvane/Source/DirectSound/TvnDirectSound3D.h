/*
 * Declares the two 3D interfaces that a sound buffer hands out from QueryInterface: a per-buffer
 * object bound to one device slot, and a listener bound to the device. Each holds an internal
 * reference on the ImpDirectSound it came from and counts its callers' references through
 * ExternalAddRef and ExternalRelease. Getters answer E_NOTIMPL, except the listener's GetPosition,
 * which returns DS_OK without writing. Settings with no effect here (mode, distance and Doppler
 * factors, deferred commits) are accepted with DS_OK and dropped.
 */
#pragma once

#include "COM/CBrixIUnknown.h"

#include <dsound.h>

class ImpDirectSound;

// The 3D parameters of one buffer's channel, z negated into the sources' right-handed space.
class ImpDirectSound3DBuffer : public IDirectSound3DBuffer, public CBrixIUnknownST
{
  public:
    ImpDirectSound3DBuffer(ImpDirectSound* device, DWORD slot);
    ~ImpDirectSound3DBuffer() override;

    // QueryInterface always fails, so a caller can't get back to the buffer from this object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetAllParameters(DS3DBUFFER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConeOrientation(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMaxDistance(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMinDistance(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMode(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER parameters, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG volume, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE distance, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE distance, DWORD apply) override;
    // The mode is ignored; how positions are read depends on the SetSourceRelative choice the
    // owning buffer made at construction.
    HRESULT STDMETHODCALLTYPE SetMode(DWORD, DWORD) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;

  private:
    ImpDirectSound* mDevice; // an internal reference
    // An index into the device's channel table, copied from the buffer that made this object and
    // never changed.
    DWORD mSlot;
};

// The listener of the primary buffer.
class ImpDirectSound3DListener : public IDirectSound3DListener, public CBrixIUnknownST
{
  public:
    explicit ImpDirectSound3DListener(ImpDirectSound* device);
    ~ImpDirectSound3DListener() override;

    // One new listener is made for each QueryInterface call on the primary buffer, so two calls
    // give two distinct objects driving the same static listener state.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE GetAllParameters(DS3DLISTENER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDistanceFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDopplerFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOrientation(D3DVECTOR*, D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR*) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE GetRolloffFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER parameters, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE, DWORD) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE, DWORD) override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE frontX, D3DVALUE frontY, D3DVALUE frontZ, D3DVALUE topX,
                                             D3DVALUE topY, D3DVALUE topZ, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE factor, DWORD apply) override;
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override;
    // Nothing is deferred, since every setter forwards at once.
    HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override { return DS_OK; }

  private:
    // Used only by SetRolloffFactor, to reach the device's stored factor.
    ImpDirectSound* mDevice; // an internal reference
};
