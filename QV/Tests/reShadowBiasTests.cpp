// Shadow-bias sets from the script table: ordering, fallbacks, values, faces and their mirroring.
#include "reMathUtil.h"
#include "reShaderEnv.h"
#include "reShadowBias.h"

#include "lauxlib.h"
#include "luaBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace reShadowBiasTests
{

class ShadowBiasScript : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The Lua state is published through ZEK::g_pLua for the shadow-bias code, and it is
        // cleared before the state is deleted.
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
    }
    void TearDown() override
    {
        ZEK::g_pLua = nullptr;
        ZEK::LuaDeleteEnvironment(L);
    }
    std::unique_ptr<QV::ShadowBias> Load(const char* script)
    {
        if (script != nullptr)
        {
            // Through the short-circuit, pcall runs only if the load succeeded, and any nonzero
            // result fails the check.
            EXPECT_EQ(luaL_loadstring(L, script) || lua_pcall(L, 0, 0, 0), 0);
        }
        // Init installs the built-in sets, and UpdateFromLua reads the ShadowBias table over them.
        std::unique_ptr<QV::ShadowBias> sb(static_cast<QV::ShadowBias*>(QV::IShadowBias::Create()));
        sb->Init();
        sb->UpdateFromLua();
        return sb;
    }

    lua_State* L = nullptr;
};

TEST_F(ShadowBiasScript, DefaultAndTerrainTakeTheFirstSlots)
{
    // The face names are matched regardless of case, and ssdb is given as a string that is parsed
    // to 0.5.
    auto sb = Load("ShadowBias = { Terrain = { sssb = 2, faces = 'Back' }, Trees = { ssdb = '0.5', tsrb = 3, "
                   "faces = 'front' }, DEFAULT = { faces = 'none' } }");
    ASSERT_EQ(sb->GetNumSets(), 3u);
    EXPECT_EQ(sb->Get(0)->name, "DEFAULT");
    EXPECT_EQ(sb->Get(1)->name, "Terrain");
    EXPECT_EQ(sb->Get(2)->name, "Trees");
    EXPECT_FLOAT_EQ(sb->Get(1)->ssSlopeBias, 2.0f);
    // 'Back' maps to D3DCULL_CW and 'front' maps to D3DCULL_CCW.
    EXPECT_EQ(sb->Get(1)->faces, D3DCULL_CW);
    EXPECT_FLOAT_EQ(sb->Get(2)->ssDepthBias, 0.5f);
    EXPECT_FLOAT_EQ(sb->Get(2)->tsReceiverBias, 3.0f);
    EXPECT_FLOAT_EQ(sb->Get(2)->tsSlopeBias, 0.0f); // missing value
    EXPECT_EQ(sb->Get(2)->faces, D3DCULL_CCW);
    EXPECT_EQ(sb->Get(0)->faces, D3DCULL_NONE);
    // Out of range gives the default set.
    EXPECT_EQ(sb->Get(7), sb->Get(0));
    EXPECT_EQ(sb->Get(-1), sb->Get(0));

    // A CCW light culling mirrors every configured set but the terrain's.
    QV::ShaderEnv env;
    D3DXMATRIX mirror = QV::IdentityMatrix();
    mirror._11 = -1.0f;
    env.SetTransform(QV::STP_LightProjection, mirror);
    ASSERT_EQ(env.GetLightCulling(), uint32_t(D3DCULL_CCW));
    // OnFrameUpdate reads the light culling from the environment and swaps CW and CCW for the sets
    // it mirrors. NONE stays NONE.
    sb->OnFrameUpdate(&env);
    EXPECT_EQ(sb->Get(2)->faces, D3DCULL_CW);
    EXPECT_EQ(sb->Get(1)->faces, D3DCULL_CW);
    EXPECT_EQ(sb->Get(0)->faces, D3DCULL_NONE);
    env.SetTransform(QV::STP_LightProjection, QV::IdentityMatrix());
    sb->OnFrameUpdate(&env);
    // The identity projection gives CW culling again, so Trees returns to its scripted CCW.
    EXPECT_EQ(sb->Get(2)->faces, D3DCULL_CCW);
}

TEST_F(ShadowBiasScript, MissingTablesOrSetsFallBackToBuiltIns)
{
    // The second script spells Default instead of DEFAULT and has no Terrain, and the third has no
    // DEFAULT. Each ends with only the two built-ins, and Trees is never added.
    const char* cases[] = {nullptr, "ShadowBias = { Default = { sssb = 1 }, Trees = { sssb = 1 } }",
                           "ShadowBias = { Terrain = { sssb = 1 } }"};
    for (const char* script : cases)
    {
        auto sb = Load(script);
        ASSERT_EQ(sb->GetNumSets(), 2u) << (script ? script : "none");
        EXPECT_EQ(sb->Get(0)->name, "Default");
        EXPECT_EQ(sb->Get(1)->name, "Terrain");
        // The scripts are read after the built-ins are installed: what they do not hold is 0 / no culling.
        EXPECT_EQ(sb->Get(1)->faces, D3DCULL_NONE);
    }
    // Before any script read, the built-ins hold their own values.
    std::unique_ptr<QV::ShadowBias> sb(static_cast<QV::ShadowBias*>(QV::IShadowBias::Create()));
    sb->Init();
    // These built-in values exist only until UpdateFromLua overwrites them.
    EXPECT_FLOAT_EQ(sb->Get(1)->ssSlopeBias, 0.75f);
    EXPECT_FLOAT_EQ(sb->Get(1)->ssReceiverBias, 0.01f);
    EXPECT_EQ(sb->Get(1)->faces, D3DCULL_CW);
    EXPECT_EQ(sb->Get(0)->faces, D3DCULL_CCW);
}

} // namespace reShadowBiasTests
