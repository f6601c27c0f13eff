/*
 * Presents the shared surface as IDirect3DSurface9 and keeps the Direct3D 9 description it was
 * made from. Create takes the first reference and then sizes the shared storage from that
 * description. Calls that reach device state (GetDevice, SetPrivateData, GetDesc, LockRect,
 * UnlockRect) take the device's thread ownership for their whole run. QueryInterface, GetContainer
 * and GetLockableVariant do not take it. LockRect turns a rectangle into a one-slice box for the
 * shared Lock. GetLockableVariant returns this surface, or the top level of a new system-memory
 * texture that is zeroed, copied or left as made.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DTexture9.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DTexture.h"
#include "Direct3D/Legacy/Shared/TvnThreadOwnership.h"

#include <cstring>

// The whole description is kept in mDesc, private usage bits included. Its Usage also goes to the
// shared base. GetDesc masks the private bits only when it reports them.
TvnDirect3DSurface9::TvnDirect3DSurface9(TvnDirect3DDevice& device, const D3DSURFACE_DESC& desc, unsigned subresource,
                                         TvnDirect3DTexture* container, TvnDirect3DSwapChain* swapChain,
                                         TvnObjectUsage objectUsage)
    : TvnDirect3DSurface(device, subresource, desc.Usage, container, swapChain, objectUsage), mDesc(desc)
{
}

TvnDirect3DSurface9* TvnDirect3DSurface9::Create(TvnDirect3DDevice& device, const D3DSURFACE_DESC& desc,
                                                 unsigned subresource, TvnDirect3DTexture* container,
                                                 TvnDirect3DSwapChain* swapChain, TvnObjectUsage objectUsage)
{
    auto* surface = new TvnDirect3DSurface9(device, desc, subresource, container, swapChain, objectUsage);
    // The one reference handed back by Create is taken before the shared storage is set up.
    surface->AddRef();
    // The description gives width and height. The depth passed is 1 and the format is converted to
    // the shared TVNXD3DFORMAT; pool and multisampling pass through unchanged.
    surface->InitSurface(desc.Width, desc.Height, 1, 0, TVNXD3DFORMAT(desc.Format), desc.Pool, desc.MultiSampleType,
                         desc.MultiSampleQuality);
    return surface;
}

HRESULT TvnDirect3DSurface9::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    // Only these three identifiers are answered here with this object's Direct3D 9 interface. Any
    // other goes to the shared InternalQueryInterface path.
    if (riid == IID_IDirect3DSurface9 || riid == IID_IDirect3DResource9 || riid == IID_IUnknown)
    {
        AddRef();
        *out = static_cast<IDirect3DSurface9*>(this);
        return S_OK;
    }
    return InternalQueryInterface(riid, out);
}

HRESULT TvnDirect3DSurface9::GetDevice(IDirect3DDevice9** device)
{
    TvnThreadOwnership ownership(mDevice);
    IDirect3DDevice9* interface = mDevice.GetD3D9Interface();
    // A missing Direct3D 9 interface on the device fails the call just as a null out pointer does.
    // In both cases *device is left untouched.
    if (device == nullptr || interface == nullptr)
        return D3DERR_INVALIDCALL;
    interface->AddRef();
    *device = interface;
    return D3D_OK;
}

// The flags argument is ignored. Only the identifier, size and bytes reach the shared private data
// store.
HRESULT TvnDirect3DSurface9::SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD)
{
    TvnThreadOwnership ownership(mDevice);
    return TvnD3DPrivateData::SetPrivateData(guid, size, data);
}

HRESULT TvnDirect3DSurface9::GetContainer(REFIID riid, void** container)
{
    // IID_IDirect3DTexture9 is the only identifier accepted, and a surface without a container
    // fails. QueryContainer then picks the interface by the container's actual texture kind and
    // adds a reference.
    if (container == nullptr || riid != IID_IDirect3DTexture9 || mContainer == nullptr)
        return D3DERR_INVALIDCALL;
    return TvnDirect3DTexture9::QueryContainer(*mContainer, container);
}

HRESULT TvnDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc)
{
    TvnThreadOwnership ownership(mDevice);
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    // The mask keeps bits 0-29 and clears bits 30 and 31 of the reported Usage, so whatever
    // private bits sit there never reach the caller.
    desc->Usage &= 0x3FFFFFFF;
    return D3D_OK;
}

HRESULT TvnDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    TvnThreadOwnership ownership(mDevice);
    D3DLOCKED_BOX out{};
    HRESULT result;
    if (rect != nullptr)
    {
        // Negative edges cannot be a box.
        if (rect->left < 0 || rect->top < 0 || rect->right < 0 || rect->bottom < 0)
            return D3DERR_INVALIDCALL;
        // Fields are left, top, right, bottom, front 0, back 1. For example, the rect {2,3,10,7}
        // becomes a box spanning x 2-10, y 3-7, depth 0-1.
        const D3DBOX box{UINT(rect->left), UINT(rect->top), UINT(rect->right), UINT(rect->bottom), 0, 1};
        result = Lock(&out, &box, flags);
    }
    else
        result = Lock(&out, nullptr, flags);
    // The output is written whether or not Lock succeeded. On failure it gets the zeroed box, so
    // Pitch is 0 and pBits is null. With a null locked pointer the surface is still locked.
    if (locked != nullptr)
    {
        locked->Pitch = out.RowPitch;
        locked->pBits = out.pBits;
    }
    return result;
}

HRESULT TvnDirect3DSurface9::UnlockRect()
{
    TvnThreadOwnership ownership(mDevice);
    return Unlock();
}

HRESULT TvnDirect3DSurface9::GetLockableVariant(IDirect3DSurface9** out, bool copyContents)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // A lockable surface is its own variant, returned with one more reference.
    if (IsLockable())
    {
        AddRef();
        *out = this;
        return D3D_OK;
    }
    const TvnBlockSize block = GetBlockSize(mFormat);
    // Each size is rounded up to whole format blocks so the copy's storage covers every block. For
    // example, a width of 10 with 4-wide blocks gives (10+3)/4*4 = 12, and a 1x1 block format
    // leaves sizes unchanged.
    const unsigned width = (mDesc.Width + block.width - 1) / block.width * block.width;
    const unsigned height = (mDesc.Height + block.height - 1) / block.height * block.height;
    // The texture has one level, usage 0 and the system-memory pool. Its top level is the surface
    // that may be handed out.
    TvnDirect3DTexture9* texture =
        TvnDirect3DTexture9::Create(mDevice, width, height, 1, 0, mFormat, D3DPOOL_SYSTEMMEM, 0);
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    auto* level = static_cast<TvnDirect3DSurface9*>(texture->GetFaceLevelSurface(0, 0));
    HRESULT result = D3D_OK;
    if (level == nullptr || !level->IsLockable())
        result = D3DERR_INVALIDCALL;
    else
    {
        // This reference on the level is the one given to the caller, or dropped on failure. It is
        // taken before the texture's creation reference is released below.
        level->AddRef();
        D3DLOCKED_BOX to{};
        // There are three cases. A default-pool copy goes through a lockable render target. With
        // no copy, the level is zero-filled. A copy from any other pool leaves the level as
        // created, without locking it.
        if (copyContents && mPool == D3DPOOL_DEFAULT)
        {
            if (level->Lock(&to, nullptr, 0) >= 0)
            {
                // The device copy into a lockable render target, then its bytes.
                D3DSURFACE_DESC targetDesc{D3DFORMAT(mFormat), D3DRTYPE_SURFACE,
                                           DWORD(D3DUSAGE_RENDERTARGET | kUsageLockable), D3DPOOL_DEFAULT,
                                           D3DMULTISAMPLE_NONE, 0, mDesc.Width, mDesc.Height};
                // The temporary target has the size and format of this surface and no container or
                // swap chain. Its single reference is released below on every path.
                TvnDirect3DSurface9* target = Create(mDevice, targetDesc, 0, nullptr, nullptr, 0);
                D3DLOCKED_BOX from{};
                // The number of bytes copied is the smaller of the two storage sizes, so neither
                // buffer is overrun when block rounding made the level larger.
                if (target->CopySurfaceFromSurface(*this, nullptr, nullptr, kIFOperationCopy) &&
                    target->Lock(&from, nullptr, D3DLOCK_READONLY) >= 0)
                    std::memcpy(to.pBits, from.pBits, size_t(std::min(GetSurfaceStorageSize(),
                                                                      level->GetSurfaceStorageSize())));
                else
                    result = D3DERR_INVALIDCALL;
                // Each surface is unlocked only if it is still locked, which covers a copy or a
                // lock that failed partway.
                if (target->IsLocked())
                    target->Unlock();
                target->Release();
            }
            else
                result = D3DERR_INVALIDCALL;
            if (level->IsLocked())
                level->Unlock();
        }
        else if (!copyContents)
        {
            if (level->Lock(&to, nullptr, 0) >= 0)
                std::memset(to.pBits, 0, size_t(level->GetSurfaceStorageSize()));
            else
                result = D3DERR_INVALIDCALL;
            if (level->IsLocked())
                level->Unlock();
        }
        // On success the level goes out with its reference. On failure that reference is dropped
        // and *out stays null, as set at the start.
        if (result >= 0)
            *out = level;
        else
            level->Release();
    }
    // This releases the creator's reference to the texture on every path after it was made.
    texture->Release();
    return result;
}
