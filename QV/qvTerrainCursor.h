#pragma once

// What lies under a screen point: the terrain point under the mouse or a touch and the point under the window
// centre, from the camera's view ray against the walkable surfaces, else the map's border, else the eye.

#include "crPoint.h"

namespace ZEK
{
class Realm;
class Terrain;
} // namespace ZEK

namespace QV
{

class Camera;
class Frame;

class TerrainCursor
{
  public:
    // With a realm: it and its terrain; null clears the terrain only.
    void SetRealm(ZEK::Realm* realm);
    // Once per frame: the cursor and centre points (all INT_MAX while the window is inactive).
    void Update(const Frame* frame, const Camera* camera);
    // Draws a sphere at the cursor point; false (nothing drawn) when there is none.
    bool Render() const;
    const YOK::Point& GetPos() const { return m_cursor; }
    const YOK::Point& GetXInputPos() const { return m_centre; }
    const YOK::Point& GetRayOrigin() const { return m_rayOrigin; }
    const YOK::Point& GetRayDirection() const { return m_rayDirection; }

    // The world point under the window point; direction receives the view ray × 500 (game units), origin the
    // orthographic ray's origin.
    YOK::Point ScreenToGame(int x, int y, const Frame* frame, const Camera* camera, YOK::Point& direction,
                            YOK::Point* origin) const;

    // What the cursor reads of the window (tests install their own; null restores the terminal's).
    static void SetWindowActiveQuery(bool (*query)());

  private:
    ZEK::Realm* m_pRealm = nullptr;
    ZEK::Terrain* m_pTerrain = nullptr;
    YOK::Point m_cursor{0, 0, YOK::kUnsetZ};
    YOK::Point m_centre{0, 0, YOK::kUnsetZ};
    YOK::Point m_rayOrigin{0, 0, YOK::kUnsetZ};
    YOK::Point m_rayDirection{0, 0, YOK::kUnsetZ};
};

} // namespace QV
