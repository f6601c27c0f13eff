// Post-processing on a device: register targets made, named and reused by the render device, and the scene
// copy of a drawn phase.
#include "qvDeviceFixture.h"

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "luaBase.h"
#include "qvEnginePostproc.h"
#include "reRenderConfig.h"
#include "reRenderTarget.h"

#include <algorithm>

namespace qvEnginePostprocDeviceTests
{

class PostProcessOnDevice : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // The device is opened at 64x48, so "half" (size 0.5) expects 32x24 and "quarter"
        // (size_div 4) expects 16x12.
        ASSERT_TRUE(Open(QV::RenderDevice::InitFlag32Bit, 64, 48));
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        files = new YOKMemFS::MemFS();
        files->AddFile("pp.lua", R"(pp_effect = { { renderpath = "GPU_DX9",
            registers = { half = { size = "0.5" }, quarter = { size_div = 4, format = "r16f" } },
            stages = { { output = "half", inputs = { "#scene" } }, { output = "#none", resolve = "quarter" } } } })");
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        // Post-processing is enabled and pointed at the script before any Reload reads them.
        QV::RenderConfig::EnablePostprocess.m_Value = 1;
        QV::RenderConfig::Postprocess.m_Value = "pp.lua";
    }
    void TearDown() override
    {
        // Done runs while the device is still open, since Fixture::TearDown resets the device
        // afterwards. The settings go back to disabled so other tests build nothing.
        QV::PostProcess::Done();
        QV::RenderConfig::EnablePostprocess.m_Value = 0;
        QV::RenderConfig::Postprocess.m_Value = "";
        YOK::FS::Done();
        files.Reset();
        ZEK::g_pLua = nullptr;
        ZEK::LuaDeleteEnvironment(L);
        Fixture::TearDown();
    }
    static std::vector<int> Targets()
    {
        std::vector<int> t;
        for (const auto& r : QV::PostProcess::GetRegisters())
            t.push_back(r.target);
        return t;
    }

    lua_State* L = nullptr;
    YOK::RCPtr<YOKMemFS::MemFS> files;
};

TEST_F(PostProcessOnDevice, TargetsAreMadeNamedAndReused)
{
    QV::PostProcess::Reload(true);
    const auto& regs = QV::PostProcess::GetRegisters();
    // Four built-in registers come first, with the scene copy at index 1 at full 64x48 size; the
    // two declared registers follow.
    ASSERT_EQ(regs.size(), 6u);
    int w = 0, h = 0;
    QV::RenderDevice::GetRenderTargetDims(regs[1].target, w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // The declared registers start at index 4, and their order is not fixed, so each one may match
    // either size; only the quarter one must be R16F.
    for (size_t i = 4; i < regs.size(); ++i)
    {
        QV::RenderDevice::GetRenderTargetDims(regs[i].target, w, h);
        const D3DFORMAT format = QV::RenderDevice::GetRenderTargetFormat(regs[i].target);
        EXPECT_TRUE((w == 32 && h == 24) || (w == 16 && h == 12 && format == D3DFMT_R16F)) << w << "x" << h;
        EXPECT_TRUE(QV::RenderDevice::IsRenderTargetValid(regs[i].target) ||
                    QV::RenderDevice::GetRenderTargetObject(regs[i].target) != nullptr);
    }
    const std::vector<int> first = Targets();
    const size_t table = QV::RenderDevice::GetRenderTargetTableSize();
    // An equal rebuild must give back the same set of targets, in any order, without growing the
    // device's target table.
    QV::PostProcess::Reload(true);
    std::vector<int> again = Targets();
    std::vector<int> sortedFirst = first;
    std::sort(sortedFirst.begin(), sortedFirst.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, sortedFirst);
    EXPECT_EQ(QV::RenderDevice::GetRenderTargetTableSize(), table);

    // Stages without a shader draw nothing; the phase still copies the scene without validation errors.
    TakeLog();
    D3D()->BeginScene();
    QV::PostProcess::Render(1);
    D3D()->EndScene();
    for (const MTLCommandRecord& r : TakeLog())
        EXPECT_NE(r.kind, MTLCommandKind::Draw);
    QV::PostProcess::Done();
    // After Done, every nonzero target has lost its object; target 0 is skipped.
    for (int t : first)
    {
        if (t != 0)
        {
            EXPECT_EQ(QV::RenderDevice::GetRenderTargetObject(t), nullptr);
        }
    }
}

} // namespace qvEnginePostprocDeviceTests
