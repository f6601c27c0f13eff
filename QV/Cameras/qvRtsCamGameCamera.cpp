/*
 * Adapts the RTS camera to the touch-camera interface. Eye and look-at are read and written under
 * the owner's camera lock, and yaw, pitch and zoom go back through the owner. When the last built
 * frame's camera is orthographic, positions are shifted by the touch's offset from the view centre
 * so that gestures see the touched point, and LookAt removes that shift before calling
 * SetPosLookAt. Rays leave in game units (×100) and hit points come back in camera units (×0.01).
 */
#include "qvRtsCam.h"

#include "qvCameraInternal.h"
#include "qvCameraScript.h"
#include "qvCameraVars.h"
#include "reCamera.h"
#include "reFrame.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekWalkableSurfaces.h"

#include <algorithm>
#include <cmath>

namespace QV
{

namespace
{
NVector3T<float> ToN(const D3DXVECTOR3& v)
{
    return NVector3T<float>(v.x, v.y, v.z);
}
D3DXVECTOR3 ToD(const NVector3T<float>& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}
// True only when a session, its realm and that realm's terrain all exist; GetHeight answers 0
// otherwise.
bool HasTerrain()
{
    ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    return realm != nullptr && realm->GetTerrain() != nullptr;
}
// The view's side and up vectors for a view direction f.
void SideAndUp(const D3DXVECTOR3& f, D3DXVECTOR3& s, D3DXVECTOR3& u)
{
    // The side vector is perpendicular to f in the ground plane and u is f × s. For example, f =
    // (1,0,0) gives s = (0,1,0) and u = (0,0,1).
    s = UnitOrSame(D3DXVECTOR3(-f.y, f.x, 0.0f));
    u = D3DXVECTOR3(f.y * s.z - f.z * s.y, f.z * s.x - f.x * s.z, f.x * s.y - f.y * s.x);
}
} // namespace

D3DXVECTOR3 RtsCam::Marendo3GameCamera::AdjustForOrthographic(const D3DXVECTOR3& v, bool inverse) const
{
    // Architect mode shows the scene through the orthographic camera of the last built frame.
    Camera camera;
    // With no frame camera, or a perspective one, the point is returned unchanged.
    if (!LastFrameCamera(camera) || !camera.m_bOrthographic)
        return v;
    const YOK::Point touch = YOK::Terminal::GetGesturePos();
    float nx = 0.0f, ny = 0.0f;
    // The gesture position is window-relative, so the window's left and top are added before it is
    // normalised into nx, ny.
    YOK::Terminal::NormalizeWindowPoint(touch.x + YOK::Terminal::GetWindowLeft(),
                                        touch.y + YOK::Terminal::GetWindowTop(), nx, ny);
    const D3DXVECTOR3 f = UnitOrSame(m_pOwner->m_lookAt - m_pOwner->m_eye);
    D3DXVECTOR3 s, u;
    SideAndUp(f, s, u);
    // Here nx = 1 shifts the point by half the ortho width along s, and ny is subtracted along u,
    // so ny grows downward on screen.
    const D3DXVECTOR3 offset =
        s * (nx * camera.m_fOrthoWidth * 0.5f) - u * (camera.m_fOrthoHeight * 0.5f * ny);
    // Inverse subtracts the same offset, so while the touch stays put, LookAt(GetLookAt()) lands
    // where it started.
    return inverse ? v - offset : v + offset;
}

void RtsCam::Marendo3GameCamera::ApplyZoom(float delta)
{
    // Pinches smaller than MinPinch are ignored. For example, with m_minZoom 0.7 and zoom 0.85, a
    // delta of −0.2 gives 0.65, which is below 0.8, so the zoom becomes 0.8.
    if (!bool(CameraVars::ZoomEnabled) || std::fabs(delta) < float(CameraVars::MinPinch))
        return;
    RtsCam& cam = *m_pOwner;
    std::lock_guard lock(cam.m_cameraLock);
    float lo = cam.m_minZoom + 0.1f, hi = cam.m_maxZoom;
    // In architect mode the architect limits replace the normal range entirely, including the 0.1
    // margin.
    if (IsCameraArchitectMode())
    {
        lo = cam.m_architectMinZoom;
        hi = cam.m_architectMaxZoom;
    }
    const float zoom = cam.m_zoom + delta;
    cam.m_zoom = zoom < lo ? lo : std::min(zoom, hi);
    // The eye is rebuilt from the new zoom while the lock is still held.
    cam.PlaceEye();
}

void RtsCam::Marendo3GameCamera::SetPitch(float pitch)
{
    // The touch path always updates the eye and never forces.
    m_pOwner->SetPitch(pitch, true, false);
}

float RtsCam::Marendo3GameCamera::GetPitch()
{
    return m_pOwner->GetPitch();
}

void RtsCam::Marendo3GameCamera::SetYaw(float yaw)
{
    m_pOwner->SetYaw(yaw, true, false);
}

float RtsCam::Marendo3GameCamera::GetYaw()
{
    return m_pOwner->GetYaw();
}

NVector3T<float> RtsCam::Marendo3GameCamera::GetPosition()
{
    std::lock_guard lock(m_pOwner->m_cameraLock);
    return ToN(AdjustForOrthographic(m_pOwner->m_eye, false));
}

NVector3T<float> RtsCam::Marendo3GameCamera::GetLookAt()
{
    std::lock_guard lock(m_pOwner->m_cameraLock);
    return ToN(AdjustForOrthographic(m_pOwner->m_lookAt, false));
}

NVector3T<float> RtsCam::Marendo3GameCamera::GetDirection(const NVectorT<float>& p)
{
    std::lock_guard lock(m_pOwner->m_cameraLock);
    // Without a perspective frame camera the result is the view axis itself, so every touch gives
    // a parallel ray.
    const D3DXVECTOR3 f = UnitOrSame(m_pOwner->m_lookAt - m_pOwner->m_eye);
    Camera camera;
    D3DXVECTOR3 d = f;
    if (LastFrameCamera(camera) && !camera.m_bOrthographic)
    {
        D3DXVECTOR3 s, u;
        SideAndUp(f, s, u);
        float nx = 0.0f, ny = 0.0f;
        YOK::Terminal::NormalizeWindowPoint(int(p.x) + YOK::Terminal::GetWindowLeft(),
                                            int(p.y) + YOK::Terminal::GetWindowTop(), nx, ny);
        // Each axis is offset by the tangent of half its field of view times the normalised touch
        // coordinate, then scaled by the near distance. The ×100 below converts the result to game
        // units.
        d = (f + s * (std::tan(camera.m_fHorizontalFOV / 2) * nx) -
             u * (std::tan(camera.m_fVerticalFOV / 2) * ny)) *
            camera.m_fNear;
    }
    return ToN(d * 100.0f);
}

NVector3T<float> RtsCam::Marendo3GameCamera::DirectionToWorld(const NVector3T<float>& dir)
{
    // The ray starts at the orthographically adjusted eye, in game units.
    const D3DXVECTOR3 origin = ToD(GetPosition()) * 100.0f;
    D3DXVECTOR3 hit;
    // Any intersection result other than 1 returns NaN components, which callers can test for a
    // miss.
    if (ZEK::WalkableSurfaces::GetIntersection(hit, origin, ToD(dir), true) != 1)
        return NVector3T<float>(NAN, NAN, NAN);
    const YOK::Point at = YOK::VecToPoint(hit);
    return NVector3T<float>(float(at.x) * 0.01f, float(at.y) * 0.01f, float(at.z) * 0.01f);
}

void RtsCam::Marendo3GameCamera::LookAt(const NVector3T<float>& position, const NVector3T<float>& lookAt)
{
    std::lock_guard lock(m_pOwner->m_cameraLock);
    const D3DXVECTOR3 eye = AdjustForOrthographic(ToD(position), true);
    const D3DXVECTOR3 at = AdjustForOrthographic(ToD(lookAt), true);
    m_pOwner->SetPosLookAt(eye, at, 0.0f);
}

std::array<float, 16> RtsCam::Marendo3GameCamera::GetAxes()
{
    std::array<float, 16> out{};
    std::lock_guard lock(m_pOwner->m_cameraLock);
    // The frame's transform is copied row by row; with no frame the result is all zeros.
    if (const Frame* frame = m_pOwner->GetFrame())
    {
        D3DXMATRIX m;
        frame->GetTransform(m);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                out[size_t(r * 4 + c)] = m.m[r][c];
    }
    return out;
}

float RtsCam::Marendo3GameCamera::GetHeight()
{
    if (!HasTerrain())
        return 0.0f;
    const NVector3T<float> p = GetPosition();
    // For example, an eye at z 30 over ground at 1200 game units gives 30 − 12 = 18 camera units.
    const int ground = ZEK::WalkableSurfaces::GetHeight(
        YOK::Point(CameraToGame(p.x), CameraToGame(p.y), YOK::kUnsetZ), nullptr, true);
    return p.z - float(ground) * 0.01f;
}

} // namespace QV
