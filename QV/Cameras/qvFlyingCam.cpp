/*
 * Drives a free-flying frame from mouse, keys and wheel. Mouse only queues wheel steps under the
 * camera lock. Update then applies one field-of-view step, turns the view by the cursor's offset
 * from the window centre, and moves the frame along its own axes. OnFrameAttach takes the yaw and
 * pitch from the frame and saves the field of view, which OnFrameDetach restores. After any
 * outside change of the frame's orientation, AnglesFromFrame must run, or the next Update snaps
 * back to the old angles.
 */
#include "qvFlyingCam.h"

#include "qvCameraInternal.h"
#include "qvCameraVars.h"
#include "qvRtsCam.h"
#include "reFrame.h"
#include "reMathUtil.h"
#include "reRenderConfig.h"

#include <algorithm>
#include <cmath>

namespace QV
{

namespace
{

bool Held(int key)
{
    return YOK::Terminal::IsKeyPressed(key);
}

// Both field-of-view changes in this file go through here: the value is written first and the
// variable is touched afterwards.
void SetFov(float value)
{
    RenderConfig::FovX.m_Value = value;
    RenderConfig::FovX.Touch();
}
} // namespace

FlyingCam::FlyingCam()
{
    YOK::Terminal::RegisterTarget(this);
}

void FlyingCam::AnglesFromFrame()
{
    const D3DXVECTOR3& f = m_pFrame->GetAxisZ();
    // This inverts the rotation built in Update. For example, forward (0,-1,0) gives yaw 0 and
    // pitch 0, and Update's RotationX(π/2) maps the Z axis back to (0,-1,0).
    m_yaw = std::atan2(f.x, -f.y);
    m_pitch = -std::atan2(f.z, std::sqrt(f.x * f.x + f.y * f.y));
}

void FlyingCam::OnFrameAttach()
{
    AnglesFromFrame();
    // Centring the cursor here means the first Update reads no offset and the view does not jump.
    YOK::Terminal::CenterCursor();
    YOK::Terminal::HideCursor();
    m_savedFov = float(RenderConfig::FovX);
    // Wheel input that arrived before the attach is discarded.
    m_wheelSteps = 0;
}

void FlyingCam::OnFrameDetach()
{
    YOK::Terminal::ShowCursor();
    if (float(RenderConfig::FovX) != m_savedFov)
        SetFov(m_savedFov);
}

bool FlyingCam::Mouse(const YOK::Terminal::MouseEvent& event)
{
    if (event.event != YOK::Terminal::MouseWheel)
        return true;
    std::lock_guard lock(m_cameraLock);
    // The wheel value is subtracted, so a positive wheel value makes the step count negative, and
    // Update then narrows the field of view.
    m_wheelSteps -= event.wheel;
    return false;
}

void FlyingCam::Update(float dt)
{
    std::lock_guard lock(m_cameraLock);
    if (m_pFrame == nullptr)
        return;
    // An uninitialised frame is placed at the origin even while the camera is locked or the window
    // is inactive.
    if (!m_pFrame->IsInited())
        m_pFrame->SetPos(D3DXVECTOR3(0, 0, 0));
    // While this returns early, wheel steps keep accumulating until the next full Update.
    if (dt == 0.0f || m_bCameraLocked || !CameraWindowActive())
        return;
    const float fov = float(RenderConfig::FovX);
    // At most one 5-degree step is taken per Update, whatever the count. Starting from 118, the
    // value becomes 123 and then stays there, because the check is done before adding.
    if (m_wheelSteps >= 1 && fov < 120.0f)
        SetFov(fov + 5.0f);
    else if (m_wheelSteps < 0 && fov > 5.0f)
        SetFov(fov - 5.0f);
    // Any extra steps are dropped, so fast wheel spinning changes the field of view only once per
    // tick.
    m_wheelSteps = 0;

    float nx = 0.0f, ny = 0.0f;
    YOK::Terminal::GetNormalizedCursor(nx, ny);
    // Recentring makes each read a per-tick offset rather than an absolute position.
    YOK::Terminal::CenterCursor();
    m_pitch = std::clamp(m_pitch + ny, -kCameraPi / 2, kCameraPi / 2);
    m_yaw += nx;
    if (m_yaw > kCameraPi)
        m_yaw -= 2 * kCameraPi;
    else if (m_yaw < -kCameraPi)
        m_yaw += 2 * kCameraPi;
    D3DXMATRIX rx, rz, r;
    D3DXMatrixRotationX(&rx, m_pitch + kCameraPi / 2);
    D3DXMatrixRotationZ(&rz, m_yaw);
    D3DXMatrixMultiply(&r, &rx, &rz);
    m_pFrame->SetRotation(r);

    // While scripts have keyboard focus or key 16 is held, looking around still works but the
    // frame does not move.
    if (bool(CameraVars::LuaKeyboardFocus) || Held(16))
        return;
    // Key 17 switches to the fast speed; the distance is speed times dt.
    const float s = (Held(17) ? m_fastSpeed : m_speed) * dt;
    const D3DXVECTOR3 side = m_pFrame->GetAxisX(), up = m_pFrame->GetAxisY(), forward = m_pFrame->GetAxisZ();
    D3DXVECTOR3 pos = m_pFrame->GetPos();
    const struct
    {
        int key;
        const D3DXVECTOR3* axis;
        float sign;
    } moves[] = {{65, &side, -1}, {37, &side, -1}, {68, &side, 1},    {39, &side, 1},
                 {87, &forward, 1}, {38, &forward, 1}, {83, &forward, -1}, {40, &forward, -1},
                 {32, &up, 1},     {81, &up, -1}};
    // Each held key adds its axis scaled by its sign. Opposite keys cancel out, and diagonal moves
    // are not normalised.
    for (const auto& m : moves)
        if (Held(m.key))
            pos += *m.axis * (s * m.sign);
    m_pFrame->SetPos(pos);
}

void FlyingCam::SetPositionAndLookat(const YOK::Point& eye, const YOK::Point& lookAt, float, bool)
{
    std::lock_guard lock(m_cameraLock);
    if (m_pFrame == nullptr)
        return;
    // Game points are scaled by 0.01 into camera units. The time and precise arguments are
    // ignored.
    m_pFrame->LookAt(D3DXVECTOR3(float(eye.x), float(eye.y), float(eye.z)) * 0.01f,
                     D3DXVECTOR3(float(lookAt.x), float(lookAt.y), float(lookAt.z)) * 0.01f, D3DXVECTOR3(0, 0, 1),
                     false);
    AnglesFromFrame();
}

const char* FlyingCam::Persist(YOK::IPersistStream& stream)
{
    std::lock_guard lock(m_cameraLock);
    // The base data is written first, then the fast speed, then the speed. Reading must use the
    // same order.
    if (const char* err = FrameController::Persist(stream))
        return err;
    if (const char* err = stream.Persist(m_fastSpeed))
        return err;
    return stream.Persist(m_speed);
}

} // namespace QV
