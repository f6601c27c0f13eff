#pragma once

// The Direct3D 8 records. The enumerations, matrices, lights, materials and viewports are the Direct3D 9
// ones (same values and layouts); the records whose layout differs carry an 8 in their name so that a source
// can use both versions.

#include "d3d9types.h"

using D3DLIGHT8 = D3DLIGHT9;
using D3DMATERIAL8 = D3DMATERIAL9;
using D3DVIEWPORT8 = D3DVIEWPORT9;
using D3DCLIPSTATUS8 = D3DCLIPSTATUS9;
using D3DVERTEXBUFFER_DESC8 = D3DVERTEXBUFFER_DESC;
using D3DINDEXBUFFER_DESC8 = D3DINDEXBUFFER_DESC;

// Surface description: Size where Direct3D 9 has the multisample quality.
struct D3DSURFACE_DESC8
{
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    UINT Width;
    UINT Height;
};
static_assert(sizeof(D3DSURFACE_DESC8) == 32);

struct D3DPRESENT_PARAMETERS8
{
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT FullScreen_PresentationInterval;
};
static_assert(sizeof(D3DPRESENT_PARAMETERS8) == 56);

struct D3DADAPTER_IDENTIFIER8
{
    char Driver[512];
    char Description[512];
    LARGE_INTEGER DriverVersion;
    DWORD VendorId;
    DWORD DeviceId;
    DWORD SubSysId;
    DWORD Revision;
    GUID DeviceIdentifier;
    DWORD WHQLLevel;
};
static_assert(sizeof(D3DADAPTER_IDENTIFIER8) == 1072); // 1,068 bytes of fields, padded to 8

// Direct3D 8 vertex-shader declaration tokens.
#define D3DVSD_TOKEN_NOP 0
#define D3DVSD_TOKEN_STREAM 1
#define D3DVSD_TOKEN_STREAMDATA 2
#define D3DVSD_TOKEN_TESSELLATOR 3
#define D3DVSD_TOKEN_CONSTMEM 4
#define D3DVSD_TOKEN_EXT 5
#define D3DVSD_TOKEN_END 7
#define D3DVSD_TOKENTYPESHIFT 29
#define D3DVSD_MAKETOKENTYPE(type) ((DWORD(type) << D3DVSD_TOKENTYPESHIFT) & 0xE0000000)
#define D3DVSD_STREAM(stream) (D3DVSD_MAKETOKENTYPE(D3DVSD_TOKEN_STREAM) | (stream))
#define D3DVSD_REG(reg, type) (D3DVSD_MAKETOKENTYPE(D3DVSD_TOKEN_STREAMDATA) | (DWORD(type) << 16) | (reg))
#define D3DVSD_END() 0xFFFFFFFF
#define D3DVSDT_FLOAT1 0
#define D3DVSDT_FLOAT2 1
#define D3DVSDT_FLOAT3 2
#define D3DVSDT_FLOAT4 3
#define D3DVSDT_D3DCOLOR 4
#define D3DVSDT_UBYTE4 5
#define D3DVSDT_SHORT2 6
#define D3DVSDT_SHORT4 7
