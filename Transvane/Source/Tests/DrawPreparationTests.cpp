// Draw preparation: fixed-function matrices, the texture-combine normalisation, fog keys and blend descriptions.
#include "Direct3D/Legacy/Core/TvnBlendStateDesc.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionMatrices.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionPixelState.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace DrawPreparationTests
{
namespace M = TvnFixedFunctionMatrices;

// Values fill the matrix row by row: value i goes to row i/4, column i%4, so the thirteenth value
// (index 12) lands in m[3][0], the x translation under Direct3D's row-vector convention. Entries
// past the end of the list stay zero from the value-initialised matrix.
D3DMATRIX FromRows(std::initializer_list<float> values)
{
    D3DMATRIX m{};
    int i = 0;
    for (float v : values)
    {
        m.m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

// All sixteen entries are compared, and each failure reports its row and column so a wrong entry
// can be found.
void ExpectNear(const D3DMATRIX& a, const D3DMATRIX& b, float tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << "at " << i << "," << j;
}

TEST(DrawPreparationTests, GeneralInverseOfAnAffineAndAProjectiveMatrix)
{
    // A rotated, scaled, translated world-view and a perspective projection (w depends on z).
    const D3DMATRIX cases[] = {
        FromRows({0.8f, 0.6f, 0, 0, -1.2f, 1.6f, 0, 0, 0, 0, 3, 0, 5, -7, 2, 1}),
        FromRows({1.5f, 0, 0, 0, 0, 2, 0, 0, 0.1f, 0.2f, 1.01f, 1, 0, 0, -0.1f, 0}),
    };
    // The test checks both products, so an inverse that gives the identity on only one side still
    // fails.
    for (const D3DMATRIX& m : cases)
    {
        D3DMATRIX inverse;
        ASSERT_TRUE(M::Inverse(m, inverse));
        ExpectNear(M::Multiply(m, inverse), M::Identity(), 1e-5f);
        ExpectNear(M::Multiply(inverse, m), M::Identity(), 1e-5f);
    }

    // The second row is twice the first, so the determinant is zero and the matrix has no inverse.
    D3DMATRIX singular = FromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    D3DMATRIX out;
    EXPECT_FALSE(M::Inverse(singular, out));
    // out is left uninitialised before the call, so this check requires Inverse to write a zero
    // matrix even when it returns false.
    EXPECT_EQ(out.m[0][0], 0.0f);
}

TEST(DrawPreparationTests, NormalMatrixUndoesNonUniformScale)
{
    const D3DMATRIX scale = FromRows({2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 3, 3, 3, 1});
    // The scale is 2, 4 and 1 with translation 3, so the inverse-transpose has 1/2 and 1/4 on its
    // diagonal. Its first translation term is -3/2 = -1.5, which the transpose moves from m[3][0]
    // to m[0][3].
    const D3DMATRIX normal = M::NormalMatrix(scale);
    EXPECT_FLOAT_EQ(normal.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(normal.m[1][1], 0.25f);
    // The translation moves into the last column of the transpose.
    EXPECT_FLOAT_EQ(normal.m[0][3], -1.5f);
}

TEST(DrawPreparationTests, PretransformedVertexLandsJustRightOfThePixelEdge)
{
    const float width = 640, height = 480;
    for (int cs : {0, 1})
    {
        const D3DMATRIX projection = M::PretransformedProjection(width, height, cs, true);
        float clip[4];
        M::TransformPoint(projection, {0.0f, 0.0f, 0.5f}, clip);
        // Back to pixels: x = (clip + 1) / 2 * width.
        const float pixelX = (clip[0] + 1.0f) * 0.5f * width;
        // 0.4975 pixels is half of the 0.995-pixel shift seen in the adjusted projection. For
        // example, with width 200 a clip shift of 0.995/200 is 0.995/200 * 200/2 = 0.4975 pixels.
        EXPECT_NEAR(pixelX, 0.4975f, 1e-3f) << "coordinate system " << cs;
        // In system 0 this works out to pixelY = (clip + 1)/2 * height, and otherwise to (1 -
        // clip)/2 * height. Row 0 therefore sits at clip y -1 in one system and +1 in the other,
        // and fabs makes the check independent of the sign.
        const float ySign = cs == 0 ? -1.0f : 1.0f;
        const float pixelY = (ySign - clip[1] * 1.0f) * 0.5f * height * ySign;
        EXPECT_NEAR(std::fabs(pixelY), 0.4975f, 1e-3f) << "coordinate system " << cs;

        // Depth 0..1 becomes -1..1 on coordinate system 0 and stays 0..1 otherwise.
        float nearPoint[4], farPoint[4];
        // Depth maps linearly, so checking the points at z = 0 and z = 1 pins down both the scale
        // and the offset.
        M::TransformPoint(projection, {0, 0, 0}, nearPoint);
        M::TransformPoint(projection, {0, 0, 1}, farPoint);
        EXPECT_FLOAT_EQ(nearPoint[2], cs == 0 ? -1.0f : 0.0f);
        EXPECT_FLOAT_EQ(farPoint[2], 1.0f);
    }

    // With the viewport-offset bit the shift goes into the viewport instead.
    float clip[4];
    // With the last argument false, pixel 0 maps to exactly clip -1, with no part of a pixel
    // added.
    M::TransformPoint(M::PretransformedProjection(width, height, 1, false), {0, 0, 0}, clip);
    EXPECT_FLOAT_EQ(clip[0], -1.0f);
}

TEST(DrawPreparationTests, ApplicationProjectionIsShiftedByAlmostHalfAPixel)
{
    // Starting from identity for a 200 by 100 target, the x shift is 0.995/200 clip units and the
    // y shift is -0.995/100. The y shift is negative because clip y runs opposite to pixel rows.
    const D3DMATRIX adjusted = M::AdjustedProjection(M::Identity(), 200, 100, 1, true);
    EXPECT_FLOAT_EQ(adjusted.m[3][0], float(0.995 / 200.0));
    EXPECT_FLOAT_EQ(adjusted.m[3][1], float(-0.995 / 100.0));
    // In system 0 with no shift, y is negated (m[1][1] = -1) and depth becomes z' = 2z - 1
    // (m[2][2] = 2, m[3][2] = -1), while the x translation stays zero.
    const D3DMATRIX flipped = M::AdjustedProjection(M::Identity(), 200, 100, 0, false);
    EXPECT_FLOAT_EQ(flipped.m[1][1], -1.0f);
    EXPECT_FLOAT_EQ(flipped.m[2][2], 2.0f);
    EXPECT_FLOAT_EQ(flipped.m[3][2], -1.0f);
    EXPECT_FLOAT_EQ(flipped.m[3][0], 0.0f);
}

// Texture-stage states of a test: every stage disabled unless set.
struct Stages
{
    // The array holds 8 stages of 32 slots, indexed by D3DTSS values and zero-initialised. A state
    // that is never set therefore reads as 0.
    DWORD states[8][32] = {};
    TvnBoundTextureInfo textures[8];

    // D3DTOP_DISABLE is not zero, so each stage's colour operation must be set explicitly to keep
    // unset stages off.
    Stages()
    {
        for (auto& stage : states)
            stage[D3DTSS_COLOROP] = D3DTOP_DISABLE;
    }
    // Normalize passes a stage count of 8 and lambdas that read this object's arrays, and it
    // returns the count of active stages. The bgrx flag is passed through unchanged.
    unsigned Normalize(TvnFixedFunctionPixelState& state, bool bgrx = false)
    {
        return TvnNormalizeTextureCombine(
            state, 8, [this](unsigned s, DWORD t) { return states[s][t]; },
            [this](unsigned s) { return textures[s]; }, bgrx);
    }
};

TEST(DrawPreparationTests, ColourOperationOnAnUnboundStageEndsTheActiveStages)
{
    Stages stages;
    // Stage 1 names D3DTA_TEXTURE but textures[1] is left default, and that unbound stage is what
    // cuts the active stages off at stage 0.
    stages.states[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
    stages.states[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    stages.states[0][D3DTSS_COLORARG2] = D3DTA_DIFFUSE;
    stages.states[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    stages.states[0][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    stages.states[0][D3DTSS_ALPHAARG2] = D3DTA_CURRENT; // dropped: SELECTARG1 reads argument 1 only
    stages.textures[0] = {true, D3DRTYPE_TEXTURE, false, true};
    stages.states[1][D3DTSS_COLOROP] = D3DTOP_ADD;
    stages.states[1][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    stages.states[1][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    stages.states[2][D3DTSS_COLOROP] = D3DTOP_MODULATE; // after the end: disabled as well

    TvnFixedFunctionPixelState state;
    // The bgrx flag passed here is what the test expects to see as state.stages[0].bgrx.
    EXPECT_EQ(stages.Normalize(state, true), 1u);
    EXPECT_EQ(state.stages[0].textureType, uint32_t(D3DRTYPE_TEXTURE));
    EXPECT_EQ(state.stages[0].bgrx, 1);
    EXPECT_EQ(state.stages[0].alphaArg2, 0);
    for (unsigned i = 1; i < 8; ++i)
    {
        EXPECT_EQ(state.stages[i].colorOp, uint32_t(D3DTOP_DISABLE));
        EXPECT_EQ(state.stages[i].alphaOp, uint32_t(D3DTOP_DISABLE));
        // Stages after the end are cleared entirely, including their arguments, and not just set
        // to disabled.
        EXPECT_EQ(state.stages[i].colorArg1, 0);
    }
}

TEST(DrawPreparationTests, OperationsKeepOnlyTheArgumentsTheyRead)
{
    struct Case
    {
        DWORD op;
        bool arg1, arg2, arg0;
    } cases[] = {
        {D3DTOP_SELECTARG1, true, false, false},
        {D3DTOP_SELECTARG2, false, true, false},
        {D3DTOP_MODULATE, true, true, false},
        {D3DTOP_LERP, true, true, true},
        {D3DTOP_MULTIPLYADD, true, true, true},
    };
    for (const Case& c : cases)
    {
        Stages stages;
        stages.states[0][D3DTSS_COLOROP] = c.op;
        // D3DTA_DIFFUSE is 0 but CURRENT, SPECULAR and TFACTOR are all non-zero. So a stored
        // argument of zero here means the argument was dropped, not that it was kept as DIFFUSE.
        stages.states[0][D3DTSS_COLORARG1] = D3DTA_CURRENT;
        stages.states[0][D3DTSS_COLORARG2] = D3DTA_SPECULAR;
        stages.states[0][D3DTSS_COLORARG0] = D3DTA_TFACTOR;
        TvnFixedFunctionPixelState state;
        EXPECT_EQ(stages.Normalize(state), 1u);
        EXPECT_EQ(state.stages[0].colorArg1 != 0, c.arg1) << c.op;
        EXPECT_EQ(state.stages[0].colorArg2 != 0, c.arg2) << c.op;
        EXPECT_EQ(state.stages[0].colorArg0 != 0, c.arg0) << c.op;
    }

    // BLENDTEXTUREALPHA samples the texture without naming it; the YUV flag comes with it.
    Stages stages;
    // No argument names D3DTA_TEXTURE, yet the texture type and the yuv flag are still copied from
    // textures[0].
    stages.states[0][D3DTSS_COLOROP] = D3DTOP_BLENDTEXTUREALPHA;
    stages.textures[0] = {true, D3DRTYPE_CUBETEXTURE, true, false};
    TvnFixedFunctionPixelState state;
    EXPECT_EQ(stages.Normalize(state), 1u);
    EXPECT_EQ(state.stages[0].textureType, uint32_t(D3DRTYPE_CUBETEXTURE));
    EXPECT_EQ(state.stages[0].yuv, 1);
}

TEST(DrawPreparationTests, FogModesFromTheRenderStates)
{
    struct Case
    {
        DWORD enable, table, vertex, range;
        uint32_t vertexMode, pixelMode;
    } cases[] = {
        {0, D3DFOG_EXP, D3DFOG_LINEAR, 1, 0, 0},
        {1, D3DFOG_EXP2, D3DFOG_LINEAR, 1, 2, D3DFOG_EXP2},
        {1, D3DFOG_NONE, D3DFOG_EXP, 0, 2, D3DFOG_EXP},
        {1, D3DFOG_NONE, D3DFOG_EXP, 1, 3, D3DFOG_EXP},
        {1, D3DFOG_NONE, D3DFOG_NONE, 0, 1, D3DFOG_LINEAR},
    };
    for (const Case& c : cases)
    {
        // The table gives these traces. With fog disabled, both modes are 0. A table mode other
        // than NONE becomes the pixel mode with vertex mode 2, whatever the range flag. With the
        // table at NONE, the vertex fog mode becomes the pixel mode, and the range flag turns
        // vertex mode 2 into 3. With both at NONE, the pixel mode is LINEAR and the vertex mode is
        // 1.
        const TvnFogModes modes = TvnComputeFogModes(c.enable, c.table, c.vertex, c.range);
        EXPECT_EQ(modes.vertex, c.vertexMode);
        EXPECT_EQ(modes.pixel, c.pixelMode);
    }
}

TEST(DrawPreparationTests, BlendDescriptionFromRenderStates)
{
    DWORD rs[256] = {};
    rs[D3DRS_ALPHABLENDENABLE] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_BOTHSRCALPHA; // not expressible: zero
    rs[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_REVSUBTRACT;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_COLORWRITEENABLE1] = 0x3;
    rs[D3DRS_BLENDFACTOR] = 0x80FF4000;
    rs[D3DRS_ADAPTIVETESS_Y] = 0x434F5441; // "ATOC"

    // Setting D3DRS_ADAPTIVETESS_Y to the value above is what the test expects to switch on
    // alphaToCoverageEnable.
    Vodir3DBlendDesc desc;
    float color[4];
    // With true as the second argument, each target takes its own mask: target 1 reads
    // COLORWRITEENABLE1, and target 4 finds nothing set in rs and gets 0.
    TvnBuildBlendDesc(rs, true, desc, color);
    EXPECT_EQ(desc.alphaToCoverageEnable, 1);
    for (const auto& target : desc.renderTargets)
    {
        EXPECT_EQ(target.blendEnable, 1);
        EXPECT_EQ(target.sourceColor, Vodir3D::Blend::Zero);
        EXPECT_EQ(target.destinationColor, Vodir3D::Blend::OneMinusSourceAlpha);
        EXPECT_EQ(target.colorOp, Vodir3D::BlendOp::ReverseSubtract);
        EXPECT_EQ(target.alphaOp, Vodir3D::BlendOp::ReverseSubtract); // no separate alpha
    }
    EXPECT_EQ(desc.renderTargets[0].writeMask, 0xFu);
    EXPECT_EQ(desc.renderTargets[1].writeMask, 0x3u);
    EXPECT_EQ(desc.renderTargets[4].writeMask, 0u);
    // The blend factor 0x80FF4000 splits as alpha 0x80 = 128, red 0xFF = 255, green 0x40 = 64 and
    // blue 0. Each channel is its byte times this same bit-pattern constant, and EXPECT_EQ
    // requires that exact product.
    const float reciprocal = std::bit_cast<float>(0x3B808081u);
    EXPECT_EQ(color[0], 255.0f * reciprocal);
    EXPECT_EQ(color[1], 64.0f * reciprocal);
    EXPECT_EQ(color[2], 0.0f);
    EXPECT_EQ(color[3], 128.0f * reciprocal);

    // Older devices repeat target 0's mask; separate alpha takes its own factors.
    rs[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
    // Only the source alpha factor and the alpha operation change here. The test checks that these
    // replace the values copied from the colour blend.
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_MAX;
    TvnBuildBlendDesc(rs, false, desc, color);
    EXPECT_EQ(desc.renderTargets[7].writeMask, 0xFu);
    EXPECT_EQ(desc.renderTargets[0].sourceAlpha, Vodir3D::Blend::One);
    EXPECT_EQ(desc.renderTargets[0].alphaOp, Vodir3D::BlendOp::Max);
}
} // namespace DrawPreparationTests
