#pragma once

// A camera: a frame, a perspective or orthographic (architect-mode) projection, and the conversions between
// game coordinates (1/100 m) and the game window.

#include "crPoint.h"
#include "reFrame.h"

namespace QV
{

class Camera
{
  public:
    Camera();
    explicit Camera(bool orthographic);

    // View, inverse rotation and projection from the frame and the settings.
    void UpdateMatrices();
    void UpdateCosModifier();
    void GetAxes(D3DXVECTOR3& x, D3DXVECTOR3& y, D3DXVECTOR3& z) const;

    // False for a point behind the camera (output untouched); else whether it lies beyond the near plane.
    bool GameToScreen(const YOK::Point& game, YOK::Point& screen) const;
    bool ScreenToGame(const YOK::Point& screen, YOK::Point& game) const;
    bool ScreenToGame(const YOK::Point& screen, D3DXVECTOR3& game) const;
    bool CursorToGame(D3DXVECTOR3& game) const;
    // The point as seen from eye along the camera's view direction with world Z up; target has no effect.
    bool GameToCamera(const YOK::Point& point, const YOK::Point& eye, const YOK::Point& target,
                      YOK::Point& screen) const;

    // The screen viewport of the conversions: the game window, depth from near to far.
    D3DVIEWPORT9 GetViewport() const;
    // Forgets the architect-mode zoom values read from the shell (tests).
    static void ResetOrthoSettings();

    float m_fVerticalFOV = 1.287f;
    float m_fHorizontalFOV = 1.5707964f;
    float m_fAspect = 1.0f;
    float m_fNear = 1.0f;
    float m_fFar = 2047.0f;
    float m_fCosModifier = 1.0f;
    float m_fOffsetX = 0.0f;
    float m_fOffsetY = 0.0f;
    Frame m_Frame;
    D3DXMATRIX m_View;
    D3DXMATRIX m_InvRotation;
    D3DXMATRIX m_Projection;
    bool m_bOrthographic = false;
    float m_fOrthoWidth = 0.0f;
    float m_fOrthoHeight = 0.0f;
};

} // namespace QV
