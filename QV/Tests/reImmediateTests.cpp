#include "FileSystems/fsFacade.h"
#include "TvnFXTestSupport.h"
#include "YOKMemFS.h"
#include "reImmediate.h"
#include "reShaderCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace reImmediateTests
{

// A declaration object that only counts references.
class FakeDecl : public IDirect3DVertexDeclaration9
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9*, UINT*) override { return E_NOTIMPL; }
    ULONG refs = 1;
};

// Records declarations, draws with their vertex bytes, and the effect's state calls.
class GrDevice : public TvnFXTestSupport::RecordingDevice
{
  public:
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                      IDirect3DVertexDeclaration9** out) override
    {
        if (failDecl)
            return E_OUTOFMEMORY;
        int n = 0;
        while (elements[n].Stream != 0xFF)
            ++n;
        declElements.assign(elements, elements + n);
        ++declsCreated;
        *out = &decl;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return Log("DECL"); }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data,
                                              UINT stride) override
    {
        const size_t vertices = type == D3DPT_LINELIST ? count * 2 : type == D3DPT_TRIANGLELIST ? count * 3 : count + 2;
        const auto* bytes = static_cast<const uint8_t*>(data);
        drawBytes.assign(bytes, bytes + vertices * stride);
        return Log("DRAW " + std::to_string(type) + " " + std::to_string(count) + " " + std::to_string(stride));
    }

    FakeDecl decl;
    bool failDecl = false;
    int declsCreated = 0;
    std::vector<D3DVERTEXELEMENT9> declElements;
    std::vector<uint8_t> drawBytes;
};

class Immediate : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        fs = new YOKMemFS::MemFS;
        fs->AddFile("shaders/QV/gr.fx", "// built in");
        YOK::FS::Init(fs);
        QV::Shader::SetDevice(nullptr, &device);
        cache = std::make_unique<QV::ShaderCache>();
        cache->SetHwProfile(0);
        QV::SetEngineShaderCache(cache.get());
        grInit(nullptr, &device);
    }
    void TearDown() override
    {
        grDone();
        QV::SetEngineShaderCache(nullptr);
        cache.reset();
        QV::Shader::SetDevice(nullptr, nullptr);
        YOK::FS::Done();
    }
    int Count(const std::string& prefix)
    {
        int n = 0;
        for (const std::string& c : device.calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    GrDevice device;
    YOK::RCPtr<YOKMemFS::MemFS> fs;
    std::unique_ptr<QV::ShaderCache> cache;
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
    ASSERT_EQ(device.drawBytes.size(), 72u);
    float first[3];
    uint32_t color0, color1;
    float uv[2];
    std::memcpy(first, device.drawBytes.data(), 12);
    std::memcpy(&color0, device.drawBytes.data() + 12, 4);
    std::memcpy(uv, device.drawBytes.data() + 16, 8);
    std::memcpy(&color1, device.drawBytes.data() + 24 + 12, 4);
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
    std::memcpy(last, device.drawBytes.data() + 99 * 12, 12);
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
