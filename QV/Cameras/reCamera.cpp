/*
 * Turns a frame into view and projection matrices and converts between game coordinates and window
 * pixels through the D3DX project and unproject calls. The orthographic zoom range and the aspect
 * come from the shell once and stay cached under a mutex until ResetOrthoSettings clears them. The
 * conversions read m_View and m_Projection, so UpdateMatrices must run after the frame or the
 * settings change. GameToScreen's behind-the-camera test reads the frame directly.
 */
#include "reCamera.h"

#include "crTerminal.h"
#include "reMathUtil.h"
#include "reShellLink.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

namespace QV
{
namespace
{
// The architect camera's zoom range and the screen aspect, read from the shell once.
struct OrthoSettings
{
    float minZ, maxZ, scaleAtMax, scaleAtMin, aspect;
};
std::mutex s_orthoMutex;
bool s_orthoRead = false;
OrthoSettings s_ortho{};

OrthoSettings GetOrthoSettings()
{
    std::lock_guard<std::mutex> lock(s_orthoMutex);
    if (!s_orthoRead)
    {
        ShellLink& shell = GetShellLink();
        // Example: a shell zoom of 1 gives 1*40+110 = 150.
        s_ortho.minZ = shell.GetArchitectModeMinZoom() * 40.0f + 110.0f;
        s_ortho.maxZ = shell.GetArchitectModeMaxZoom() * 40.0f + 110.0f;
        s_ortho.scaleAtMax = shell.GetOrthoScaleAtMaxZoom();
        s_ortho.scaleAtMin = shell.GetOrthoScaleAtMinZoom();
        int width = 1, height = 1;
        shell.GetResolution(width, height);
        // A zero height falls back to aspect 1 instead of dividing by zero.
        s_ortho.aspect = height != 0 ? float(width) / float(height) : 1.0f;
        s_orthoRead = true;
    }
    return s_ortho;
}

// Truncation toward zero, kept inside the integer range (a saved camera may hold any float).
int32_t TruncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // 2147483520 is the largest float below 2^31; anything at or above it would overflow int32_t,
    // so it saturates. NaN maps to 0.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

D3DXVECTOR3 GameToWorld(const YOK::Point& p)
{
    // Game units are hundredths of world units; an unset height counts as 0.
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.HasZ() ? p.z : 0) * 0.01f};
}

bool Project(const D3DXVECTOR3& world, const D3DVIEWPORT9& viewport, const D3DXMATRIX& projection,
             const D3DXMATRIX& view, float nearPlane, YOK::Point& screen)
{
    const D3DXMATRIX identity = IdentityMatrix();
    D3DXVECTOR3 out;
    D3DXVec3Project(&out, &world, &viewport, &projection, &view, &identity);
    screen.x = TruncateToInt(out.x);
    screen.y = TruncateToInt(out.y);
    // Viewport depth runs from near to far, so out.z is compared against the near plane directly.
    return out.z > nearPlane;
}
} // namespace

void Camera::ResetOrthoSettings()
{
    std::lock_guard<std::mutex> lock(s_orthoMutex);
    s_orthoRead = false;
}

Camera::Camera() : Camera(false) {}

Camera::Camera(bool orthographic) : m_bOrthographic(orthographic)
{
    m_Frame.SetPos(D3DXVECTOR3(0, 0, 0));
    UpdateCosModifier();
    UpdateMatrices();
}

void Camera::UpdateMatrices()
{
    if (m_bOrthographic)
    {
        const D3DXVECTOR3 position = m_Frame.GetPos();
        // The orthographic view is taken from a point 500 units back along the view axis, and the
        // position is restored afterwards, so the frame itself does not move.
        m_Frame.SetPos(position - m_Frame.GetAxisZ() * 500.0f);
        m_Frame.GetInverseTransform(m_View, false);
        m_Frame.SetPos(position);
    }
    else
        m_Frame.GetInverseTransform(m_View, false);
    m_Frame.GetInverseRotation(m_InvRotation);

    D3DXMATRIX projection;
    if (m_bOrthographic)
    {
        const OrthoSettings ortho = GetOrthoSettings();
        // An empty or reversed zoom range keeps the scale at its minimum-zoom value.
        const float slope = ortho.maxZ > ortho.minZ
                                ? (ortho.scaleAtMax - ortho.scaleAtMin) / (ortho.maxZ - ortho.minZ)
                                : 0.0f;
        // Scale rises linearly above minZ. With minZ 150, maxZ 510, scales 1 and 2 and frame z
        // 330, the height is (1 + 180/360)*1500 = 2250; below minZ the clamp keeps scaleAtMin.
        m_fOrthoHeight =
            (ortho.scaleAtMin + slope * std::max(m_Frame.GetPos().z - ortho.minZ, 0.0f)) * 1500.0f;
        m_fOrthoWidth = m_fOrthoHeight * ortho.aspect;
        D3DXMatrixOrthoLH(&projection, m_fOrthoWidth, m_fOrthoHeight, m_fNear, m_fFar);
    }
    else
        D3DXMatrixPerspectiveFovLH(&projection, m_fVerticalFOV, m_fAspect, m_fNear, m_fFar);
    D3DXMATRIX offset;
    D3DXMatrixTranslation(&offset, m_fOffsetX, m_fOffsetY, 0.0f);
    // The offset translation follows the projection, shifting the image in clip space by
    // m_fOffsetX and m_fOffsetY.
    D3DXMatrixMultiply(&m_Projection, &projection, &offset);
}

void Camera::UpdateCosModifier()
{
    const D3DXVECTOR3& f = m_Frame.GetAxisZ();
    const float lengthSq = Dot(f, f);
    // Cosine of the view axis's elevation: a level view gives 1 and a modifier of 1.0, a
    // straight-down view gives 0 and a modifier of 11, and a zero axis counts as level.
    const float horizontal = lengthSq > 0.0f ? std::sqrt(std::max(1.0f - f.z * f.z / lengthSq, 0.0f)) : 1.0f;
    m_fCosModifier = 1.1f / (horizontal + 0.1f);
}

void Camera::GetAxes(D3DXVECTOR3& x, D3DXVECTOR3& y, D3DXVECTOR3& z) const
{
    x = m_Frame.GetAxisX();
    y = m_Frame.GetAxisY();
    z = m_Frame.GetAxisZ();
}

D3DVIEWPORT9 Camera::GetViewport() const
{
    D3DVIEWPORT9 viewport{};
    viewport.X = 0;
    viewport.Y = 0;
    viewport.Width = DWORD(std::max(YOK::Terminal::GetWindowWidth(), 0));
    viewport.Height = DWORD(std::max(YOK::Terminal::GetWindowHeight(), 0));
    viewport.MinZ = m_fNear;
    viewport.MaxZ = m_fFar;
    return viewport;
}

bool Camera::GameToScreen(const YOK::Point& game, YOK::Point& screen) const
{
    const D3DXVECTOR3 p = GameToWorld(game);
    // Points less than 1e-4 world units in front of the frame along its axis are rejected before
    // projecting.
    if (Dot(p - m_Frame.GetPos(), m_Frame.GetAxisZ()) < 1e-4f)
        return false;
    return Project(p, GetViewport(), m_Projection, m_View, m_fNear, screen);
}

bool Camera::ScreenToGame(const YOK::Point& screen, YOK::Point& game) const
{
    D3DXVECTOR3 world;
    ScreenToGame(screen, world);
    // 0.1 is added before truncation, so a value just under a whole number lands on it: 99.95
    // gives 100. The return is always true.
    game.x = TruncateToInt(world.x + 0.1f);
    game.y = TruncateToInt(world.y + 0.1f);
    game.z = TruncateToInt(world.z + 0.1f);
    return true;
}

bool Camera::ScreenToGame(const YOK::Point& screen, D3DXVECTOR3& game) const
{
    const D3DVIEWPORT9 viewport = GetViewport();
    const D3DXMATRIX identity = IdentityMatrix();
    // Unprojects at the middle of the viewport depth range, (1+2047)/2 = 1024 with the defaults,
    // then scales world units to game units.
    const D3DXVECTOR3 in(float(screen.x), float(screen.y), (m_fNear + m_fFar) * 0.5f);
    D3DXVECTOR3 out;
    D3DXVec3Unproject(&out, &in, &viewport, &m_Projection, &m_View, &identity);
    game = out * 100.0f;
    return true;
}

bool Camera::CursorToGame(D3DXVECTOR3& game) const
{
    int x = 0, y = 0;
    YOK::Terminal::GetCursorInWindow(x, y);
    return ScreenToGame(YOK::Point(x, y), game);
}

bool Camera::GameToCamera(const YOK::Point& point, const YOK::Point& eye, const YOK::Point&,
                          YOK::Point& screen) const
{
    const D3DXVECTOR3 p = GameToWorld(point);
    const D3DXVECTOR3 e = GameToWorld(eye);
    const D3DXVECTOR3 f = Normalized(m_Frame.GetAxisZ());
    if (Dot(p - e, f) < 1e-4f)
        return false;
    // A basis around the view direction with world Z as up, independent of the frame's own up axis
    // and roll.
    const D3DXVECTOR3 r = Normalized(Cross(D3DXVECTOR3(0, 0, 1), f));
    const D3DXVECTOR3 u = Cross(f, r);
    // Row-vector view matrix: the axes fill the columns and the last row moves the eye to the
    // origin.
    const D3DXMATRIX view(r.x, u.x, f.x, 0, r.y, u.y, f.y, 0, r.z, u.z, f.z, 0, -Dot(e, r), -Dot(e, u), -Dot(e, f),
                          1);
    return Project(p, GetViewport(), m_Projection, view, m_fNear, screen);
}

} // namespace QV
