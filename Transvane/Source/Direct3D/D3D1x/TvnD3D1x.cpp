/*
 * Translates Direct3D map types and view dimensions into the 3D layer's values, names reflection
 * values for text listings, and keeps per-thread one-shot slots. Each slot is thread_local, so a
 * value set on one thread is seen only by a later read on that same thread. Each GetAndClear call
 * returns the slot's value and resets it, so a value is consumed by a single read.
 */
#include "Direct3D/D3D1x/TvnD3D1x.h"

namespace TvnD3D1x
{
namespace
{
thread_local bool sUseScaledCopyResource = false;
thread_local TvnD3D1xResource* sAliasedResource = nullptr;
thread_local TvnD3D1xResource* sPlacedBuffer = nullptr;
thread_local unsigned sPlacedBufferOffset = 0;
thread_local TvnD3D1xResource* sInitialDataBuffer = nullptr;
thread_local bool sDepthBoundsEnable = false;

// Returns the slot's value and stores empty in its place; a second read returns empty.
template <typename T> T Take(T& slot, T empty)
{
    T value = slot;
    slot = empty;
    return value;
}
} // namespace

uint32_t GetK3DBufferMap(D3D1x_MAP map, D3D1x_MAP_FLAG flags)
{
    uint32_t value = 0;
    switch (map)
    {
    // For example, WRITE_DISCARD (4) with DO_NOT_WAIT becomes 5 | 0x10 = 0x15; READ_WRITE and
    // unknown types stay 0 but still take the flag bit.
    case D3D11_MAP_READ: value = 8; break;
    case D3D11_MAP_WRITE: value = 4; break;
    case D3D11_MAP_WRITE_DISCARD: value = 5; break;
    case D3D11_MAP_WRITE_NO_OVERWRITE: value = 6; break;
    default: break;
    }
    if (flags & D3D11_MAP_FLAG_DO_NOT_WAIT)
        value |= 0x10;
    return value;
}

Vodir3D::ResourceType GetK3DSRVResourceType(D3D1x_SRV_DIMENSION dimension, bool untyped)
{
    using RT = Vodir3D::ResourceType;
    switch (dimension)
    {
    // 1 and 11 are the buffer and extended-buffer dimensions, as GetViewDimension's table names
    // them; untyped buffers map to Buffer, typed ones to TextureBuffer.
    case 1:
    case 11: return untyped ? RT::Buffer : RT::TextureBuffer;
    case 2: return RT::Texture1D;
    case 3: return RT::Texture1DArray;
    case 4: return RT::Texture2D;
    case 5: return RT::Texture2DArray;
    case 6: return RT::Texture2DMS;
    case 7: return RT::Texture2DMSArray;
    case 8: return RT::Texture3D;
    case 9: return RT::TextureCube;
    case 10: return RT::TextureCubeArray;
    default: return RT::None;
    }
}

Vodir3D::ResourceType GetK3DUAVResourceType(D3D1x_UAV_DIMENSION dimension, bool untyped)
{
    using RT = Vodir3D::ResourceType;
    switch (dimension)
    {
    // The untyped choice is the same as for shader-resource views; dimensions without a case here
    // give None.
    case 1: return untyped ? RT::Buffer : RT::TextureBuffer;
    case 2: return RT::Texture1D;
    case 3: return RT::Texture1DArray;
    case 4: return RT::Texture2D;
    case 5: return RT::Texture2DArray;
    case 8: return RT::Texture3D;
    default: return RT::None;
    }
}

Vodir3D::ResourceType GetK3DRTVResourceType(D3D1x_RTV_DIMENSION dimension)
{
    static const Vodir3D::ResourceType kTypes[] = {
        Vodir3D::ResourceType::TextureBuffer,  Vodir3D::ResourceType::Texture1D,
        Vodir3D::ResourceType::Texture1DArray, Vodir3D::ResourceType::Texture2D,
        Vodir3D::ResourceType::Texture2DArray, Vodir3D::ResourceType::Texture2DMS,
        Vodir3D::ResourceType::Texture2DMSArray, Vodir3D::ResourceType::Texture3D};
    // The table starts at dimension 1, so dimension 4 reads kTypes[3], Texture2D; 0 and values
    // above 8 give None.
    return dimension >= 1 && dimension <= 8 ? kTypes[dimension - 1] : Vodir3D::ResourceType::None;
}

Vodir3D::ResourceType GetK3DDSVResourceType(D3D1x_DSV_DIMENSION dimension)
{
    // Dimensions 1 to 6 are passed through as the ResourceType of the same number; any other value
    // gives None.
    return dimension >= 1 && dimension <= 6 ? Vodir3D::ResourceType(dimension) : Vodir3D::ResourceType::None;
}

const char* GetViewDimension(D3D1x_SRV_DIMENSION dimension)
{
    static const char* const kNames[] = {"NA", "buffer", "1d",   "1darray",   "2d",       "2darray",
                                         "2dms", "2dmsarray", "3d", "cube", "cubearray", "bufferex"};
    // The dimension is unsigned, so only values of 12 and up fall outside the table; 0 reads "NA".
    return dimension < 12 ? kNames[dimension] : "<<unknown>>";
}

bool GetAndClearUseScaledCopyResource()
{
    return Take(sUseScaledCopyResource, false);
}

TvnD3D1xResource* GetAndClearAliasedResource()
{
    return Take<TvnD3D1xResource*>(sAliasedResource, nullptr);
}

TvnD3D1xResource* GetAndClearInitialDataBuffer()
{
    return Take<TvnD3D1xResource*>(sInitialDataBuffer, nullptr);
}

bool GetAndClearDepthBoundsEnable()
{
    return Take(sDepthBoundsEnable, false);
}

void GetAndClearPlacedBuffer(TvnD3D1xResource*& buffer, unsigned& offset)
{
    buffer = Take<TvnD3D1xResource*>(sPlacedBuffer, nullptr);
    // Both halves are taken together, so the buffer and its offset are cleared in one call.
    offset = Take(sPlacedBufferOffset, 0u);
}

void SetUseScaledCopyResource(bool use)
{
    // The value stays set on this thread until GetAndClearUseScaledCopyResource reads it.
    sUseScaledCopyResource = use;
}
} // namespace TvnD3D1x

namespace TvnD3D
{
const char* GetComponentTypeString(D3D_REGISTER_COMPONENT_TYPE type)
{
    switch (type)
    {
    // Only these three component types have names; any other value gives "<<unknown>>".
    case 1: return "uint32";
    case 2: return "sint32";
    case 3: return "float32";
    default: return "<<unknown>>";
    }
}

const char* GetSystemValueTypeString(D3D_NAME name)
{
    static const char* const kLow[] = {"",
                                       "SV_Position",
                                       "SV_ClipDistance",
                                       "SV_CullDistance",
                                       "SV_RenderTargetArrayIndex",
                                       "SV_ViewportArrayIndex",
                                       "SV_VertexID",
                                       "SV_PrimitiveID",
                                       "SV_InstanceID",
                                       "SV_IsFrontFace",
                                       "SV_SampleIndex",
                                       "SV_TessFactorQ",
                                       "SV_InsideTessFactorQ",
                                       "SV_TessFactorT",
                                       "SV_InsideTessFactorT",
                                       "SV_TessFactorL",
                                       "SV_InsideTessFactorL"};
    static const char* const kHigh[] = {"SV_Target", "SV_Depth", "SV_Coverage", "SV_DepthGE", "SV_DepthLE"};
    const unsigned value = unsigned(name);
    // Values 0 to 16 index kLow, and 64 to 68 index kHigh from 0, so 65 gives "SV_Depth"; the gap
    // between the ranges and everything above 68 give "<<unknown>>".
    if (value <= 16)
        return kLow[value];
    if (value >= 64 && value <= 68)
        return kHigh[value - 64];
    return "<<unknown>>";
}

std::string GetMaskString(unsigned char mask)
{
    std::string text;
    for (unsigned c = 0; c < 4; ++c)
        if (mask & (1u << c))
            text += "xyzw"[c];
    // Bits above 3 are ignored; for example, mask 0x5 gives ".xz" and mask 0 gives the empty
    // string, with no dot.
    return text.empty() ? text : "." + text;
}
} // namespace TvnD3D
