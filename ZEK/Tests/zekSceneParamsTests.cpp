/*
 * Tests scene parameter transitions: IntLerp and ColorLerp reads over time, the reverb block built
 * from the reverb table, a full persist round trip, and transitions measured on the game session's
 * clock. Write serializes a SceneParams through a write-mode persist stream into a growable memory
 * block and returns the bytes. The persistence test reads those bytes back through the registered
 * class and writes them again to compare.
 */
#include "zekScriptFixture.h"

#include "blkMemBlock.h"
#include "psFactory.h"
#include "zekGameSession.h"
#include "zekSceneParams.h"

namespace zekSceneParamsTests
{

using ZEK::IntLerp;
using ZEK::SceneParams;

std::vector<uint8_t> Write(SceneParams& p)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        YOK::RCPtr<YOK::IPersistStream> s = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        YOK::IPersistent* object = &p;
        // Persist returns null on success, so any non-null result fails the test.
        EXPECT_EQ(s->Persist(object), nullptr);
    }
    std::vector<uint8_t> bytes(block->GetSize());
    EXPECT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return bytes;
}

} // namespace zekSceneParamsTests

using namespace zekSceneParamsTests;

TEST(zekSceneParams, TimedValues)
{
    IntLerp v;
    v.Set(0, 5000, 0);
    // Worked case: moving from 0 to 100 over 1000 starting at 5000, time 5500 gives 0 + 100 * 500
    // / 1000 = 50.
    v.Set(100, 5000, 1000);
    const std::pair<int, int> reads[] = {{4000, 0}, {5000, 0}, {5500, 50}, {6000, 100}, {9000, 100}};
    for (auto [time, value] : reads)
        EXPECT_EQ(v.Get(time), value) << time;
    // A new target mid-way starts from the value reached then.
    v.Set(0, 5500, 500);
    EXPECT_EQ(v.Get(5500), 50);
    // From 50 toward 0 over 500 starting at 5500: 50 - 50 * 250 / 500 = 25.
    EXPECT_EQ(v.Get(5750), 25);
    // Truncation toward zero; a negative duration jumps at the start time.
    IntLerp n(0);
    n.Set(-10, 0, 3);
    // Moving from 0 to -10 over 3: at 1 the value is -3.33, which becomes -3; at 2 it is -6.67,
    // which becomes -6.
    EXPECT_EQ(n.Get(1), -3);
    EXPECT_EQ(n.Get(2), -6);
    IntLerp back(5);
    back.Set(9, 100, -50);
    EXPECT_EQ(back.Get(99), 5);
    EXPECT_EQ(back.Get(100), 9);

    YOK::ColorLerp c;
    c.Set(0x80FF0000u, 10, 0);
    EXPECT_EQ(c.Get(10, false), 0x80FF0000u);
    EXPECT_EQ((c.Get(10, true) >> 16) & 0xFF, 255u);
    c.Set(0x80800000u, 10, 0);
    EXPECT_EQ((c.Get(10, true) >> 16) & 0xFF, 55u);
    c.Set(0xFF000000u, 100, 100);
    // The start is the value held then, 0x80800000, so half of the way to 0xFF000000 gives alpha
    // 0x80 + 0x7F / 2 = 0xBF and red 0x80 / 2 = 0x40.
    EXPECT_EQ(c.Get(150, false), 0xBF400000u);
}

TEST(zekSceneParams, ReverbScalesAndClamps)
{
    SceneParams p;
    YOK::Sound::ReverbParameters r{};
    p.GetReverbParams(&r, 0);
    EXPECT_FLOAT_EQ(r.decayTime, 0.1f);
    EXPECT_FLOAT_EQ(r.decayHFRatio, 1.0f);
    EXPECT_EQ(r.hfReference, 5000.0f);
    EXPECT_EQ(r.lfReference, 250.0f);
    for (float level : {r.room, r.roomHF, r.roomLF, r.reflectionsLevel, r.reverbLevel})
        EXPECT_EQ(level, -10000.0f);
    p.m_reverb[4] = IntLerp(50000); // DecayTime
    p.m_reverb[10] = IntLerp(-5);   // Diffusion
    p.m_reverb[7] = IntLerp(100);   // ReflectionsDelay
    p.m_reverb[12] = IntLerp(1);    // HFReference
    p.GetReverbParams(&r, 0);
    EXPECT_EQ(r.decayTime, 20.0f);
    EXPECT_EQ(r.diffusion, 0.0f);
    // The stored 100 reads back as 0.1, while out-of-range values are held at their limits.
    EXPECT_FLOAT_EQ(r.reflectionsDelay, 0.1f);
    EXPECT_EQ(r.hfReference, 20.0f);
    EXPECT_STREQ(ZEK::g_ReverbKeys[14], "LFReference");
}

TEST(zekSceneParams, PersistsThreeHundredFiftyTwoIntsAndTwoStrings)
{
    SceneParams p;
    p.m_fogEnd.Set(900, 10, 20);
    p.m_ppBloom[11] = IntLerp(7);
    p.m_diffuseDesaturation[3] = IntLerp(33);
    p.m_heightFogColor.Set(0x11223344u, 0, 0);
    p.m_skybox = "sky";
    p.m_cubemap = "cube.dds";
    p.m_cubemapSwitchTime = 500;
    const std::vector<uint8_t> bytes = Write(p);
    // The payload holds 352 ints, then each string as a 4-byte length and its characters (3 for
    // "sky", 8 for "cube.dds"), after a leading 4 bytes.
    EXPECT_EQ(bytes.size(), 4u + 352u * 4u + 4u + 3u + 4u + 8u);

    SceneParams::RegisterPersistentClass();
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
    YOK::RCPtr<YOK::IPersistStream> s = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    YOK::IPersistent* object = nullptr;
    ASSERT_EQ(s->Persist(object), nullptr);
    std::unique_ptr<YOK::IPersistent> owned(object);
    auto* r = dynamic_cast<SceneParams*>(object);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_fogEnd.Get(20), 550);
    EXPECT_EQ(r->m_ppBloom[11].Get(0), 7);
    EXPECT_EQ(r->m_diffuseDesaturation[3].Get(0), 33);
    EXPECT_EQ(r->m_heightFogColor.Get(0, false), 0x11223344u);
    EXPECT_EQ(r->m_cubemap, "cube.dds");
    // m_cubemapSwitchTime is not among the written fields, so the read object keeps -1.
    EXPECT_EQ(r->m_cubemapSwitchTime, -1);
    // Writing the read object again gives identical bytes, so no field is lost or reordered.
    EXPECT_EQ(Write(*r), bytes);

    // A cut stream stops at the first failing field.
    YOK::RCPtr<YOK::IBlock> cut = YOK::CreateStaticMemBlock(bytes.data(), 100);
    YOK::RCPtr<YOK::IPersistStream> cs = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, cut, false);
    YOK::IPersistent* partial = nullptr;
    // 100 bytes end inside the int fields, so reading reports an error; any object made so far is
    // still freed.
    EXPECT_NE(cs->Persist(partial), nullptr);
    delete partial;
}

class SceneParamsClock : public zektest::ScriptTest
{
};

TEST_F(SceneParamsClock, TransitionsStandStillWhilePaused)
{
    // Both script functions just pass t to set, so the session's Run moves real and game time
    // directly.
    ASSERT_EQ(Run("function AdvanceRealTime(t, set) set(t) end "
                  "function AdvanceGameTime(t, set) set(t) end"),
              "");
    ZEK::GameSession session;
    ZEK::g_pGameSession = &session;
    session.UpdateOSTime(0);
    session.Run(400);
    const int start = session.GetGameTime();
    SceneParams p;
    SceneParams::Set(p.m_shadowDarkness, 150, 1000);
    session.Run(800);
    const int moved = p.m_shadowDarkness.Get(SceneParams::Now());
    EXPECT_EQ(session.GetGameTime(), start + 400);
    // The transition starts at 50, so 400 of its 1000 units give 50 + 100 * 400 / 1000 = 90.
    EXPECT_EQ(moved, 50 + 100 * 400 / 1000);
    session.SetPause(true);
    session.Run(1200);
    // While paused, game time stands still, so Now and the read value stay the same.
    EXPECT_EQ(p.m_shadowDarkness.Get(SceneParams::Now()), moved);
    ZEK::g_pGameSession = nullptr;
}
