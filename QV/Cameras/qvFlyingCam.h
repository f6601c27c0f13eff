/*
 * Declares the controller, which is also a terminal input target. The default constructor
 * registers it with the terminal; the ForLoading constructor does not, and neither does Persist.
 */
#pragma once

// The developer's free-flying camera: mouse look, keys to fly, the wheel steps the field of view.

#include "crPoint.h"
#include "crTerminal.h"
#include "reFrameController.h"

namespace QV
{

class FlyingCam : public FrameController, public YOK::Terminal::Target
{
  public:
    static constexpr uint32_t PersistID = 0x63666C79; // 'cfly'

    FlyingCam();
    struct ForLoading
    {
    };
    // The object is left unregistered, so it receives no mouse or keyboard events.
    explicit FlyingCam(ForLoading) {}

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    void OnFrameAttach() override;
    void OnFrameDetach() override;
    void Update(float dt) override;
    bool Mouse(const YOK::Terminal::MouseEvent& event) override;
    // Every keyboard event returns true, so this camera consumes no keys.
    bool Keyboard(const YOK::Terminal::KeyboardEvent&) override { return true; }

    // A speed of zero or below becomes 1.
    void SetSpeed(float v) { m_speed = v > 0.0f ? v : 1.0f; }
    // Only negative values are replaced with 1, so a fast speed of 0 is kept.
    void SetAccelSpeed(float v) { m_fastSpeed = v < 0.0f ? 1.0f : v; }
    float GetSpeed() const { return m_speed; }
    float GetAccelSpeed() const { return m_fastSpeed; }
    void SetPositionAndLookat(const YOK::Point& eye, const YOK::Point& lookAt, float time, bool precise);
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }

  private:
    void AnglesFromFrame();

    // Both angles are in radians. Update clamps the pitch to ±π/2 and wraps the yaw into ±π.
    float m_pitch = 0.0f;
    float m_yaw = 0.0f;
    float m_fastSpeed = 150.0f;
    float m_speed = 80.0f;
    float m_savedFov = 0.0f;
    int m_wheelSteps = 0;
};

} // namespace QV
