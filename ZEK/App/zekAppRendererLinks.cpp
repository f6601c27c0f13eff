/*
 * Fills the engine core's link tables with the renderer's answers: the script view links read the
 * game's terrain cursor, the current frame and camera, and the game objects' ray test gets a slab
 * test against axis-aligned boxes. Each cursor link looks the cursor up at call time and answers
 * false or null while there is none, so installing the links does not need a running game.
 */
#include "zekAppRendererLinks.h"

#include "crTerminal.h"
#include "luaViewExports.h"
#include "qvCameraScript.h"
#include "qvPreciseSelection.h"
#include "qvTerrainCursor.h"
#include "reEngine.h"
#include "reFrameController.h"
#include "zekAppGame.h"
#include "zekGameObject.h"

#include <cmath>
#include <limits>
#include <utility>

namespace ZEK
{

namespace
{

// Only a game of the Game class has a terrain cursor; any other g_pGame, or none, gives null.
QV::TerrainCursor* Cursor()
{
    auto* game = dynamic_cast<Game*>(g_pGame);
    return game != nullptr ? game->GetTerrainCursor() : nullptr;
}

// The render engine's current camera; the game's own while no engine runs.
const QV::Camera* CurrentCamera()
{
    if (QV::g_pRenderEngine != nullptr && QV::g_pRenderEngine->GetCamera() != nullptr)
        return QV::g_pRenderEngine->GetCamera();
    // Without an engine camera, the camera script links may supply a getter for the game camera;
    // an unset getter means no camera.
    const QV::CameraScriptLinks& links = QV::GetCameraScriptLinks();
    return links.gameCamera != nullptr ? links.gameCamera() : nullptr;
}

const QV::Frame* CurrentFrame()
{
    const QV::CameraScriptLinks& links = QV::GetCameraScriptLinks();
    QV::FrameController* controller = links.current != nullptr ? links.current() : nullptr;
    return controller != nullptr ? controller->GetFrame() : nullptr;
}

} // namespace

void InstallRendererViewLinks()
{
    LuaViewLinks& links = GetLuaViewLinks();
    links.cursorPos = [](bool gamePad, YOK::Point& out)
    {
        const QV::TerrainCursor* cursor = Cursor();
        if (cursor == nullptr)
            return false;
        out = gamePad ? cursor->GetXInputPos() : cursor->GetPos();
        return true;
    };
    links.cursorScreenToGame = [](int x, int y, YOK::Point& out)
    {
        const QV::TerrainCursor* cursor = Cursor();
        const QV::Frame* frame = CurrentFrame();
        const QV::Camera* camera = CurrentCamera();
        if (cursor == nullptr || frame == nullptr || camera == nullptr)
            return false;
        YOK::Point direction;
        // ScreenToGame also fills a ray direction, which this link drops.
        out = cursor->ScreenToGame(x, y, frame, camera, direction, nullptr);
        return true;
    };
    links.surfHitPoint = [](bool walkable, YOK::Point& out)
    {
        QV::TerrainCursor* cursor = Cursor();
        if (cursor == nullptr)
            return false;
        out = walkable ? cursor->GetWalkSurfHitPoint() : cursor->GetSurfHitPoint();
        return true;
    };
    links.cursorObj = [](const YOK::Point* screen, bool selection, GameObject** editor,
                         bool* rayTested) -> GameObject*
    {
        QV::TerrainCursor* cursor = Cursor();
        if (cursor == nullptr)
            return nullptr;
        // A null screen point means the terminal's current mouse position.
        const YOK::Point at = screen != nullptr ? *screen : YOK::Terminal::GetMousePos();
        GameObject* selected = nullptr;
        YOK::Point point(0, 0, YOK::kUnsetZ);
        GameObject* object = cursor->GetObj(at.x, at.y, selected, point, nullptr, nullptr, selection, false);
        if (editor != nullptr)
            *editor = selected;
        if (rayTested != nullptr)
            *rayTested = cursor->WasPreciseSelectionSkipped();
        return object;
    };
    links.isPointingOnObject = [](GameObject* object, int x, int y)
    {
        QV::TerrainCursor* cursor = Cursor();
        return cursor != nullptr && cursor->IsPointingOnObject(object, x, y);
    };
    // These three link straight to static functions, so unlike the links above they need no game
    // or cursor.
    links.setPreciseFilter = QV::PreciseSelection::SetFilter;
    links.getPreciseFilter = QV::PreciseSelection::GetFilter;
    links.preciseObj = QV::PreciseSelection::GetObj;
}

void InstallRendererObjectLinks()
{
    GetGameObjectLinks().intersectRayBox = IntersectRayBox;
}

bool IntersectRayBox(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const D3DXVECTOR3& start,
                     const D3DXVECTOR3& dir, D3DXVECTOR3& hit)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float lo[3] = {mn.x, mn.y, mn.z}, hi[3] = {mx.x, mx.y, mx.z};
    const float from[3] = {start.x, start.y, start.z}, along[3] = {dir.x, dir.y, dir.z};
    // enter and leave bound the ray parameter t inside every slab met so far, starting as the
    // whole line.
    float enter = -kInf, leave = kInf;
    for (int i = 0; i < 3; ++i)
    {
        if (along[i] == 0.0f)
        {
            // Parallel to this slab: inside it or never.
            if (!(from[i] >= lo[i] && from[i] <= hi[i]))
                return false;
            continue;
        }
        // Example: lo 0, hi 10, from 2, along -1 gives a = 2 and b = -8, swapped to -8 and 2, so
        // on this axis the start lies inside and the ray leaves at t = 2.
        float a = (lo[i] - from[i]) / along[i], b = (hi[i] - from[i]) / along[i];
        if (a > b)
            std::swap(a, b);
        enter = std::fmax(enter, a);
        leave = std::fmin(leave, b);
    }
    // leave stays infinite only when every component of dir is zero; leave below 0 puts the box
    // behind the start, and enter past leave means the slabs never overlap.
    if (!std::isfinite(leave) || leave < 0.0f || enter > leave)
        return false;
    // A negative enter means the start is inside the box, so the exit point is returned instead.
    const float t = enter >= 0.0f ? enter : leave;
    hit = start + dir * t;
    return true;
}

} // namespace ZEK
