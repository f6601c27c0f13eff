#pragma once

// A scripted camera: eye, look-at, roll and their offsets glide linearly over durations of the game session's
// game or real-time clock. Points are tenths of game units ("precise") inside.

#include "crPoint.h"
#include "reFrameController.h"

#include <cstdint>

namespace QV
{

class ThirdPersonCam : public FrameController
{
  public:
    static constexpr uint32_t PersistID = 0x63337264; // 'c3rd'

    ThirdPersonCam() = default;
    struct ForLoading
    {
    };
    explicit ThirdPersonCam(ForLoading);

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    void Update(float dt) override;

    void SetEyePos(const YOK::Point& p, int duration);
    void SetEyePosPrecise(const YOK::Point& p, int duration);
    YOK::Point GetEyePos() const;
    YOK::Point GetEyePosPrecise() const;
    void SetLookAt(const YOK::Point& p, int duration);
    void SetLookAtPrecise(const YOK::Point& p, int duration);
    YOK::Point GetLookAt() const;
    YOK::Point GetLookAtPrecise() const;
    void SetEyePosOffset(const YOK::Point& p, int duration);
    YOK::Point GetEyePosOffset() const;
    YOK::Point GetEyePosOffsetPrecise() const;
    void SetLookAtOffset(const YOK::Point& p, int duration);
    YOK::Point GetLookAtOffset() const;
    YOK::Point GetLookAtOffsetPrecise() const;
    void SetRoll(float degrees, int duration);
    float GetRoll() const;
    void SetRollOffset(float degrees, int duration);
    float GetRollOffset() const;
    float GetYaw() const;   // degrees
    float GetPitch() const; // degrees

    // The session's clocks the glides follow (0 without a session).
    static int GameNow();
    static int RealNow();

    struct Glide
    {
        int32_t start[3] = {0, 0, 0};
        int32_t end[3] = {0, 0, 0};
        int32_t t0 = 0;
        int32_t t1 = 0;
        YOK::Point At(int t) const;
        void Set(const YOK::Point& from, const YOK::Point& to, int now, int duration);
    };
    struct RollGlide
    {
        float start = 0.0f;
        float end = 0.0f;
        int32_t t0 = 0;
        int32_t t1 = 0;
        float At(int t) const;
    };

  private:
    RollGlide m_roll;
    RollGlide m_rollOffset;
    Glide m_lookAt;
    Glide m_eye;
    Glide m_lookAtOffset;
    Glide m_eyeOffset;
};

} // namespace QV
