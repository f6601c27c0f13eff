/*
 * Pans, orbits and dollies a frame around the current selection. Mouse and Keyboard write the
 * input state into file-level atomics shared by every MaxCam. Update consumes that state under the
 * camera lock. GetRotationCenter supplies the centre, which comes from the installed selection
 * query or, without a selection, from a point s_centerDist ahead of the frame. Near the selection,
 * Update scales all movement down.
 */
#include "qvMaxCam.h"

#include "qvCameraVars.h"
#include "qvRtsCam.h"
#include "reFrame.h"
#include "reMathUtil.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace QV
{

namespace
{
// This is both the fallback distance of the centre ahead of the camera and the framing distance
// when no sphere is available.
ZEK::LuaFloat s_centerDist("CameraMAXCenterDist", 30.0f);
// These flags are file-level, so they outlive and are shared by all instances; ResetInput clears
// them.
std::atomic<bool> s_middleHeld{false};
std::atomic<bool> s_altHeld{false};
std::atomic<int> s_wheelSteps{0};
MaxCam::SelectionQuery s_selection = nullptr;
} // namespace

void MaxCam::SetSelectionQuery(SelectionQuery query)
{
    s_selection = query;
}

MaxCam::SelectionQuery MaxCam::GetSelectionQuery()
{
    return s_selection;
}

void MaxCam::ResetInput()
{
    s_middleHeld = false;
    s_altHeld = false;
    s_wheelSteps = 0;
}

MaxCam::MaxCam()
{
    YOK::Terminal::RegisterTarget(this);
    // The flag lets Persist skip a second registration.
    m_registered = true;
}

void MaxCam::OnFrameAttach()
{
    // Seeds the cursor baseline, so Update's first delta is measured from the attach.
    YOK::Terminal::GetNormalizedCursor(m_cursor[0], m_cursor[1]);
}

bool MaxCam::GetRotationCenter(D3DXVECTOR3& centre, int& count, float& firstRadius, D3DXVECTOR3& firstCentre) const
{
    count = 0;
    firstRadius = 0.0f;
    // If the query succeeds but reports a count of 0, this is treated as no selection and the
    // fallback centre is used.
    if (s_selection != nullptr && s_selection(centre, count, firstRadius, firstCentre) && count > 0)
        return true;
    count = 0;
    centre = m_pFrame->GetPos() + m_pFrame->GetAxisZ() * float(s_centerDist);
    return false;
}

bool MaxCam::Mouse(const YOK::Terminal::MouseEvent& event)
{
    switch (event.event)
    {
    case YOK::Terminal::MButtonUp:
        s_middleHeld = false;
        // Releasing the button always shows the cursor again.
        YOK::Terminal::ShowCursor();
        return false;
    case YOK::Terminal::MButtonDown:
        s_middleHeld = true;
        if (s_altHeld)
            YOK::Terminal::HideCursor();
        return false;
    case YOK::Terminal::MouseWheel:
        // Example: with a factor of 1 and a wheel value of +1, the step count becomes -1, and
        // Update moves the frame back along its forward axis by 0.03·k.
        s_wheelSteps -= int(CameraVars::InvertMouseWheel) * event.wheel;
        return false;
    default:
        return true;
    }
}

bool MaxCam::Keyboard(const YOK::Terminal::KeyboardEvent& event)
{
    // Framing runs on the release of key 90, and only while key 17 is not held.
    if (event.vkey == 90 && event.event == YOK::Terminal::KbdKeyUp && !YOK::Terminal::IsKeyPressed(17))
    {
        std::lock_guard lock(m_cameraLock);
        if (m_pFrame == nullptr)
            return true;
        D3DXVECTOR3 centre, sphereCentre;
        int count = 0;
        float radius = 0.0f;
        // Without a selection, the frame stays where it is.
        if (!GetRotationCenter(centre, count, radius, sphereCentre))
            return true;
        float distance = float(s_centerDist);
        if (count == 1 && radius > 0.0f)
        {
            // A single object is framed by its render object's bounding sphere.
            distance = 2.0f * radius;
            centre = sphereCentre;
        }
        // The camera backs off along its forward axis. A radius of 4, for example, places it 8
        // units from the sphere centre.
        m_pFrame->SetPos(centre - m_pFrame->GetAxisZ() * distance);
        return false;
    }
    if (event.vkey == 18)
    {
        // Any event for key 18 resets this flag, so only a key-down keeps it set.
        s_altHeld = event.event == YOK::Terminal::KbdKeyDown;
        if (s_altHeld && s_middleHeld)
            YOK::Terminal::HideCursor();
        else
            YOK::Terminal::ShowCursor();
    }
    return true;
}

void MaxCam::Update(float dt)
{
    std::lock_guard lock(m_cameraLock);
    if (dt == 0.0f || m_pFrame == nullptr || m_bCameraLocked || !CameraWindowActive())
        return;
    D3DXVECTOR3 centre, sphereCentre;
    int count = 0;
    float radius = 0.0f;
    // k slows movement near the selection. g is at least 15, and the horizontal distance divided
    // by g is clamped to the range 0.2 to 1 and then squared, so k lies between 0.04 and 1.
    // Example: radius 10 gives g = 20, and a distance of 8 gives q = 0.4 and k = 0.16.
    const bool selected = GetRotationCenter(centre, count, radius, sphereCentre);
    float k = 1.0f;
    if (selected)
    {
        const float g = std::max(radius > 0.0f ? 2.0f * radius : 15.0f, 15.0f);
        const D3DXVECTOR3 d = centre - m_pFrame->GetPos();
        const float q = std::clamp(std::sqrt(d.x * d.x + d.y * d.y) / g, 0.2f, 1.0f);
        k = q * q;
    }
    const bool ctrl = YOK::Terminal::IsKeyPressed(17);
    // exchange takes every queued step at once. With key 17 held, the dolly is five times faster.
    if (const int steps = s_wheelSteps.exchange(0); steps != 0)
        m_pFrame->SetPos(m_pFrame->GetPos() + m_pFrame->GetAxisZ() * (float(steps) * 0.03f * k * (ctrl ? 5.0f : 1.0f)));
    float nx = 0.0f, ny = 0.0f;
    YOK::Terminal::GetNormalizedCursor(nx, ny);
    const float dx = nx - m_cursor[0], dy = ny - m_cursor[1];
    m_cursor[0] = nx;
    m_cursor[1] = ny;
    // The baseline is updated before this check, so pressing the button later causes no jump from
    // stale cursor motion.
    if ((dx == 0.0f && dy == 0.0f) || !s_middleHeld)
        return;
    if (s_altHeld)
    {
        // The cursor is put back where it was, so it stays still while hidden, and the baseline
        // follows it.
        YOK::Terminal::SetNormalizedCursor(nx - dx, ny - dy);
        m_cursor[0] = nx - dx;
        m_cursor[1] = ny - dy;
        D3DXVECTOR3 pos = m_pFrame->GetPos();
        D3DXVECTOR3 forward = m_pFrame->GetAxisZ();
        if (dx != 0.0f)
        {
            D3DXMATRIX r;
            // Horizontal motion turns both the view direction and the position about the world Z
            // axis through the centre, by 2·dx radians.
            D3DXMatrixRotationZ(&r, 2.0f * dx);
            forward = TransformNormal(forward, r);
            pos = centre + TransformNormal(pos - centre, r);
        }
        if (dy != 0.0f)
        {
            D3DXMATRIX r;
            const D3DXVECTOR3 side = m_pFrame->GetAxisX();
            // Vertical motion tilts about the frame's side axis by 1.5·dy radians. The tilt is
            // applied only when the check below accepts it.
            D3DXMatrixRotationAxis(&r, &side, 1.5f * dy);
            const D3DXVECTOR3 f = TransformNormal(forward, r);
            // Refused when the view would flip over the vertical or turn steeper than z² = 10 (x² + y²).
            const bool keepsSigns = (f.x >= 0) == (forward.x >= 0) && (f.y >= 0) == (forward.y >= 0);
            if (keepsSigns && 0.1f * f.z * f.z < f.x * f.x + f.y * f.y)
            {
                forward = f;
                pos = centre + TransformNormal(pos - centre, r);
            }
        }
        // LookAt rebuilds the frame with Z as the up direction, looking 10 units ahead along the
        // new forward axis.
        m_pFrame->LookAt(pos, pos + forward * 10.0f, D3DXVECTOR3(0, 0, 1), false);
        return;
    }
    // Panning moves against the frame's X axis and along its Y axis. With dx = 0.01 and k = 1, the
    // frame shifts by 0.32 units.
    const float t = 32.0f * k * (ctrl ? 5.0f : 1.0f);
    m_pFrame->SetPos(m_pFrame->GetPos() - m_pFrame->GetAxisX() * (t * dx) + m_pFrame->GetAxisY() * (t * dy));
}

void MaxCam::SetPositionAndLookat(const YOK::Point& eye, const YOK::Point& lookAt, float, bool precise)
{
    std::lock_guard lock(m_cameraLock);
    if (m_pFrame == nullptr)
        return;
    // Precise points use a scale of 0.00001 instead of 0.01. The time argument is ignored.
    const float k = precise ? 0.00001f : 0.01f;
    m_pFrame->LookAt(D3DXVECTOR3(float(eye.x), float(eye.y), float(eye.z)) * k,
                     D3DXVECTOR3(float(lookAt.x), float(lookAt.y), float(lookAt.z)) * k, D3DXVECTOR3(0, 0, 1), false);
}

void MaxCam::GetPositionAndLookat(YOK::Point* eye, YOK::Point* lookAt) const
{
    if (m_pFrame == nullptr)
        return;
    const D3DXVECTOR3 e = m_pFrame->GetPos();
    // The reported look-at point is 5 units ahead; both points are converted back with
    // CameraToGame.
    const D3DXVECTOR3 l = m_pFrame->GetPos() + m_pFrame->GetAxisZ() * 5.0f;
    if (eye != nullptr)
        *eye = YOK::Point(CameraToGame(e.x), CameraToGame(e.y), CameraToGame(e.z));
    if (lookAt != nullptr)
        *lookAt = YOK::Point(CameraToGame(l.x), CameraToGame(l.y), CameraToGame(l.z));
}

const char* MaxCam::Persist(YOK::IPersistStream& stream)
{
    if (const char* err = FrameController::Persist(stream))
        return err;
    // Only on read is a loaded object, built with ForLoading and so unregistered, registered with
    // the terminal, and only once.
    if (stream.GetDirection() == YOK::IPersistStream::PersistRead && !m_registered)
    {
        YOK::Terminal::RegisterTarget(this);
        m_registered = true;
    }
    // Nothing is stored beyond the base controller's data.
    return nullptr;
}

} // namespace QV
