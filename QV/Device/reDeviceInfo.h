#pragma once

// Adapter information read once, before or after the device exists: identifier, capabilities, depth-texture
// and resolve support, and the video memory.

#include <d3d9.h>

#include <cstdint>

namespace QV
{

class DeviceInfo
{
  public:
    // Reads the adapter once; false when no Direct3D object can be made.
    static bool ReadAdapterInfo();
    // A hash of the adapter and the game version; all bits set when the adapter cannot be read.
    static uint32_t GetHardwareId();
    static const char* GetGpuName();
    static uint32_t GetVertexShaderVersion();
    static uint32_t GetPixelShaderVersion();
    // "OverrideGPUMem" in megabytes when set, else the measured video memory; a 0 result is measured again.
    static uint32_t GetDeviceMemoryMb();
    // 0 none, 1 RAWZ, 2 INTZ or DF24.
    static int DepthTextureType();
    // 2 when the RESZ depth resolve is supported, else 0.
    static int GetAAResolveType();
    static uint32_t GetDriverVersion();
    static bool GetGamma565();

    // Forgets what was read (tests).
    static void ResetForTesting();
};

// Four-character formats of depth textures and the depth resolve.
inline constexpr D3DFORMAT kFormatINTZ = D3DFORMAT(MAKEFOURCC('I', 'N', 'T', 'Z'));
inline constexpr D3DFORMAT kFormatRAWZ = D3DFORMAT(MAKEFOURCC('R', 'A', 'W', 'Z'));
inline constexpr D3DFORMAT kFormatDF24 = D3DFORMAT(MAKEFOURCC('D', 'F', '2', '4'));
inline constexpr D3DFORMAT kFormatRESZ = D3DFORMAT(MAKEFOURCC('R', 'E', 'S', 'Z'));

} // namespace QV
