/*
 * Checks QV::ShaderEnv in three ways: its defaults, the values it derives from what is set
 * (colour, fog, shadow-map and light-culling values), and the matrices and model-space vectors it
 * recomputes when their inputs change, including after copy-assignment. ExpectVec compares vectors
 * one component at a time, and MatEq compares matrices one element at a time, both within a
 * tolerance.
 */
#include "reCamera.h"
#include "reMathUtil.h"
#include "reShaderEnv.h"

#include <gtest/gtest.h>

#include <cmath>

namespace reShaderEnvTests
{

// ASSERT_NE returns only from this helper, so a null vector skips the four component checks but
// the calling test carries on.
void ExpectVec(const D3DXVECTOR4* v, float x, float y, float z, float w, float tolerance = 1e-6f)
{
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->x, x, tolerance);
    EXPECT_NEAR(v->y, y, tolerance);
    EXPECT_NEAR(v->z, z, tolerance);
    EXPECT_NEAR(v->w, w, tolerance);
}

// The model-space sun direction is normalised by one Newton step of a fast inverse square root.
const float kFastNorm = 0.002f;

// Walks the 16 floats starting at _11, which relies on D3DXMATRIX storing its members contiguously
// row by row, and uses an absolute tolerance of 1e-5.
bool MatEq(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int i = 0; i < 16; ++i)
        if (std::fabs((&a._11)[i] - (&b._11)[i]) > 1e-5f)
            return false;
    return true;
}

D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

TEST(ShaderEnv, Defaults)
{
    QV::ShaderEnv env;
    // This row-vector matrix maps clip x from [-1,1] to [0,1] and flips y. For example, (-1, 1)
    // goes to (0, 0) and (1, -1) goes to (1, 1).
    const D3DXMATRIX adjust(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1);
    for (QV::ShaderTransParam p : {QV::STP_World, QV::STP_View, QV::STP_WorldViewProjection, QV::STP_LightViewProjection})
        EXPECT_TRUE(MatEq(*env.GetTransform(p), QV::IdentityMatrix())) << p;
    EXPECT_TRUE(MatEq(*env.GetTransform(QV::STP_LightViewProjectionPersp), adjust));
    EXPECT_TRUE(MatEq(*env.GetTransform(QV::STP_LightWorldViewProjectionPersp), adjust));
    ExpectVec(env.GetVector(QV::SVP_SunColor), 0, 0, 0, 0);
    const D3DXVECTOR4* eye = env.GetVector(QV::SVP_EyePosWorld);
    // NaN never compares equal, so std::isnan is the only way to check the default eye x.
    EXPECT_TRUE(std::isnan(eye->x));
    EXPECT_EQ(eye->w, 1.0f);
    EXPECT_EQ(env.GetLightCulling(), 1u);
    EXPECT_EQ(env.GetCubemap(), 0xFFFFFFFFu);
    EXPECT_STREQ(QV::ShaderEnv::GetTransformName(QV::STP_SpecEnvmapTransform), "SpecEnvmapTransform");
    EXPECT_STREQ(QV::ShaderEnv::GetFloatName(QV::SFP_WindPower), "WindPower");
    EXPECT_STREQ(QV::ShaderEnv::GetVectorName(QV::SVP_DebugConst), "DebugConst");
}

TEST(ShaderEnv, StoredAndDerivedValues)
{
    QV::ShaderEnv env;
    // The colour is read as ARGB. Alpha 0x80 = 128 lands in w as 128/255, and red 0xFF lands in x
    // as 1.
    env.SetColor(QV::SVP_SunColor, 0x80FF0000);
    ExpectVec(env.GetVector(QV::SVP_SunColor), 1, 0, 0, 128.0f / 255.0f);
    env.SetShadowmap(nullptr, 1024);
    // 1/1024 is exact in float, so EXPECT_EQ is used rather than a tolerance.
    EXPECT_EQ(env.GetFloat(QV::SFP_ShadowmapInvRes), 0.0009765625f);
    env.SetFloat(QV::SFP_FogStart, 100);
    env.SetFloat(QV::SFP_FogEnd, 200);
    env.SetFloat(QV::SFP_FogStart2, 0);
    env.SetFloat(QV::SFP_FogEnd2, 10);
    // Each fog pair fits fog = a*d + b with a = -1/(end-start) and b = end/(end-start). For
    // 100..200 this gives a = -0.01 and b = 2; for 0..10 it gives a = -0.1 and b = 1.
    ExpectVec(env.GetVector(QV::SVP_FogCoef), -0.01f, 2.0f, -0.1f, 1.0f);
    env.SetVector(QV::SVP_HeightFog, D3DXVECTOR3(1, 2, 3));
    // A three-component SetVector stores w as 1.
    ExpectVec(env.GetVector(QV::SVP_HeightFog), 1, 2, 3, 1);

    // Light culling follows the handedness of the light projection.
    D3DXMATRIX mirrored = QV::IdentityMatrix();
    mirrored._11 = -1;
    env.SetTransform(QV::STP_LightProjection, mirrored);
    // These are D3DCULL values. The mirrored projection (negative determinant) gives 3 (CCW), the
    // identity gives 2 (CW), and the default is 1 (NONE).
    EXPECT_EQ(env.GetLightCulling(), 3u);
    env.SetTransform(QV::STP_LightProjection, QV::IdentityMatrix());
    EXPECT_EQ(env.GetLightCulling(), 2u);
}

TEST(ShaderEnv, DerivedValuesFollowTheirInputs)
{
    QV::ShaderEnv env;
    env.SetVector(QV::SVP_SunDirWorld, D3DXVECTOR4(0, 0, -1, 0));
    env.SetTransform(QV::STP_World, Translation(1, 2, 3));
    D3DXMATRIX view;
    D3DXMatrixRotationZ(&view, float(M_PI / 2));
    env.SetTransform(QV::STP_View, view);
    env.SetTransform(QV::STP_Projection, Translation(0, 0, 5));

    D3DXMATRIX expected;
    // GetTransform returns a pointer to the stored matrix. In D3DX row-vector order the product is
    // World*View, and after that *Projection.
    D3DXMatrixMultiply(&expected, &env.GetTransform(QV::STP_World)[0], &view);
    EXPECT_TRUE(MatEq(*env.GetTransform(QV::STP_WorldView), expected));
    D3DXMatrixMultiply(&expected, &expected, &env.GetTransform(QV::STP_Projection)[0]);
    EXPECT_TRUE(MatEq(*env.GetTransform(QV::STP_WorldViewProjection), expected));
    // The world matrix is a pure translation, so the model-space sun direction stays (0,0,-1). Its
    // w reads as 1, not 0.
    ExpectVec(env.GetSunDirModel(), 0, 0, -1, 1, kFastNorm);

    // SunDirWorld alone leaves the camera-space direction until the view changes.
    const D3DXVECTOR4 before = *env.GetVector(QV::SVP_SunDirCamera);
    env.SetVector(QV::SVP_SunDirWorld, D3DXVECTOR4(1, 0, 0, 0));
    ExpectVec(env.GetVector(QV::SVP_SunDirCamera), before.x, before.y, before.z, before.w);
    // Setting View again, even to the same matrix, recomputes the camera-space sun. The new world
    // direction (1,0,0), rotated 90 degrees about Z, gives (0,1,0).
    env.SetTransform(QV::STP_View, view);
    const D3DXVECTOR4* cam = env.GetVector(QV::SVP_SunDirCamera);
    EXPECT_NEAR(cam->x, 0, 1e-6);
    EXPECT_NEAR(cam->y, 1, 1e-6);

    // A new world is seen by the model-space reads; a copy recomputes what the source would have.
    QV::Camera camera;
    camera.m_Frame.SetPos(D3DXVECTOR3(10, 0, 0));
    // The camera matrices are updated before SetCamera so the environment takes the eye at
    // (10,0,0).
    camera.UpdateMatrices();
    env.SetCamera(camera);
    // The model-space eye is the world eye minus the world translation (1,2,3): (10,0,0) becomes
    // (9,-2,-3).
    ExpectVec(env.GetEyePosModel(), 9, -2, -3, 1, 1e-4f);
    env.SetTransform(QV::STP_World, Translation(5, 0, 0));
    QV::ShaderEnv copy;
    copy = env;
    // With the world moved to (5,0,0), the eye (10,0,0) reads as (5,0,0) in the copy.
    ExpectVec(copy.GetEyePosModel(), 5, 0, 0, 1, 1e-4f);
    ExpectVec(copy.GetSunDirModel(), 1, 0, 0, 1, kFastNorm);
    EXPECT_EQ(copy.GetFloat(QV::SFP_NearZ), camera.m_fNear);
}

} // namespace reShaderEnvTests
