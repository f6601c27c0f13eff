/*
 * Implements the per-buffer and listener 3D interfaces by forwarding each setter to CSoundEffect.
 * Buffer setters reach the channel in their own slot through the device, listener setters go to
 * CSoundEffect's static listener state, and the rolloff factor is stored on the device. Every
 * vector has its z negated on the way through, and the deferred-apply flag is ignored. The single
 * setters all return DS_OK.
 */
#include "DirectSound/TvnDirectSound3D.h"

#include "DirectSound/TvnDirectSound.h"
#include "Sound/CSoundEffect.h"

namespace
{
constexpr float kLargestFloat = 3.4028235e38f;
}

// Holds an internal reference on the device for as long as this object lives, so the device and
// its channel table outlive it. The slot must be below kChannelCount, because GetChannel returns
// null otherwise and every setter dereferences the result.
ImpDirectSound3DBuffer::ImpDirectSound3DBuffer(ImpDirectSound* device, DWORD slot) : mDevice(device), mSlot(slot)
{
    mDevice->InternalAddRef();
}

ImpDirectSound3DBuffer::~ImpDirectSound3DBuffer()
{
    mDevice->InternalRelease();
}

HRESULT ImpDirectSound3DBuffer::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD)
{
    mDevice->GetDevice().GetChannel(mSlot)->SetSoundPosition(x, y, -z);
    return DS_OK;
}

HRESULT ImpDirectSound3DBuffer::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD)
{
    mDevice->GetDevice().GetChannel(mSlot)->SetSoundVelocity(x, y, -z);
    return DS_OK;
}

HRESULT ImpDirectSound3DBuffer::SetConeOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD)
{
    mDevice->GetDevice().GetChannel(mSlot)->SetSoundDirection(x, y, -z);
    return DS_OK;
}

HRESULT ImpDirectSound3DBuffer::SetConeAngles(DWORD inside, DWORD outside, DWORD)
{
    // Cone angles in whole degrees become floats, and the third cone value is always passed as 0.
    mDevice->GetDevice().GetChannel(mSlot)->SetSoundCone(float(inside), float(outside), 0.0f);
    return DS_OK;
}

HRESULT ImpDirectSound3DBuffer::SetConeOutsideVolume(LONG volume, DWORD)
{
    mDevice->GetDevice().GetChannel(mSlot)->SetRolloff(float(volume));
    return DS_OK;
}

HRESULT ImpDirectSound3DBuffer::SetMinDistance(D3DVALUE distance, DWORD)
{
    mDevice->GetDevice().GetChannel(mSlot)->SetMinDistance(distance);
    return DS_OK;
}

HRESULT ImpDirectSound3DBuffer::SetMaxDistance(D3DVALUE, DWORD)
{
    // The requested distance is dropped, and the channel always gets the largest finite float.
    mDevice->GetDevice().GetChannel(mSlot)->SetMaxDistance(kLargestFloat);
    return DS_OK;
}

HRESULT ImpDirectSound3DBuffer::SetAllParameters(LPCDS3DBUFFER p, DWORD apply)
{
    if (p == nullptr)
        return DSERR_INVALIDPARAM;
    // Each field goes through its single setter, so the z negation and the fixed maximum distance
    // apply here too.
    SetPosition(p->vPosition.x, p->vPosition.y, p->vPosition.z, apply);
    SetVelocity(p->vVelocity.x, p->vVelocity.y, p->vVelocity.z, apply);
    SetConeAngles(p->dwInsideConeAngle, p->dwOutsideConeAngle, apply);
    SetConeOrientation(p->vConeOrientation.x, p->vConeOrientation.y, p->vConeOrientation.z, apply);
    SetConeOutsideVolume(p->lConeOutsideVolume, apply);
    SetMinDistance(p->flMinDistance, apply);
    SetMaxDistance(p->flMaxDistance, apply);
    return DS_OK;
}

ImpDirectSound3DListener::ImpDirectSound3DListener(ImpDirectSound* device) : mDevice(device)
{
    mDevice->InternalAddRef();
}

ImpDirectSound3DListener::~ImpDirectSound3DListener()
{
    mDevice->InternalRelease();
}

HRESULT ImpDirectSound3DListener::SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD)
{
    CSoundEffect::SetListenerPosition(x, y, -z);
    return DS_OK;
}

HRESULT ImpDirectSound3DListener::SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD)
{
    CSoundEffect::SetListenerVelocity(x, y, -z);
    return DS_OK;
}

HRESULT ImpDirectSound3DListener::SetOrientation(D3DVALUE frontX, D3DVALUE frontY, D3DVALUE frontZ, D3DVALUE topX,
                                                 D3DVALUE topY, D3DVALUE topZ, DWORD)
{
    // Both the front and top vectors get their z negated, which keeps the pair in the same
    // handedness as positions.
    CSoundEffect::SetListenerOrientation(frontX, frontY, -frontZ, topX, topY, -topZ);
    return DS_OK;
}

HRESULT ImpDirectSound3DListener::SetRolloffFactor(D3DVALUE factor, DWORD)
{
    // Only stored on the device; TvnDirectSoundBuffer's constructor reads it for buffers made
    // without 3D control.
    mDevice->GetDevice().SetRolloffFactor(factor);
    return DS_OK;
}

HRESULT ImpDirectSound3DListener::SetAllParameters(LPCDS3DLISTENER p, DWORD apply)
{
    if (p == nullptr)
        return DSERR_INVALIDPARAM;
    SetOrientation(p->vOrientFront.x, p->vOrientFront.y, p->vOrientFront.z, p->vOrientTop.x, p->vOrientTop.y,
                   p->vOrientTop.z, apply);
    SetPosition(p->vPosition.x, p->vPosition.y, p->vPosition.z, apply);
    SetRolloffFactor(p->flRolloffFactor, apply);
    SetVelocity(p->vVelocity.x, p->vVelocity.y, p->vVelocity.z, apply);
    return DS_OK;
}
