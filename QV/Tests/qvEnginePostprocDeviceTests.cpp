// Post-processing on a device: register targets made, named and reused by the render device, and the scene
// copy of a drawn phase.
#include "qvDeviceFixture.h"

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "luaBase.h"
#include "qvEnginePostproc.h"
#include "reRenderConfig.h"
#include "reRenderTarget.h"
#include "reShader.h"
#include "reShaderCache.h"

#include <algorithm>

namespace qvEnginePostprocDeviceTests
{

class PostProcessOnDevice : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open(QV::RenderDevice::InitFlag32Bit, 64, 48));
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        files = new YOKMemFS::MemFS();
        files->AddFile("pp.lua", R"(pp_effect = { { renderpath = "GPU_DX9",
            registers = { half = { size = "0.5" }, quarter = { size_div = 4, format = "r16f" } },
            stages = { { output = "half", inputs = { "#scene" } }, { output = "#none", resolve = "quarter" } } } })");
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        QV::RenderConfig::EnablePostprocess.m_Value = 1;
        QV::RenderConfig::Postprocess.m_Value = "pp.lua";
    }
    void TearDown() override
    {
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
    ASSERT_EQ(regs.size(), 6u);
    int w = 0, h = 0;
    QV::RenderDevice::GetRenderTargetDims(regs[1].target, w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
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
    for (int t : first)
    {
        if (t != 0)
        {
            EXPECT_EQ(QV::RenderDevice::GetRenderTargetObject(t), nullptr);
        }
    }
}

} // namespace qvEnginePostprocDeviceTests

namespace qvEnginePostprocDeviceTests
{

// The engine's device, noting the grids handed to the draws.
class NotingDevice : public QV::PostProcess::Device
{
  public:
    void Draw(QV::Shader* shader, int target, int pass, const std::vector<QV::PostProcess::Vertex>& grid) override
    {
        draws.emplace_back(target, grid.size());
        Device::Draw(shader, target, pass, grid);
    }
    std::vector<std::pair<int, size_t>> draws;
};

// The built-in copy effect drawn for real: a "#none" stage copies the current target, a drawn stage puts the
// N x N grid through one draw.
class PostProcessDrawn : public PostProcessOnDevice
{
  protected:
    void SetUp() override
    {
        PostProcessOnDevice::SetUp();
        files->AddFile("shaders/QV/ppcopy.fx", "// built in");
        files->AddFile("ppdraw.lua", R"(pp_effect = { { renderpath = "GPU_DX9",
            registers = { half = { size = "0.5" }, copy = { size = 1, format = "a8r8g8b8" } },
            stages = { { output = "#none", shader = "shaders/QV/ppcopy.fx", resolve = "copy" },
                       { output = "half", pass = "Tint", inputs = { "copy" } } } } })");
        QV::RenderConfig::Postprocess.m_Value = "ppdraw.lua";
        QV::Shader::SetDevice(device.get());
        cache = std::make_unique<QV::ShaderCache>();
        cache->SetHwProfile(0);
        QV::SetEngineShaderCache(cache.get());
        QV::PostProcess::SetDevice(&noting);
    }
    void TearDown() override
    {
        QV::PostProcess::Done();
        QV::PostProcess::SetDevice(nullptr);
        QV::SetEngineShaderCache(nullptr);
        cache.reset();
        QV::Shader::SetDevice(nullptr);
        PostProcessOnDevice::TearDown();
    }

    std::unique_ptr<QV::ShaderCache> cache;
    NotingDevice noting;
};

TEST_F(PostProcessDrawn, NoneOutputCopiesAndTheGridIsDrawnOnce)
{
    QV::PostProcess::Init();
    QV::PostProcess::Reload(true);
    const auto& stages = QV::PostProcess::GetStages();
    ASSERT_EQ(stages.size(), 2u);
    ASSERT_TRUE(stages[0].shader);
    EXPECT_EQ(stages[1].shader, stages[0].shader); // the previous stage's shader
    EXPECT_EQ(stages[1].pass, 1);
    const int copy = QV::PostProcess::GetRegisters()[size_t(stages[0].resolve)].target;
    const int half = QV::PostProcess::GetRegisters()[size_t(stages[1].output)].target;

    // {subdivision, vertices of the one draw}
    const std::pair<int, size_t> cases[] = {{4, 96}, {1, 6}, {0, 0}};
    for (const auto& [subdivision, vertices] : cases)
    {
        qvDeviceFixture::ScopedVar<QV::CfgInt, int> grid(QV::RenderConfig::PostProcSubdivision, subdivision);
        const uint32_t colour = 0xFF336699u + uint32_t(subdivision);
        QV::RenderDevice::SetRenderTarget(QV::RenderDevice::GetMainRenderTargetIndex());
        D3D()->BeginScene();
        D3D()->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        TakeLog();
        QV::PostProcess::Render(1);
        D3D()->EndScene();
        D3D()->Present(nullptr, nullptr, nullptr, nullptr);
        // One draw of the stage into "half"; the "#none" stage draws nothing. The scene copy and the "#none"
        // copy are texture copies on the device.
        EXPECT_EQ(noting.draws, (std::vector<std::pair<int, size_t>>{{half, vertices}})) << subdivision;
        noting.draws.clear();
        size_t copies = 0;
        for (const MTLCommandRecord& r : TakeLog())
            copies += r.kind == MTLCommandKind::CopyTextureToTexture ? 1 : 0;
        EXPECT_EQ(copies, 2u);

        // The copy holds the scene's bytes: the "#none" stage copied without drawing into it.
        IDirect3DTexture9* texture = QV::RenderDevice::GetRenderTargetTexture(copy);
        ASSERT_NE(texture, nullptr);
        IDirect3DSurface9* surface = nullptr;
        ASSERT_GE(texture->GetSurfaceLevel(0, &surface), 0);
        const std::vector<uint32_t> texels = ReadBack(surface);
        surface->Release();
        ASSERT_EQ(texels.size(), 64u * 48u);
        EXPECT_EQ(std::count(texels.begin(), texels.end(), colour), 64 * 48) << std::hex << texels[0];
    }
}

} // namespace qvEnginePostprocDeviceTests
