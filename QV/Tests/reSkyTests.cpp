// The sky: prefetch and switching, fades by game time, sprite segments and the sprite list.
#include "reSky.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace reSkyTests
{

// Custom textures by id; loads finish when the test says so.
class FakeTextures : public QV::ISkyTextures
{
  public:
    // Ids count up from 0; with failCreate set no texture is made and −1 is returned.
    int CreateCustomTexture(const char* name) override
    {
        if (failCreate)
            return -1;
        names[next] = name;
        return next++;
    }
    // Each load marks the id as loading and not loaded and counts one, so tests can read how many
    // loads were started.
    void LoadCustomTextureAsync(int id, const char* name) override
    {
        names[id] = name;
        loading.insert(id);
        loaded.erase(id);
        ++loads;
    }
    // Until finish is set, a started load reports pending; once it is set, every started load
    // reports loaded at once, without the test touching each id.
    int LoadCustomAsyncOpStatus(int id) override { return loading.count(id) != 0 && !finish ? 1 : 0; }
    bool IsCustomTextureLoaded(int id) override { return loaded.count(id) != 0 || (finish && loading.count(id)); }
    bool IsCustomTextureLoading(int id) override { return loading.count(id) != 0 && !finish; }
    int GetTextureID(const char*) override { return 99; }
    IDirect3DBaseTexture9* GetTexture(int) override { return nullptr; }
    // Every texture reports 1024×256.
    YOK::Point GetTextureSize(int) override { return {1024, 256}; }

    int next = 0;
    int loads = 0;
    bool failCreate = false;
    bool finish = false;
    std::map<int, std::string> names;
    std::set<int> loading, loaded;
};

// Game time for the installed clock, which is a captureless lambda and so reads a global.
int g_now = 0;

class Sky : public ::testing::Test
{
  protected:
    // The texture and clock hooks go in before the cylinder is created, and time starts at 5000.
    void SetUp() override
    {
        QV::ISky::SetTextures(&textures);
        QV::ISky::SetClock([] { return g_now; });
        g_now = 5000;
        sky.reset(static_cast<QV::SkyCylinder*>(QV::CreateSkyCylinder()));
    }
    void TearDown() override
    {
        sky.reset();
        QV::ISky::SetTextures(nullptr);
        QV::ISky::SetClock(nullptr);
        // Sprites live in a list outside the sky object, so it is emptied between tests.
        QV::ClearSkySprites();
    }
    // Prefetches name and runs the loads to the end.
    void Ready(const char* name)
    {
        sky->Prefetch(name);
        textures.finish = false;
        sky->Process(); // starts the loads
        textures.finish = true;
        sky->Process(); // finds them done
        // Clearing loading leaves no pending load behind, so later loads start from an empty set.
        textures.loading.clear();
    }

    FakeTextures textures;
    std::unique_ptr<QV::SkyCylinder> sky;
};

TEST_F(Sky, PrefetchLoadsTheNextPairThenSwitchesAtOnce)
{
    // SetName only switches to a sky that has been prefetched.
    EXPECT_FALSE(sky->SetName("day", 0, 255, false)); // nothing prefetched yet
    sky->Prefetch("day");
    EXPECT_FALSE(sky->PrefetchDone());
    sky->Process();
    // One Process starts two loads: the periphery from name + .dds and the top from name +
    // .top.dds.
    EXPECT_EQ(textures.loads, 2);
    EXPECT_EQ(textures.names[sky->GetNext().periphery], "day.dds");
    EXPECT_EQ(textures.names[sky->GetNext().top], "day.top.dds");
    sky->Process(); // still pending: no new load
    EXPECT_EQ(textures.loads, 2);
    // The prefetched name stays empty until both loads are done.
    EXPECT_EQ(sky->GetPrefetchedName(), "");
    textures.finish = true;
    sky->Process();
    EXPECT_TRUE(sky->PrefetchDone());
    EXPECT_EQ(sky->GetPrefetchedName(), "day");

    const int nextPeriphery = sky->GetNext().periphery;
    // Switching makes the prefetched pair current and uses it up, so the same name needs a new
    // prefetch.
    EXPECT_TRUE(sky->SetName("day", 0, 255, false));
    EXPECT_EQ(sky->GetCurrent().periphery, nextPeriphery);
    EXPECT_EQ(sky->GetShownName(), "day");
    EXPECT_EQ(sky->GetPrefetchedName(), "");
    EXPECT_FALSE(sky->SetName("day", 0, 255, false)); // used up
}

TEST_F(Sky, FailedTexturesAndFailedLoadsRetry)
{
    // While creation fails, Process starts no load.
    textures.failCreate = true;
    sky->Prefetch("night");
    sky->Process();
    EXPECT_EQ(textures.loads, 0);
    textures.failCreate = false;
    // A load that finishes without the textures keeps the request pending and starts again.
    sky->Process();
    EXPECT_EQ(textures.loads, 2);
    textures.finish = true;
    // Setting finish with both loaded and loading empty makes the load end without its textures.
    textures.loaded.clear();
    textures.loading.clear();
    sky->Process();
    EXPECT_FALSE(sky->PrefetchDone());
    EXPECT_EQ(sky->GetPrefetchedName(), "");
    sky->Process(); // the next call loads again
    // Two more loads, for 4 in all.
    EXPECT_EQ(textures.loads, 4);
}

TEST_F(Sky, FadeRunsByGameTimeAndSwapsAfterItsEnd)
{
    Ready("dusk");
    const QV::SkyCylinder::TSkyTextures before = sky->GetCurrent();
    // A fade of 2000 ms starting at the clock's 5000, toward 255.
    ASSERT_TRUE(sky->SetName("dusk", 2000, 255, false));
    EXPECT_EQ(sky->UpdateFade(5000), 0);
    // Midway, 1000 of 2000 ms, gives 255·0.5 = 127.5, reported as 127.
    EXPECT_EQ(sky->UpdateFade(6000), 127);
    EXPECT_EQ(sky->UpdateFade(7000), 255);
    EXPECT_EQ(sky->GetCurrent().periphery, before.periphery); // not yet over
    EXPECT_EQ(sky->UpdateFade(7001), 0);                      // over: swapped, the old sky hidden
    EXPECT_NE(sky->GetCurrent().periphery, before.periphery);
    EXPECT_EQ(sky->GetShownName(), "dusk");

    // A fade to 128 leaves the previous sky drawn over the new one at 128.
    Ready("dawn");
    ASSERT_TRUE(sky->SetName("dawn", 1000, 128, false));
    // 1001 ms into a 1000 ms fade, the value holds at the 128 target.
    EXPECT_EQ(sky->UpdateFade(g_now + 1001), 128);
    // Reset hides the next sky at once.
    sky->Reset();
    EXPECT_EQ(sky->UpdateFade(g_now + 5000), 0);
}

TEST_F(Sky, SpriteSegmentsAndList)
{
    // Segment counts are pinned for widths 4096, 1, 0 and 103: zero width gives none, and a width
    // of 1 still gives one.
    EXPECT_EQ(QV::SkySpriteSegments(4096), 40);
    EXPECT_EQ(QV::SkySpriteSegments(1), 1);
    EXPECT_EQ(QV::SkySpriteSegments(0), 0);
    EXPECT_EQ(QV::SkySpriteSegments(103), 2);

    const YOK::Box box(YOK::Point(0, 0), YOK::Point(100, 100));
    const int a = QV::AddSkySprite("a.dds", box, box, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, QV::SkyBlendAlpha);
    const int b = QV::AddSkySprite("b.dds", box, box, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, QV::SkyBlendAlpha);
    const int c = QV::AddSkySprite("c.dds", box, box, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, QV::SkyBlendAlpha);
    // Ids are handed out one after another.
    EXPECT_EQ(b, a + 1);
    QV::RemoveSkySprite(b);
    // Removing an id that was never handed out has no effect.
    QV::RemoveSkySprite(12345);
    EXPECT_EQ(QV::GetSkySpriteIds(), (std::vector<int>{a, c}));
    QV::ClearSkySprites();
    EXPECT_TRUE(QV::GetSkySpriteIds().empty());
    // Ids are never reused.
    EXPECT_GT(QV::AddSkySprite("d.dds", box, box, 0, 0, 0, 0, QV::SkyBlendAlpha), c);
}

} // namespace reSkyTests

#include "qvDeviceFixture.h"
#include "reRenderConfig.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"

namespace reSkyTests
{

// Textures on the device for the fake's ids.
class DeviceTextures : public FakeTextures
{
  public:
    // Every id maps to the same real 8×8 texture, so the sky has something to bind.
    IDirect3DBaseTexture9* GetTexture(int) override { return texture; }
    IDirect3DTexture9* texture = nullptr;
};

class SkyOnDevice : public qvDeviceFixture::ShaderFixture
{
  protected:
    void SetUp() override
    {
        ShaderFixture::SetUp();
        // Skybox.fx loads first, then ISky::Init runs with the hooks in place; TearDown undoes
        // these steps in reverse.
        ASSERT_TRUE(OpenWithEffects({"shaders/QV/Skybox.fx"}));
        ASSERT_GE(D3D()->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &textures.texture, nullptr), 0);
        QV::ISky::SetTextures(&textures);
        QV::ISky::SetClock([] { return g_now; });
        g_now = 5000;
        ASSERT_TRUE(QV::ISky::Init());
        sky.reset(static_cast<QV::SkyCylinder*>(QV::CreateSkyCylinder()));
    }
    void TearDown() override
    {
        sky.reset();
        QV::ClearSkySprites();
        QV::ISky::Done();
        QV::ISky::SetTextures(nullptr);
        QV::ISky::SetClock(nullptr);
        textures.texture->Release();
        ShaderFixture::TearDown();
    }
    std::vector<MTLCommandRecord> RenderFrame()
    {
        // TakeLog empties the log so TakeDraws returns only this frame's draws.
        TakeLog();
        D3D()->BeginScene();
        sky->Render(scene.shaderEnv);
        D3D()->EndScene();
        D3D()->Present(nullptr, nullptr, nullptr, nullptr);
        return TakeDraws();
    }
    void Ready(const char* name)
    {
        sky->Prefetch(name);
        textures.finish = false;
        sky->Process();
        textures.finish = true;
        sky->Process();
        textures.loading.clear();
    }

    DeviceTextures textures;
    std::unique_ptr<QV::SkyCylinder> sky;
    QV::TSceneDescr scene;
};

TEST_F(SkyOnDevice, DrawsCapsWallQuartersAndSprites)
{
    // Without a current sky, Render draws nothing.
    EXPECT_TRUE(RenderFrame().empty()); // no sky yet
    Ready("day");
    ASSERT_TRUE(sky->SetName("day", 0, 255, false));
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> sprites(QV::RenderConfig::DisableSkySprites, 0);
    const YOK::Box full(YOK::Point(0, 0), YOK::Point(4096, 512));
    const YOK::Box empty(YOK::Point(10, 0), YOK::Point(10, 512));
    QV::AddSkySprite("s.dds", full, full, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, QV::SkyBlendAdditive);
    QV::AddSkySprite("t.dds", empty, empty, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, QV::SkyBlendAlpha); // no triangles
    // Two caps, four wall quarters from the indexed quarter, one sprite of 40 segments.
    std::vector<MTLCommandRecord> draws = RenderFrame();
    ASSERT_EQ(draws.size(), 7u);
    EXPECT_EQ(draws[0].kind, MTLCommandKind::Draw);
    EXPECT_EQ(draws[1].kind, MTLCommandKind::Draw);
    for (size_t i = 2; i < 6; ++i)
        EXPECT_EQ(draws[i].kind, MTLCommandKind::DrawIndexed);
    EXPECT_EQ(draws[6].kind, MTLCommandKind::Draw);
    // 240 vertices over 40 segments is six per segment. The zero-width sprite adds no draw at all,
    // so there are seven in total.
    EXPECT_EQ(draws[6].vertexCount, 240u);

    // Fading in a second sky draws both layers; sprites switched off are not drawn.
    Ready("dusk");
    ASSERT_TRUE(sky->SetName("dusk", 2000, 255, false));
    // At 6000, the 2000 ms fade begun at 5000 is halfway, so both layers draw.
    g_now = 6000;
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> off(QV::RenderConfig::DisableSkySprites, 1);
    // Twelve draws are the six caps and wall quarters once for each sky, with no sprite now.
    EXPECT_EQ(RenderFrame().size(), 12u);
}

} // namespace reSkyTests
