#pragma once

// What lies under a screen point: the terrain point under the mouse or a touch and the point under the window
// centre, from the camera's view ray against the walkable surfaces, else the map's border, else the eye.

#include "crPoint.h"

#include <vector>

namespace ZEK
{
class GameObject;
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

    // The object under the window point (null for none), the nearest hit carrying gofEditorSelection in
    // selected and the hit point; optionally every hit object and point. selectable: only visible objects,
    // each answered by the first of its attachment chain with efSelectable.
    ZEK::GameObject* GetObj(int x, int y, ZEK::GameObject*& selected, YOK::Point& point,
                            std::vector<ZEK::GameObject*>* hits, std::vector<YOK::Point>* hitPoints, bool selectable,
                            bool walkable);
    // The forms at the mouse position.
    ZEK::GameObject* GetObj(ZEK::GameObject*& selected);
    ZEK::GameObject* GetObj();
    ZEK::GameObject* GetObj(int x, int y);
    ZEK::GameObject* GetSelObj();
    ZEK::GameObject* GetSelObj(int x, int y);
    YOK::Point GetSurfHitPoint();
    YOK::Point GetWalkSurfHitPoint();
    // Whether the ray through the window point hits the object.
    bool IsPointingOnObject(ZEK::GameObject* object, int x, int y);
    // True when the last pick had to use ray tests.
    bool WasPreciseSelectionSkipped() const { return m_preciseSkipped; }

    // What the cursor reads of the window (tests install their own; null restores the terminal's).
    static void SetWindowActiveQuery(bool (*query)());
    // Whether the render engine has a terrain (tests install their own; null restores the engine's).
    static void SetEngineTerrainQuery(bool (*query)());

  private:
    ZEK::Realm* m_pRealm = nullptr;
    ZEK::Terrain* m_pTerrain = nullptr;
    YOK::Point m_cursor{0, 0, YOK::kUnsetZ};
    YOK::Point m_centre{0, 0, YOK::kUnsetZ};
    YOK::Point m_rayOrigin{0, 0, YOK::kUnsetZ};
    YOK::Point m_rayDirection{0, 0, YOK::kUnsetZ};
    bool m_preciseSkipped = false;
};

// The pick accumulator: the precise selection's answer, else the nearest candidate the view ray hits.
struct TEnumTerrainCursor
{
    YOK::Point origin;
    YOK::Point direction;
    ZEK::GameObject* result = nullptr;
    ZEK::GameObject* selected = nullptr;
    YOK::Point resultPoint{0, 0, YOK::kUnsetZ};
    // The terrain the ray tests measure against (null: none).
    const ZEK::Terrain* terrain = nullptr;

    void ProcessObjects(const std::vector<ZEK::GameObject*>& candidates, const YOK::Point& hit,
                        std::vector<ZEK::GameObject*>* hits, std::vector<YOK::Point>* hitPoints, bool selectable,
                        bool walkable, bool* preciseSkipped);
};

} // namespace QV
