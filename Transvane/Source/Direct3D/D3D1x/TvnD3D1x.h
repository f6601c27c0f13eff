#pragma once

#include <d3dcommon.h>

#include "Device/Vodir3DResourceDesc.h"

#include <cstdint>
#include <string>

class TvnD3D1xResource;

// Direct3D 10/11 enumerations shared by both fronts (values of the published Direct3D 11 enumerations).
using D3D1x_MAP = uint32_t;
using D3D1x_MAP_FLAG = uint32_t;
using D3D1x_SRV_DIMENSION = uint32_t;
using D3D1x_UAV_DIMENSION = uint32_t;
using D3D1x_RTV_DIMENSION = uint32_t;
using D3D1x_DSV_DIMENSION = uint32_t;

constexpr D3D1x_MAP D3D11_MAP_READ = 1;
constexpr D3D1x_MAP D3D11_MAP_WRITE = 2;
constexpr D3D1x_MAP D3D11_MAP_READ_WRITE = 3;
constexpr D3D1x_MAP D3D11_MAP_WRITE_DISCARD = 4;
constexpr D3D1x_MAP D3D11_MAP_WRITE_NO_OVERWRITE = 5;
constexpr D3D1x_MAP_FLAG D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000;

// Mappings of map types and view dimensions to the 3D layer, and the per-thread one-shot parameters that
// pass a value from a caller to a creation or copy routine deeper down.
namespace TvnD3D1x
{
// The 3D layer's buffer-map value: 8 read, 4 write, 0 read-write, 5 discard, 6 no-overwrite, plus 0x10 for
// do-not-wait.
uint32_t GetK3DBufferMap(D3D1x_MAP map, D3D1x_MAP_FLAG flags);
Vodir3D::ResourceType GetK3DSRVResourceType(D3D1x_SRV_DIMENSION dimension, bool untyped);
Vodir3D::ResourceType GetK3DUAVResourceType(D3D1x_UAV_DIMENSION dimension, bool untyped);
Vodir3D::ResourceType GetK3DRTVResourceType(D3D1x_RTV_DIMENSION dimension);
Vodir3D::ResourceType GetK3DDSVResourceType(D3D1x_DSV_DIMENSION dimension);
// Text of a view dimension for listings.
const char* GetViewDimension(D3D1x_SRV_DIMENSION dimension);

// Each returns the calling thread's slot and resets it.
bool GetAndClearUseScaledCopyResource();
TvnD3D1xResource* GetAndClearAliasedResource();
TvnD3D1xResource* GetAndClearInitialDataBuffer();
bool GetAndClearDepthBoundsEnable();
void GetAndClearPlacedBuffer(TvnD3D1xResource*& buffer, unsigned& offset);
void SetUseScaledCopyResource(bool use);
} // namespace TvnD3D1x

// Names of reflection values for listings.
namespace TvnD3D
{
const char* GetComponentTypeString(D3D_REGISTER_COMPONENT_TYPE type);
const char* GetSystemValueTypeString(D3D_NAME name);
// "." and x, y, z, w for mask bits 0-3; empty for no bit.
std::string GetMaskString(unsigned char mask);
} // namespace TvnD3D
