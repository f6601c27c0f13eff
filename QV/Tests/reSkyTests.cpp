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
    int CreateCustomTexture(const char* name) override
    {
        if (failCreate)
            return -1;
        names[next] = name;
        return next++;
    }
    void LoadCustomTextureAsync(int id, const char* name) override
    {
        names[id] = name;
        loading.insert(id);
        loaded.erase(id);
        ++loads;
    }
    int LoadCustomAsyncOpStatus(int id) override { return loading.count(id) != 0 && !finish ? 1 : 0; }
    bool IsCustomTextureLoaded(int id) override { return loaded.count(id) != 0 || (finish && loading.count(id)); }
    bool IsCustomTextureLoading(int id) override { return loading.count(id) != 0 && !finish; }
    int GetTextureID(const char*) override { return 99; }
    IDirect3DBaseTexture9* GetTexture(int) override { return nullptr; }
    YOK::Point GetTextureSize(int) override { return {1024, 256}; }

    int next = 0;
    int loads = 0;
    bool failCreate = false;
    bool finish = false;
    std::map<int, std::string> names;
    std::set<int> loading, loaded;
};

int g_now = 0;

class Sky : public ::testing::Test
{
  protected:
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
        textures.loading.clear();
    }

    FakeTextures textures;
    std::unique_ptr<QV::SkyCylinder> sky;
};

TEST_F(Sky, PrefetchLoadsTheNextPairThenSwitchesAtOnce)
{
    EXPECT_FALSE(sky->SetName("day", 0, 255, false)); // nothing prefetched yet
    sky->Prefetch("day");
    EXPECT_FALSE(sky->PrefetchDone());
    sky->Process();
    EXPECT_EQ(textures.loads, 2);
    EXPECT_EQ(textures.names[sky->GetNext().periphery], "day.dds");
    EXPECT_EQ(textures.names[sky->GetNext().top], "day.top.dds");
    sky->Process(); // still pending: no new load
    EXPECT_EQ(textures.loads, 2);
    EXPECT_EQ(sky->GetPrefetchedName(), "");
    textures.finish = true;
    sky->Process();
    EXPECT_TRUE(sky->PrefetchDone());
    EXPECT_EQ(sky->GetPrefetchedName(), "day");

    const int nextPeriphery = sky->GetNext().periphery;
    EXPECT_TRUE(sky->SetName("day", 0, 255, false));
    EXPECT_EQ(sky->GetCurrent().periphery, nextPeriphery);
    EXPECT_EQ(sky->GetShownName(), "day");
    EXPECT_EQ(sky->GetPrefetchedName(), "");
    EXPECT_FALSE(sky->SetName("day", 0, 255, false)); // used up
}

TEST_F(Sky, FailedTexturesAndFailedLoadsRetry)
{
    textures.failCreate = true;
    sky->Prefetch("night");
    sky->Process();
    EXPECT_EQ(textures.loads, 0);
    textures.failCreate = false;
    // A load that finishes without the textures keeps the request pending and starts again.
    sky->Process();
    EXPECT_EQ(textures.loads, 2);
    textures.finish = true;
    textures.loaded.clear();
    textures.loading.clear();
    sky->Process();
    EXPECT_FALSE(sky->PrefetchDone());
    EXPECT_EQ(sky->GetPrefetchedName(), "");
    sky->Process(); // the next call loads again
    EXPECT_EQ(textures.loads, 4);
}

TEST_F(Sky, FadeRunsByGameTimeAndSwapsAfterItsEnd)
{
    Ready("dusk");
    const QV::SkyCylinder::TSkyTextures before = sky->GetCurrent();
    ASSERT_TRUE(sky->SetName("dusk", 2000, 255, false));
    EXPECT_EQ(sky->UpdateFade(5000), 0);
    EXPECT_EQ(sky->UpdateFade(6000), 127);
    EXPECT_EQ(sky->UpdateFade(7000), 255);
    EXPECT_EQ(sky->GetCurrent().periphery, before.periphery); // not yet over
    EXPECT_EQ(sky->UpdateFade(7001), 0);                      // over: swapped, the old sky hidden
    EXPECT_NE(sky->GetCurrent().periphery, before.periphery);
    EXPECT_EQ(sky->GetShownName(), "dusk");

    // A fade to 128 leaves the previous sky drawn over the new one at 128.
    Ready("dawn");
    ASSERT_TRUE(sky->SetName("dawn", 1000, 128, false));
    EXPECT_EQ(sky->UpdateFade(g_now + 1001), 128);
    // Reset hides the next sky at once.
    sky->Reset();
    EXPECT_EQ(sky->UpdateFade(g_now + 5000), 0);
}

TEST_F(Sky, SpriteSegmentsAndList)
{
    EXPECT_EQ(QV::SkySpriteSegments(4096), 40);
    EXPECT_EQ(QV::SkySpriteSegments(1), 1);
    EXPECT_EQ(QV::SkySpriteSegments(0), 0);
    EXPECT_EQ(QV::SkySpriteSegments(103), 2);

    const YOK::Box box(YOK::Point(0, 0), YOK::Point(100, 100));
    const int a = QV::AddSkySprite("a.dds", box, box, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, QV::SkyBlendAlpha);
    const int b = QV::AddSkySprite("b.dds", box, box, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, QV::SkyBlendAdditive);
    const int c = QV::AddSkySprite("c.dds", box, box, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, QV::SkyBlendAlpha);
    EXPECT_EQ(b, a + 1);
    QV::RemoveSkySprite(b);
    QV::RemoveSkySprite(12345);
    EXPECT_EQ(QV::GetSkySpriteIds(), (std::vector<int>{a, c}));
    QV::ClearSkySprites();
    EXPECT_TRUE(QV::GetSkySpriteIds().empty());
    // Ids are never reused.
    EXPECT_GT(QV::AddSkySprite("d.dds", box, box, 0, 0, 0, 0, QV::SkyBlendAlpha), c);
}

} // namespace reSkyTests
