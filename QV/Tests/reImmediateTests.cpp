#include "TvnD3D9DeviceFixture.h"
#include "qvGrFixture.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "MTLCommandLog.h"
#include "Metal/CMetalCommandQueue.h"

#include "reImmediate.h"
#include "reShaderCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace reImmediateTests
{

class Immediate : public qvGrFixture::Fixture
{
  protected:
    // The vertex bytes of the last draw.
    const std::vector<uint8_t>& DrawBytes() const
    {
        static const std::vector<uint8_t> none;
        return device.draws.empty() ? none : device.draws.back().bytes;
    }
};

TEST_F(Immediate, OnePrimitiveIsOneDrawWithItsVariant)
{
    grClearRenderState();
    grSetZEnable(true);
    grSetZWrite(true);
    grSetCullMode(D3DCULL_CW);
    grColor(0x11223344); // lost: grBegin resets the colour
    grBegin(3, 5, 0);
    grTexCoord0(0.5f, 0.25f);
    grVertex(1, 2, 3);
    grColor(0xFF00FF00);
    grVertex(4, 5, 6);
    grVertex(7, 8, 9);
    EXPECT_EQ(grGetPrimCount(), 3);
    EXPECT_GE(grEnd(), 0);

    EXPECT_EQ(Count("DRAW"), 1);
    EXPECT_EQ(Count("DRAW 4 1 24"), 1);
    // Position, colour, texture coordinate: 24 bytes a vertex.
    ASSERT_EQ(DrawBytes().size(), 72u);
    float first[3];
    uint32_t color0, color1;
    float uv[2];
    std::memcpy(first, DrawBytes().data(), 12);
    std::memcpy(&color0, DrawBytes().data() + 12, 4);
    std::memcpy(uv, DrawBytes().data() + 16, 8);
    std::memcpy(&color1, DrawBytes().data() + 24 + 12, 4);
    EXPECT_EQ(first[2], 3.0f);
    EXPECT_EQ(color0, 0xFFFFFFFFu);
    EXPECT_EQ(color1, 0xFF00FF00u);
    EXPECT_EQ(uv[0], 0.5f);
    ASSERT_EQ(device.declElements.size(), 3u);
    EXPECT_EQ(device.declElements[1].Usage, D3DDECLUSAGE_COLOR);
    EXPECT_EQ(device.declElements[2].Offset, 16);

    // The variant of mask DIFFUSE|TEX0|CLR_DIFF|ALPHA_DIFF, and the parameters reach the device through it.
    QV::TShaderDef def;
    def.defines = YOK::StrID("|DIFFUSE|TEX0|CLR_DIFF|ALPHA_DIFF");
    EXPECT_TRUE(cache->GetShader(YOK::StrID("shaders/QV/gr.fx"), def, false));
    EXPECT_EQ(Count("RS 23 00000004"), 1); // ZFUNC less-or-equal
    EXPECT_EQ(Count("RS 14 00000001"), 1); // ZWRITEENABLE
    EXPECT_EQ(Count("RS 22 00000002"), 1); // CULLMODE clockwise
    EXPECT_EQ(Count("RS 52 00000001"), 1); // stencil on for the draw
    EXPECT_EQ(Count("RS 52 00000000"), 1); // and off again after it
}

TEST_F(Immediate, EdgeCases)
{
    grBegin(1, 0, 0);
    EXPECT_GE(grEnd(), 0);
    EXPECT_EQ(Count("DRAW"), 0);

    // A 5-vertex line list draws 2 lines; format 40 is clamped to 31 (every element, 10 floats).
    grBegin(1, 40, 1);
    for (int i = 0; i < 5; ++i)
        grVertex(float(i), 0, 0);
    grEnd();
    EXPECT_EQ(Count("DRAW 2 2 40"), 1);
    EXPECT_EQ(device.declElements.size(), 5u);
    // Begin flag 1: no effect, no stencil set-up, but the stencil states are restored.
    EXPECT_EQ(Count("RS 52 00000001"), 0);
    EXPECT_EQ(Count("RS 52 00000000"), 1);

    // The store grows past its first 32 vertices.
    grBegin(6, 8, 1);
    for (int i = 0; i < 100; ++i)
        grVertex(float(i), 0, 0);
    grEnd();
    EXPECT_EQ(Count("DRAW 1 100 12"), 1);
    float last[3];
    std::memcpy(last, DrawBytes().data() + 99 * 12, 12);
    EXPECT_EQ(last[0], 99.0f);

    // An unknown type draws nothing; grEnd on a closed primitive does nothing.
    grBegin(9, 0, 1);
    grVertex(0, 0, 0);
    grEnd();
    grEnd();
    EXPECT_EQ(Count("DRAW"), 2);

    // A declaration that cannot be made ends grEnd with its error, touching nothing.
    device.failDecl = true;
    device.calls.clear();
    grBegin(3, 2, 1);
    grVertex(0, 0, 0);
    grVertex(0, 0, 0);
    grVertex(0, 0, 0);
    EXPECT_EQ(grEnd(), E_OUTOFMEMORY);
    EXPECT_TRUE(device.calls.empty());
}

TEST(ImmediateMask, Defines)
{
    struct Case
    {
        int format, colorOp, alphaOp, flags;
        const char* defines;
    } cases[] = {
        {5, 2, 2, 0, "|DIFFUSE|TEX0|CLR_DIFF|ALPHA_DIFF"},
        {5, 3, 2, 0, "|DIFFUSE|TEX0|ALPHA_DIFF"},
        {0, 3, 3, 6, "|PPSPACE"},
        {0, 3, 3, 2, "|CAMERASPACE"},
        {18, 1, 1, 0, "|NORMAL|PSIZE|CLR_TEX|ALPHA_TEX"},
        {0, 4, 0, 0, "|CLR_OUTLINE"},
        {0, 5, 0, 0, "|CLR_DEPTHTEX"},
        {0, 6, 7, 0, ""},
    };
    for (const Case& c : cases)
    {
        char text[512];
        QV::GrDefineString(QV::GrDefinitionMask(c.format, c.colorOp, c.alphaOp, c.flags), text, sizeof(text));
        EXPECT_STREQ(text, c.defines) << c.format << " " << c.colorOp;
    }
}

} // namespace reImmediateTests

namespace reImmediateTests
{
// The immediate layer over the Direct3D 9 front end and the Metal stand-in.
class ImmediateOnDevice : public TvnD3D9DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        TvnDirect3D9::SetDeviceFrontEnd(nullptr);
        D3DPRESENT_PARAMETERS parameters = Parameters();
        IDirect3DDevice9* out = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                         &out),
                  D3D_OK);
        d3dDevice = out;
        device = TvnDirect3DDevice9::CoreOf(out);
        grInit(nullptr, d3dDevice);
    }
    void TearDown() override
    {
        grDone();
        Fixture::TearDown();
    }
};

TEST_F(ImmediateOnDevice, AFanIsDrawnAsItsTriangles)
{
    // Without an effect (flag 1), positions only: a fan of five corners.
    grBegin(5, 0, 1);
    for (int i = 0; i < 5; ++i)
        grVertex(float(i), float(i % 2), 0.5f);
    EXPECT_EQ(grEnd(), D3D_OK);
    ASSERT_TRUE(Metal().GetCommandQueue()->Flush(true, false, false));
    std::vector<MTLCommandRecord> draws;
    for (const MTLCommandRecord& record : MTLTestControls::TakeCommandLog(Metal().GetMTLDevice()))
        if (record.kind == MTLCommandKind::DrawIndexed)
            draws.push_back(record);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveType, MTLPrimitiveTypeTriangle);
    ASSERT_EQ(draws[0].indices.size(), 9u);
    const uint32_t first = draws[0].indices[0];
    const uint32_t pattern[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(draws[0].indices[i], first + pattern[i]) << i;
}
} // namespace reImmediateTests
