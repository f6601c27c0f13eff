// The digit counter drawn on a device: outline glyphs first, then the front glyphs, one indexed draw each.
#include "qvDeviceFixture.h"

#include "TvnFXTestSupport.h"

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "luaError.h"
#include "qvMiniFPSCounter.h"
#include "reRenderConfig.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderDef.h"
#include "crTerminal.h"

#include <cstring>
#include <vector>

namespace qvMiniCounterDeviceTests
{

class MiniCounterOnDevice : public qvDeviceFixture::ShaderFixture
{
  protected:
    // Opens the device with only the counter's effect loaded, then saves developer mode and
    // switches it on for the test.
    void SetUp() override
    {
        ShaderFixture::SetUp();
        ASSERT_TRUE(OpenWithEffects({"shaders/QV/gr.fx"}));
        developer = g_bDeveloper;
        g_bDeveloper = true;
    }
    void TearDown() override
    {
        // Restores developer mode and shuts the counter down, so the next test creates its
        // resources again.
        g_bDeveloper = developer;
        QV::ShutdownMiniFPSCounter();
        ShaderFixture::TearDown();
    }

    bool developer = false;
};

TEST_F(MiniCounterOnDevice, SecondsPerFrameDrawsPointAndThreeDigitsTwice)
{
    // ScopedVar holds FpsCounter at 2 only for this scope.
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> mode(QV::RenderConfig::FpsCounter, 2);
    // Drains earlier commands so only this frame's draws are counted.
    TakeLog();
    D3D()->BeginScene();
    QV::DrawMiniCounter(2, 0, 16, 3, 0xFF00F000u);
    D3D()->EndScene();
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    std::vector<NSUInteger> counts;
    for (const MTLCommandRecord& d : TakeDraws())
        counts.push_back(d.kind == MTLCommandKind::DrawIndexed ? d.indexCount : d.vertexCount);
    // ".016": the decimal point and 0, 1, 6 as outlines, then in front.
    EXPECT_EQ(counts, (std::vector<NSUInteger>{6, 36, 12, 36, 6, 36, 12, 36}));

    // Switched off: nothing drawn.
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> off(QV::RenderConfig::FpsCounter, 0);
    D3D()->BeginScene();
    QV::DrawMiniCounter(2, 0, 16, 3, 0xFF00F000u);
    D3D()->EndScene();
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(TakeDraws().empty());
}

// The glyph's own transform reaches the effect: the last glyph drawn (the front 6 of ".016", in cell 5) maps its
// pixels onto the 64 x 64 target.
TEST_F(MiniCounterOnDevice, EachGlyphHandsItsTransformToTheEffect)
{
    struct Link : QV::ShaderManagerLink
    {
        // Serves a generated effect for any name containing gr.fx and leaves every other name to
        // the base link.
        bool HasShader(const char* name, ID3DXBuffer*& buffer) override
        {
            if (name == nullptr || std::strstr(name, "gr.fx") == nullptr)
                return ShaderManagerLink::HasShader(name, buffer);
            namespace fx = TvnFXTestSupport;
            fx::Body b;
            std::vector<fx::Param> params;
            // The 16 zero words become the default value of the 4 x 4 row-major
            // WorldViewProjection matrix, so a nonzero value read later must come from the
            // counter.
            const uint32_t zeros = b.Here();
            for (int i = 0; i < 16; ++i)
                b.Words({0});
            params.push_back({b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, "WorldViewProjection", 0, 4, 4), zeros});
            fx::Technique t{b.String("gr"), {}};
            t.passes.push_back({b.String("P0"), {}});
            const std::vector<uint8_t> effect = fx::Finish(b, params, {t});
            ID3DXBuffer* fresh = nullptr;
            // If the buffer cannot be created the shader is reported as missing.
            if (FAILED(Transvane_D3DXCreateBuffer_9(DWORD(effect.size()), &fresh)) || fresh == nullptr)
                return false;
            std::memcpy(fresh->GetBufferPointer(), effect.data(), effect.size());
            // Any buffer already passed in is released before the out parameter is replaced, so it
            // is not leaked.
            if (buffer != nullptr)
                buffer->Release();
            buffer = fresh;
            return true;
        }
    } link;
    QV::SetShaderManagerLink(&link);
    QV::ShutdownMiniFPSCounter(); // the counter's effect is made again through the link
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> mode(QV::RenderConfig::FpsCounter, 2);
    D3D()->BeginScene();
    QV::DrawMiniCounter(2, 0, 16, 3, 0xFF00F000u);
    D3D()->EndScene();
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    // Drains the frame's commands so they do not reach later tests' logs.
    TakeLog();

    // With a zero safe area, x0 = 85 + 0.5 - 51 = 34.5, and the glyph's local origin lands at clip
    // x 34.5 / 32 - 1 = 0.078125.
    const float x0 = float(5 * 17 + YOK::Terminal::GetSafeAreaX()) + 0.5f - 51.0f;
    const float y0 = float(YOK::Terminal::GetSafeAreaY()) + 2.5f;
    D3DXMATRIX expected;
    std::memset(&expected, 0, sizeof(expected));
    expected._11 = 2.0f / 64.0f;
    // The negative y scale flips pixel rows, which grow downward, into clip y, which grows upward.
    expected._22 = -2.0f / 64.0f;
    expected._33 = 1.0f;
    expected._41 = x0 * 2.0f / 64.0f - 1.0f;
    expected._42 = 1.0f - y0 * 2.0f / 64.0f;
    expected._44 = 1.0f;
    QV::TShaderDef def;
    // The same path and defines ask the cache for the shader whose effect received the matrix from
    // the last glyph draw.
    def.defines = YOK::StrID("|DIFFUSE|CLR_DIFF");
    YOK::RCPtr<QV::Shader> shader = cache->GetShader(YOK::StrID("shaders/QV/gr.fx"), def, true);
    ASSERT_TRUE(shader);
    ID3DXEffect* effect = shader->GetEffect();
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX bound;
    ASSERT_EQ(effect->GetMatrix(effect->GetParameterByName(nullptr, "WorldViewProjection"), &bound), S_OK);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(bound.m[i / 4][i % 4], expected.m[i / 4][i % 4]) << i;
    // The counter is shut down before the link is cleared, because the link is a local object that
    // ends with the test.
    QV::ShutdownMiniFPSCounter();
    QV::SetShaderManagerLink(nullptr);
}

} // namespace qvMiniCounterDeviceTests
