// Post-processing: sizes, formats and grids, the rebuild from pp_effect, and what each phase draws.
#include "qvEnginePostproc.h"

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "luaBase.h"
#include "reRenderConfig.h"
#include "reShader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qvEnginePostprocTests
{

using QV::PostProcess::Vertex;

// These cases use a 1024x768 scene. A size fraction scales it, so 0.5 gives 512x384. A size_div
// divides it, so 4 gives 256x192, and 4 wins when both are given. The two tiny cases (0.001, and
// dividing by 700) both end at 1x1.
TEST(PostProcessMath, RegisterSizes)
{
    struct Case
    {
        float size;
        int sizeDiv;
        int width, height;
    } cases[] = {{0.5f, 0, 512, 384}, {0.0f, 4, 256, 192}, {0.5f, 4, 256, 192},
                 {0.001f, 0, 1, 1},   {1.0f, 0, 1024, 768}, {0.0f, 700, 1, 1}};
    for (const Case& c : cases)
    {
        int w = 0, h = 0;
        QV::PostProcess::RegisterSize(c.size, c.sizeDiv, 1024, 768, w, h);
        EXPECT_EQ(w, c.width) << c.size << " " << c.sizeDiv;
        EXPECT_EQ(h, c.height) << c.size << " " << c.sizeDiv;
    }
}

// The id match ignores case ("R16F"). "l8" maps to A8R8G8B8, and an empty or unknown id returns
// the passed default.
TEST(PostProcessMath, FormatIds)
{
    EXPECT_EQ(QV::PostProcess::GetFormatFromId("R16F", D3DFMT_X8R8G8B8), D3DFMT_R16F);
    EXPECT_EQ(QV::PostProcess::GetFormatFromId("l8", D3DFMT_X8R8G8B8), D3DFMT_A8R8G8B8);
    EXPECT_EQ(QV::PostProcess::GetFormatFromId("", D3DFMT_X8R8G8B8), D3DFMT_X8R8G8B8);
    EXPECT_EQ(QV::PostProcess::GetFormatFromId("bogus", D3DFMT_R5G6B5), D3DFMT_R5G6B5);
}

// Subdivision 4 over 100x50 gives a 4x4 grid of cells with six vertices each, so 96 vertices. One
// pixel is 2/100 wide and 2/50 tall in clip space. The half-pixel shift therefore puts the first
// vertex at -1 - 0.01 = -1.01 and 1 + 0.02 = 1.02, and the last at 0.99, -0.98. Vertex 5 ends the
// first cell, half a unit right: x -0.51, u 0.25. Subdivision 0 yields no vertices.
TEST(PostProcessMath, GridOfSubdivision)
{
    std::vector<Vertex> grid;
    QV::PostProcess::FillVertexBuffer(grid, 100, 50, 4);
    ASSERT_EQ(grid.size(), 96u);
    // First cell, top left with the half-pixel offset; last vertex bottom right.
    EXPECT_FLOAT_EQ(grid[0].x, -1.01f);
    EXPECT_FLOAT_EQ(grid[0].y, 1.02f);
    EXPECT_FLOAT_EQ(grid[5].x, -0.51f);
    EXPECT_FLOAT_EQ(grid[5].u, 0.25f);
    EXPECT_FLOAT_EQ(grid[95].x, 0.99f);
    EXPECT_FLOAT_EQ(grid[95].y, -0.98f);
    EXPECT_FLOAT_EQ(grid[95].v, 1.0f);
    grid.clear();
    QV::PostProcess::FillVertexBuffer(grid, 100, 50, 0);
    EXPECT_TRUE(grid.empty());
}

// The cases use a split of 2 in 5 stages. With phases 1, phase 0 covers stages [0,2) and phase 1
// covers [2,5). With phases 0, phase 0 is empty and phase 1 covers all five.
TEST(PostProcessMath, PhaseRanges)
{
    struct Case
    {
        int phase, phases;
        size_t first, last;
    } cases[] = {{0, 1, 0, 2}, {1, 1, 2, 5}, {0, 0, 0, 0}, {1, 0, 0, 5}};
    for (const Case& c : cases)
    {
        // Both outputs start at 9 to show that every case writes them.
        size_t first = 9, last = 9;
        QV::PostProcess::PhaseRange(c.phase, c.phases, 2, 5, first, last);
        EXPECT_EQ(first, c.first) << c.phase << "/" << c.phases;
        EXPECT_EQ(last, c.last) << c.phase << "/" << c.phases;
    }
}

// Targets, shaders and drawing recorded as text.
class FakeDevice : public QV::PostProcess::Device
{
  public:
    // A target is what the fake keeps per id: its size, format and the name given by NameTarget.
    struct Target
    {
        int w, h;
        D3DFORMAT format;
        std::string name;
    };
    FakeDevice()
    {
        // Target 1 is the 1024x768 scene. Only the two shader names listed here resolve; any other
        // name returns an empty pointer.
        targets[1] = {1024, 768, D3DFMT_A8R8G8B8, "scene"};
        for (const char* name : {"shaders/pp.fx", "bloom.fx"})
        {
            YOK::RCPtr<QV::Shader> shader(new QV::Shader());
            shader->SetName(YOK::StrID(name));
            shaders[name] = shader;
        }
    }
    int SceneTarget() override { return 1; }
    void GetTargetSize(int target, int& w, int& h) override
    {
        auto it = targets.find(target);
        w = it != targets.end() ? it->second.w : 0;
        h = it != targets.end() ? it->second.h : 0;
    }
    D3DFORMAT GetTargetFormat(int target) override
    {
        auto it = targets.find(target);
        return it != targets.end() ? it->second.format : D3DFMT_UNKNOWN;
    }
    int CreateTarget(int w, int h, D3DFORMAT format) override
    {
        // failCreate makes creation fail with -1, which drives the failure paths in the tests
        // below.
        if (failCreate)
            return -1;
        targets[next] = {w, h, format, ""};
        ++created;
        // New ids count up from 100, clear of scene target 1, and `created` counts every
        // successful creation.
        return next++;
    }
    // Erasing on release makes the size of `targets` the count of live targets, which the
    // device-reset test checks.
    void ReleaseTarget(int target) override { targets.erase(target); }
    void NameTarget(int target, const std::string& name) override { targets[target].name = name; }
    void ReportResourceFailure() override { ++failures; }
    YOK::RCPtr<QV::Shader> GetShader(const std::string& name) override
    {
        auto it = shaders.find(name);
        return it != shaders.end() ? it->second : YOK::RCPtr<QV::Shader>();
    }
    // Only the pass name "blur" resolves, and it resolves to 7.
    int GetPassByName(QV::Shader*, const char* pass) override { return std::string(pass) == "blur" ? 7 : -1; }
    // Only "lut.dds" is a known texture, with id 42.
    int GetTextureID(const char* name) override { return std::string(name) == "lut.dds" ? 42 : -1; }
    int GameTime() override { return 12345; }
    D3DXVECTOR4 ReadParams(int) override { return D3DXVECTOR4(0, 0, 0, 0); }
    void ResolveTarget(int target, unsigned mask) override
    {
        log.push_back("resolve " + std::to_string(target) + " " + std::to_string(mask));
    }
    void CopyCurrentTarget(int target) override { log.push_back("copy " + std::to_string(target)); }
    void BeginShader(QV::Shader* shader) override { log.push_back(std::string("begin ") + shader->GetName().c_str()); }
    void EndShader(QV::Shader* shader) override { log.push_back(std::string("end ") + shader->GetName().c_str()); }
    bool SetVector(QV::Shader*, const char*, const D3DXVECTOR4&) override { return true; }
    void SetInput(QV::Shader*, int slot, const QV::PostProcess::Register& reg, int target) override
    {
        log.push_back("in" + std::to_string(slot) + " kind " + std::to_string(reg.kind) + " target " +
                      std::to_string(target));
    }
    void SetNoise(QV::Shader*, int) override {}
    D3DXVECTOR4 SunBeamsParams() override { return D3DXVECTOR4(0, 0, 0, 1); }
    void Draw(QV::Shader*, int target, int pass, const std::vector<Vertex>& grid) override
    {
        log.push_back("draw " + std::to_string(target) + " pass " + std::to_string(pass) + " vertices " +
                      std::to_string(grid.size()));
    }
    void EndDrawing() override { log.push_back("done"); }

    std::map<int, Target> targets;
    std::map<std::string, YOK::RCPtr<QV::Shader>> shaders;
    std::vector<std::string> log;
    int next = 100;
    int created = 0;
    int failures = 0;
    bool failCreate = false;
};

class PostProcessChain : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        files = new YOKMemFS::MemFS();
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        QV::PostProcess::SetDevice(&device);
        QV::RenderConfig::EnablePostprocess.m_Value = 1;
        QV::RenderConfig::Postprocess.m_Value = "pp.lua";
        // Phases 1 puts a split at the phase marker, and subdivision 1 draws a single cell of six
        // vertices.
        QV::RenderConfig::PostProcPhases.m_Value = 1;
        QV::RenderConfig::PostProcSubdivision.m_Value = 1;
    }
    void TearDown() override
    {
        QV::PostProcess::Done();
        QV::PostProcess::SetDevice(nullptr);
        QV::RenderConfig::EnablePostprocess.m_Value = 0;
        QV::RenderConfig::Postprocess.m_Value = "";
        // TakeChanged clears the changed mark left by resetting the script name, so the next test
        // does not start with a pending change.
        QV::RenderConfig::Postprocess.TakeChanged();
        QV::RenderConfig::PostProcSubdivision.m_Value = 1;
        YOK::FS::Done();
        files.Reset();
        ZEK::g_pLua = nullptr;
        ZEK::LuaDeleteEnvironment(L);
    }
    void Build(const std::string& script)
    {
        files->AddFile("pp.lua", script);
        QV::PostProcess::Reload(true);
    }
    std::vector<std::string> Draw(int phase)
    {
        device.log.clear();
        QV::PostProcess::Render(phase);
        return device.log;
    }

    lua_State* L = nullptr;
    YOK::RCPtr<YOKMemFS::MemFS> files;
    FakeDevice device;
};

// A DX7 entry precedes the DX9 one and stays unused for this chain. The marker splits the stages
// into two phases. "skipped" has no output and yields no stage. "bloom" opens a predicate range
// named "glow" that "last" closes, "copy" has its own predicate, and "free" lies after the range.
const char* const kChain = R"(
pp_effect = {
  { renderpath = "GPU_DX7", stages = { { output = "#screen" } } },
  { renderpath = "GPU_DX9", fxfile = "pp.fx",
    registers = { half = { size = "0.5", format = "r16f" }, quarter = { size_div = 4 }, lut = { texture = "lut.dds" } },
    stages = {
      { name = "down", output = "half", inputs = { "#scene", "#depth" } },
      { name = "lut", output = "quarter", inputs = { "lut" }, pass = "blur", noStereo = true },
      { phase_marker = "solid" },
      { name = "bloom", shader = "bloom.fx", output = "#screen", inputs = { "half", "nowhere" }, beginPredicate = "glow" },
      { name = "skipped" },
      { name = "copy", output = "#none", resolve = "quarter", predicate = "other" },
      { name = "last", output = "#screen", endPredicate = "glow" },
      { name = "free", output = "#screen" },
    } },
}
)";

TEST_F(PostProcessChain, RebuildResolvesRegistersStagesAndPredicates)
{
    Build(kChain);
    const auto& regs = QV::PostProcess::GetRegisters();
    // There are seven registers: target 0, the scene copy named pp_scene, depth and linear depth,
    // then half, quarter and lut.
    ASSERT_EQ(regs.size(), 7u);
    EXPECT_EQ(regs[0].target, 0);
    EXPECT_EQ(device.targets[regs[1].target].name, "pp_scene");
    EXPECT_EQ(regs[2].kind, QV::PostProcess::Register::KindDepth);
    EXPECT_EQ(regs[3].kind, QV::PostProcess::Register::KindLinearDepth);
    // Declared registers by size, format or texture, whatever the enumeration order.
    int half = -1, quarter = -1, lut = -1;
    for (size_t i = 4; i < regs.size(); ++i)
    {
        if (regs[i].kind == QV::PostProcess::Register::KindTexture)
        {
            lut = int(i);
            continue;
        }
        // half and quarter are told apart by the target name, "pp_half" versus the other.
        const FakeDevice::Target& t = device.targets[regs[i].target];
        (t.name == "pp_half" ? half : quarter) = int(i);
    }
    ASSERT_GE(half, 4);
    ASSERT_GE(quarter, 4);
    ASSERT_GE(lut, 4);
    EXPECT_EQ(regs[size_t(lut)].texture, 42);
    // half is 0.5 of 1024 wide and takes its declared R16F.
    EXPECT_EQ(device.targets[regs[size_t(half)].target].w, 512);
    EXPECT_EQ(device.targets[regs[size_t(half)].target].format, D3DFMT_R16F);
    EXPECT_EQ(device.targets[regs[size_t(quarter)].target].h, 192);
    EXPECT_EQ(device.targets[regs[size_t(quarter)].target].format, D3DFMT_A8R8G8B8); // the scene's

    const auto& stages = QV::PostProcess::GetStages();
    ASSERT_EQ(stages.size(), 6u);
    // The split is 2: "down" and "lut" come before the marker; the marker and "skipped" are not
    // stages, leaving six.
    EXPECT_EQ(QV::PostProcess::GetPhaseSplit(), 2u);
    EXPECT_EQ(stages[0].name, "down");
    EXPECT_STREQ(stages[0].shader->GetName().c_str(), "shaders/pp.fx");
    // "#scene" maps to register 1 and "#depth" to register 2; an unused input slot holds -1.
    EXPECT_EQ(stages[0].inputs[0], 1);
    EXPECT_EQ(stages[0].inputs[1], 2);
    EXPECT_EQ(stages[0].inputs[2], -1);
    EXPECT_EQ(stages[0].pass, 0);
    EXPECT_EQ(stages[1].pass, 7);
    // noStereo shows up as flag 1.
    EXPECT_EQ(stages[1].flags, 1u);
    EXPECT_EQ(stages[2].pass, 3); // its place in the script list, marker included
    EXPECT_STREQ(stages[2].shader->GetName().c_str(), "bloom.fx");
    EXPECT_EQ(stages[2].inputs[1], -1); // unknown register
    EXPECT_EQ(stages[3].output, QV::PostProcess::kRegNoneName);
    EXPECT_STREQ(stages[3].shader->GetName().c_str(), "bloom.fx"); // the previous stage's shader
    // A range from "bloom" to "last"; a stage's own predicate wins inside it; "free" is outside.
    EXPECT_EQ(stages[2].predicate, 0);
    EXPECT_EQ(stages[3].predicate, 1);
    EXPECT_EQ(stages[4].predicate, 0);
    EXPECT_EQ(stages[5].predicate, -1);
    // The table is forgotten once built.
    EXPECT_EQ(ZEK::LuaEval(0, "return pp_effect == nil"), 1) << ZEK::LuaEval("", "return type(pp_effect)");

    // An equal rebuild takes the same targets back from the pool.
    std::vector<int> before;
    for (const auto& r : regs)
        before.push_back(r.target);
    // The rebuild below must create no new targets.
    const int created = device.created;
    Build(kChain);
    std::vector<int> after;
    for (const auto& r : QV::PostProcess::GetRegisters())
        after.push_back(r.target);
    EXPECT_EQ(device.created, created);
    EXPECT_EQ(std::multiset<int>(before.begin(), before.end()), std::multiset<int>(after.begin(), after.end()));
    // Every target released by the rebuild was taken back, so nothing is left in the pool.
    EXPECT_TRUE(QV::PostProcess::GetPool().empty());
}

TEST_F(PostProcessChain, EffectsThatBuildNothing)
{
    // Three inputs that build nothing: a DX7-only effect, a stage with an empty output, and text
    // that is not a script. Each leaves no registers or stages, and Draw logs nothing, not even
    // "done".
    const char* scripts[] = {
        R"(pp_effect = { { renderpath = "GPU_DX7", stages = { { output = "#screen" } } } })",
        R"(pp_effect = { { renderpath = "GPU_DX9", registers = { a = { size = 1 } }, stages = { { output = "" } } } })",
        "this is not a script",
    };
    for (const char* script : scripts)
    {
        Build(script);
        EXPECT_TRUE(QV::PostProcess::GetRegisters().empty()) << script;
        EXPECT_TRUE(QV::PostProcess::GetStages().empty()) << script;
        EXPECT_TRUE(Draw(1).empty()) << script;
    }
}

TEST_F(PostProcessChain, FailedSceneCopyBuildsNoStages)
{
    // The test switch forces the scene-copy allocation to fail once. The failure is reported once,
    // and the switch clears itself and marks itself changed.
    QV::RenderConfig::TestPostProcAllocationFailure.m_Value = 1;
    Build(kChain);
    EXPECT_TRUE(QV::PostProcess::GetStages().empty());
    EXPECT_EQ(device.failures, 1);
    EXPECT_EQ(QV::RenderConfig::TestPostProcAllocationFailure.m_Value, 0);
    EXPECT_TRUE(QV::RenderConfig::TestPostProcAllocationFailure.TakeChanged());
    // A failing register target keeps the registers made so far.
    device.failCreate = true;
    files->AddFile("pp.lua", R"(pp_effect = { { renderpath = "GPU_DX9",
        registers = { big = { size = 2 } }, stages = { { output = "big" } } } })");
    QV::PostProcess::Reload(true);
    EXPECT_EQ(QV::PostProcess::GetRegisters().size(), 4u);
    EXPECT_TRUE(QV::PostProcess::GetStages().empty());
}

TEST_F(PostProcessChain, PhasesPredicatesAndResolves)
{
    Build(kChain);
    const auto& regs = QV::PostProcess::GetRegisters();
    // out0 and out1 are the targets of the first two stages' output registers.
    const std::string scene = std::to_string(regs[1].target);
    const std::string out0 = std::to_string(regs[size_t(QV::PostProcess::GetStages()[0].output)].target);
    const std::string out1 = std::to_string(regs[size_t(QV::PostProcess::GetStages()[1].output)].target);
    // Phase 0: the two stages before the marker, each resolved into its output.
    EXPECT_EQ(Draw(0), (std::vector<std::string>{"resolve 1 3", "copy " + scene, "begin shaders/pp.fx",
                                                 "in0 kind 0 target " + scene, "in1 kind 2 target 1",
                                                 "draw " + out0 + " pass 0 vertices 6", "resolve " + out0 + " 1",
                                                 "in0 kind 1 target 1", "draw " + out1 + " pass 7 vertices 6",
                                                 "resolve " + out1 + " 1", "end shaders/pp.fx", "done"}));
    // Phase 1 with every predicate off: only the stage outside the range draws.
    EXPECT_EQ(Draw(1), (std::vector<std::string>{"resolve 1 3", "copy " + scene, "begin bloom.fx",
                                                 "draw 1 pass 7 vertices 6", "resolve 1 1", "end bloom.fx", "done"}));
    // "#none" with a resolve register copies without drawing.
    QV::PostProcess::SetPredicate("other", true);
    EXPECT_TRUE(QV::PostProcess::GetPredicate("other"));
    EXPECT_FALSE(QV::PostProcess::GetPredicate("unseen"));
    std::vector<std::string> log = Draw(1);
    // The extra line is the "copy" stage copying into its quarter register, with no draw.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[3], "copy " + out1);
    // The range on: bloom, copy, last and free.
    QV::PostProcess::SetPredicate("glow", true);
    // With subdivision 4, each draw below carries 96 vertices.
    QV::RenderConfig::PostProcSubdivision.m_Value = 4;
    log = Draw(1);
    // Three draws: bloom, last and free; the copy stage still draws nothing.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("draw", 0) == 0; }), 3);
    EXPECT_NE(std::find(log.begin(), log.end(), "draw 1 pass 6 vertices 96"), log.end());
    // One phase: phase 0 draws nothing, phase 1 everything.
    QV::RenderConfig::PostProcPhases.m_Value = 0;
    EXPECT_TRUE(Draw(0).empty());
    log = Draw(1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("draw", 0) == 0; }), 5);
    QV::RenderConfig::PostProcPhases.m_Value = 1;
    // A rebuild forgets every predicate.
    Build(kChain);
    EXPECT_FALSE(QV::PostProcess::GetPredicate("glow"));
}

TEST_F(PostProcessChain, ReloadOnlyWhenNeeded)
{
    Build(kChain);
    const int created = device.created;
    // Reload(false) with nothing changed keeps the chain; because creation would fail, a kept
    // chain proves no rebuild ran.
    device.failCreate = true; // a rebuild would fail and empty the chain
    QV::PostProcess::Reload(false);
    EXPECT_FALSE(QV::PostProcess::GetStages().empty());
    // A changed scene size rebuilds.
    device.failCreate = false;
    // Shrinking the scene to 800 wide makes Reload(false) rebuild at the new width and pool the
    // old 1024-wide targets.
    device.targets[1].w = 800;
    QV::PostProcess::Reload(false);
    EXPECT_GT(device.created, created);
    EXPECT_EQ(device.targets[QV::PostProcess::GetRegisters()[1].target].w, 800);
    // A device reset releases the registers' targets and the pooled ones (the 1024-wide targets of before).
    EXPECT_FALSE(QV::PostProcess::GetPool().empty());
    QV::PostProcess::ClearRenderTargets();
    EXPECT_TRUE(QV::PostProcess::GetRegisters().empty());
    EXPECT_TRUE(QV::PostProcess::GetPool().empty());
    // Only the fake's scene target 1 remains after the reset.
    EXPECT_EQ(device.targets.size(), 1u);
}

} // namespace qvEnginePostprocTests
