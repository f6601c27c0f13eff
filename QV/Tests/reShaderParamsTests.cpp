/*
 * Checks how QV::Shader binds parameters, using a hand-built binary effect and a recording device.
 * It covers instance capacity from the InstancesSupported int, the packing of lights into the
 * LPos/LColor/LPar vector arrays, and the WorldViewProjection matrix. Effect() lays the parameters
 * and one technique into a TvnFXTestSupport body. The fixture installs the recording device before
 * each test and removes it afterwards, and Load turns the bytes into a shader through LoadBinary.
 */
#include "TvnFXTestSupport.h"
#include "reShader.h"
#include "reRenderObj.h"
#include "reShaderEnv.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace reShaderParamsTests
{

namespace fx = TvnFXTestSupport;

// Converting to std::array lets EXPECT_EQ compare all four floats exactly and print them when they
// differ.
std::array<float, 4> V(const D3DXVECTOR4& v)
{
    return {v.x, v.y, v.z, v.w};
}

std::vector<uint8_t> Effect(int instances)
{
    fx::Body b;
    // Appends n zero words to the body and returns the offset of the first one, which becomes a
    // parameter's default data.
    const auto zeros = [&b](int n) {
        std::vector<uint32_t> words(size_t(n), 0);
        fx::Body& body = b;
        uint32_t at = body.Here();
        for (uint32_t w : words)
            body.Words({w});
        return at;
    };
    std::vector<fx::Param> params;
    params.push_back({b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "InstancesSupported", 0, 1, 1),
                      b.Words({uint32_t(instances)})});
    // Each default block holds elements × 4 floats: LPos has 6×4 = 24, LColor 8×4 = 32 and LPar
    // 4×4 = 16.
    params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "LPos", 6, 4, 1), zeros(24)});
    params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "LColor", 8, 4, 1), zeros(32)});
    params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "LPar", 4, 4, 1), zeros(16)});
    // Declared with column packing: no handle.
    params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_COLUMNS, "World", 0, 4, 4), zeros(16)});
    params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, "WorldViewProjection", 0, 4, 4), zeros(16)});
    fx::Technique t{b.String("Main"), {}};
    t.passes.push_back({b.String("P"), {}});
    return fx::Finish(b, params, {t});
}

class ShaderParams : public ::testing::Test
{
  protected:
    // TearDown clears the device again so it does not outlive the fixture.
    void SetUp() override { QV::Shader::SetDevice(nullptr, &device); }
    void TearDown() override { QV::Shader::SetDevice(nullptr, nullptr); }
    YOK::RCPtr<QV::Shader> Load(int instances)
    {
        const std::vector<uint8_t> effect = Effect(instances);
        YOK::RCPtr<QV::Shader> s = new QV::Shader();
        EXPECT_TRUE(s->LoadBinary("shaders/p.fx", effect.data(), unsigned(effect.size()), 1, QV::TShaderDef()));
        return s;
    }
    fx::RecordingDevice device;
};

TEST_F(ShaderParams, CapacityIsClamped)
{
    // The cases show the capacity clamped to [1, 32]: 0 becomes 1 and 40 becomes 32.
    for (auto [declared, capacity] : {std::pair{0, 1}, {1, 1}, {2, 2}, {40, 32}})
        EXPECT_EQ(Load(declared)->GetInstanceCapacity(), capacity) << declared;
}

TEST_F(ShaderParams, FiveLightsFillTwoGroupsWithEmptyLanesZero)
{
    YOK::RCPtr<QV::Shader> s = Load(1);
    ID3DXEffect* effect = s->GetEffect();
    // The arrays are pre-filled with 9s so that the zero lanes checked below prove SetupLights
    // writes zeros rather than leaving old data.
    std::vector<D3DXVECTOR4> junk(8, D3DXVECTOR4(9.0f, 9.0f, 9.0f, 9.0f));
    effect->SetVectorArray(effect->GetParameterByName(nullptr, "LPos"), junk.data(), 6);
    effect->SetVectorArray(effect->GetParameterByName(nullptr, "LPar"), junk.data(), 4);
    std::vector<D3DXVECTOR4> pos, col;
    for (int i = 0; i < 5; ++i)
    {
        pos.emplace_back(float(i + 1), float(10 * (i + 1)), float(100 * (i + 1)), float(-(i + 1)));
        col.emplace_back(0.5f, 0.5f, 0.5f, float(1000 + i));
    }
    // Five lights fill group 0 with four lights and put one light in lane 0 of group 1.
    s->SetupLights(pos.data(), col.data(), 5);
    D3DXVECTOR4 lpos[6], lpar[4];
    ASSERT_EQ(effect->GetVectorArray(effect->GetParameterByName(nullptr, "LPos"), lpos, 6), S_OK);
    ASSERT_EQ(effect->GetVectorArray(effect->GetParameterByName(nullptr, "LPar"), lpar, 4), S_OK);
    // Each LPos vector holds one coordinate across four lights: lpos[0] is the x values (1..4),
    // lpos[2] is the z values (100..400), and lpos[3] starts group 1.
    EXPECT_EQ(V(lpos[0]), V(D3DXVECTOR4(1, 2, 3, 4)));
    EXPECT_EQ(V(lpos[2]), V(D3DXVECTOR4(100, 200, 300, 400)));
    EXPECT_EQ(V(lpos[3]), V(D3DXVECTOR4(5, 0, 0, 0))); // light 4 in lane 0; lanes 5-7 zero
    EXPECT_EQ(V(lpos[5]), V(D3DXVECTOR4(500, 0, 0, 0)));
    // LPar[0] collects each light's colour w (1000 + i), and LPar[1] collects each position w (-(i
    // + 1)).
    EXPECT_EQ(V(lpar[0]), V(D3DXVECTOR4(1000, 1001, 1002, 1003)));
    EXPECT_EQ(V(lpar[1]), V(D3DXVECTOR4(-1, -2, -3, -4)));
    EXPECT_EQ(V(lpar[2]), V(D3DXVECTOR4(1004, 0, 0, 0)));
    EXPECT_EQ(V(lpar[3]), V(D3DXVECTOR4(-5, 0, 0, 0)));
}

TEST_F(ShaderParams, WorldViewProjectionTakesTheObjectsWorldWithoutAWorldHandle)
{
    YOK::RCPtr<QV::Shader> s = Load(1);
    QV::ShaderEnv env;
    D3DXMATRIX view, projection, world, expected, previous;
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 10.0f);
    D3DXMatrixScaling(&projection, 2.0f, 3.0f, 1.0f);
    env.SetTransform(QV::STP_View, view);
    env.SetTransform(QV::STP_Projection, projection);
    // The environment is a static shared by all shaders, so it is saved here and restored after
    // SetupParams.
    QV::ShaderEnv* old = QV::Shader::GetShaderEnvironment();
    QV::Shader::SetShaderEnvironment(&env);
    D3DXMatrixTranslation(&previous, 7.0f, 7.0f, 7.0f);
    // The environment's World still holds this earlier matrix. The bound result must come from the
    // world passed to SetupParams instead.
    env.SetTransform(QV::STP_World, previous); // the object drawn before
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    s->SetupParams(world, 1.0f, nullptr, nullptr, 0, 0, QV::RenderModeScene);
    QV::Shader::SetShaderEnvironment(old);
    ID3DXEffect* effect = s->GetEffect();
    D3DXMATRIX bound;
    ASSERT_EQ(effect->GetMatrix(effect->GetParameterByName(nullptr, "WorldViewProjection"), &bound), S_OK);
    D3DXMatrixMultiply(&expected, &world, &view);
    D3DXMatrixMultiply(&expected, &expected, &projection);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(bound.m[i / 4][i % 4], expected.m[i / 4][i % 4]) << i;
}

} // namespace reShaderParamsTests
