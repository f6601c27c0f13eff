/*
 * Reads adapter facts through a throwaway Direct3D object, once, into a static record guarded by a
 * mutex. Registry overrides can replace the GPU name and the memory size. ReadAdapterInfo fills
 * the record. The name, shader and hardware-id getters call it themselves, while the depth,
 * resolve, driver and gamma getters only read the record and report 0 or false until it has been
 * filled. The video memory is cached on its own, and a zero result is measured again on the next
 * call.
 */
#include "reDeviceInfo.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Formats/ioVersion.h"
#include "luaServiceExports.h"

#include <ddraw.h>

#include <cstring>
#include <mutex>

namespace QV
{
namespace
{
// The answers of one read. They are only copied into s_info once the whole read is complete.
struct AdapterInfo
{
    bool read = false;
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DCAPS9 caps{};
    int8_t depthTextureKind = 0;
    bool resz = false;
    uint32_t driverVersion = 0;
    bool gamma565 = false;
};
AdapterInfo s_info;
std::mutex s_infoMutex;
// A cached 0 counts as "not yet known".
uint32_t s_uiStoredDeviceMemoryMb = 0;

// The local video memory DirectDraw reports, in megabytes; 0 when it cannot tell.
uint32_t MeasureVideoMemoryMb()
{
    IDirectDraw* draw = nullptr;
    // DirectDraw is used only for its video memory count. Both interfaces are released before
    // returning.
    if (DirectDrawCreate(nullptr, &draw, nullptr) != DD_OK || draw == nullptr)
        return 0;
    IDirectDraw7* draw7 = nullptr;
    DWORD total = 0;
    if (draw->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&draw7)) == DD_OK && draw7 != nullptr)
    {
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM;
        DWORD free = 0;
        if (draw7->GetAvailableVidMem(&caps, &total, &free) != DD_OK)
            total = 0;
        draw7->Release();
    }
    draw->Release();
    // Bytes to megabytes: 268435456 >> 20 = 256.
    return uint32_t(total >> 20);
}

bool Succeeded(HRESULT result)
{
    // A negative HRESULT is a failure.
    return result >= 0;
}
} // namespace

bool DeviceInfo::ReadAdapterInfo()
{
    std::lock_guard<std::mutex> lock(s_infoMutex);
    // Once read, the record is never read again until ResetForTesting.
    if (s_info.read)
        return true;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == nullptr)
        return false;
    // Filled locally, so a failed read leaves s_info marked unread.
    AdapterInfo info;
    D3DDISPLAYMODE mode{};
    d3d->GetAdapterIdentifier(0, 0, &info.identifier);
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &info.caps);
    d3d->GetAdapterDisplayMode(0, &mode);

    const NString key = Brixwin::GetBrixAppRegistryKey();
    if (Brixwin::HasBrixRegistryValue(key, "OverrideGPUClass", HKEY_CURRENT_USER))
    {
        const NString name = GetBrixRegistryString(key, "OverrideGPUClass", HKEY_CURRENT_USER);
        // The array is zeroed and at most 511 bytes are copied into the 512-byte field, so the
        // name always ends in a terminator.
        std::memset(info.identifier.Description, 0, sizeof(info.identifier.Description));
        std::strncpy(info.identifier.Description, name.GetUTF8(), 511);
    }

    const D3DFORMAT adapterFormat = mode.Format;
    // INTZ or DF24 gives kind 2 and RAWZ kind 1. Each format is checked as a depth-stencil texture
    // against the current display format.
    if (Succeeded(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                         kFormatINTZ)) ||
        Succeeded(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                         kFormatDF24)))
        info.depthTextureKind = 2;
    else if (Succeeded(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                              D3DRTYPE_TEXTURE, kFormatRAWZ)))
        info.depthTextureKind = 1;
    info.resz = Succeeded(
        d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, kFormatRESZ));
    // Keeps the low 16 bits of the driver version's low part.
    info.driverVersion = info.identifier.DriverVersion.u.LowPart & 0xFFFFu;
    info.gamma565 = Succeeded(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0x10000, D3DRTYPE_TEXTURE,
                                                     D3DFMT_R5G6B5));
    d3d->Release();
    info.read = true;
    s_info = info;
    return true;
}

uint32_t DeviceInfo::GetHardwareId()
{
    // All bits set marks an unreadable adapter.
    if (!ReadAdapterInfo())
        return 0xFFFFFFFFu;
    const D3DADAPTER_IDENTIFIER9& id = s_info.identifier;
    uint32_t words[4];
    static_assert(sizeof(words) == sizeof(id.DeviceIdentifier));
    std::memcpy(words, &id.DeviceIdentifier, sizeof(words));
    // Vendor id shifted into the high half, XORed with the device id and the four 32-bit words of
    // the device identifier. The version record's fields are folded in when present.
    uint32_t hash = (id.VendorId << 16) ^ id.DeviceId ^ words[0] ^ words[1] ^ words[2] ^ words[3];
    if (YOK::IVersion* version = ZEK::GetVersionRecord())
        hash ^= version->GetMajor() ^ version->GetMinor() ^ version->GetNetworkVersion() ^ version->GetRevision();
    return hash;
}

const char* DeviceInfo::GetGpuName()
{
    return ReadAdapterInfo() ? s_info.identifier.Description : "";
}

uint32_t DeviceInfo::GetVertexShaderVersion()
{
    return ReadAdapterInfo() ? s_info.caps.VertexShaderVersion & 0xFFFFu : 0;
}

uint32_t DeviceInfo::GetPixelShaderVersion()
{
    return ReadAdapterInfo() ? s_info.caps.PixelShaderVersion & 0xFFFFu : 0;
}

uint32_t DeviceInfo::GetDeviceMemoryMb()
{
    std::lock_guard<std::mutex> lock(s_infoMutex);
    if (s_uiStoredDeviceMemoryMb != 0)
        return s_uiStoredDeviceMemoryMb;
    const NString key = Brixwin::GetBrixAppRegistryKey();
    uint32_t megabytes = 0;
    if (Brixwin::HasBrixRegistryValue(key, "OverrideGPUMem", HKEY_CURRENT_USER))
    {
        // The value passes through a 32-bit byte count.
        const uint32_t bytes = uint32_t(GetBrixRegistryInt32(key, "OverrideGPUMem", HKEY_CURRENT_USER)) << 20;
        megabytes = bytes >> 20;
    }
    else
        megabytes = MeasureVideoMemoryMb();
    s_uiStoredDeviceMemoryMb = megabytes; // a 0 is measured again next time
    return megabytes;
}

int DeviceInfo::DepthTextureType()
{
    std::lock_guard<std::mutex> lock(s_infoMutex);
    return s_info.read ? s_info.depthTextureKind : 0;
}

int DeviceInfo::GetAAResolveType()
{
    std::lock_guard<std::mutex> lock(s_infoMutex);
    return s_info.read && s_info.resz ? 2 : 0;
}

uint32_t DeviceInfo::GetDriverVersion()
{
    std::lock_guard<std::mutex> lock(s_infoMutex);
    return s_info.read ? s_info.driverVersion : 0;
}

bool DeviceInfo::GetGamma565()
{
    std::lock_guard<std::mutex> lock(s_infoMutex);
    return s_info.read && s_info.gamma565;
}

// The video memory cache is cleared as well, so the next call reads or measures again.
void DeviceInfo::ResetForTesting()
{
    std::lock_guard<std::mutex> lock(s_infoMutex);
    s_info = AdapterInfo();
    s_uiStoredDeviceMemoryMb = 0;
}

} // namespace QV
