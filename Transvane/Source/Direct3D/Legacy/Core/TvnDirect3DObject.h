#pragma once

#include <d3d9.h>

#include "COM/CBrixIUnknown.h"
#include "Core/Vodir3DFormat.h"

#include <vector>

class Vodir3DDevice;
struct ResInfo;

// The 3D layer's capabilities as the Direct3D objects read them from a capability device.
struct TvnDeviceCapabilities
{
    bool bcFormats = false;
    bool borderColor = false;
    bool mirrorOnce = false;
    bool srgbFormats = false;
    bool depthBounds = false;
    uint32_t maxRenderTargets = 0;
    uint32_t maxSamples = 0;
    uint32_t maxTextureSize = 0;
    uint32_t max3DExtent = 0;
    float maxAnisotropy = 0.0f;
    float maxPointSize = 0.0f;
    uint32_t apiKind = 0;
    uint32_t apiVersion = 0;

    // All zero without a device.
    static TvnDeviceCapabilities FromDevice(const Vodir3DDevice* device);
};

// The shared base of the Direct3D objects: one adapter (0) of type HAL backed by a capability device, its
// display modes, capabilities and format checks, and the map from Direct3D formats to the 3D layer's.
class TvnDirect3DObject : public CBrixIUnknownMTNoCS
{
  public:
    // The current GPU's capability device.
    TvnDirect3DObject();
    // A given capability device (not owned; may be null, which supports nothing).
    explicit TvnDirect3DObject(Vodir3DDevice* capsDevice);

    // The current GPU's capability device, or null.
    static Vodir3DDevice* GetCurrentCapsDevice();
    Vodir3DDevice* GetCapsDevice() const { return mCapsDevice; }
    const TvnDeviceCapabilities& GetCapabilities() const { return mCaps; }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const;
    HRESULT GetDeviceCapsBase(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const;
    void GetVideoHardwareInfo(char* driver, size_t driverLength, char* description, size_t descriptionLength,
                              char* deviceName, size_t deviceNameLength, DWORD* vendorId, DWORD* deviceId,
                              DWORD* subSysId, DWORD* revision, LARGE_INTEGER* driverVersion) const;
    UINT GetResolutionCount(D3DFORMAT format) const;
    // Index -1: the current resolution. 0, or -15 past the list.
    int GetResolution(int index, D3DFORMAT format, ResInfo& info) const;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* mode) const;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) const;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT format) const;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                       D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) const;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) const;
    bool SupportsFormatForTypeAndUsage(D3DFORMAT format, D3DRESOURCETYPE resourceType, DWORD usage) const;

    // The 3D layer's format for a Direct3D format, in its sRGB form when asked for and supported.
    Vodir3D::Format GetK3DFormat(D3DFORMAT format, bool srgb) const;
    static Vodir3D::Format GetK3DFormat(D3DFORMAT format, bool srgb, const TvnDeviceCapabilities& caps);
    static bool IsTextureFormatSupported(const TvnDeviceCapabilities& caps, D3DFORMAT format, DWORD usage);
    static bool IsSRGBTextureFormatSupported(const TvnDeviceCapabilities& caps, D3DFORMAT format);
    // The red, green and blue bits of a format; 0 for formats without colour.
    static unsigned GetColorBitsFromTvnFormat(D3DFORMAT format);

  private:
    void FillMode(const ResInfo& info, D3DFORMAT format, D3DDISPLAYMODE& mode) const;
    std::vector<ResInfo> GetResInfoListForFormat(D3DFORMAT format) const;

    Vodir3DDevice* mCapsDevice;
    TvnDeviceCapabilities mCaps;
};
