#pragma once

// A lockable texture for a passability debug view of the terrain.

#include <d3d9.h>

namespace QV
{

class TerrainDebugDraw
{
  public:
    // Takes ownership of the texture (null: nothing to lock).
    explicit TerrainDebugDraw(IDirect3DTexture9* texture = nullptr) : m_texture(texture) {}
    ~TerrainDebugDraw();
    TerrainDebugDraw(const TerrainDebugDraw&) = delete;
    TerrainDebugDraw& operator=(const TerrainDebugDraw&) = delete;

    // Level 0, whole surface; null when it cannot be locked.
    void* Lock();
    void Unlock();
    int GetPitch() const { return m_pitch; }
    IDirect3DTexture9* GetTexture() const { return m_texture; }

  private:
    int m_pitch = 0;
    IDirect3DTexture9* m_texture = nullptr;
};

} // namespace QV
