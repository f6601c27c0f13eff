#pragma once

// The game's strategy camera: orbits a look-at point on the ground by yaw, pitch and zoom, follows the ground
// and water under its eye with inertia, keeps the look-at point inside the map, pans at the screen edge while a
// construction is dragged, and moves along scripted transitions while locked. One camera unit is 100 game units.

#include "CTouchRtsCamera.h"
#include "crBox.h"
#include "crPoint.h"
#include "crTerminal.h"
#include "reFrameController.h"

#include <d3dx9math.h>

#include <atomic>

namespace QV
{

class RtsCam : public FrameController, public YOK::Terminal::Target
{
  public:
    // The touch camera over this camera (camera units).
    class Marendo3GameCamera : public ITouchRtsCamera
    {
      public:
        explicit Marendo3GameCamera(RtsCam* owner) : m_pOwner(owner) {}
        RtsCam& GetOwner() const { return *m_pOwner; }
        void ApplyZoom(float delta) override;
        void SetPitch(float pitch) override;
        float GetPitch() override;
        void SetYaw(float yaw) override;
        float GetYaw() override;
        NVector3T<float> DirectionToWorld(const NVector3T<float>& dir) override;
        void LookAt(const NVector3T<float>& position, const NVector3T<float>& lookAt) override;
        NVector3T<float> GetDirection(const NVectorT<float>& p) override;
        NVector3T<float> GetPosition() override;
        NVector3T<float> GetLookAt() override;
        std::array<float, 16> GetAxes() override;
        float GetHeight() override;

        // In an orthographic view the gestures see points shifted by the touch's offset from the view
        // centre; inverse shifts them back.
        D3DXVECTOR3 AdjustForOrthographic(const D3DXVECTOR3& v, bool inverse) const;

      private:
        RtsCam* m_pOwner;
    };

    // The gesture recogniser tuned by this camera's sensitivities, the engine variables and the registry.
    class Marendo3GestureController : public CTouchRtsCamera
    {
      public:
        bool Simple() override;
        bool SimpleTilt() override;
        float MaxSpeed() override;
        float PinchSensitivity() override;
        float RotateSensitivity() override;
        float TiltSensitivity() override;
        float PanRotateSensitivity() override;

      private:
        RtsCam& Owner() const;
    };

    static constexpr uint32_t PersistID = 0x63727473; // 'crts'
    static const YOK::Box DefaultEdgeScrollBorder;

    // Every default; registers the camera as a terminal target.
    RtsCam();
    // For loading: the values come from Persist, which registers the camera once read.
    struct ForLoading
    {
    };
    explicit RtsCam(ForLoading);
    ~RtsCam() override;

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    void OnFrameAttach() override;
    void Update(float dt) override;

    bool Mouse(const YOK::Terminal::MouseEvent& event) override;
    bool Keyboard(const YOK::Terminal::KeyboardEvent& event) override;
    // Feeds the recogniser; false when the camera took the gesture.
    bool Gesture(const CVodirEvent& event) override;
    // While set, ongoing gesture events reach Gesture at once instead of through the queue.
    bool IsGestureHeld() const { return m_gestureHeld; }
    Marendo3GestureController& GetGestureController() { return m_gestures; }
    Marendo3GameCamera& GetTouchCamera() { return m_touchCamera; }
    const D3DXVECTOR3& GetLookAt() const { return m_lookAt; }
    bool IsEdgeScrollLimited() const { return m_edgeLimit; }

    void SetHeightInterval(float mn, float mx);
    void GetHeightInterval(float* mn, float* mx) const;
    void SetHeightInertia(float inertia) { m_heightInertia = inertia; }
    void SetMoveSpeed(float normal, float fast);
    void SetRotateSpeed(float speed) { m_rotateSpeed = speed; }
    void SetZoom(float zoom, float time);
    void GetZoom(float* zoom) const { *zoom = m_zoom; }
    void SetZoomLimits(float mn, float mx);
    void GetZoomLimits(float* mn, float* mx) const;
    void GetArchitectZoomLimits(float* mn, float* mx) const;
    void SetLookatDist(float d);
    float GetLookatDist() const { return m_lookAtDist; }
    D3DXVECTOR3 GetRotateCenter() const { return m_lookAt; }
    void SetRotationRadius(float low, float high);
    void GetRotationRadius(float& low, float& high) const;
    void SetMouseInvert(bool x, bool y);
    void SetUpDownSpeed(int speed) { m_upDownSpeed = speed; }
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }
    void SetYaw(float yaw, bool updatePosition, bool force);
    void SetPitch(float pitch, bool updatePosition, bool force);
    void SetTiltSensitivity(float s) { m_tiltSensitivity = s; }
    float GetTiltSensitivity() const { return m_tiltSensitivity; }
    void SetRotateSensitivity(float s) { m_rotateSensitivity = s; }
    float GetRotateSensitivity() const { return m_rotateSensitivity; }
    void SetZoomSensitivity(float s) { m_zoomSensitivity = s; }
    float GetZoomSensitivity() const { return m_zoomSensitivity; }
    void SetEdgeScrollBorder(const YOK::Box& border) { m_edgeBorder = border; }
    const YOK::Box& GetEdgeScrollBorder() const { return m_edgeBorder; }
    void LimitEdgeScroll();
    void SetRestoreYaw(bool restore);
    bool GetRestoreYaw() const { return m_restoreYaw; }
    bool IsMoving() const;
    void ReloadKeys();
    void SetOrbitCamera(bool on);
    bool IsOrbitMode() const { return m_orbit; }

    // Camera units.
    void SetPosLookAt(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, float time);
    // Game units, or thousandths of game units when precise.
    void SetPositionAndLookat(const YOK::Point& eye, const YOK::Point& lookAt, float time, bool precise);
    void GetPositionAndLookat(YOK::Point* eye, YOK::Point* lookAt) const;
    void GetFramePosLookAt(D3DXVECTOR3& eye, D3DXVECTOR3& lookAt) const;
    void PrepareUnlocking(float time);
    void RotateCamera(float angle, float time);
    void GetCameraRotation(float angle, YOK::Point& eye, YOK::Point& lookAt) const;
    const D3DXVECTOR3& GetEye() const { return m_eye; }
    float GetHeightAboveLookAt() const { return m_height; }
    int GetKey(int index) const { return m_keys[index]; }

    // The look-at point's distance from the map's edge, camera units.
    static float GetCameraBorder();
    // What the camera reads of the window; tests install their own (null restores the terminal's).
    static void SetWindowActiveQuery(bool (*query)());

  protected:
    void UpdateLocked(float dt);
    void UpdateEdgePan(float dt);
    // Momentum of the touch gestures; a load stops them.
    void UpdateGestures(float dt);
    void StopGestures();
    // The eye from the look-at point by yaw, pitch, zoom and look-at distance.
    void PlaceEye();
    // Yaw and pitch (with the pitch limits) from the eye and look-at point.
    void AnglesFromPoints();
    void ReadArchitectLimits();
    void ClampPosLookAt(const YOK::Point& eye, const YOK::Point& lookAt, bool precise, D3DXVECTOR3& outEye,
                        D3DXVECTOR3& outLookAt) const;

    std::atomic<bool> m_gestureHeld{false};
    D3DXVECTOR3 m_eye{0, 0, 0};
    D3DXVECTOR3 m_lookAt{0, 0, 0};
    float m_lookAtDist = 40.0f;
    float m_height = 0.0f;
    float m_maxHeight = 75.0f;
    float m_minHeight = 20.0f;
    float m_heightInertia = 4.0f;
    float m_spareSpeedA = 0.0f;
    float m_moveSpeedNormal = 40.0f;
    float m_moveSpeedFast = 160.0f;
    float m_spareSpeedB = 25.0f;
    float m_rotateSpeed = 3.0f;
    float m_lowRotationRadius = 10.0f;
    float m_highRotationRadius = 20.0f;
    float m_zoom = 1.0f;
    bool m_restoreYaw = true;
    bool m_invertX = false;
    bool m_invertY = false;
    bool m_orbit = false;
    float m_minZoom = 0.7f;
    float m_maxZoom = 1.5f;
    float m_architectMinZoom = 0.0f;
    float m_architectMaxZoom = 0.0f;
    bool m_architectPitch = false;
    int m_keys[4] = {0x26, 0x28, 0x25, 0x27};
    int m_orbitCentre[2] = {-1, -1};
    int m_savedCursor[2] = {-1, -1};
    int m_upDownSpeed = 5;
    D3DXVECTOR3 m_targetEye{0, 0, 0};
    D3DXVECTOR3 m_targetLookAt{0, 0, 0};
    float m_posTime = 0.0f;
    float m_targetZoom = 1000.0f;
    float m_zoomTime = 0.0f;
    float m_rotElapsed = 0.0f;
    float m_rotDuration = 0.0f;
    float m_rotDone = 0.0f;
    float m_rotTotal = 0.0f;
    float m_yaw = 0.0f;
    float m_cosYaw = 1.0f;
    float m_sinYaw = 0.0f;
    float m_pitch = 0.0f;
    float m_cosPitch = 1.0f;
    float m_sinPitch = 0.0f;
    float m_tiltSensitivity = 0.5f;
    float m_rotateSensitivity = 0.5f;
    float m_zoomSensitivity = 0.5f;
    Marendo3GameCamera m_touchCamera{this};
    Marendo3GestureController m_gestures;
    YOK::Box m_edgeBorder = DefaultEdgeScrollBorder;
    bool m_edgeLimit = false;
    float m_edgeLimitStart[2] = {0.0f, 0.0f};
    bool m_registered = false;
};

// The window's activity as the cameras read it (the test query of RtsCam::SetWindowActiveQuery, else the
// terminal's).
bool CameraWindowActive();
// Camera units to game units as (int)(v × 100 + 0.1), saturating (NaN gives 0).
int CameraToGame(float v);
// The architect mode the cameras follow (the shell sets it).
void SetCameraArchitectMode(bool on);
bool IsCameraArchitectMode();
// Registers the camera controllers with the persist factory (start-up calls it once).
void RegisterCameraControllers();

} // namespace QV
