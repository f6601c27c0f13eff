// The engine booted as the program boots it: the port's hooks, then YokMain over a small world (two start-up
// scripts, a one-hill realm with water, one interface item) on the Metal stand-in, in a process of its own.
// The render thread's hook reads the engine's parts and the command log of single frames while the run lasts.
#include "LuaThreadTasks.h"
#include "Marendo3Hacks.h"

#include "TvnTestEnvironment.h"

#include "Direct3D/Legacy/D3D9/TvnDirect3DDevice9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DSurface9.h"
#include "Files/CBrixDrive.h"
#include "Files/CBrixDriveLocations.h"
#include "Marendo3/CMarendo_3Game.h"
#include "Metal/CMetalDevice.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Metal/CMetalResourceView.h"
#include "Metal/CMetalTexture.h"
#include "MTLCommandLog.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"
#include "qvEntity.h"
#include "qvGrannyFactory.h"
#include "qvSkinMeshFactory.h"
#include "qvStaticMeshFactory.h"
#include "qvUIL.h"
#include "reEngine.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reShaderCache.h"
#include "reTextureManager.h"
#include "zekApp.h"
#include "zekAppLinks.h"

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace EngineBootTests
{

// The link slots the Parts leave unset in this program, each with its reason.
const std::map<std::string, std::string>& AllowedUnsetLinks()
{
    static const std::map<std::string, std::string> allowed = {
        // The interface's keyboard and screen queries are answered; the game's editable-data switch is the
        // game shell object's, made by its start-up, which this boot leaves out.

    };
    return allowed;
}

// A 16-bit height field of 65 x 65 vertices: a hill in the middle rising above water at level 500.
std::string HillHeights()
{
    std::string bytes;
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 65; ++x)
        {
            const double d = std::sqrt(double((x - 32) * (x - 32) + (y - 32) * (y - 32)));
            const int h = std::max(0, int(3000 - d * 120));
            bytes.push_back(char(h & 0xFF));
            bytes.push_back(char(h >> 8));
        }
    return bytes;
}

// A 4 x 4 uncompressed 32-bit Targa of opaque white.
std::string WhiteTarga()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 32;
    bytes[17] = 8;
    bytes.append(4 * 4 * 4, char(0xFF));
    return bytes;
}

std::string WaterLevels()
{
    const int side = (12800 + 799) / 800 + 1;
    std::string bytes;
    for (int i = 0; i < side * side; ++i)
    {
        bytes.push_back(char(500 & 0xFF));
        bytes.push_back(char(500 >> 8));
    }
    return bytes;
}

// The global start-up script makes the render engine and the translation table; the base classes drive the
// session: the world is loaded and shown, the interface draws one rectangle unless qv.DisableUILayer is set,
// the script checks are written to "write/checks.txt", and the game quits after the hook has finished.
const char* kGlobalAutorun = R"(
SetVar("qv.UseCustomDepth", 1)
SetVar("qv.WaterReflection", 1)
SetVar("qv.WaterRefraction", 1)
SetVar("qv.TerrainTexture", 1)
SetVar("qv.LOD2Distance", 300) -- the terrain's full-detail patches cover the realm
TerrainTextures = { terrains = { [0] = { name = "Sand", diffuse = "sand.dds", tiles = 4 } } }
TranslationTable = { HILL_NAME = "Hill of Tests" }
function TranslateText(text)
  local id = string.match(text, "^%[%[([^%]]*)%]")
  if id ~= nil and TranslationTable[id] ~= nil then return TranslationTable[id] end
  return text
end
InitRenderEngine(100000, 100000, 128, 96) -- below the minimum: 128 x 96
)";

const char* kBaseAutorun = R"(
frames = 0
function AdvanceRealTime(t, set) set(t) end
function AdvanceGameTime(t, set) set(t) end
function RenderUIL()
  if GetVar("qv.DisableUILayer") == 0 then UIL.DrawSolidRect(box(4, 4, 40, 20), -1) end
end
local function Check(file, name, ok)
  file:write(name .. " " .. tostring(ok) .. "\n")
end
function RaiseSignal(name)
  if name ~= "OnRender" then return end
  frames = frames + 1
  UIL.Invalidate()
  if frames == 2 then
    EngineChangeWorld("worlds/test/", "Hill")
    cameraRTS.Activate()
    cameraRTS.SetCamera(point(6400, -3000, 5000), point(6400, 6400, 1000))
    SetRenderMode("scene")
  end
  if frames == 40 then
    local file = io.open("write/checks.txt", "w")
    Check(file, "translate", Translate("[[HILL_NAME][Hill][]]") == "Hill of Tests")
    local screen = GameToScreen(point(6400, 6400, 1000))
    file:write("screen " .. tostring(screen) .. "\n")
    Check(file, "gameToScreen", screen ~= false and screen ~= nil and screen:x() >= 0 and screen:x() < 128 and
          screen:y() >= 0 and screen:y() < 96)
    SkyboxPrefetchStart("sky/test")
    Check(file, "skyPrefetchAsked", SkyboxPrefetchDone() == false)
    SetSkybox("sky/test")
    file:close()
  end
  if GetVar("qv.DisableUILayer") == 2 or frames > 4000 then quit() end
end
)";

// One frame's command log, by kind.
struct FrameLog
{
    std::vector<MTLCommandRecord> records;
    int Draws() const
    {
        return int(std::count_if(records.begin(), records.end(), [](const MTLCommandRecord& r) {
            return r.kind == MTLCommandKind::Draw || r.kind == MTLCommandKind::DrawIndexed;
        }));
    }
    // Draws of the render passes whose colour target 0 is the texture.
    int DrawsInto(const void* texture) const
    {
        int n = 0;
        bool inside = false;
        for (const MTLCommandRecord& r : records)
            if (r.kind == MTLCommandKind::RenderPass)
                inside = !r.targets.empty() && r.targets[0] == texture;
            else if (inside && (r.kind == MTLCommandKind::Draw || r.kind == MTLCommandKind::DrawIndexed))
                ++n;
        return n;
    }
    bool CopiedInto(const void* texture) const
    {
        return std::any_of(records.begin(), records.end(), [texture](const MTLCommandRecord& r) {
            return r.kind == MTLCommandKind::CopyTextureToTexture && r.destination == texture;
        });
    }
};

// The Metal texture behind a Direct3D 9 texture's top level.
const void* MetalTextureOf(IDirect3DTexture9* texture)
{
    if (texture == nullptr)
        return nullptr;
    IDirect3DSurface9* level = nullptr;
    if (texture->GetSurfaceLevel(0, &level) < 0 || level == nullptr)
        return nullptr;
    auto* surface = static_cast<TvnDirect3DSurface9*>(level);
    auto* view = static_cast<CMetalResourceView*>(surface->GetMainView());
    const void* identity = view != nullptr && view->GetMetalTexture() != nullptr
                               ? view->GetMetalTexture()->GetActiveTexture().get()
                               : nullptr;
    level->Release();
    return identity;
}

MTLDevice DeviceOfEngine()
{
    IDirect3DDevice9* d3d = QV::RenderDevice::GetInterface();
    auto* metal = static_cast<CMetalDevice*>(TvnDirect3DDevice9::CoreOf(d3d)->GetVodir3DDevice());
    return metal->GetMTLDevice();
}

// What the render thread saw, checked once the program has ended.
struct Report
{
    bool partsChecked = false;
    std::vector<std::string> parts; // the engine's parts that were missing
    std::vector<std::string> unset;
    std::vector<FrameLog> frames; // one per configuration, in the order of kSteps
    const void* reflection = nullptr;
    const void* reflectionBlur = nullptr; // the blurred small reflection
    const void* refraction = nullptr;
    const void* linearDepth = nullptr;
    std::set<std::string> validation; // the Metal stand-in's validation messages
};
Report s_report;

// Configurations of single frames: each holds from one frame's start and its log is the next frame's.
enum Step
{
    Baseline,
    NoSeabed,
    NoHorizonWater,
    NoWater,
    NoTerrain,
    NoInterface,
    StepCount
};

// Sets the engine variables of a step; the interface item follows qv.DisableUILayer, which the scripts read.
void Configure(int step)
{
    QV::RenderConfig::RenderHorizonSeabed.m_Value = step == NoSeabed ? 0 : 1;
    QV::RenderConfig::RenderHorizonWater.m_Value = step == NoHorizonWater ? 0 : 1;
    QV::RenderConfig::RenderWater.m_Value = step == NoWater || step == NoTerrain ? 0 : 1;
    QV::RenderConfig::RenderTerrain.m_Value = step == NoTerrain ? 0 : 1;
    QV::RenderConfig::DisableUILayer.m_Value = step == NoInterface ? 1 : step == StepCount ? 2 : 0;
}

// Scene frames are counted from the first one after the world is shown; each configuration holds for a few frames
// (the interface item is rebuilt later than the renderer reads its variables) and the last one is kept.
class BootHook : public QV::IRenderHook
{
  public:
    void Render(QV::ERenderEvent event) override
    {
        if (event != QV::RenderEventBeginScene || QV::g_pRenderEngine == nullptr || !QV::g_pRenderEngine->HasTerrain())
            return;
        ++m_frame;
        constexpr int kSettle = 30;
        // The interface is rebuilt when the render loop gets the script lock between game turns.
        constexpr int kFramesPerStep = 8;
        if (m_frame < kSettle)
            return;
        if (m_frame == kSettle)
            CheckParts();
        const int step = (m_frame - kSettle) / kFramesPerStep;
        const int phase = (m_frame - kSettle) % kFramesPerStep;
        MTLTestControls::WaitUntilGPUIdle();
        std::vector<MTLCommandRecord> log = MTLTestControls::TakeCommandLog(DeviceOfEngine());
        for (std::string& message : MTLTestControls::TakeValidationMessages(DeviceOfEngine()))
            s_report.validation.insert(std::move(message));
        if (phase == 0 && step > 0 && step <= StepCount)
            s_report.frames.push_back(FrameLog{std::move(log)});
        if (phase == 0 && step <= StepCount)
            Configure(step);
    }

  private:
    void CheckParts()
    {
        QV::Engine& engine = *QV::g_pRenderEngine;
        const struct
        {
            const char* name;
            bool present;
        } parts[] = {
            {"texture manager", QV::g_pTextureManager != nullptr},
            {"shader cache", QV::GetEngineShaderCache() != nullptr},
            {"shader environment", engine.GetShaderEnv() != nullptr},
            {"static mesh factory", QV::StaticMeshFactory::GetCache() != nullptr},
            {"skin mesh factory", QV::SkinMeshFactory::GetDeclarationC() != nullptr},
            {"granny factory", QV::GrannyFactory::GetMeshCache() != nullptr},
            {"material manager", engine.GetMaterialManager() != nullptr},
            {"interface layer", QV::UIL::GetScreenSize().max.x > QV::UIL::GetScreenSize().min.x},
            {"late start-up", engine.InitializationCompleted()},
            {"sky", engine.GetSky() != nullptr},
            {"debug text", engine.GetDebugText() != nullptr},
        };
        for (const auto& part : parts)
            if (!part.present)
                s_report.parts.emplace_back(part.name);
        s_report.unset = ZEK::UnsetEngineLinks();
        s_report.reflection = MetalTextureOf(engine.GetBigWaterReflectionTexture());
        s_report.reflectionBlur = MetalTextureOf(engine.GetWaterReflectionTexture());
        s_report.refraction = MetalTextureOf(engine.GetWaterRefractionTexture());
        s_report.linearDepth = MetalTextureOf(engine.GetLinearDepthTexture());
        s_report.partsChecked = true;
    }
    int m_frame = 0;
};

class EngineBoot : public TvnTestEnvironment::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        TvnDirect3D9::SetDeviceFrontEnd(TvnDirect3DDevice9::FrontEnd()); // the front end the game runs on
        NFileUtilities::SetHomeDirectory(mFolder.GetChild("Home"));
        for (const char* folder : {"Temp", "Home"})
            ASSERT_EQ(NFile(mFolder.GetChild(folder)).CreateDirectory(), kNoErr);
        // As the game's data root: lower-case names below it.
        const std::string config = "<vfs version=\"1.0\"><file src=\"C:\\Vodir\\Temp\" dst=\"${Root}/Temp\"/>"
                                   "<options dst=\"${Root}/Temp\" mode=\"rw\" casing=\"lower\"/></vfs>";
        ASSERT_EQ(NFile(mFolder.GetChild("vfs-config.xml")).SetData(NData(config.size(), config.data())), kNoErr);
        mBuilder.SetValue("${Root}", mFolder.GetPath());
        mBuilder.SetValue("${BrixTemp}", "C:\\Vodir\\Temp");
        ASSERT_EQ(mBuilder.Load(mFolder.GetChild("vfs-config.xml")), kNoErr);
        mVFS = CVodirVFS::Create(mBuilder);
        ASSERT_NE(mVFS, nullptr);
        CBrixDriveLocations::InitLocationsFromVFS(mBuilder.GetBuiltValues(), *mVFS);
        CBrixDrive::ChangeDirectory("C:\\Vodir\\Temp\\");

        Put("appdata/.keep", "");
        Put("common/ui/system/white4x4.tga", WhiteTarga());
        Put("data/zek/global/autorun.lua", kGlobalAutorun);
        Put("data/zek/autorun.lua", kBaseAutorun);
        // The terrain and the reflection's blur draw with the engine's built-in effects; every other effect
        // falls back to the built-in error effect: the error effect files exist, and the terrain's does not
        // compile.
        Put("shaders/qv/errorshader.fx", "// error effect");
        Put("shaders/qv/terrainerror.fx", "#error the terrain's error effect is the engine's");
        Put("shaders/qv/terrain.fx", "// the terrain's effect");
        Put("shaders/qv/postproccommon.fx", "// the reflection's blur");
        Put("worlds/test/realms.xml",
            "<realms><default realm=\"Hill\"/><realm name=\"Hill\" dir=\"Hill\" desc=\"One hill\"/></realms>");
        Put("worlds/test/hill/mapdata.lua", "mapdata = { Width = 65, Height = 65, XORed = 0 }");
        Put("worlds/test/hill/hill.terrain", HillHeights());
        Put("worlds/test/hill/hill.type", std::string(64 * 64, '\0'));
        Put("worlds/test/hill/hill.water", WaterLevels());
    }
    void TearDown() override
    {
        CBrixDrive::ChangeDirectory("C:\\");
        if (mVFS != nullptr)
            CVodirVFS::Terminate(mVFS);
        Fixture::TearDown();
    }

    void Put(const std::string& path, const std::string& bytes) const
    {
        NFile file(mFolder.GetChild(("Temp/" + path).c_str()));
        ASSERT_EQ(file.SetData(NData(bytes.size(), bytes.data())), kNoErr) << path;
    }
    std::string Contents(const std::string& path) const
    {
        const NData data = mFolder.GetChild(("Temp/" + path).c_str()).GetData();
        return std::string(data.begin(), data.end());
    }

    // Runs the program's part after the game shell: the port's hooks, the game object, YokMain; then prints
    // every finding and ends the process (0 when there was none), so that leaks are reported at exit.
    [[noreturn]] void RunProgram()
    {
        NMainLoopThread mainLoop;
        Marendo3Hacks::RegisterLuaThreadTaskHooks();
        Marendo3Hacks::RegisterEngineHooks();
        int failures = 0;
        std::ostringstream out;
        const auto fail = [&](const std::string& text) {
            ++failures;
            out << "FAIL " << text << "\n";
        };
        {
            // The boot's window is the test's small one, not the full screen.
            SetBrixRegistryInt32(Brixwin::GetBrixAppRegistryKey(), "FullScreen", 0, HKEY_CURRENT_USER);
            CMarendo_3Game game; // takes the game window: its first activation messages
            BootHook hook;
            QV::Engine::AddRenderHook(&hook);
            const int result = YokMain();
            if (result != 0)
                fail("YokMain " + std::to_string(result));
        }
        if (!s_report.partsChecked)
            fail("no scene frame was drawn");
        for (const std::string& part : s_report.parts)
            fail("missing " + part);
        for (const std::string& slot : s_report.unset)
            if (AllowedUnsetLinks().count(slot) == 0)
                fail("unset link " + slot);
        for (const auto& [slot, reason] : AllowedUnsetLinks())
            if (std::find(s_report.unset.begin(), s_report.unset.end(), slot) == s_report.unset.end())
                fail("allowed link set " + slot);
        for (const std::string& message : s_report.validation)
            fail("validation: " + message);
        if (s_report.frames.size() == size_t(StepCount))
        {
            const FrameLog& base = s_report.frames[Baseline];
            const auto draws = [](const FrameLog& f) { return f.Draws(); };
            const struct
            {
                const char* what;
                int drawn;
            } passes[] = {
                {"seabed", draws(base) - draws(s_report.frames[NoSeabed])},
                {"horizon water", draws(base) - draws(s_report.frames[NoHorizonWater])},
                {"terrain transparent", draws(base) - draws(s_report.frames[NoWater])},
                {"terrain solid", draws(s_report.frames[NoWater]) - draws(s_report.frames[NoTerrain])},
                {"interface", draws(base) - draws(s_report.frames[NoInterface])},
                {"reflection target", s_report.reflection != nullptr ? base.DrawsInto(s_report.reflection) : 0},
                {"reflection blur",
                 s_report.reflectionBlur != nullptr ? base.DrawsInto(s_report.reflectionBlur) : 0},
                {"linear depth", s_report.linearDepth != nullptr ? base.DrawsInto(s_report.linearDepth) : 0},
                {"refraction copy", s_report.refraction != nullptr &&
                                        (base.CopiedInto(s_report.refraction) || base.DrawsInto(s_report.refraction) > 0)},
            };
            for (const auto& pass : passes)
                if (pass.drawn <= 0)
                    fail(std::string("no ") + pass.what);
            if (failures != 0)
                for (const FrameLog& frame : s_report.frames)
                {
                    int passes = 0;
                    for (const MTLCommandRecord& r : frame.records)
                        passes += r.kind == MTLCommandKind::RenderPass;
                    out << "frame: " << frame.records.size() << " commands, " << passes << " passes, "
                        << frame.Draws() << " draws\n";
                }
        }
        else
            fail("frames logged " + std::to_string(s_report.frames.size()));
        const std::string checks = Contents("checks.txt");
        for (const char* check : {"translate true", "gameToScreen true", "skyPrefetchAsked true"})
            if (checks.find(check) == std::string::npos)
                fail(std::string("script check ") + check + " in [" + checks + "]");
        std::fprintf(stderr, "%sBOOT %s\n", out.str().c_str(), failures == 0 ? "OK" : "FAILED");
        std::fflush(stderr);
        std::exit(failures == 0 ? 0 : 1);
    }

    CVodirVFSXMLBuilder mBuilder;
    CVodirVFS* mVFS = nullptr;
};

// The whole engine program over a small world: every part of the start-up exists, the unset links are the
// allowed ones, one scene frame draws every pass, the script services answer, and the end releases it all.
TEST_F(EngineBoot, ProgramBootsDrawsAndEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunProgram(), ::testing::ExitedWithCode(0), "BOOT OK");
}

} // namespace EngineBootTests
