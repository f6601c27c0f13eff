#pragma once

// The environment of a realm's scene as the scripts steer it: fog, sun, sky, shadow, post-processing, bloom,
// SSAO and reverb values. Nearly every value is timed: it moves linearly from where it stood to a target over
// milliseconds of game time, which stands still while the game is paused. Consumers sample it at their own
// time; script readers and writers and the renderer hold the lock ("scene params").

#include "Sound/sndSoundLib.h"
#include "crColorLerp.h"
#include "crSync.h"
#include "psStream.h"

#include <cstdint>
#include <string>

namespace ZEK
{

// A timed integer.
struct IntLerp
{
    int32_t from = 0;
    int32_t to = 0;
    int32_t start = 0;
    int32_t end = 0;

    IntLerp() = default;
    explicit IntLerp(int32_t value) : from(value), to(value) {}

    int32_t Get(int time) const;
    void Set(int32_t target, int now, int duration);
    const char* Persist(YOK::IPersistStream& stream);
};

class SceneParams : public YOK::IPersistent
{
  public:
    static constexpr uint32_t PersistID = 0x7370726Du; // 'sprm'
    struct PersistCtor
    {
    };

    // The scene defaults.
    SceneParams();
    // What the persist factory makes: every value 0, every colour channel 255; Persist fills it.
    explicit SceneParams(PersistCtor);
    ~SceneParams() override = default;

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }

    // The fifteen reverb values at the time, scaled and clamped to the ranges the sound output takes.
    void GetReverbParams(YOK::Sound::ReverbParameters* out, int time) const;

    // Timed writes and reads at the current game time (0 without a session).
    static int Now();
    static void Set(IntLerp& value, int target, int duration) { value.Set(target, Now(), duration); }
    static void Set(YOK::ColorLerp& value, uint32_t colour, int duration) { value.Set(colour, Now(), duration); }

    const YOK::CCriticalSection& GetLock() const { return m_cs; }

    // Registers the creator of 'sprm' with the persist factory.
    static void RegisterPersistentClass();

    IntLerp m_fogStart{50}, m_fogEnd{200}, m_fog2Start{50}, m_fog2End{200};
    IntLerp m_farPlane{500}, m_shadowDarkness{50};
    IntLerp m_sunWidth{0}, m_sunHeight{70000}, m_sunBeamWidth{0}, m_sunBeamHeight{70000};
    IntLerp m_reserved[2] = {IntLerp(0), IntLerp(100)};
    IntLerp m_heightFogDensity{50};
    IntLerp m_diffuseDesaturation[4];
    IntLerp m_ppParams[4];
    IntLerp m_ppSSAO[4];
    IntLerp m_ppBloom[12];
    IntLerp m_shaderDebug[4];
    YOK::ColorLerp m_fogColor, m_fog2Color, m_sunColor, m_sunBackColor, m_skyColor, m_heightFogColor;
    YOK::ColorLerp m_envColor1, m_envColor2;
    std::string m_skybox;
    std::string m_cubemap;
    // Game time from which the renderer applies the cubemap name; -1 when nothing is pending.
    int m_cubemapSwitchTime = -1;
    // DryLevel, Room, RoomHF, RoomRolloffFactor, DecayTime, DecayHFRatio, ReflectionsLevel, ReflectionsDelay,
    // ReverbLevel, ReverbDelay, Diffusion, Density, HFReference, RoomLF, LFReference.
    IntLerp m_reverb[15] = {IntLerp(0),      IntLerp(-10000), IntLerp(-10000), IntLerp(0),    IntLerp(100),
                            IntLerp(10),     IntLerp(-10000), IntLerp(0),      IntLerp(-10000), IntLerp(0),
                            IntLerp(0),      IntLerp(0),      IntLerp(5000),   IntLerp(-10000), IntLerp(250)};

  private:
    YOK::CCriticalSection m_cs{"scene params"};
};

// The script keys of the reverb values, in storage order.
extern const char* const g_ReverbKeys[15];

} // namespace ZEK
