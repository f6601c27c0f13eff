/*
 * Implements the DirectDraw object and the DLL's DirectDraw entry points on top of the Direct3D 7
 * object it derives from. Display queries are answered from the display manager as 32-bit ARGB
 * modes built by FillModeDescription, and no display mode is ever changed. Older interfaces that
 * use the narrow DDSURFACEDESC convert it to the wide form and call the DDSURFACEDESC2 methods, so
 * checks and results live in one place. CreateSurface builds surfaces on the Direct3D 7 device and
 * tracks the single primary, whose extra reference RestoreDisplayMode gives back. The exported
 * DirectDrawCreateEx hands out any of the four faces with one reference.
 */
#include "DirectDraw/TvnDirectDraw7.h"

#include "Core/CVodirGPU.h"
#include "Direct3D/Legacy/D3D7/TvnDirect3DDevice7.h"
#include "Display/CVodirDisplayManager.h"
#include "DirectDraw/TvnDirectDrawClipper.h"
#include "DirectDraw/TvnDirectDrawSurface7.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Fields that every mode description reports as valid; the caps and pitch fields are left
// unflagged.
constexpr DWORD kModeFlags =
    DDSD_HEIGHT | DDSD_WIDTH | DDSD_BACKBUFFERCOUNT | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;

// Copies a C string into a fixed buffer, cutting it to size - 1 bytes and terminating it; size
// must be at least 1. With size 4, "ABCDEF" becomes "ABC".
void CopyText(char* out, size_t size, const char* text)
{
    const size_t count = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, count);
    out[count] = '\0';
}
} // namespace

// The caller owns the single external reference taken here; the constructor is private, so this is
// the only way to make the object.
TvnDirectDraw7* TvnDirectDraw7::Create(Vodir3DDevice* capsDevice)
{
    auto* object = new TvnDirectDraw7(capsDevice);
    object->ExternalAddRef();
    return object;
}

// Only the four DirectDraw faces are answered here; every other IID goes to the base object.
HRESULT TvnDirectDraw7::QueryInterface(REFIID riid, void** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    void* face = nullptr;
    if (riid == IID_IDirectDraw7)
        face = static_cast<IDirectDraw7*>(this);
    else if (riid == IID_IDirectDraw4)
        face = static_cast<IDirectDraw4*>(this);
    else if (riid == IID_IDirectDraw2)
        face = static_cast<IDirectDraw2*>(this);
    else if (riid == IID_IDirectDraw)
        face = static_cast<IDirectDraw*>(this);
    else
        return TvnDirect3D7::QueryInterface(riid, out);
    AddRef();
    *out = face;
    return DD_OK;
}

// A null window is accepted only with DDSCL_NORMAL, and then the previously set device window is
// kept. The fullscreen flag is rewritten on every call, so a later normal-level call puts the
// device back to windowed.
HRESULT TvnDirectDraw7::SetCooperativeLevel(HWND window, DWORD flags)
{
    if (window == nullptr && (flags & DDSCL_NORMAL) == 0)
        return E_INVALIDARG;
    if (window != nullptr)
        SetDeviceWindow(window);
    SetFullscreen((flags & DDSCL_FULLSCREEN) != 0);
    return DD_OK;
}

// No mode was switched, so restoring only drops the primary surface the object has been holding;
// that frees the slot, so CreateSurface can make a new primary.
HRESULT TvnDirectDraw7::RestoreDisplayMode()
{
    if (TvnDirectDrawSurface7* primary = GetPrimarySurface())
    {
        // The slot is cleared before the release so the object never points at a surface that the
        // release may destroy.
        SetPrimarySurface(nullptr);
        primary->Release();
    }
    return DD_OK;
}

// The memset clears every field the mode doesn't set, so desc may hold anything on entry.
void TvnDirectDraw7::FillModeDescription(unsigned width, unsigned height, DDSURFACEDESC2& desc)
{
    std::memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(DDSURFACEDESC2);
    desc.dwFlags = kModeFlags;
    desc.dwHeight = height;
    desc.dwWidth = width;
    desc.dwBackBufferCount = 1;
    desc.dwRefreshRate = DWORD(CVodirDisplayManager::GetDesktopRefreshRate());
    desc.dwAlphaBitDepth = 8;
    DDPIXELFORMAT& format = desc.ddpfPixelFormat;
    format.dwSize = sizeof(DDPIXELFORMAT);
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 32;
    format.dwRBitMask = 0x00FF0000;
    format.dwGBitMask = 0x0000FF00;
    format.dwBBitMask = 0x000000FF;
    format.dwRGBAlphaBitMask = 0xFF000000;
}

// Reports the display's current resolution, or, for a windowed device, the window's client size.
HRESULT TvnDirectDraw7::GetDisplayMode(DDSURFACEDESC2* desc)
{
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC2))
        return E_INVALIDARG;
    ResInfo current;
    CVodirDisplayManager::GetCurrentResolution(current);
    unsigned width = current.width, height = current.height;
    // A windowed device reports its window's client size, each side on its own.
    if (GetDeviceWindow() != nullptr && !GetFullscreen())
    {
        RECT client{};
        if (GetClientRect(GetDeviceWindow(), &client))
        {
            // A side of 0, as a minimized window gives, keeps the display's value: a client 1024
            // wide and 0 high on a 1920x1080 display reports 1024x1080.
            if (client.bottom >= 1)
                height = unsigned(client.bottom);
            if (client.right >= 1)
                width = unsigned(client.right);
        }
    }
    FillModeDescription(width, height, *desc);
    return DD_OK;
}

// Builds a well-formed wide description, so the inner call's checks always pass, then narrows it
// for the older interfaces.
HRESULT TvnDirectDraw7::GetDisplayMode(DDSURFACEDESC* desc)
{
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC))
        return E_INVALIDARG;
    DDSURFACEDESC2 wide{};
    wide.dwSize = sizeof(wide);
    GetDisplayMode(&wide);
    TvnDirectDrawSurface7::ConvertDesc(wide, *desc);
    return DD_OK;
}

// The flags word is ignored. Each mode that the display manager lists is reported at most once, in
// its order, until the callback returns DDENUMRET_CANCEL.
HRESULT TvnDirectDraw7::EnumDisplayModes(DWORD, DDSURFACEDESC2* filter, void* context,
                                         LPDDENUMMODESCALLBACK2 callback)
{
    if (callback == nullptr)
        return E_INVALIDARG;
    ResInfo wanted;
    // Width and height are read only when the filter's dwSize is the wide size, each only if its
    // DDSD flag is set, else 0.
    if (filter != nullptr && filter->dwSize == sizeof(DDSURFACEDESC2))
    {
        wanted.width = (filter->dwFlags & DDSD_WIDTH) != 0 ? filter->dwWidth : 0;
        wanted.height = (filter->dwFlags & DDSD_HEIGHT) != 0 ? filter->dwHeight : 0;
    }
    std::vector<ResInfo> reported;
    const size_t count = CVodirDisplayManager::GetResolutionCount();
    for (size_t index = 0; index < count; ++index)
    {
        ResInfo entry;
        if (!CVodirDisplayManager::GetResolution(index, entry))
            continue;
        // A mode equal under IsResInfoEqual to one already reported is skipped; the list keeps
        // every reported mode, so each check scans all of them.
        if (std::any_of(reported.begin(), reported.end(),
                        [&](const ResInfo& seen)
                        { return CVodirDisplayManager::IsResInfoEqual(seen, entry); }))
            continue;
        if (filter != nullptr && !CVodirDisplayManager::IsResInfoEqual(entry, wanted))
            continue;
        reported.push_back(entry);
        DDSURFACEDESC2 desc;
        FillModeDescription(entry.width, entry.height, desc);
        // The description lives on the stack, so the callback must copy anything it keeps.
        if (callback(&desc, context) == DDENUMRET_CANCEL)
            break;
    }
    return DD_OK;
}

namespace
{
// Carries the caller's narrow callback and context through the wide enumeration's single context
// pointer.
struct NarrowEnumeration
{
    LPDDENUMMODESCALLBACK callback;
    void* context;
};

// Adapts one wide mode to the narrow callback and returns its result, so a DDENUMRET_CANCEL from
// the caller still stops the wide loop.
HRESULT WINAPI NarrowMode(DDSURFACEDESC2* wide, void* context)
{
    auto* narrow = static_cast<NarrowEnumeration*>(context);
    DDSURFACEDESC desc;
    TvnDirectDrawSurface7::ConvertDesc(*wide, desc);
    return narrow->callback(&desc, narrow->context);
}
} // namespace

// Unlike the wide form, this form rejects nonzero flags.
HRESULT TvnDirectDraw7::EnumDisplayModes(DWORD flags, DDSURFACEDESC* filter, void* context,
                                         LPDDENUMMODESCALLBACK callback)
{
    if (flags != 0 || callback == nullptr)
        return E_INVALIDARG;
    DDSURFACEDESC2 wide{};
    // ConvertDesc sets dwSize to the wide size, so the converted filter passes the wide method's
    // size check.
    if (filter != nullptr)
        TvnDirectDrawSurface7::ConvertDesc(*filter, wide);
    NarrowEnumeration narrow{callback, context};
    return EnumDisplayModes(0, filter != nullptr ? &wide : nullptr, &narrow, &NarrowMode);
}

// At least one of the two records must be given, and each one given must carry the DDCAPS size.
HRESULT TvnDirectDraw7::GetCaps(DDCAPS* driverCaps, DDCAPS* helCaps)
{
    if ((driverCaps == nullptr && helCaps == nullptr) ||
        (driverCaps != nullptr && driverCaps->dwSize != sizeof(DDCAPS)) ||
        (helCaps != nullptr && helCaps->dwSize != sizeof(DDCAPS)))
        return E_INVALIDARG;
    // The caps are built once, in the driver record when it is given, else in the HEL record.
    DDCAPS& caps = driverCaps != nullptr ? *driverCaps : *helCaps;
    // The first three words are written below; everything else starts at zero.
    caps = DDCAPS{};
    caps.dwSize = sizeof(DDCAPS);
    caps.dwCaps = 0xF4800241;
    caps.dwCaps2 = 0x00C81000;
    caps.dwCKeyCaps = 0;
    caps.dwFXCaps = 0x0003FF01;
    caps.dwFXAlphaCaps = 0x0000000A;
    caps.dwAlphaBltPixelBitDepths = DDBD_1 | DDBD_8;
    caps.dwAlphaBltSurfaceBitDepths = DDBD_1 | DDBD_8;
    caps.dwZBufferBitDepths = DDBD_16 | DDBD_24 | DDBD_32;
    // Both video-memory fields come from the same query that GetAvailableVidMem uses.
    GetVRAMTextRAM(&caps.dwVidMemTotal, &caps.dwVidMemFree);
    caps.ddsCaps.dwCaps = DDSCAPS_3DDEVICE;
    // The HEL record receives a copy and then loses DDCAPS_3D, so only the driver record claims 3D
    // support.
    if (driverCaps != nullptr && helCaps != nullptr)
        *helCaps = *driverCaps;
    if (helCaps != nullptr)
        helCaps->dwCaps &= ~DWORD(DDCAPS_3D);
    return DD_OK;
}

// The surface caps are ignored: every kind of surface sees the same total and free memory.
HRESULT TvnDirectDraw7::GetAvailableVidMem(DDSCAPS2*, DWORD* total, DWORD* free)
{
    GetVRAMTextRAM(total, free);
    return DD_OK;
}

HRESULT TvnDirectDraw7::GetAvailableVidMem(DDSCAPS*, DWORD* total, DWORD* free)
{
    GetVRAMTextRAM(total, free);
    return DD_OK;
}

// The flags word is ignored. The record is zeroed first, so with no current GPU the caller gets
// all-zero fields and DD_OK.
HRESULT TvnDirectDraw7::GetDeviceIdentifier(DDDEVICEIDENTIFIER* identifier, DWORD)
{
    if (identifier == nullptr)
        return E_INVALIDARG;
    std::memset(identifier, 0, sizeof(*identifier));
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    if (gpu == nullptr)
        return DD_OK;
    CopyText(identifier->szDriver, sizeof(identifier->szDriver), gpu->modelName.GetUTF8());
    CopyText(identifier->szDescription, sizeof(identifier->szDescription), gpu->deviceName.GetUTF8());
    // The high half of the version stays zero; only the low half carries glVendorVersion.
    identifier->liDriverVersion.QuadPart = 0;
    identifier->liDriverVersion.u.LowPart = DWORD(gpu->glVendorVersion);
    identifier->dwVendorId = gpu->pciVendorId;
    identifier->dwDeviceId = gpu->pciDeviceId;
    identifier->dwSubSysId = gpu->subsystemId;
    identifier->dwRevision = gpu->revision;
    // The GUID is assembled from the PCI numbers, so the same GPU gives the same GUID: Data1 is
    // the vendor id, and Data2 and Data3 are the upper and lower 16 bits of the device id.
    GUID& guid = identifier->guidDeviceIdentifier;
    guid.Data1 = gpu->pciVendorId;
    guid.Data2 = uint16_t(gpu->pciDeviceId >> 16);
    guid.Data3 = uint16_t(gpu->pciDeviceId & 0xFFFF);
    // Bytes go most significant first: a revision of 0x0A1B2C3D fills Data4[0..3] with 0x0A, 0x1B,
    // 0x2C, 0x3D, and the subsystem id fills Data4[4..7] the same way.
    for (unsigned i = 0; i < 4; ++i)
    {
        guid.Data4[i] = uint8_t(gpu->revision >> (24 - 8 * i));
        guid.Data4[4 + i] = uint8_t(gpu->subsystemId >> (24 - 8 * i));
    }
    return DD_OK;
}

// Filled from the older record, so both forms agree field for field; the WHQL level is reported as
// 0.
HRESULT TvnDirectDraw7::GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags)
{
    if (identifier == nullptr)
        return E_INVALIDARG;
    DDDEVICEIDENTIFIER first;
    const HRESULT result = GetDeviceIdentifier(&first, flags);
    // Failure HRESULTs are negative, so this passes on any error from the first call.
    if (result < 0)
        return result;
    std::memset(identifier, 0, sizeof(*identifier));
    std::memcpy(identifier->szDriver, first.szDriver, sizeof(identifier->szDriver));
    std::memcpy(identifier->szDescription, first.szDescription, sizeof(identifier->szDescription));
    identifier->liDriverVersion = first.liDriverVersion;
    identifier->dwVendorId = first.dwVendorId;
    identifier->dwDeviceId = first.dwDeviceId;
    identifier->dwSubSysId = first.dwSubSysId;
    identifier->dwRevision = first.dwRevision;
    identifier->guidDeviceIdentifier = first.guidDeviceIdentifier;
    identifier->dwWHQLLevel = 0;
    return DD_OK;
}

// Aggregation is refused. The new surface is returned with the one reference from Create.
HRESULT TvnDirectDraw7::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, IUnknown* outer)
{
    if (desc == nullptr || out == nullptr || outer != nullptr || desc->dwSize != sizeof(DDSURFACEDESC2))
        return E_INVALIDARG;
    // Surfaces are built on the Direct3D 7 device's core; with no device, E_OUTOFMEMORY is
    // returned.
    TvnDirect3DDevice7* device = GetSurfaceDevice();
    if (device == nullptr)
        return E_OUTOFMEMORY;
    TvnDirectDrawSurface7* surface = TvnDirectDrawSurface7::Create(device->GetCore(), *desc, 1);
    if (surface->IsPrimarySurface())
    {
        // Only one primary may exist at a time; the new one is released before the error is
        // returned.
        if (GetPrimarySurface() != nullptr)
        {
            surface->Release();
            return DDERR_PRIMARYSURFACEALREADYEXISTS;
        }
        // The object keeps its own reference to the primary, on top of the caller's;
        // RestoreDisplayMode gives it back.
        SetPrimarySurface(surface);
        surface->AddRef();
        if ((desc->dwFlags & DDSD_BACKBUFFERCOUNT) != 0 && desc->dwBackBufferCount != 0)
        {
            // One back buffer, whatever the count.
            DDSURFACEDESC2 backDesc = surface->GetDescription();
            // The back buffer takes the primary's size and pixel format, and DDSCAPS_3DDEVICE
            // makes it a render target through UsageFor.
            backDesc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
            backDesc.ddsCaps.dwCaps = DDSCAPS_3DDEVICE;
            TvnDirectDrawSurface7* back = TvnDirectDrawSurface7::Create(device->GetCore(), backDesc, 1);
            surface->SetAttachedBackBufferSurface(back);
            // SetAttachedBackBufferSurface took an internal reference, so dropping the creation
            // reference leaves the primary as its only holder.
            back->Release();
        }
    }
    *out = surface;
    return DD_OK;
}

// On success the same object is handed out through its IDirectDrawSurface4 face, with the
// reference the wide call took.
HRESULT TvnDirectDraw7::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** out, IUnknown* outer)
{
    if (out == nullptr)
        return E_INVALIDARG;
    IDirectDrawSurface7* surface = nullptr;
    const HRESULT result = CreateSurface(desc, &surface, outer);
    if (result >= 0)
        *out = TvnDirectDrawSurface7::FromInterface(surface);
    return result;
}

// Only the fields whose flags are set are copied, and DDSD_ALL copies every one; dwFlags passes
// through unchanged.
HRESULT TvnDirectDraw7::CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown* outer)
{
    if (desc == nullptr || out == nullptr || outer != nullptr || desc->dwSize != sizeof(DDSURFACEDESC))
        return E_INVALIDARG;
    DDSURFACEDESC2 wide{};
    wide.dwSize = sizeof(wide);
    wide.dwFlags = desc->dwFlags;
    const bool all = desc->dwFlags == DDSD_ALL;
    auto has = [&](DWORD flag) { return all || (desc->dwFlags & flag) != 0; };
    if (has(DDSD_CAPS))
        wide.ddsCaps.dwCaps = desc->ddsCaps.dwCaps;
    if (has(DDSD_HEIGHT))
        wide.dwHeight = desc->dwHeight;
    if (has(DDSD_WIDTH))
        wide.dwWidth = desc->dwWidth;
    // Pitch and linear size share one field, as do the mip-map count and the refresh rate, so
    // either flag copies it.
    if (has(DDSD_PITCH) || has(DDSD_LINEARSIZE))
        wide.lPitch = desc->lPitch;
    if (has(DDSD_BACKBUFFERCOUNT))
        wide.dwBackBufferCount = desc->dwBackBufferCount;
    if (has(DDSD_ALPHABITDEPTH))
        wide.dwAlphaBitDepth = desc->dwAlphaBitDepth;
    if (has(DDSD_LPSURFACE))
        wide.lpSurface = desc->lpSurface;
    if (has(DDSD_PIXELFORMAT))
        wide.ddpfPixelFormat = desc->ddpfPixelFormat;
    if (has(DDSD_CKDESTOVERLAY))
        wide.ddckCKDestOverlay = desc->ddckCKDestOverlay;
    if (has(DDSD_CKDESTBLT))
        wide.ddckCKDestBlt = desc->ddckCKDestBlt;
    if (has(DDSD_CKSRCOVERLAY))
        wide.ddckCKSrcOverlay = desc->ddckCKSrcOverlay;
    if (has(DDSD_CKSRCBLT))
        wide.ddckCKSrcBlt = desc->ddckCKSrcBlt;
    if (has(DDSD_MIPMAPCOUNT) || has(DDSD_REFRESHRATE))
        wide.dwMipMapCount = desc->dwMipMapCount;
    IDirectDrawSurface7* surface = nullptr;
    const HRESULT result = CreateSurface(&wide, &surface, nullptr);
    if (result >= 0)
        *out = TvnDirectDrawSurface7::FromInterface(surface);
    return result;
}

// Only flags of 0 and no aggregation are accepted; the caller receives the reference taken by
// Create.
HRESULT TvnDirectDraw7::CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer)
{
    if (flags != 0 || out == nullptr || outer != nullptr)
        return E_INVALIDARG;
    TvnDirectDrawClipper* clipper = TvnDirectDrawClipper::Create();
    AddClipper(clipper);
    *out = clipper;
    return DD_OK;
}

extern "C"
{
    // The device GUID is ignored. QueryInterface adds the caller's reference and Release then
    // drops the one from Create, so the caller ends up with one reference.
    HRESULT WINAPI DirectDrawCreateEx(GUID*, void** out, REFIID iid, IUnknown* outer)
    {
        // The IID is checked up front, so only the four DirectDraw faces can be created this way.
        if (out == nullptr || outer != nullptr ||
            (iid != IID_IDirectDraw && iid != IID_IDirectDraw2 && iid != IID_IDirectDraw4 &&
             iid != IID_IDirectDraw7))
            return E_INVALIDARG;
        TvnDirectDraw7* object = TvnDirectDraw7::Create();
        const HRESULT result = object->QueryInterface(iid, out);
        object->Release();
        return result;
    }

    // The IDirectDraw form of DirectDrawCreateEx.
    HRESULT WINAPI DirectDrawCreate(GUID* guid, IDirectDraw** out, IUnknown* outer)
    {
        return DirectDrawCreateEx(guid, reinterpret_cast<void**>(out), IID_IDirectDraw, outer);
    }

    // Reports one device, with a null GUID for the default; the flags and the callback's return
    // value are ignored.
    HRESULT WINAPI DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD)
    {
        if (callback == nullptr)
            return E_INVALIDARG;
        char description[513] = {};
        char name[513] = {};
        // With no current GPU, both strings stay empty.
        if (const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU())
        {
            CopyText(description, sizeof(description), gpu->modelName.GetUTF8());
            CopyText(name, sizeof(name), gpu->deviceName.GetUTF8());
        }
        callback(nullptr, description, name, context, nullptr);
        return DD_OK;
    }
}
