#pragma once

// Direct3D 10 and 10.1 of the translation library. The device interfaces are declared where the device is
// built; their identifiers are here for the DXGI side.

#include <d3dcommon.h>
#include <dxgi.h>

#define D3D10_SDK_VERSION 29
#define D3D10_1_SDK_VERSION 0x20

DEFINE_GUID(IID_ID3D10Device, 0x9b7e4c0f, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10Device1, 0x9b7e4c8f, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
