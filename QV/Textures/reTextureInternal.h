#pragma once

// Helpers shared by the texture sources.

#include "reTextureManager.h"

#include <cstdint>

namespace QV
{

// The remapping of a texture that is not in an atlas: offset 0, scale 1.
inline constexpr float kIdentityRemap[4] = {0, 0, 1, 1};

inline uint32_t LE32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The managed texture of an id; null for the unset id or without a texture manager.
inline IDirect3DBaseTexture9* TexturePtr(uint32_t id)
{
    return g_pTextureManager != nullptr && id != 0xFFFFFFFFu ? g_pTextureManager->GetTexturePtr(id) : nullptr;
}

} // namespace QV
