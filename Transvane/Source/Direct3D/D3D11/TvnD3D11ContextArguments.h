#pragma once

#include "Core/Vodir3DFormat.h"

#include <d3d11.h>

#include <cstdint>

// Checks and facts of the arguments the immediate, deferred and threaded contexts take alike.
namespace TvnD3D11ContextArguments
{
// A texture subresource's format and size.
struct Extent
{
    Vodir3D::Format format = Vodir3D::Format(0);
    UINT width = 0, height = 1, depth = 1;
};

// start + count within limit, count not 0, computed without overflow.
inline bool InRange(UINT start, UINT count, UINT limit)
{
    return count != 0 && uint64_t(start) + count <= limit;
}

inline D3D11_RESOURCE_DIMENSION DimensionOf(ID3D11Resource* resource)
{
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    if (resource != nullptr)
        resource->GetType(&dimension);
    return dimension;
}

inline bool IsTexture(D3D11_RESOURCE_DIMENSION dimension)
{
    return dimension >= D3D11_RESOURCE_DIMENSION_TEXTURE1D && dimension <= D3D11_RESOURCE_DIMENSION_TEXTURE3D;
}

// The resource must be a buffer.
inline UINT ByteWidthOf(ID3D11Resource* resource)
{
    D3D11_BUFFER_DESC desc{};
    static_cast<ID3D11Buffer*>(resource)->GetDesc(&desc);
    return desc.ByteWidth;
}
} // namespace TvnD3D11ContextArguments
