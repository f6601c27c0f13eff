/*
 * Wraps an owned Direct3D texture for CPU writes: Lock maps level 0 and records its row pitch,
 * Unlock unmaps it, and the destructor releases it.
 */
#include "qvTerrainDebug.h"

namespace QV
{

TerrainDebugDraw::~TerrainDebugDraw()
{
    if (m_texture != nullptr)
        m_texture->Release();
}

void* TerrainDebugDraw::Lock()
{
    D3DLOCKED_RECT locked{};
    if (m_texture == nullptr || m_texture->LockRect(0, &locked, nullptr, 0) < 0)
        return nullptr;
    m_pitch = locked.Pitch;
    return locked.pBits;
}

void TerrainDebugDraw::Unlock()
{
    if (m_texture != nullptr)
        m_texture->UnlockRect(0);
}

} // namespace QV
