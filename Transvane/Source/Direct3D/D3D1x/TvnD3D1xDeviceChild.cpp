/*
 * Ties each Direct3D 10/11 object to its device core. The constructor takes an internal, external
 * or no device reference, and the destructor gives it back. The final release hands the object to
 * the device's destruction queue, and a state cache revives a queued object through
 * AcquireFromCache.
 */
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

#include "Device/Vodir3DDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"

TvnD3D1xDeviceChild::Vodir3DDeviceStLock::Vodir3DDeviceStLock(const TvnD3D1xDeviceChild& child) : mChild(child)
{
    mChild.mDevice->GetVodir3DDevice()->LockContext();
}

TvnD3D1xDeviceChild::Vodir3DDeviceStLock::~Vodir3DDeviceStLock()
{
    mChild.mDevice->GetVodir3DDevice()->UnlockContext();
}

TvnD3D1xDeviceChild::TvnD3D1xDeviceChild(TvnD3D1xDevice& device, bool noDeviceReference, bool internalReference)
    : mDevice(&device), mNoDeviceReference(noDeviceReference), mInternalReference(internalReference)
{
    if (mNoDeviceReference)
        return;
    if (mInternalReference)
        mDevice->InternalAddRef();
    else
        mDevice->AddRef();
}

TvnD3D1xDeviceChild::~TvnD3D1xDeviceChild()
{
    if (mLink.IsLinked())
        mLink.Unlink();
    if (mNoDeviceReference)
        return;
    if (mInternalReference)
        mDevice->InternalRelease();
    else
        mDevice->Release();
}

void TvnD3D1xDeviceChild::OnInitialAddRef()
{
    // Only an object queued before, with a non-zero batch, records the batch of its revival;
    // ProcessDestructionQueue deletes it only in a pass whose ending batch exceeds that value.
    if (mBatch != 0)
        mReuseBatch = mDevice->GetResourceDestructionBatchID();
}

void TvnD3D1xDeviceChild::OnFinalRelease()
{
    mDevice->QueueForDestruction(this);
}

bool TvnD3D1xDeviceChild::AcquireFromCache()
{
    if (ExternalAddRefIfReferenced())
        return true;
    if (!mSettled)
        return false;
    mSettled = false;
    ExternalAddRef();
    return true;
}
