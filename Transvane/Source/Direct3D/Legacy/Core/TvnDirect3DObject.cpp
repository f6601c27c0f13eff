/*
 * Answers the Direct3D object's adapter queries for a single adapter 0 of type HAL. Display modes
 * come from the display manager. Capabilities, format support and multisample checks are judged
 * against a TvnDeviceCapabilities snapshot taken from the capability device at construction.
 * Format checks compare the raw DWORD of each D3DFORMAT, either a small numeric code or a code
 * built by FourCC, against the usage table, the ASTC table and the plain-format list. GetK3DFormat
 * maps the same codes to the 3D layer's formats and picks the sRGB form only when it is asked for
 * and the snapshot allows it.
 */
#include "Direct3D/Legacy/Core/TvnDirect3DObject.h"

#include "Core/CVodirGPU.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Display/CVodirDisplayManager.h"

#include <algorithm>
#include <cstring>

namespace
{
// Packs the four characters with the first one in the low byte, so FourCC("DXT1") gives
// 0x31545844. Being constexpr, it lets the tables below be built at compile time.
constexpr DWORD FourCC(const char (&code)[5])
{
    return DWORD(uint8_t(code[0])) | DWORD(uint8_t(code[1])) << 8 | DWORD(uint8_t(code[2])) << 16 |
           DWORD(uint8_t(code[3])) << 24;
}

// Capability bits and limits of the 3D layer's capability block.
constexpr unsigned kCapBorderColor = 0;
constexpr unsigned kCapMirrorOnce = 1;
constexpr unsigned kCapBlockCompression = 7;
constexpr unsigned kLimitRenderTargets = 0;
constexpr unsigned kLimitSamples = 3;
constexpr unsigned kLimitTextureSize = 4;
constexpr unsigned kLimit3DExtent = 5;

// API kind 2: the alternate GL, whose sRGB support is a capability of its own.
constexpr uint32_t kAPIKindAlternateGL = 2;

struct AstcCode
{
    DWORD code;
    uint32_t format; // the LDR form; the sRGB form follows it
};
// Scanned linearly by IsAstc and GetK3DFormat. With this table AS44 maps to 106, or to 107 in sRGB
// form. ASTC codes are absent from kUsageRules and get a fixed usage mask in
// IsTextureFormatSupported instead.
constexpr AstcCode kAstcCodes[] = {
    {FourCC("AS44"), 106}, {FourCC("AS54"), 109}, {FourCC("AS55"), 112}, {FourCC("AS65"), 115},
    {FourCC("AS66"), 118}, {FourCC("AS85"), 121}, {FourCC("AS86"), 124}, {FourCC("AS88"), 127},
    {FourCC("ASa5"), 130}, {FourCC("ASa6"), 133}, {FourCC("ASa8"), 136}, {FourCC("ASaa"), 139},
    {FourCC("ASca"), 142}, {FourCC("AScc"), 145},
};

// Linear scan over the fourteen ASTC codes; every numeric format and every other FourCC gives
// false.
bool IsAstc(DWORD format)
{
    for (const AstcCode& astc : kAstcCodes)
        if (astc.code == format)
            return true;
    return false;
}

// Formats and the usage bits they allow.
struct UsageRule
{
    DWORD format;
    DWORD allowed;
};
// Searched front to back, with the first match winning; no format appears twice. A usage request
// passes only when every requested bit is inside the format's allowed mask.
constexpr UsageRule kUsageRules[] = {
    {21, 0x3F4401},  {22, 0x3F4401},  {24, 0x3A4401},  {25, 0x3A4401},  {26, 0x3A4401},
    {30, 0x3A4401},  {31, 0x3A4401},  {34, 0x3A4401},  {35, 0x3A4401},  {36, 0x3A4401},
    {23, 0x3A4401},  {111, 0x3A4401}, {112, 0x3A4401}, {113, 0x3A4401}, {114, 0x3A4401},
    {115, 0x3A4401}, {116, 0x3A4401}, {28, 0x3A4000},  {50, 0x3A4000},  {60, 0x3AC000},
    {FourCC("DXT1"), 0x3B4000}, {FourCC("DXT3"), 0x3B4000}, {FourCC("DXT5"), 0x3B4000},
    {FourCC("NULL"), 0x3A0001}, {80, 0x3A0002}, {77, 0x3A0002}, {75, 0x3A0002}, {83, 0x3A0002},
    {71, 0x3A0002}, {84, 0x3A0002}, {82, 0x3A0002}, {FourCC("DF16"), 0x3A0002}, {FourCC("DF24"), 0x3A0002},
    {FourCC("INTZ"), 0x3A0002}, {FourCC("UYVY"), 0x3A0000}, {FourCC("YUY2"), 0x3A0000},
    {FourCC("NVCS"), 0x2A0201},
};

// Answers the usage-free case of IsTextureFormatSupported: the listed numeric codes, the ten
// FourCC codes below and every ASTC code.
bool IsPlainTextureFormat(DWORD format)
{
    if ((format >= 21 && format <= 26) || format == 28 || format == 30 || format == 31 || format == 34 ||
        format == 35 || format == 36 || format == 50 || format == 60 || format == 71 || format == 75 ||
        format == 77 || format == 80 || (format >= 82 && format <= 84) || (format >= 111 && format <= 116))
        return true;
    // The literals decay to pointers in this list, so each is copied into a five-character array
    // to fit FourCC's array-reference parameter.
    for (const char* code : {"DXT1", "DXT3", "DXT5", "YUY2", "UYVY", "DF16", "DF24", "INTZ", "NULL", "NVCS"})
    {
        const char fourCC[5] = {code[0], code[1], code[2], code[3], 0};
        if (format == FourCC(fourCC))
            return true;
    }
    return IsAstc(format);
}
} // namespace

// With a null device every field keeps its zero default, so later checks report no samples, no
// texture size and no BC or sRGB formats.
TvnDeviceCapabilities TvnDeviceCapabilities::FromDevice(const Vodir3DDevice* device)
{
    TvnDeviceCapabilities caps;
    if (device == nullptr)
        return caps;
    const auto& bits = device->GetCapBits();
    const auto& limits = device->GetCapLimits();
    const auto& floats = device->GetCapFloats();
    caps.bcFormats = bits.test(kCapBlockCompression);
    caps.borderColor = bits.test(kCapBorderColor);
    caps.mirrorOnce = bits.test(kCapMirrorOnce);
    caps.apiKind = uint32_t(device->GetAPI());
    // sRGB formats exist on every API but the alternate GL; no API here has a depth-bounds test.
    caps.srgbFormats = caps.apiKind != kAPIKindAlternateGL;
    caps.depthBounds = false;
    // Negative limits are clamped to 0 before the unsigned cast, so a limit of -1 becomes 0 rather
    // than 4294967295.
    caps.maxRenderTargets = uint32_t(std::max(0, limits[kLimitRenderTargets]));
    caps.maxSamples = uint32_t(std::max(0, limits[kLimitSamples]));
    caps.maxTextureSize = uint32_t(std::max(0, limits[kLimitTextureSize]));
    caps.max3DExtent = uint32_t(std::max(0, limits[kLimit3DExtent]));
    caps.maxAnisotropy = floats[0];
    caps.maxPointSize = floats[1];
    caps.apiVersion = device->GetAPIVersion();
    return caps;
}

// Null when no GPU is current; the default constructor then ends up with all-zero capabilities.
Vodir3DDevice* TvnDirect3DObject::GetCurrentCapsDevice()
{
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    return gpu != nullptr ? gpu->GetBestMatchingCapsDevice() : nullptr;
}

TvnDirect3DObject::TvnDirect3DObject() : TvnDirect3DObject(GetCurrentCapsDevice())
{
}

// mCaps is read once here and never refreshed, so later changes on the capability device are not
// seen through it.
TvnDirect3DObject::TvnDirect3DObject(Vodir3DDevice* capsDevice)
    : mCapsDevice(capsDevice), mCaps(TvnDeviceCapabilities::FromDevice(capsDevice))
{
}

// Width and height come from the ResInfo, but the refresh rate comes from the desktop. Without
// packing, the rate is truncated, so 59.94 becomes 59; with packing, the display manager combines
// it with info.flag. D3DFMT_UNKNOWN is reported as D3DFMT_X8R8G8B8.
void TvnDirect3DObject::FillMode(const ResInfo& info, D3DFORMAT format, D3DDISPLAYMODE& mode) const
{
    mode.Width = info.width;
    mode.Height = info.height;
    const double desktopRate = CVodirDisplayManager::GetDesktopRefreshRate();
    mode.RefreshRate = TvnSystem::PackRefreshRates()
                           ? CVodirDisplayManager::PackRefreshRate(float(desktopRate), info.flag)
                           : UINT(desktopRate);
    mode.Format = format == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : format;
}

// Reports the current resolution. Any adapter but 0, or a null mode, fails before anything is
// read.
HRESULT TvnDirect3DObject::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const
{
    if (adapter != 0 || mode == nullptr)
        return D3DERR_INVALIDCALL;
    ResInfo info;
    CVodirDisplayManager::GetCurrentResolution(info);
    FillMode(info, D3DFMT_X8R8G8B8, *mode);
    return D3D_OK;
}

// Codes not listed give 0, which GetResInfoListForFormat treats like any format of 24 bits or
// fewer.
unsigned TvnDirect3DObject::GetColorBitsFromTvnFormat(D3DFORMAT format)
{
    switch (DWORD(format))
    {
    case 20: case 21: case 22: case 32: case 33: return 24;
    case 23: return 16;
    case 24: case 25: return 15;
    case 26: case 30: return 12;
    case 27: case 29: return 8;
    case 31: case 35: return 30;
    case 34: return 32;
    case 36: return 48;
    case 111: return 16;
    case 112: case 114: return 32;
    case 113: return 48;
    case 115: return 64;
    case 116: return 96;
    default: return 0;
    }
}

// One list serves every accepted format: resolutions are read by index until the display manager
// returns false, with no filtering by format. Formats above 24 colour bits get an empty list. So
// code 31 (30 bits) has no modes, while code 21 (24 bits) and D3DFMT_UNKNOWN get all of them.
std::vector<ResInfo> TvnDirect3DObject::GetResInfoListForFormat(D3DFORMAT format) const
{
    std::vector<ResInfo> list;
    if (format != D3DFMT_UNKNOWN && GetColorBitsFromTvnFormat(format) > 24)
        return list;
    ResInfo info;
    for (size_t i = 0; CVodirDisplayManager::GetResolution(i, info); ++i)
        list.push_back(info);
    return list;
}

// Rebuilds the whole list on each call.
UINT TvnDirect3DObject::GetResolutionCount(D3DFORMAT format) const
{
    return UINT(GetResInfoListForFormat(format).size());
}

// Index -1 reads the current resolution and ignores format. Other indices go into the rebuilt
// list, and -15 comes back when the index is negative or past the end.
int TvnDirect3DObject::GetResolution(int index, D3DFORMAT format, ResInfo& info) const
{
    if (index == -1)
    {
        CVodirDisplayManager::GetCurrentResolution(info);
        return 0;
    }
    const std::vector<ResInfo> list = GetResInfoListForFormat(format);
    if (index < 0 || size_t(index) >= list.size())
        return -15;
    info = list[size_t(index)];
    return 0;
}

// Index 0xEFFFFF asks for the current resolution. Other indices are clamped to 0x7FFFFFFF so that
// the int cast stays non-negative. Thus 0xFFFFFFFF becomes 0x7FFFFFFF, falls past the list and
// fails with D3DERR_INVALIDCALL, instead of turning into -1 and reading the current mode.
HRESULT TvnDirect3DObject::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode) const
{
    if (adapter != 0 || mode == nullptr)
        return D3DERR_INVALIDCALL;
    ResInfo info;
    if (index == 0xEFFFFF)
        CVodirDisplayManager::GetCurrentResolution(info);
    else if (GetResolution(int(std::min<UINT>(index, 0x7FFFFFFF)), format, info) != 0)
        return D3DERR_INVALIDCALL;
    // The requested format is echoed into the mode, with D3DFMT_UNKNOWN turned into
    // D3DFMT_X8R8G8B8 by FillMode.
    FillMode(info, format, *mode);
    return D3D_OK;
}

// Only the HAL type is available, and only when both the display and back-buffer formats are among
// the four formats below; the windowed flag is ignored.
HRESULT TvnDirect3DObject::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                           D3DFORMAT backBufferFormat, BOOL) const
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    auto displayable = [](D3DFORMAT format)
    {
        return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_X1R5G5B5 ||
               format == D3DFMT_A1R5G5B5;
    };
    if (type == D3DDEVTYPE_HAL && displayable(displayFormat) && displayable(backBufferFormat))
        return D3D_OK;
    return D3DERR_NOTAVAILABLE;
}

// BC codes are refused first when the device lacks BC support, whatever the usage. Usage 0 only
// asks whether the format is known. Otherwise the allowed mask comes from kUsageRules, or is
// 0x3A0000 for an unlisted ASTC code, and every requested bit must fall inside it. For format 21
// (allowed 0x3F4401), usage 0x1 passes and usage 0x2 fails. Formats found in neither place fail.
bool TvnDirect3DObject::IsTextureFormatSupported(const TvnDeviceCapabilities& caps, D3DFORMAT format, DWORD usage)
{
    const DWORD code = DWORD(format);
    if (!caps.bcFormats && (code == FourCC("DXT1") || code == FourCC("DXT3") || code == FourCC("DXT5")))
        return false;
    if (usage == 0)
        return IsPlainTextureFormat(code);
    DWORD allowed = 0;
    bool listed = false;
    for (const UsageRule& rule : kUsageRules)
    {
        if (rule.format == code)
        {
            allowed = rule.allowed;
            listed = true;
            break;
        }
    }
    if (!listed && IsAstc(code))
    {
        allowed = 0x3A0000;
        listed = true;
    }
    return listed && (usage & ~allowed) == 0;
}

// Surfaces accept ATOC and RESZ for any usage and answer NVDB from depthBounds, which FromDevice
// always sets false. Textures, volume textures and cube textures share the texture check. Every
// other resource type is unsupported.
bool TvnDirect3DObject::SupportsFormatForTypeAndUsage(D3DFORMAT format, D3DRESOURCETYPE resourceType, DWORD usage) const
{
    const DWORD code = DWORD(format);
    if (resourceType == D3DRTYPE_SURFACE)
    {
        if (code == FourCC("ATOC") || code == FourCC("RESZ"))
            return true;
        if (code == FourCC("NVDB"))
            return mCaps.depthBounds;
        return IsTextureFormatSupported(mCaps, format, usage);
    }
    if (resourceType == D3DRTYPE_TEXTURE || resourceType == D3DRTYPE_VOLUMETEXTURE ||
        resourceType == D3DRTYPE_CUBETEXTURE)
        return IsTextureFormatSupported(mCaps, format, usage);
    return false;
}

// The adapter format is ignored. When the check fails and usage is exactly D3DUSAGE_AUTOGENMIPMAP,
// the result is D3DOK_NOAUTOGEN, a success code. Usage that combines that bit with others still
// gets D3DERR_NOTAVAILABLE.
HRESULT TvnDirect3DObject::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT, DWORD usage,
                                             D3DRESOURCETYPE resourceType, D3DFORMAT format) const
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;
    if (SupportsFormatForTypeAndUsage(format, resourceType, usage))
        return D3D_OK;
    return usage == D3DUSAGE_AUTOGENMIPMAP ? D3DOK_NOAUTOGEN : D3DERR_NOTAVAILABLE;
}

// Every format combination is accepted on the HAL type.
HRESULT TvnDirect3DObject::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT, D3DFORMAT, D3DFORMAT) const
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    return type == D3DDEVTYPE_HAL ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// The sample count is the enum value itself, except for D3DMULTISAMPLE_NONMASKABLE. That type is
// checked as 2 samples and reports maxSamples quality levels. D3DMULTISAMPLE_NONE reports 0
// levels, and every other type reports 1.
HRESULT TvnDirect3DObject::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                                      D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) const
{
    const uint32_t maxSamples = mCaps.maxSamples;
    unsigned samples = unsigned(multiSampleType);
    DWORD levels = multiSampleType == D3DMULTISAMPLE_NONE ? 0 : 1;
    if (multiSampleType == D3DMULTISAMPLE_NONMASKABLE)
    {
        samples = 2;
        levels = maxSamples;
    }
    // Every return path goes through answer, so qualityLevels is written whenever it is non-null:
    // 0 for a failing HRESULT and levels for success.
    auto answer = [&](HRESULT result)
    {
        if (qualityLevels != nullptr)
            *qualityLevels = result < 0 ? 0 : levels;
        return result;
    };
    if (adapter != 0)
        return answer(D3DERR_INVALIDCALL);
    // With maxSamples 4, type 8 fails here. Without a capability device maxSamples is 0, so every
    // multisample type fails, NONMASKABLE included.
    if (type != D3DDEVTYPE_HAL || samples > maxSamples)
        return answer(D3DERR_NOTAVAILABLE);

    const DWORD code = DWORD(format);
    // Format 0, PVR!, NULL and DXT1 to DXT5 never multisample. The DXT test keeps codes between
    // DXT1 and DXT5 whose low three bytes match DXT1's. For example, DXT3 is 0x33545844, and its
    // low bytes 0x545844 equal DXT1's.
    if (code == 0 || code == FourCC("PVR!") || code == FourCC("NULL") ||
        (code >= FourCC("DXT1") && code <= FourCC("DXT5") && (code & 0x00FFFFFF) == (FourCC("DXT1") & 0x00FFFFFF)))
        return answer(D3DERR_NOTAVAILABLE);
    // The depth FourCC codes pass only with samples below 2. So do formats 113 and 116 when the
    // DisableARGBFloatMSAA setting is on. That leaves only D3DMULTISAMPLE_NONE, since NONMASKABLE
    // was counted as 2.
    const bool depthCode =
        code == FourCC("DF24") || code == FourCC("DF16") || code == FourCC("INTZ") || code == FourCC("RAWZ");
    const bool floatColour = code == 113 || code == 116;
    if (depthCode || (floatColour && TvnD3DConfigRegistry::GetBoolean("DisableARGBFloatMSAA")))
        return answer(samples < 2 ? D3D_OK : D3DERR_NOTAVAILABLE);
    // Every other format asks the capability device whether a render buffer of the mapped non-sRGB
    // format can be made at this sample count.
    if (mCapsDevice == nullptr || !mCapsDevice->HasRenderbufferSupport(GetK3DFormat(format, false), samples))
        return answer(D3DERR_NOTAVAILABLE);
    return answer(D3D_OK);
}

// The software type fails with D3DERR_INVALIDDEVICE before the adapter and pointer checks. The
// structure is zeroed first, so every field not set below reads 0. Most fields are fixed values;
// the texture address, texture size, volume extent, anisotropy, point size and render target
// fields come from the snapshot.
HRESULT TvnDirect3DObject::GetDeviceCapsBase(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const
{
    if (type == D3DDEVTYPE_SW)
        return D3DERR_INVALIDDEVICE;
    if (adapter != 0 || caps == nullptr)
        return D3DERR_INVALIDCALL;
    std::memset(caps, 0, sizeof(*caps));
    caps->DeviceType = type;
    caps->AdapterOrdinal = 0;
    caps->Caps2 = 0x600A0002;
    caps->Caps3 = 0x20;
    caps->PresentationIntervals = 0x8000000F;
    caps->DevCaps = 0x001BBEF0;
    caps->PrimitiveMiscCaps = 0x0002CEF2;
    caps->RasterCaps = 0x0F736191;
    caps->ZCmpCaps = 0xFF;
    caps->AlphaCmpCaps = 0xFF;
    caps->SrcBlendCaps = 0x7FF;
    caps->DestBlendCaps = 0x7FF;
    caps->ShadeCaps = 0x000C528A;
    caps->TextureCaps = 0x0001EC05;
    caps->TextureFilterCaps = 0x0303073F;
    caps->CubeTextureFilterCaps = 0x03030300;
    caps->VolumeTextureFilterCaps = 0x03030300;
    // Bit 0x8 is added only with border colour support and 0x20 only with mirror-once support. So
    // a device with both reports 0x3F, and one with neither reports 0x17.
    caps->TextureAddressCaps = 0x17 | (mCaps.borderColor ? 0x8 : 0) | (mCaps.mirrorOnce ? 0x20 : 0);
    caps->MaxTextureWidth = mCaps.maxTextureSize;
    caps->MaxTextureHeight = mCaps.maxTextureSize;
    caps->MaxVolumeExtent = mCaps.max3DExtent;
    // A negative anisotropy limit is clamped to 0, and fractions are truncated, so 16.5 gives 16.
    caps->MaxAnisotropy = DWORD(std::max(0.0f, mCaps.maxAnisotropy));
    caps->MaxVertexW = 1.0f;
    caps->GuardBandLeft = -16000.0f;
    caps->GuardBandTop = -16000.0f;
    caps->GuardBandRight = 16000.0f;
    caps->GuardBandBottom = 16000.0f;
    caps->StencilCaps = 0x1FF;
    caps->FVFCaps = 0x00180008;
    caps->TextureOpCaps = 0x03FFFFFF;
    caps->MaxTextureBlendStages = 8;
    caps->MaxSimultaneousTextures = 8;
    caps->VertexProcessingCaps = 0x13F;
    caps->MaxActiveLights = 8;
    caps->MaxUserClipPlanes = 6;
    caps->MaxVertexBlendMatrices = 4;
    caps->MaxVertexBlendMatrixIndex = 0;
    caps->MaxPointSize = mCaps.maxPointSize;
    caps->MaxPrimitiveCount = 0xFFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 16;
    caps->MaxStreamStride = 255;
    caps->DevCaps2 = 0x51;
    caps->DeclTypes = 0x33F;
    caps->NumSimultaneousRTs = mCaps.maxRenderTargets;
    caps->StretchRectFilterCaps = 0x03000300;
    return D3D_OK;
}

// Strings are cut to length - 1 characters and always terminated, so with length 3 HAL is stored
// as HA. A null buffer or zero length skips that string. Without a current GPU, the description
// and device name are empty and every id is 0.
void TvnDirect3DObject::GetVideoHardwareInfo(char* driver, size_t driverLength, char* description,
                                             size_t descriptionLength, char* deviceName, size_t deviceNameLength,
                                             DWORD* vendorId, DWORD* deviceId, DWORD* subSysId, DWORD* revision,
                                             LARGE_INTEGER* driverVersion) const
{
    auto copy = [](char* out, size_t length, const char* text)
    {
        if (out == nullptr || length == 0)
            return;
        const size_t count = std::min(std::strlen(text), length - 1);
        std::memcpy(out, text, count);
        out[count] = '\0';
    };
    const CVodirGPU* gpu = CVodirGPU::GetCurrentGPU();
    copy(driver, driverLength, "HAL");
    copy(description, descriptionLength, gpu != nullptr ? gpu->modelName.GetUTF8() : "");
    copy(deviceName, deviceNameLength, gpu != nullptr ? gpu->deviceName.GetUTF8() : "");
    if (vendorId != nullptr)
        *vendorId = gpu != nullptr ? gpu->pciVendorId : 0;
    if (deviceId != nullptr)
        *deviceId = gpu != nullptr ? gpu->pciDeviceId : 0;
    if (subSysId != nullptr)
        *subSysId = gpu != nullptr ? gpu->subsystemId : 0;
    if (revision != nullptr)
        *revision = gpu != nullptr ? gpu->revision : 0;
    if (driverVersion != nullptr)
    {
        // Only HighPart is written; LowPart keeps what the caller had. Bits 4 to 7 of the API
        // version go to bits 0 to 3, and bits 8 to 11 go to bits 16 to 19, so version 0x330 gives
        // 0x30003.
        const uint32_t v = mCaps.apiVersion;
        driverVersion->u.HighPart = LONG(((v >> 4) & 0xF) | ((v << 8) & 0xF0000));
    }
}

// For capabilities from FromDevice, srgbFormats is false exactly on the alternate GL, so that API
// is refused at the first check. The later apiKind test on codes 21 and 22 then only matters for
// capabilities built some other way. Every ASTC code and the other listed codes are accepted.
bool TvnDirect3DObject::IsSRGBTextureFormatSupported(const TvnDeviceCapabilities& caps, D3DFORMAT format)
{
    if (caps.apiKind == kAPIKindAlternateGL && !caps.srgbFormats)
        return false;
    const DWORD code = DWORD(format);
    if (code == 20 || code == 32 || code == 33 || code == FourCC("DXT1") || code == FourCC("DXT3") ||
        code == FourCC("DXT5") || IsAstc(code))
        return true;
    return (code == 21 || code == 22) && caps.apiKind != kAPIKindAlternateGL;
}

Vodir3D::Format TvnDirect3DObject::GetK3DFormat(D3DFORMAT format, bool srgb) const
{
    return GetK3DFormat(format, srgb, mCaps);
}

// srgbAsked counts only when srgbFormats is set, so on the alternate GL DXT1 maps to 84 even when
// sRGB is asked for. Numeric codes go through the switch and FourCC codes through the checks after
// it. Several codes share a target: 70, 80 and DF16 all give 151.
Vodir3D::Format TvnDirect3DObject::GetK3DFormat(D3DFORMAT format, bool srgbAsked, const TvnDeviceCapabilities& caps)
{
    const bool srgb = srgbAsked && caps.srgbFormats;
    auto pick = [srgb](uint32_t plain, uint32_t srgbForm) { return Vodir3D::Format(srgb ? srgbForm : plain); };
    const DWORD code = DWORD(format);
    switch (code)
    {
    case 20: return Vodir3D::Format(29);
    case 21: return pick(51, 52);
    case 22: return pick(54, 55);
    case 23: return Vodir3D::Format(22);
    case 24: return Vodir3D::Format(25);
    case 25: return Vodir3D::Format(24);
    case 26: return Vodir3D::Format(27);
    case 27: return Vodir3D::Format(8);
    case 28: return Vodir3D::Format(2);
    case 30: return Vodir3D::Format(28);
    case 31: return Vodir3D::Format(58);
    case 32: return pick(42, 43);
    case 33: return pick(48, 49);
    case 34: return Vodir3D::Format(35);
    case 35: return Vodir3D::Format(56);
    case 36: return Vodir3D::Format(69);
    case 50: return Vodir3D::Format(7);
    case 51: return Vodir3D::Format(21);
    case 60: return Vodir3D::Format(18);
    case 63: return Vodir3D::Format(44);
    case 64: return Vodir3D::Format(36);
    case 70: case 80: return Vodir3D::Format(151);
    case 71: case 84: return Vodir3D::Format(157);
    case 75: return Vodir3D::Format(154);
    case 77: return Vodir3D::Format(152);
    case 81: return Vodir3D::Format(15);
    case 82: return Vodir3D::Format(158);
    case 83: return Vodir3D::Format(160);
    case 110: return Vodir3D::Format(70);
    case 111: return Vodir3D::Format(14);
    case 112: return Vodir3D::Format(40);
    case 113: return Vodir3D::Format(74);
    case 114: return Vodir3D::Format(33);
    case 115: return Vodir3D::Format(67);
    case 116: return Vodir3D::Format(82);
    default: break;
    }
    if (code == FourCC("DF16"))
        return Vodir3D::Format(151);
    if (code == FourCC("INTZ"))
        return Vodir3D::Format(154);
    if (code == FourCC("DF24"))
        return Vodir3D::Format(152);
    if (code == FourCC("DXT1"))
        return pick(84, 85);
    if (code == FourCC("DXT2") || code == FourCC("DXT3"))
        return pick(87, 88);
    if (code == FourCC("DXT4") || code == FourCC("DXT5"))
        return pick(90, 91);
    if (code == FourCC("PVR!"))
        return Vodir3D::Format(104);
    if (code == FourCC("YUY2"))
        return Vodir3D::Format(150);
    if (code == FourCC("UYVY"))
        return Vodir3D::Format(149);
    if (code == FourCC("NVCS"))
        return Vodir3D::Format(3);
    if (code == FourCC("NULL"))
        return Vodir3D::Format(0);
    for (const AstcCode& astc : kAstcCodes)
        if (astc.code == code)
            return pick(astc.format, astc.format + 1);
    // Any unmatched code falls back to 51, the same result as the plain form of code 21.
    return Vodir3D::Format(51);
}
