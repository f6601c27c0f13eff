// The digit counter drawn on a device: outline glyphs first, then the front glyphs, one indexed draw each.
#include "qvDeviceFixture.h"

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "luaError.h"
#include "qvMiniFPSCounter.h"
#include "reRenderConfig.h"
#include "reShader.h"
#include "reShaderCache.h"

namespace qvMiniCounterDeviceTests
{

class MiniCounterOnDevice : public qvDeviceFixture::ShaderFixture
{
  protected:
    void SetUp() override
    {
        ShaderFixture::SetUp();
        ASSERT_TRUE(OpenWithEffects({"shaders/QV/gr.fx"}));
        developer = g_bDeveloper;
        g_bDeveloper = true;
    }
    void TearDown() override
    {
        g_bDeveloper = developer;
        QV::ShutdownMiniFPSCounter();
        ShaderFixture::TearDown();
    }

    bool developer = false;
};

TEST_F(MiniCounterOnDevice, SecondsPerFrameDrawsPointAndThreeDigitsTwice)
{
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> mode(QV::RenderConfig::FpsCounter, 2);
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

} // namespace qvMiniCounterDeviceTests
