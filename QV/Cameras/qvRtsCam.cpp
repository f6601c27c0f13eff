/*
 * Keeps an RTS camera's eye and look-at points in camera units (game units divided by 100) and
 * places the eye on a sphere round the look-at point from cached yaw, pitch, zoom and look-at
 * distance. Each Update either advances timed transitions, while the camera is locked, or applies
 * edge panning, gestures, terrain-border and zoom clamps, a minimum height and eased ground
 * following. Both paths then hand the result to the frame through LookAt. Setters that move or
 * turn the camera take m_cameraLock. Loading goes through the ForLoading constructor and then
 * Persist, which re-derives the angles and registers the terminal target.
 */
#include "qvRtsCam.h"

#include "qvArchitectMode.h"
#include "qvCameraInternal.h"
#include "qvCameraVars.h"
#include "qvFlyingCam.h"
#include "qvMaxCam.h"
#include "qvTerrain.h"
#include "qvThirdPersonCam.h"
#include "psFactory.h"
#include "reFrame.h"
#include "reShellLink.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>

namespace QV
{

namespace
{
// Near-zero pitch puts the eye almost straight above the look-at point, since PlaceEye scales the
// horizontal offset by sin(pitch).
constexpr float kArchitectPitch = 0.0017453292f; // 0.1 degree
// Optional override for CameraWindowActive; while null the terminal's own IsActive answers.
bool (*s_rtsWindowActive)() = nullptr;

// Null when there is no session, no realm or no terrain; callers then skip border clamps and
// ground lookups.
ZEK::Terrain* CurrentTerrain()
{
    ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    return realm != nullptr ? realm->GetTerrain() : nullptr;
}

// Same rounding as CameraToGame: scale by 100, then truncate.
int RtsToGame(float v)
{
    return CameraToGame(v);
}

// The ground (walkable surface or water, the higher) below a point, game units; the point's own z without
// a terrain.
float GroundBelow(const D3DXVECTOR3& eye)
{
    if (CurrentTerrain() == nullptr)
        return eye.z * 100.0f;
    // The result is in game units, so callers multiply it by 0.01 to compare it with camera-unit
    // heights.
    return float(ZEK::WalkableSurfaces::GetHeight(
        YOK::Point(RtsToGame(eye.x), RtsToGame(eye.y), YOK::kUnsetZ), nullptr, true));
}

// A row projected on the ground plane and normalised with the fast inverse square root.
D3DXVECTOR3 GroundDirection(const D3DXVECTOR3& row)
{
    const float len2 = row.x * row.x + row.y * row.y;
    // A vertical row has no ground projection; the zero vector then adds no pan and no forward
    // offset.
    if (len2 <= 0.0f)
        return D3DXVECTOR3(0, 0, 0);
    const float k = Terrain::FastInvSqrt(len2);
    return D3DXVECTOR3(row.x * k, row.y * k, 0.0f);
}

float VecLength(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Touch runs only on a real change, so repeated writes of the same value do not mark the variable.
void SetBool(ZEK::LuaBool& var, bool value)
{
    if (var.m_Value == value)
        return;
    var.m_Value = value;
    var.Touch();
}
} // namespace

// Stored in thousandths: UpdateEdgePan divides by 1000, so the pointer must pass -0.9 or 0.9 on an
// axis to pan. Persist restores this value after every load or save.
const YOK::Box RtsCam::DefaultEdgeScrollBorder(YOK::Point(-900, -900, YOK::kUnsetZ),
                                               YOK::Point(900, 900, YOK::kUnsetZ));

// Scales by 100, adds 0.1 and truncates toward zero in double so the bounds compare exactly.
// Example: 12.34 gives about 1234.1, so 1234; -0.5 gives -49.9, so -49. NaN gives 0, and values
// past the int range saturate.
int CameraToGame(float v)
{
    const double d = double(v * 100.0f + 0.1f);
    if (std::isnan(d))
        return 0;
    return d >= 2147483647.0 ? INT_MAX : d <= -2147483648.0 ? INT_MIN : int(d);
}

bool CameraWindowActive()
{
    return s_rtsWindowActive != nullptr ? s_rtsWindowActive() : YOK::Terminal::IsActive();
}

void SetCameraArchitectMode(bool on)
{
    s_VodirIsArchitectMode = on;
}

bool IsCameraArchitectMode()
{
    return s_VodirIsArchitectMode;
}

void RtsCam::SetWindowActiveQuery(bool (*query)())
{
    s_rtsWindowActive = query;
}

// The forced SetPitch fills the cached pitch sine and cosine and applies the pitch clamp or the
// architect pitch.
RtsCam::RtsCam()
{
    m_gestures.SetCameraInterface(m_touchCamera);
    ReloadKeys();
    YOK::Terminal::RegisterTarget(this);
    m_registered = true;
    ReadArchitectLimits();
    SetPitch(0.0f, false, true);
}

// Loading path: terminal registration and key loading wait until Persist reads the stream.
RtsCam::RtsCam(ForLoading)
{
    m_gestures.SetCameraInterface(m_touchCamera);
}

RtsCam::~RtsCam() = default; // the terminal target's destructor unregisters it

void RtsCam::ReadArchitectLimits()
{
    m_architectMinZoom = GetShellLink().GetArchitectModeMinZoom();
    m_architectMaxZoom = GetShellLink().GetArchitectModeMaxZoom();
}

// Wraps into [0, 2π) and caches the sine and cosine that PlaceEye and Update use. Example: -π/2
// becomes 3π/2. With force the cached values are rebuilt even when the yaw is unchanged.
void RtsCam::SetYaw(float yaw, bool updatePosition, bool force)
{
    std::lock_guard lock(m_cameraLock);
    if (yaw != m_yaw || force)
    {
        float y = std::fmod(yaw, 2.0f * kCameraPi);
        if (y < 0.0f)
            y += 2.0f * kCameraPi;
        m_yaw = y;
        m_cosYaw = std::cos(y);
        m_sinYaw = std::sin(y);
    }
    if (updatePosition)
        PlaceEye();
}

// Outside architect mode the pitch is clamped to [MinPitchAngle, π - MinPitchAngle] in radians;
// with 20 degrees that is about [0.349, 2.793]. In architect mode any request becomes
// kArchitectPitch, and m_architectPitch records which rule applied for LookAt.
void RtsCam::SetPitch(float pitch, bool updatePosition, bool force)
{
    std::lock_guard lock(m_cameraLock);
    if (pitch != m_pitch || force)
    {
        if (IsCameraArchitectMode())
            m_pitch = kArchitectPitch;
        else
        {
            const float m = float(double(int(CameraVars::MinPitchAngle)) * 3.141592653589793 / 180.0);
            m_pitch = std::clamp(pitch, m, kCameraPi - m);
        }
        m_cosPitch = std::cos(m_pitch);
        m_sinPitch = std::sin(m_pitch);
        m_architectPitch = IsCameraArchitectMode();
    }
    if (updatePosition)
        PlaceEye();
}

// Spherical placement at distance zoom * lookAtDist, with yaw measured from +y toward +x and pitch
// from +z. Example: yaw 0 and pitch π/2 put the eye at lookAt + (0, d, 0).
void RtsCam::PlaceEye()
{
    const float d = m_zoom * m_lookAtDist;
    m_eye = m_lookAt + D3DXVECTOR3(d * m_sinYaw * m_sinPitch, d * m_cosYaw * m_sinPitch, d * m_cosPitch);
}

// Inverse of PlaceEye. Coincident points leave the pitch as it was, and SetPitch's clamp can leave
// a pitch the points do not match.
void RtsCam::AnglesFromPoints()
{
    const D3DXVECTOR3 v = m_eye - m_lookAt;
    SetYaw(std::atan2(v.x, v.y), false, false);
    const float len = VecLength(v);
    if (len > 0.0f)
        SetPitch(std::acos(std::clamp(v.z / len, -1.0f, 1.0f)), false, false);
}

// The border is the smaller of GameCameraBorder and a quarter of the shorter terrain side in
// camera units. Example: a 20000 by 40000 terrain gives 50, so a border of 80 becomes 50.
float RtsCam::GetCameraBorder()
{
    const float border = float(int(CameraVars::GameCameraBorder));
    const ZEK::Terrain* terrain = CurrentTerrain();
    if (terrain == nullptr)
        return border;
    const float b = float(std::min(terrain->GetSizeX(), terrain->GetSizeY())) / 400.0f;
    return b < border ? b : border;
}

// An uninitialised frame is first placed at the origin so that GetPos has a defined value to read.
void RtsCam::OnFrameAttach()
{
    if (!m_pFrame->IsInited())
        m_pFrame->SetPos(D3DXVECTOR3(0, 0, 0));
    GetFramePosLookAt(m_eye, m_lookAt);
    m_height = m_eye.z - m_lookAt.z;
}

// The look-at point lies on the ground under the eye, lookAtDist ahead along the frame's Z axis
// projected flat. Without a frame the outputs keep their values.
void RtsCam::GetFramePosLookAt(D3DXVECTOR3& eye, D3DXVECTOR3& lookAt) const
{
    if (m_pFrame == nullptr)
        return;
    eye = m_pFrame->GetPos();
    lookAt.z = CurrentTerrain() != nullptr ? GroundBelow(eye) * 0.01f : 0.0f;
    const D3DXVECTOR3 forward = GroundDirection(m_pFrame->GetAxisZ());
    lookAt.x = eye.x + forward.x * m_lookAtDist;
    lookAt.y = eye.y + forward.y * m_lookAtDist;
}

void RtsCam::Update(float dt)
{
    std::lock_guard lock(m_cameraLock);
    if (m_pFrame == nullptr)
        return;
    if (!m_pFrame->IsInited())
        m_pFrame->SetPos(D3DXVECTOR3(0, 0, 0));
    // A locked camera ignores the window state and all player input; only timed transitions move
    // it.
    if (m_bCameraLocked)
    {
        UpdateLocked(dt);
        return;
    }
    // While the window is inactive the frame is not updated at all.
    if (!CameraWindowActive())
        return;
    // Snapshot used to undo this update if the maths produces NaN.
    const D3DXVECTOR3 oldEye = m_eye;
    const D3DXVECTOR3 oldLookAt = m_lookAt;
    if (!bool(CameraVars::RoadLimitReached) && !bool(CameraVars::ConstructionPlaced))
        UpdateEdgePan(dt);
    UpdateGestures(dt);
    if (const ZEK::Terrain* terrain = CurrentTerrain())
    {
        const float b = GetCameraBorder();
        const float w = float(terrain->GetSizeX()) * 0.01f;
        const float h = float(terrain->GetSizeY()) * 0.01f;
        m_lookAt.x = m_lookAt.x < b ? b : std::min(m_lookAt.x, w - b);
        m_lookAt.y = m_lookAt.y < b ? b : std::min(m_lookAt.y, h - b);
    }
    // The upper bound is raised to the lower one when the limits are inverted, keeping
    // std::clamp's precondition.
    if (IsCameraArchitectMode())
        m_zoom = std::clamp(m_zoom, m_architectMinZoom, std::max(m_architectMinZoom, m_architectMaxZoom));
    else
        m_zoom = std::clamp(m_zoom, m_minZoom, std::max(m_minZoom, m_maxZoom));
    const float d = m_lookAtDist * m_zoom;
    float h = d * m_cosPitch;
    const float minHeight = float(CameraVars::MinHeight);
    // Too low an eye is raised to MinHeight and the pitch re-derived as acos(h / d). Example: d =
    // 10, MinHeight 5 gives 60 degrees if the pitch clamp allows. When d is below MinHeight the
    // ratio is clamped to 1.
    if (h < minHeight)
    {
        h = minHeight;
        if (d > 0.0f)
            SetPitch(std::acos(std::clamp(h / d, -1.0f, 1.0f)), false, false);
    }
    m_height = h;
    m_eye.x = m_lookAt.x + d * m_sinYaw * m_sinPitch;
    m_eye.y = m_lookAt.y + d * m_cosYaw * m_sinPitch;
    m_eye.z = m_lookAt.z + h;
    // Ground following: the eye's clearance over the ground, held within [max(h - 10, 0.5), h +
    // 20], eases toward h by heightInertia * dt, capped at 1. Example: h 30, ground 5, eye.z 40
    // and k 0.1 give 39.5. The look-at point then follows at h below.
    const float g = GroundBelow(m_eye);
    float a = m_eye.z - g * 0.01f;
    a = std::clamp(a, std::max(h - 10.0f, 0.5f), h + 20.0f);
    const float k = std::min(m_heightInertia * dt, 1.0f);
    m_eye.z = g * 0.01f + a + k * (h - a);
    m_lookAt.z = m_eye.z - h;
    if (std::isnan(m_lookAt.x) || std::isnan(m_lookAt.y) || std::isnan(m_lookAt.z))
    {
        m_eye = oldEye;
        m_lookAt = oldLookAt;
    }
    m_pFrame->LookAt(m_eye, m_lookAt, D3DXVECTOR3(0, 0, 1), m_architectPitch);
}

void RtsCam::UpdateLocked(float dt)
{
    if (m_posTime != 0.0f)
    {
        // Each step covers the fraction s / m_posTime of the remaining gap, so the target is
        // reached exactly when m_posTime hits 0. Example: 1 s and dt 0.25 covers 25%, then a third
        // of what is left.
        const float s = std::min(dt, m_posTime);
        m_eye += (m_targetEye - m_eye) * (s / m_posTime);
        m_lookAt += (m_targetLookAt - m_lookAt) * (s / m_posTime);
        m_posTime -= s;
        AnglesFromPoints();
        if (m_lookAtDist != 0.0f)
            m_zoom = VecLength(m_eye - m_lookAt) / m_lookAtDist;
    }
    m_height = m_eye.z - m_lookAt.z;
    if (m_zoomTime != 0.0f)
    {
        // Zoom eases the same way. It runs only here, so a timed SetZoom or SetPosLookAt moves
        // nothing while the camera is unlocked.
        const float s = std::min(dt, m_zoomTime);
        m_zoom += s * (m_targetZoom - m_zoom) / m_zoomTime;
        if (IsCameraArchitectMode())
            m_zoom = std::clamp(m_zoom, m_architectMinZoom, std::max(m_architectMinZoom, m_architectMaxZoom));
        else
            m_zoom = std::clamp(m_zoom, m_minZoom, std::max(m_minZoom, m_maxZoom));
        m_zoomTime -= s;
        PlaceEye();
    }
    // A timed rotation advances by this update's step.
    if (m_rotElapsed < m_rotDuration)
    {
        // a is the rotation angle reached so far, and only its growth since m_rotDone is added to
        // the yaw, so the steps sum to m_rotTotal. Example: π/2 over 2 s with dt 0.5 adds π/8 per
        // step.
        const float s = std::min(dt, m_rotDuration - m_rotElapsed);
        m_rotElapsed += s;
        const float a = m_rotElapsed * m_rotTotal / m_rotDuration;
        SetYaw(m_yaw + (a - m_rotDone), true, false);
        m_rotDone = a;
    }
    m_pFrame->LookAt(m_eye, m_lookAt, D3DXVECTOR3(0, 0, 1), m_architectPitch);
}

void RtsCam::UpdateEdgePan(float dt)
{
    // Pan speed grows with zoom, (zoom + 1) / 2, and with height: 1 at m_minHeight, 2 at three
    // times it.
    const float z = IsCameraArchitectMode() ? 1.0f : (m_zoom + 1.0f) * 0.5f;
    const float v = (float(int(CameraVars::ScrollSpeed)) / 10.0f) * dt * (m_height + m_minHeight) / (2.0f * m_minHeight);
    const D3DXVECTOR3 r = GroundDirection(m_pFrame->GetAxisX());
    const D3DXVECTOR3 f = GroundDirection(m_pFrame->GetAxisY());
    const YOK::Point pos = YOK::Terminal::GetGesturePos();
    float nx = 0.0f, ny = 0.0f;
    YOK::Terminal::NormalizeWindowPoint(pos.x, pos.y, nx, ny);
    const float left = float(m_edgeBorder.min.x) / 1000.0f;
    const float top = float(m_edgeBorder.min.y) / 1000.0f;
    const float right = float(m_edgeBorder.max.x) / 1000.0f;
    const float bottom = float(m_edgeBorder.max.y) / 1000.0f;
    bool horizontal = true, vertical = true;
    // After LimitEdgeScroll an axis stays still while the pointer is in a border region no more
    // than 0.05 beyond the recorded point.
    if (m_edgeLimit)
    {
        if ((nx < left && nx >= m_edgeLimitStart[0] - 0.05f) || (nx > right && nx <= m_edgeLimitStart[0] + 0.05f))
            horizontal = false;
        if ((ny < top && ny >= m_edgeLimitStart[1] - 0.05f) || (ny > bottom && ny <= m_edgeLimitStart[1] + 0.05f))
            vertical = false;
    }
    D3DXVECTOR3 move(0, 0, 0);
    if (horizontal)
    {
        if (nx < left)
            move -= r * (v * z);
        else if (nx > right)
            move += r * (v * z);
    }
    if (vertical)
    {
        if (ny < top)
            move += f * (v * z);
        else if (ny > bottom)
            move -= f * (v * z);
    }
    // Only x and y are moved; Update recomputes both heights afterwards.
    SetBool(CameraVars::EdgeScrolling, move.x != 0.0f || move.y != 0.0f || move.z != 0.0f);
    m_eye.x += move.x;
    m_eye.y += move.y;
    m_lookAt.x += move.x;
    m_lookAt.y += move.y;
}

void RtsCam::UpdateGestures(float dt)
{
    m_gestures.Update(dt);
}

void RtsCam::SetHeightInterval(float mn, float mx)
{
    m_minHeight = mn;
    m_maxHeight = mx;
}

void RtsCam::GetHeightInterval(float* mn, float* mx) const
{
    *mn = m_minHeight;
    *mx = m_maxHeight;
}

void RtsCam::SetMoveSpeed(float normal, float fast)
{
    m_moveSpeedNormal = normal;
    m_moveSpeedFast = fast;
}

// A time of 0 applies the zoom at once; otherwise UpdateLocked eases it and clamps each step.
void RtsCam::SetZoom(float zoom, float time)
{
    std::lock_guard lock(m_cameraLock);
    m_targetZoom = zoom;
    m_zoomTime = time;
    if (time == 0.0f)
        m_zoom = zoom;
}

void RtsCam::SetZoomLimits(float mn, float mx)
{
    m_minZoom = mn;
    m_maxZoom = mx;
}

void RtsCam::GetZoomLimits(float* mn, float* mx) const
{
    *mn = m_minZoom;
    *mx = m_maxZoom;
}

void RtsCam::GetArchitectZoomLimits(float* mn, float* mx) const
{
    *mn = m_architectMinZoom;
    *mx = m_architectMaxZoom;
}

// Scales the eye's whole offset so its horizontal part has length d. Example: offset (3, 4, 2)
// with d 10 becomes (6, 8, 4). An eye straight above the look-at point is left where it is.
void RtsCam::SetLookatDist(float d)
{
    std::lock_guard lock(m_cameraLock);
    m_lookAtDist = d;
    const D3DXVECTOR3 v = m_eye - m_lookAt;
    const float len2 = v.x * v.x + v.y * v.y;
    if (len2 > 0.0f)
        m_eye = m_lookAt + v * (d * Terrain::FastInvSqrt(len2));
}

void RtsCam::SetRotationRadius(float low, float high)
{
    m_lowRotationRadius = low;
    m_highRotationRadius = high;
}

void RtsCam::GetRotationRadius(float& low, float& high) const
{
    low = m_lowRotationRadius;
    high = m_highRotationRadius;
}

void RtsCam::SetMouseInvert(bool x, bool y)
{
    m_invertX = x;
    m_invertY = y;
}

// Records the pointer position that UpdateEdgePan compares against once the limit is on.
void RtsCam::LimitEdgeScroll()
{
    const YOK::Point pos = YOK::Terminal::GetGesturePos();
    YOK::Terminal::NormalizeWindowPoint(pos.x, pos.y, m_edgeLimitStart[0], m_edgeLimitStart[1]);
    m_edgeLimit = true;
}

// The eye moves to lookAtDist due -y of the look-at point at its old height. The cached angles are
// not recomputed here.
void RtsCam::SetRestoreYaw(bool restore)
{
    std::lock_guard lock(m_cameraLock);
    if (restore)
    {
        m_eye.x = m_lookAt.x;
        m_eye.y = m_lookAt.y - m_lookAtDist;
    }
    m_restoreYaw = restore;
}

// True while any timed move, zoom or rotation has time left.
bool RtsCam::IsMoving() const
{
    return m_posTime > 0.0f || m_zoomTime > 0.0f || m_rotElapsed < m_rotDuration;
}

// Each direction key, in order forward, back, left, right, comes from a Lua expression; an empty
// result uses the fixed default code. A non-empty name resolves through GetVKeySafe, with 0 as its
// fallback.
void RtsCam::ReloadKeys()
{
    static const char* const kExpressions[4] = {
        "return MiscKeys.CameraForward.key", "return MiscKeys.CameraBack.key",
        "return MiscKeys.CameraLeft.key", "return MiscKeys.CameraRight.key"};
    static const int kDefaults[4] = {0x26, 0x28, 0x25, 0x27};
    for (int i = 0; i < 4; ++i)
    {
        const std::string name = ZEK::LuaEval("", "%s", kExpressions[i]);
        m_keys[i] = name.empty() ? kDefaults[i] : YOK::Terminal::GetVKeySafe(name.c_str(), 0);
    }
}

// Entering orbit saves the cursor, pulled within 0.85 of the normalised range. Example: width 1000
// and x 0.95 saves pixel 925. The cursor is then hidden and centred, and the centre is read back
// as the orbit centre. Leaving restores the cursor; repeating the current state does nothing.
void RtsCam::SetOrbitCamera(bool on)
{
    if (on == m_orbit)
        return;
    if (on)
    {
        YOK::Terminal::GetCursorInWindow(m_savedCursor[0], m_savedCursor[1]);
        float nx = 0.0f, ny = 0.0f;
        YOK::Terminal::GetNormalizedCursor(nx, ny);
        const float cx = std::clamp(nx, -0.85f, 0.85f);
        const float cy = std::clamp(ny, -0.85f, 0.85f);
        if (cx != nx || cy != ny)
        {
            int width = 0, height = 0;
            GetShellLink().GetResolution(width, height);
            m_savedCursor[0] = int((cx + 1.0f) * float(width) * 0.5f);
            m_savedCursor[1] = int((cy + 1.0f) * float(height) * 0.5f);
        }
        YOK::Terminal::HideCursor();
        YOK::Terminal::CenterCursor();
        YOK::Terminal::GetCursorInWindow(m_orbitCentre[0], m_orbitCentre[1]);
    }
    else
    {
        YOK::Terminal::SetCursorInWindow(m_savedCursor[0], m_savedCursor[1]);
        YOK::Terminal::ShowCursor();
    }
    m_orbit = on;
}

bool RtsCam::Mouse(const YOK::Terminal::MouseEvent& event)
{
    return event.event != YOK::Terminal::MouseWheel; // the wheel is consumed
}

// With Lua keyboard focus every key returns true before the lock is taken. The two page codes and
// the orbit key's down and up return false, the same answer Mouse gives for the wheel it consumes.
bool RtsCam::Keyboard(const YOK::Terminal::KeyboardEvent& event)
{
    if (bool(CameraVars::LuaKeyboardFocus))
        return true;
    std::lock_guard lock(m_cameraLock);
    if (event.vkey == 0x21 || event.vkey == 0x22)
        return false;
    if (event.vkey == 0x12)
    {
        if (event.event == YOK::Terminal::KbdKeyDown)
        {
            SetOrbitCamera(true);
            return false;
        }
        if (event.event == YOK::Terminal::KbdKeyUp)
        {
            SetOrbitCamera(false);
            return false;
        }
    }
    return true;
}

// A nonzero time only stores targets for UpdateLocked. A time of 0 applies them at once and
// re-derives the angles, and also the zoom if the camera is unlocked.
void RtsCam::SetPosLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, float time)
{
    std::lock_guard lock(m_cameraLock);
    m_targetEye = eye;
    m_targetLookAt = lookAt;
    m_posTime = time;
    if (time != 0.0f)
        return;
    m_eye = eye;
    m_lookAt = lookAt;
    m_height = eye.z - lookAt.z;
    AnglesFromPoints();
    if (!m_bCameraLocked && m_lookAtDist != 0.0f)
        m_zoom = VecLength(eye - lookAt) / m_lookAtDist;
}

// Points are scaled by 0.01, or 0.00001 when precise. The look-at point is clamped inside the
// terrain border and the eye shifted by the same amount, so direction and distance are kept.
// Example: border 50 on a 20000-wide terrain with look-at x 170 and eye x 180 gives 150 and 160.
void RtsCam::ClampPosLookAt(const YOK::Point& eye, const YOK::Point& lookAt, bool precise, D3DXVECTOR3& outEye,
                            D3DXVECTOR3& outLookAt) const
{
    const float k = precise ? 0.00001f : 0.01f;
    outEye = D3DXVECTOR3(float(eye.x) * k, float(eye.y) * k, float(eye.z) * k);
    outLookAt = D3DXVECTOR3(float(lookAt.x) * k, float(lookAt.y) * k, float(lookAt.z) * k);
    const ZEK::Terrain* terrain = CurrentTerrain();
    if (m_bCameraLocked || terrain == nullptr)
        return;
    const float b = GetCameraBorder();
    const float x = std::clamp(outLookAt.x, b, std::max(b, float(terrain->GetSizeX()) * 0.01f - b));
    const float y = std::clamp(outLookAt.y, b, std::max(b, float(terrain->GetSizeY()) * 0.01f - b));
    outEye.x += x - outLookAt.x;
    outEye.y += y - outLookAt.y;
    outLookAt.x = x;
    outLookAt.y = y;
}

void RtsCam::SetPositionAndLookat(const YOK::Point& eye, const YOK::Point& lookAt, float time, bool precise)
{
    D3DXVECTOR3 e, l;
    ClampPosLookAt(eye, lookAt, precise, e, l);
    SetPosLookAt(e, l, time);
}

// Either output pointer may be null and is then skipped.
void RtsCam::GetPositionAndLookat(YOK::Point* eye, YOK::Point* lookAt) const
{
    if (eye != nullptr)
        *eye = YOK::Point(RtsToGame(m_eye.x), RtsToGame(m_eye.y), RtsToGame(m_eye.z));
    if (lookAt != nullptr)
        *lookAt = YOK::Point(RtsToGame(m_lookAt.x), RtsToGame(m_lookAt.y), RtsToGame(m_lookAt.z));
}

// UpdateLocked eases toward the pose read from the frame over the given time.
void RtsCam::PrepareUnlocking(float time)
{
    std::lock_guard lock(m_cameraLock);
    GetFramePosLookAt(m_targetEye, m_targetLookAt);
    m_posTime = time;
}

void RtsCam::RotateCamera(float angle, float time)
{
    std::lock_guard lock(m_cameraLock);
    // Instant rotation places the eye at yaw + angle and restores the cached yaw. The new eye
    // lasts until something rebuilds it from the cached angles, as an unlocked Update does.
    if (time == 0.0f)
    {
        const float yaw = m_yaw, c = m_cosYaw, s = m_sinYaw;
        SetYaw(yaw + angle, true, true);
        m_yaw = yaw; // only the eye turns
        m_cosYaw = c;
        m_sinYaw = s;
        return;
    }
    m_rotDuration = time;
    m_rotElapsed = 0.0f;
    m_rotTotal = angle;
    m_rotDone = 0.0f;
}

// Previews the eye for a yaw offset without changing any state; angle 0 returns the current eye.
void RtsCam::GetCameraRotation(float angle, YOK::Point& eye, YOK::Point& lookAt) const
{
    D3DXVECTOR3 e = m_eye;
    if (angle != 0.0f)
    {
        const float d = m_zoom * m_lookAtDist;
        const float y = m_yaw + angle;
        e = m_lookAt + D3DXVECTOR3(d * std::sin(y) * m_sinPitch, d * std::cos(y) * m_sinPitch, d * m_cosPitch);
    }
    eye = YOK::Point(RtsToGame(e.x), RtsToGame(e.y), RtsToGame(e.z));
    lookAt = YOK::Point(RtsToGame(m_lookAt.x), RtsToGame(m_lookAt.y), RtsToGame(m_lookAt.z));
}

const char* RtsCam::Persist(YOK::IPersistStream& stream)
{
    std::lock_guard lock(m_cameraLock);
    // The base class's data comes first, then the fields in fixed arrays whose order is the stream
    // layout; reordering them changes what is read back.
    if (const char* err = FrameController::Persist(stream))
        return err;
    float* floats1[] = {&m_eye.x, &m_eye.y, &m_eye.z, &m_lookAt.x, &m_lookAt.y, &m_lookAt.z, &m_lookAtDist,
                        &m_height, &m_maxHeight, &m_minHeight, &m_heightInertia, &m_spareSpeedA,
                        &m_moveSpeedNormal, &m_moveSpeedFast, &m_spareSpeedB, &m_rotateSpeed,
                        &m_lowRotationRadius, &m_highRotationRadius};
    for (float* f : floats1)
        if (const char* err = stream.Persist(*f))
            return err;
    for (bool* b : {&m_restoreYaw, &m_invertX, &m_invertY, &m_orbit})
        if (const char* err = stream.Persist(*b))
            return err;
    for (int* i : {&m_orbitCentre[0], &m_orbitCentre[1], &m_savedCursor[0], &m_savedCursor[1], &m_upDownSpeed})
        if (const char* err = stream.Persist(*i))
            return err;
    float* floats2[] = {&m_targetEye.x, &m_targetEye.y, &m_targetEye.z, &m_targetLookAt.x, &m_targetLookAt.y,
                        &m_targetLookAt.z, &m_posTime, &m_zoomTime, &m_rotElapsed, &m_rotDuration, &m_rotDone,
                        &m_rotTotal, &m_zoom, &m_targetZoom, &m_minZoom, &m_maxZoom};
    for (float* f : floats2)
        if (const char* err = stream.Persist(*f))
            return err;
    // These values are not stored but rebuilt after both reading and writing: limits reread,
    // gestures stopped, angles forced from the points and the edge border reset.
    ReadArchitectLimits();
    m_architectPitch = false;
    StopGestures();
    const D3DXVECTOR3 v = m_eye - m_lookAt;
    SetYaw(std::atan2(v.x, v.y), false, true);
    const float len = VecLength(v);
    SetPitch(len > 0.0f ? std::acos(std::clamp(v.z / len, -1.0f, 1.0f)) : 0.0f, false, true);
    m_edgeBorder = DefaultEdgeScrollBorder;
    if (stream.GetDirection() == YOK::IPersistStream::PersistRead)
    {
        ReloadKeys();
        // Registers the terminal target only once, including for cameras built by the ForLoading
        // constructor.
        if (!m_registered)
        {
            YOK::Terminal::RegisterTarget(this);
            m_registered = true;
        }
    }
    return nullptr;
}

void RtsCam::StopGestures()
{
    m_gestures.Stop();
}

namespace
{
YOK::IPersistent* CreateRtsCam()
{
    return new RtsCam(RtsCam::ForLoading{});
}
} // namespace

// Builds any controller type through its ForLoading constructor, which T must provide.
template <class T> YOK::IPersistent* CreateForLoading()
{
    return new T(typename T::ForLoading{});
}

// Maps each controller's PersistID to the creator the factory calls when it loads that type.
void RegisterCameraControllers()
{
    YOK::CPersistFactory* factory = YOK::Persist::GetFactory();
    factory->RegisterCreatorFunc(RtsCam::PersistID, &CreateRtsCam);
    factory->RegisterCreatorFunc(FlyingCam::PersistID, &CreateForLoading<FlyingCam>);
    factory->RegisterCreatorFunc(MaxCam::PersistID, &CreateForLoading<MaxCam>);
    factory->RegisterCreatorFunc(ThirdPersonCam::PersistID, &CreateForLoading<ThirdPersonCam>);
}

} // namespace QV
