// Post-processing chain: rebuilt from the script table pp_effect, drawn from resolved numbers.
#include "qvEnginePostproc.h"

#include "reDX9Error.h"
#include "reLogCategories.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reEngine.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reShaderParams.h"
#include "reTextureManager.h"

#include "crDebug.h"
#include "crSync.h"
#include "luaBase.h"
#include "luaTableReader.h"
#include "luaVars.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekSceneParams.h"

#include <d3dx9math.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

namespace QV
{
namespace PostProcess
{

namespace
{

// The shader environment of the engine's current frame.
ShaderEnv* EngineShaderEnv()
{
    // Null whenever the engine, its current frame or that frame's scene is missing; the sun-beam
    // parameters depend on this.
    TFrameDescr* frame = g_pRenderEngine != nullptr ? g_pRenderEngine->GetRenderFrame() : nullptr;
    return frame != nullptr && frame->scene != nullptr ? frame->scene->shaderEnv : nullptr;
}

// The handles post-processing sets on every shader it uses.
class PostShaderData : public IShaderData
{
  public:
    // Each enumerator indexes both the name table in OnShaderLoad and the handles array, so the
    // three must stay in the same order, with Count last.
    enum Handle
    {
        Params,
        Data,
        Tex0,
        TexParams0,
        Tex1,
        TexParams1,
        Tex2,
        TexParams2,
        Tex3,
        TexParams3,
        NoiseNorm,
        SunBeams,
        Count
    };
    // Looks up every parameter once, when the shader loads; a parameter the effect lacks, or a
    // shader without an effect, leaves a null handle, which later makes SetVector, SetInput and
    // SetNoise skip it.
    void OnShaderLoad(Shader* shader) override
    {
        static const char* const names[Count] = {"params", "data",      "tex0",      "TexParams0",
                                                 "tex1",   "TexParams1", "tex2",     "TexParams2",
                                                 "tex3",   "TexParams3", "noise_norm", "SunBeamsParams"};
        ID3DXEffect* effect = shader != nullptr ? shader->GetEffect() : nullptr;
        for (int i = 0; i < Count; ++i)
            handles[i] = effect != nullptr ? effect->GetParameterByName(nullptr, names[i]) : nullptr;
    }
    bool DeleteOnShaderRelease() override { return true; }
    D3DXHANDLE handles[Count] = {};
};

// Null when the shader carries no data or data of another type, so shaders whose data was attached
// elsewhere get no post-processing parameters set.
PostShaderData* DataOf(Shader* shader)
{
    return shader != nullptr ? dynamic_cast<PostShaderData*>(shader->GetShaderData()) : nullptr;
}

// Maps a parameter name to the handle cached for it by OnShaderLoad, by a linear scan of twelve
// names; names outside the table yield null.
D3DXHANDLE HandleOf(Shader* shader, const char* name)
{
    static const std::pair<const char*, PostShaderData::Handle> table[] = {
        {"params", PostShaderData::Params},         {"data", PostShaderData::Data},
        {"tex0", PostShaderData::Tex0},             {"TexParams0", PostShaderData::TexParams0},
        {"tex1", PostShaderData::Tex1},             {"TexParams1", PostShaderData::TexParams1},
        {"tex2", PostShaderData::Tex2},             {"TexParams2", PostShaderData::TexParams2},
        {"tex3", PostShaderData::Tex3},             {"TexParams3", PostShaderData::TexParams3},
        {"noise_norm", PostShaderData::NoiseNorm},  {"SunBeamsParams", PostShaderData::SunBeams}};
    PostShaderData* data = DataOf(shader);
    if (data == nullptr)
        return nullptr;
    for (const auto& [key, handle] : table)
        if (strcmp(key, name) == 0)
            return data->handles[handle];
    return nullptr;
}

// All the state of the built chain, shared by Recreate, Render and the test getters.
struct PostprocState
{
    // Indexed by the same numbers as the names list in Recreate: 0 "#screen", 1 "#scene" (the
    // scene copy), 2 "#depth", 3 "#linear_depth", then one per declared register.
    std::vector<Register> registers;
    std::vector<Stage> stages;
    // Render targets freed by a rebuild, kept so the next rebuild can reuse any of matching size
    // and format.
    std::vector<int> pool;
    // Predicate name to its index in predicates; both are cleared on every rebuild, so predicate
    // values set earlier fall back to false.
    std::unordered_map<std::string, int> predicateBits;
    std::vector<bool> predicates;
    // Index of the first stage drawn in phase 1; set by a "phase_marker" stage.
    size_t phaseSplit = 0;
    int lastWidth = 0;
    int lastHeight = 0;
    bool built = false;
    IDirect3DVertexDeclaration9* decl = nullptr;
    int noiseTexture = -1;
    // Vertex grids cached per output width and height, cleared when the subdivision setting
    // changes.
    std::map<std::pair<int, int>, std::vector<Vertex>> grids;
    // -1 never matches a setting, so the first Render adopts the configured subdivision.
    int gridSubdivision = -1;
};

PostprocState s_post;
Device s_engineDevice;
// Every call into the device goes through this pointer, so an installed test device sees the whole
// chain.
Device* s_postDevice = &s_engineDevice;

// Gives each new name the next free index with the value false; a known name keeps its index.
int PredicateBit(const std::string& name)
{
    auto it = s_post.predicateBits.find(name);
    if (it != s_post.predicateBits.end())
        return it->second;
    const int bit = int(s_post.predicates.size());
    s_post.predicateBits.emplace(name, bit);
    s_post.predicates.push_back(false);
    return bit;
}

// Search the pool from its last entry; a hit is removed (the last entry takes its place).
int GetRenderTarget(int width, int height, D3DFORMAT format)
{
    // Counts down so that erasing entry i by moving the last entry into it never skips an
    // unvisited entry.
    for (size_t i = s_post.pool.size(); i-- > 0;)
    {
        int w = 0, h = 0;
        s_postDevice->GetTargetSize(s_post.pool[i], w, h);
        if (w == width && h == height && s_postDevice->GetTargetFormat(s_post.pool[i]) == format)
        {
            const int target = s_post.pool[i];
            s_post.pool[i] = s_post.pool.back();
            s_post.pool.pop_back();
            return target;
        }
    }
    // With no match a new target is created; a failure there yields -1, which the callers treat as
    // allocation failure.
    return s_postDevice->CreateTarget(width, height, format);
}

// Returns the name's index, -2 for "#none", or -1 for an unknown name, which stages then treat
// like an absent entry.
int ResolveName(const std::vector<std::string>& names, const std::string& name)
{
    if (name == "#none")
        return kRegNoneName;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i);
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("Unknown post-processing register %s!\n", name.c_str());
    return kRegNone;
}

// Only shaders without data get the post-processing handles, so existing data is never replaced.
void AttachData(const YOK::RCPtr<Shader>& shader)
{
    if (shader && shader->GetShaderData() == nullptr)
        shader->SetShaderData(new PostShaderData());
}

// Rebuilds registers and stages from the script; every early return leaves the stage list empty,
// so Render then draws nothing.
void Recreate(const std::string& file)
{
    // Holds the script lock for the whole rebuild because every LuaEval below reads the shared
    // script state.
    YOK::CCriticalSectionGuard lock(ZEK::s_LuaAndGameStateCS);
    const int scene = s_postDevice->SceneTarget();
    int sceneW = 0, sceneH = 0;
    s_postDevice->GetTargetSize(scene, sceneW, sceneH);
    const D3DFORMAT sceneFormat = s_postDevice->GetTargetFormat(scene);

    // Register 0 and the non-target registers (texture, depth, linear depth) hold target 0 and are
    // skipped; owned targets go back to the pool for reuse under the generic name.
    for (size_t i = 1; i < s_post.registers.size(); ++i)
        if (s_post.registers[i].target != 0)
        {
            s_postDevice->NameTarget(s_post.registers[i].target, "pp_postproc");
            s_post.pool.push_back(s_post.registers[i].target);
        }
    s_post.registers.clear();
    s_post.stages.clear();
    s_post.predicateBits.clear();
    s_post.predicates.clear();
    s_post.phaseSplit = 0;

    // Returns before any register exists, so with no script state the chain stays empty.
    lua_State* L = ZEK::g_pLua;
    if (L == nullptr)
        return;
    ZEK::LuaDoFile(L, file.c_str(), nullptr, true);

    const std::string path = RenderConfig::RenderPath.c_str() != nullptr ? RenderConfig::RenderPath.c_str() : "";
    // Picks the first pp_effect entry whose renderpath equals the configured render path; with
    // none, e stays 0 and nothing is built.
    const int entries = ZEK::LuaEval(0, "return #pp_effect");
    int e = 0;
    for (int i = 1; i <= entries && e == 0; ++i)
        if (ZEK::LuaEval("", "return pp_effect[%d].renderpath", i) == path)
            e = i;
    if (e == 0)
        return;
    // A first stage with an empty output disables the effect; the check comes before any target is
    // taken from the pool.
    if (ZEK::LuaEval(1, "return pp_effect[%d].stages[1].output == ''", e) != 0)
        return;

    // The four fixed registers.
    std::vector<std::string> names = {"#screen", "#scene", "#depth", "#linear_depth"};
    // "#screen" is the scene target itself, written as 0 and turned into the live scene target by
    // TargetOf at draw time.
    s_post.registers.push_back(Register{Register::KindTarget, 0, -1});
    int sceneCopy = GetRenderTarget(sceneW, sceneH, sceneFormat);
    // A test switch: it is cleared so it fires once, simulates a failed scene copy, and returns
    // any target obtained to the pool.
    if (RenderConfig::TestPostProcAllocationFailure.m_Value != 0)
    {
        RenderConfig::TestPostProcAllocationFailure.m_Value = 0;
        RenderConfig::TestPostProcAllocationFailure.Raise();
        s_postDevice->ReportResourceFailure();
        if (sceneCopy >= 0)
            s_post.pool.push_back(sceneCopy); // kept for the next rebuild
        sceneCopy = -1;
    }
    if (sceneCopy < 0)
    {
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("Post processing: allocation of render target for the scene 'pp_scene' failed for "
                               "resolution %d x %d\n",
                               sceneW, sceneH);
        // Without the scene copy no register list is kept, so Render returns at its empty-register
        // check.
        s_post.registers.clear();
        return;
    }
    s_postDevice->NameTarget(sceneCopy, "pp_scene");
    s_post.registers.push_back(Register{Register::KindTarget, sceneCopy, -1});
    s_post.registers.push_back(Register{Register::KindDepth, 0, -1});
    s_post.registers.push_back(Register{Register::KindLinearDepth, 0, -1});

    // Declared registers, in the script host's enumeration order.
    std::vector<std::string> keys;
    {
        YOK::RCPtr<ZEK::CTableEnum> tables;
        // Only a successful enumeration (null return and a valid object) contributes keys;
        // otherwise just the four fixed registers exist.
        if (ZEK::GetLuaTablesEnum(tables, "pp_effect.%d.registers", e) == nullptr && tables)
            for (; tables->IsValid(); tables->Next())
                keys.push_back(tables->GetKey());
    }
    // Each key pushes exactly one name and one register, keeping name indices equal to register
    // indices.
    for (const std::string& key : keys)
    {
        const char* k = key.c_str();
        names.push_back(key);
        const float size = ZEK::LuaEval(0.0f, "return pp_effect[%d].registers.%s.size", e, k);
        const int sizeDiv = ZEK::LuaEval(0, "return pp_effect[%d].registers.%s.size_div", e, k);
        // A register with neither "size" nor "size_div" is a texture register: it owns no target
        // and stores the texture manager's id, or -1.
        if (size == 0.0f && sizeDiv == 0)
        {
            const std::string texture = ZEK::LuaEval("", "return pp_effect[%d].registers.%s.texture", e, k);
            s_post.registers.push_back(
                Register{Register::KindTexture, 0, s_postDevice->GetTextureID(texture.c_str())});
            continue;
        }
        int width = 0, height = 0;
        RegisterSize(size, sizeDiv, sceneW, sceneH, width, height);
        const D3DFORMAT format =
            GetFormatFromId(ZEK::LuaEval("", "return pp_effect[%d].registers.%s.format", e, k), sceneFormat);
        const int target = GetRenderTarget(width, height, format);
        if (target < 0)
        {
            if (DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("Post processing: RT allocation failed for '%s'\n", k);
            // A failed allocation stops the rebuild with the registers declared so far and no
            // stages.
            return;
        }
        s_postDevice->NameTarget(target, "pp_" + key);
        s_post.registers.push_back(Register{Register::KindTarget, target, -1});
    }

    // The file-wide "fxfile" shader, if given, is the default for stages until a stage names its
    // own shader; the last shader named carries over to later stages.
    YOK::RCPtr<Shader> shader;
    const std::string fxfile = ZEK::LuaEval("", "return pp_effect[%d].fxfile", e);
    if (!fxfile.empty())
    {
        shader = s_postDevice->GetShader("shaders/" + fxfile);
        AttachData(shader);
    }

    const int count = ZEK::LuaEval(0, "return #pp_effect[%d].stages", e);
    int openRange = -1;
    // Predicate index of an open beginPredicate range, or -1 while no range is open.
    for (int k = 1; k <= count; ++k)
    {
        const std::string shaderName = ZEK::LuaEval("", "return pp_effect[%d].stages[%d].shader", e, k);
        if (!shaderName.empty())
        {
            shader = s_postDevice->GetShader(shaderName);
            if (!shader && DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("Invalid shader in post processing effect in stage %d - %s!\n", k - 1,
                                   shaderName.c_str());
            AttachData(shader);
        }
        // A marker stage draws nothing and only records how many stages precede it; its script
        // index still counts toward the default pass numbers.
        const std::string marker = ZEK::LuaEval("", "return pp_effect[%d].stages[%d].phase_marker", e, k);
        if (!marker.empty())
        {
            if (marker != "solid" && DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("Unsupported phase '%s' in post-processing specified!", marker.c_str());
            s_post.phaseSplit = s_post.stages.size();
            continue;
        }
        const std::string output = ZEK::LuaEval("", "return pp_effect[%d].stages[%d].output", e, k);
        // A stage without output adds no stage, but its "shader" entry above still changes the
        // shader later stages inherit.
        if (output.empty())
            continue;
        Stage stage;
        stage.shader = shader;
        // The default pass is the stage's zero-based position in the script, e.g. the third script
        // stage uses pass 2 unless "pass" names one.
        stage.pass = k - 1;
        stage.name = ZEK::LuaEval("", "return pp_effect[%d].stages[%d].name", e, k);
        stage.output = ResolveName(names, output);
        const std::string resolve = ZEK::LuaEval("", "return pp_effect[%d].stages[%d].resolve", e, k);
        if (!resolve.empty())
            stage.resolve = ResolveName(names, resolve);
        for (int j = 1; j <= 4; ++j)
        {
            const std::string input = ZEK::LuaEval("", "return pp_effect[%d].stages[%d].inputs[%d]", e, k, j);
            if (!input.empty())
                stage.inputs[j - 1] = ResolveName(names, input);
        }
        const std::string pass = ZEK::LuaEval("", "return pp_effect[%d].stages[%d].pass", e, k);
        // A named pass needs a shader; an unknown name gives pass -1, which is still stored.
        if (!pass.empty() && stage.shader)
        {
            stage.pass = s_postDevice->GetPassByName(stage.shader.Get(), pass.c_str());
            if (stage.pass == -1 && DbgCat_Debug.IsEnabled())
                DbgCat_Debug.Print("Unknown pass name for post-processing stage %d for shader %s - %s!\n", k - 1,
                                   stage.shader->GetName().c_str(), pass.c_str());
        }
        // The script expression turns true into 1 and returns other values unchanged, so a numeric
        // noStereo counts as set when it is non-zero.
        if (ZEK::LuaEval(0, "local v = pp_effect[%d].stages[%d].noStereo return v == true and 1 or v", e, k) != 0)
            stage.flags |= 1u;
        // An explicit predicate wins and leaves an open range open; otherwise beginPredicate opens
        // a range only when none is open, and the stages after it take the range's predicate up to
        // and including the one with endPredicate.
        const std::string predicate = ZEK::LuaEval("", "return pp_effect[%d].stages[%d].predicate", e, k);
        if (!predicate.empty())
            stage.predicate = PredicateBit(predicate);
        else if (openRange < 0)
        {
            const std::string begin = ZEK::LuaEval("", "return pp_effect[%d].stages[%d].beginPredicate", e, k);
            if (!begin.empty())
                stage.predicate = openRange = PredicateBit(begin);
        }
        else
        {
            stage.predicate = openRange;
            if (!ZEK::LuaEval("", "return pp_effect[%d].stages[%d].endPredicate", e, k).empty())
                openRange = -1;
        }
        s_post.stages.push_back(std::move(stage));
    }
    // The table is dropped only after a complete rebuild, so the numbers resolved above are all
    // that drawing needs.
    ZEK::LuaDoString(L, "pp_effect = nil;", nullptr, true);
}

// Maps the stored 0 to the current scene target, so registers follow the scene target when it
// changes between frames.
int TargetOf(int target)
{
    return target == 0 ? s_postDevice->SceneTarget() : target;
}

} // namespace

// The engine's device.
int Device::SceneTarget()
{
    // The gameplay target: the low-resolution one when gameplay runs at low resolution.
    return g_pRenderEngine != nullptr ? g_pRenderEngine->GameplayTarget() : RenderDevice::GetMainRenderTargetIndex();
}
// Sizes are written into the out parameters; callers start them at 0 and test for positive values.
void Device::GetTargetSize(int target, int& width, int& height)
{
    RenderDevice::GetRenderTargetDims(target, width, height);
}
D3DFORMAT Device::GetTargetFormat(int target)
{
    return RenderDevice::GetRenderTargetFormat(target);
}
int Device::CreateTarget(int width, int height, D3DFORMAT format)
{
    RenderDevice::RTCreateInfo info;
    info.SetSize(width, height);
    info.colorType = 1;
    info.depthType = 0;
    info.colorFormat = format;
    return RenderDevice::CreateRenderTarget(info);
}
void Device::ReleaseTarget(int target)
{
    RenderDevice::ReleaseRenderTarget(target);
}
void Device::NameTarget(int target, const std::string& name)
{
    RenderDevice::SetRenderTargetName(target, YOK::StrID(name.c_str()));
}
void Device::ReportResourceFailure()
{
    RenderDevice::ReportResourceFailure();
}
YOK::RCPtr<Shader> Device::GetShader(const std::string& name)
{
    IShaderCache* cache = GetEngineShaderCache();
    return cache != nullptr ? cache->GetShader(YOK::StrID(name.c_str())) : YOK::RCPtr<Shader>();
}
int Device::GetPassByName(Shader* shader, const char* pass)
{
    // The shader reports a missing pass as 0xFFFFFFFF; a null shader is treated the same, and both
    // become -1.
    const unsigned index = shader != nullptr ? shader->GetPassByName(pass) : 0xFFFFFFFFu;
    return index == 0xFFFFFFFFu ? -1 : int(index);
}
int Device::GetTextureID(const char* name)
{
    // -1 without a texture manager; SetInput and SetNoise only look up non-negative ids or ids
    // other than -1.
    return g_pTextureManager != nullptr ? int(g_pTextureManager->GetTextureID(name, TextureManager::ModeLoad)) : -1;
}
int Device::GameTime()
{
    return ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetGameTime() : 0;
}
D3DXVECTOR4 Device::ReadParams(int time)
{
    ZEK::GameSession* session = ZEK::g_pGameSession;
    ZEK::Realm* realm = session != nullptr ? session->GetRealm() : nullptr;
    ZEK::SceneParams* params = realm != nullptr ? realm->GetSceneParams() : nullptr;
    if (params == nullptr)
        return D3DXVECTOR4(0, 0, 0, 0);
    // The four script parameters are read at the given game time under the scene parameters' lock
    // and scaled by 0.001, e.g. a stored 500 becomes 0.5.
    YOK::CCriticalSectionGuard lock(const_cast<YOK::CCriticalSection&>(params->GetLock()));
    return D3DXVECTOR4(float(params->m_ppParams[0].Get(time)) * 0.001f, float(params->m_ppParams[1].Get(time)) * 0.001f,
                       float(params->m_ppParams[2].Get(time)) * 0.001f, float(params->m_ppParams[3].Get(time)) * 0.001f);
}
void Device::ResolveTarget(int target, unsigned mask)
{
    RenderDevice::ResolveRenderTarget(target, RenderDevice::TRTBufferMask(mask));
}
void Device::CopyCurrentTarget(int target)
{
    RenderDevice::CopyCurrentRenderTarget(target);
}
void Device::BeginShader(Shader* shader)
{
    // Scene parameters are set up only when BeginShader succeeds.
    if (shader->BeginShader())
        shader->SetupSceneParams();
}
void Device::EndShader(Shader* shader)
{
    shader->EndShader();
}
bool Device::SetVector(Shader* shader, const char* name, const D3DXVECTOR4& value)
{
    const D3DXHANDLE handle = HandleOf(shader, name);
    if (handle == nullptr || shader->GetEffect() == nullptr)
        return false;
    shader->GetEffect()->SetVector(handle, &value);
    return true;
}
void Device::SetInput(Shader* shader, int slot, const Register& reg, int target)
{
    // Slots 0 to 3 map to the effect's tex0 to tex3 parameters; callers only pass slots in that
    // range.
    static const char* const texNames[4] = {"tex0", "tex1", "tex2", "tex3"};
    const D3DXHANDLE handle = HandleOf(shader, texNames[slot]);
    if (handle == nullptr || shader->GetEffect() == nullptr)
        return;
    IDirect3DBaseTexture9* texture = nullptr;
    switch (reg.kind)
    {
        case Register::KindTarget: texture = RenderDevice::GetRenderTargetTexture(target); break;
        case Register::KindTexture:
            // A texture register with a negative id, or no texture manager, binds a null texture
            // to the slot.
            texture = g_pTextureManager != nullptr && reg.texture >= 0 ? g_pTextureManager->GetTexturePtr(uint32_t(reg.texture))
                                                                      : nullptr;
            break;
        case Register::KindDepth: texture = RenderDevice::GetRenderTargetDepthTexture(target); break;
        // The linear-depth kind and any other value take the engine's linear-depth texture.
        default: texture = GetLinearDepthTexture(); break;
    }
    shader->GetEffect()->SetTexture(handle, texture);
}
void Device::SetNoise(Shader* shader, int textureId)
{
    const D3DXHANDLE handle = HandleOf(shader, "noise_norm");
    if (handle != nullptr && shader->GetEffect() != nullptr && g_pTextureManager != nullptr)
        shader->GetEffect()->SetTexture(handle, g_pTextureManager->GetTexturePtr(uint32_t(textureId)));
}
D3DXVECTOR4 Device::SunBeamsParams()
{
    ShaderEnv* env = EngineShaderEnv();
    const D3DXVECTOR4* d = env != nullptr ? env->GetSunBeamsDirCamera() : nullptr;
    const D3DXMATRIX* m = env != nullptr ? env->GetTransform(ShaderTransParam(4)) : nullptr;
    // With no sun direction or transform, or a direction whose z exceeds 0.2, a far off-screen
    // position (x of -20) is returned instead of a projection.
    if (d == nullptr || m == nullptr || d->z > 0.2f)
        return D3DXVECTOR4(-20.0f, 0, 0, 1);
    // Scales all four components of the direction by -2000 and transforms the point with the
    // matrix.
    const D3DXVECTOR4 in(d->x * -2000.0f, d->y * -2000.0f, d->z * -2000.0f, d->w * -2000.0f);
    D3DXVECTOR4 v;
    D3DXVec4Transform(&v, &in, m);
    // Converts the projected point to texture coordinates with y flipped: x/w = 0, y/w = 0 gives
    // (0.5, 0.5), the screen centre; z is passed through.
    return D3DXVECTOR4(v.x / v.w * 0.5f + 0.5f, 0.5f - v.y / v.w * 0.5f, v.z, 1.0f);
}
void Device::Draw(Shader* shader, int target, int pass, const std::vector<Vertex>& grid)
{
    // The pass always begins and ends, even when no vertices are drawn for an empty grid.
    RenderDevice::SetRenderTarget(target, false, RenderDevice::TRTBufferMask(0));
    shader->BeginPass(pass);
    RenderDevice::CommitStateChanges();
    shader->CommitChanges();
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (d3d != nullptr && !grid.empty())
    {
        d3d->SetVertexDeclaration(s_post.decl);
        // Six vertices a cell make grid.size() / 3 triangles, e.g. 24 vertices for a 2 × 2 grid
        // give 8 triangles; the vertex layout is the declaration created by Init.
        d3d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(grid.size() / 3), grid.data(), sizeof(Vertex));
    }
    shader->EndPass();
}
void Device::EndDrawing()
{
    // Depth testing is re-enabled after the post-processing passes.
    RenderDevice::SetRenderState(D3DRS_ZENABLE, TRUE);
}

void SetDevice(Device* device)
{
    // A null device restores the engine's device, so s_postDevice is never null.
    s_postDevice = device != nullptr ? device : &s_engineDevice;
}

D3DFORMAT GetFormatFromId(const std::string& id, D3DFORMAT sceneFormat)
{
    static const std::pair<const char*, D3DFORMAT> fmts[] = {
        {"a4r4g4b4", D3DFMT_A4R4G4B4}, {"r5g6b5", D3DFMT_R5G6B5},
        {"a8r8g8b8", D3DFMT_A8R8G8B8}, {"r32f", D3DFMT_R32F},
        {"a32b32g32r32f", D3DFMT_A32B32G32R32F}, {"r16f", D3DFMT_R16F},
        {"a16b16g16r16f", D3DFMT_A16B16G16R16F}, {"l8", D3DFMT_A8R8G8B8}};
    // Matching ignores case, so "A8R8G8B8" and "a8r8g8b8" agree; an empty or unknown id gives the
    // scene format.
    for (const auto& [name, format] : fmts)
        if (strcasecmp(name, id.c_str()) == 0)
            return format;
    return sceneFormat;
}

void RegisterSize(float size, int sizeDiv, int sceneWidth, int sceneHeight, int& width, int& height)
{
    if (sizeDiv != 0)
    {
        width = sceneWidth / sizeDiv;
        height = sceneHeight / sizeDiv;
    }
    else
    {
        width = int(size * float(sceneWidth));
        height = int(size * float(sceneHeight));
    }
    // Any result below 2, including 0 or negative, becomes 1.
    if (width < 2)
        width = 1;
    if (height < 2)
        height = 1;
}

// Appends to the list rather than replacing it; Render only fills empty cached grids.
void FillVertexBuffer(std::vector<Vertex>& list, int width, int height, int n)
{
    if (n <= 0)
        return;
    const float step = 2.0f / float(n);
    const float c = 1.0f / float(n);
    list.reserve(list.size() + size_t(n) * size_t(n) * 6);
    for (int g = 0; g < n; ++g)
        for (int m = 0; m < n; ++m)
        {
            // 1/width is half a pixel in clip space (a pixel spans 2/width), so each cell is
            // shifted half a pixel left and up; with n = 2 and width 800 the first left edge is
            // -1.00125.
            const float xl = -1.0f - 1.0f / float(width) + step * float(m);
            const float xr = xl + step;
            const float yt = 1.0f + 1.0f / float(height) - step * float(g);
            const float yb = yt - step;
            // Texture coordinates run 0 to 1 in steps of 1/n, with v growing downward as y
            // shrinks.
            const float ul = c * float(m), ur = ul + c, vt = c * float(g), vb = vt + c;
            list.push_back({xl, yt, ul, vt});
            list.push_back({xr, yt, ur, vt});
            list.push_back({xl, yb, ul, vb});
            list.push_back({xl, yb, ul, vb});
            list.push_back({xr, yt, ur, vt});
            list.push_back({xr, yb, ur, vb});
        }
}

// With phases enabled, phase 0 draws [0, split) and any other phase draws [split, count), e.g.
// split 3 of 5 gives [0,3) and [3,5); with phases disabled only phase 1 draws, all stages.
void PhaseRange(int phase, int phases, size_t split, size_t count, size_t& first, size_t& last)
{
    // A split beyond the stage count is clamped so that last never exceeds count.
    split = std::min(split, count);
    if (phases != 0)
    {
        first = phase == 0 ? 0 : split;
        last = phase == 0 ? split : count;
    }
    else
    {
        first = 0;
        last = phase == 1 ? count : 0;
    }
}

void Init()
{
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (d3d != nullptr && s_post.decl == nullptr)
    {
        // Two float2 elements, position at byte 0 and texture coordinate at byte 8, matching the
        // 16-byte Vertex.
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        // The declaration is created once; later Init calls keep the existing one.
        const HRESULT hr = d3d->CreateVertexDeclaration(elements, &s_post.decl);
        if (FAILED(hr))
            DX9Critical(hr, "Postprocess failed to create vertex declaration");
    }
    s_post.noiseTexture = s_postDevice->GetTextureID("textures/noise_norm.dds");
    if (s_post.noiseTexture >= 0 && g_pTextureManager != nullptr)
        g_pTextureManager->GetTexturePtr(uint32_t(s_post.noiseTexture));
}

// Resetting built and the last size makes the next Reload rebuild unconditionally.
void Done()
{
    if (s_post.decl != nullptr)
    {
        s_post.decl->Release();
        s_post.decl = nullptr;
    }
    s_post.stages.clear();
    // Releases register and pooled targets while the registers are still listed.
    ClearRenderTargets();
    s_post.grids.clear();
    s_post.predicateBits.clear();
    s_post.predicates.clear();
    s_post.phaseSplit = 0;
    s_post.built = false;
    s_post.lastWidth = s_post.lastHeight = 0;
}

void Reload(bool force)
{
    // While disabled, or in wireframe without force, nothing runs and the recorded scene size is
    // not updated.
    if (RenderConfig::EnablePostprocess.m_Value == 0 || (RenderConfig::Wireframe.m_Value != 0 && !force))
        return;
    int width = 0, height = 0;
    s_postDevice->GetTargetSize(s_postDevice->SceneTarget(), width, height);
    // The size is recorded before the checks, so a size change triggers only one rebuild.
    const bool sizeChanged = width != s_post.lastWidth || height != s_post.lastHeight;
    s_post.lastWidth = width;
    s_post.lastHeight = height;
    if (s_post.built)
    {
        // TakeChanged is called on every built check, so it consumes the change flag even when a
        // size change or force would rebuild anyway.
        if (!RenderConfig::Postprocess.TakeChanged() && !sizeChanged && !force)
            return;
    }
    const char* file = RenderConfig::Postprocess.m_Value.c_str();
    Recreate(file != nullptr ? file : "");
    // Only rebuilds after the first one are logged, since built is still false during the first.
    if (s_post.built && DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("Post-processing reloaded!");
    // Set even when Recreate built nothing, so the next attempt waits for a file change, size
    // change or force.
    s_post.built = true;
}

void Render(int phase)
{
    // Grids depend on the subdivision, so a new setting empties the cache even when drawing is
    // disabled.
    if (RenderConfig::PostProcSubdivision.m_Value != s_post.gridSubdivision)
    {
        s_post.grids.clear();
        s_post.gridSubdivision = RenderConfig::PostProcSubdivision.m_Value;
    }
    if (RenderConfig::EnablePostprocess.m_Value == 0 || RenderConfig::Wireframe.m_Value != 0 ||
        s_post.stages.empty() || s_post.registers.empty())
        return;
    size_t first = 0, last = 0;
    PhaseRange(phase, RenderConfig::PostProcPhases.m_Value, s_post.phaseSplit, s_post.stages.size(), first,
               last);
    if (first >= last)
        return;

    const int t = s_postDevice->GameTime();
    const int scene = s_postDevice->SceneTarget();
    // The scene target is resolved with mask 3 and then copied into register 1, the "#scene" copy,
    // before any stage writes to it.
    s_postDevice->ResolveTarget(scene, 3);
    if (s_post.registers.size() > 1)
        s_postDevice->CopyCurrentTarget(s_post.registers[1].target);
    const D3DXVECTOR4 params = s_postDevice->ReadParams(t);

    // Consecutive stages with the same shader share one Begin/End pair, and "params" is set once
    // per run; hold keeps the current shader referenced until the next switch.
    Shader* current = nullptr;
    YOK::RCPtr<Shader> hold;
    for (size_t i = first; i < last; ++i)
    {
        const Stage& stage = s_post.stages[i];
        // A stage with a predicate is skipped unless that predicate is set; an index outside the
        // list also skips it.
        if (stage.predicate >= 0 && (size_t(stage.predicate) >= s_post.predicates.size() ||
                                     !s_post.predicates[size_t(stage.predicate)]))
            continue;
        Shader* shader = stage.shader.Get();
        if (shader != current)
        {
            if (current != nullptr)
                s_postDevice->EndShader(current);
            current = shader;
            hold = stage.shader;
            // A stage without a shader is skipped entirely, resolve included.
            if (shader == nullptr)
                continue;
            s_postDevice->BeginShader(shader);
            s_postDevice->SetVector(shader, "params", params);
        }
        else if (shader == nullptr)
            continue;

        // Stays -1 for "#none", unresolved or out-of-range outputs, so nothing is drawn but the
        // stage's resolve step still runs.
        int output = -1;
        if (stage.output >= 0 && size_t(stage.output) < s_post.registers.size())
        {
            output = stage.output == 0 ? scene : s_post.registers[size_t(stage.output)].target;
            int w = 0, h = 0;
            s_postDevice->GetTargetSize(output, w, h);
            // The third component is game time in seconds wrapped every ten seconds: t = 123456
            // gives 3456, so 3.456.
            s_postDevice->SetVector(shader, "data",
                                    D3DXVECTOR4(float(w), float(h), float(t % 10000) * 0.001f, 0.0f));
            std::vector<Vertex>& grid = s_post.grids[{w, h}];
            if (grid.empty())
                FillVertexBuffer(grid, w, h, s_post.gridSubdivision);
            for (int j = 0; j < 4; ++j)
            {
                const int in = stage.inputs[j];
                // Unset, "#none" and out-of-range input slots are left as the shader last had
                // them.
                if (in < 0 || size_t(in) >= s_post.registers.size())
                    continue;
                const Register& reg = s_post.registers[size_t(in)];
                const int target = TargetOf(reg.target);
                s_postDevice->SetInput(shader, j, reg, target);
                static const char* const texParams[4] = {"TexParams0", "TexParams1", "TexParams2", "TexParams3"};
                // A texture register owns no target: its TexParams report the scene target's size.
                int iw = 0, ih = 0;
                s_postDevice->GetTargetSize(target, iw, ih);
                if (iw > 0 && ih > 0)
                    s_postDevice->SetVector(shader, texParams[j],
                                            D3DXVECTOR4(1.0f / float(iw), 1.0f / float(ih), 0, 0));
            }
            // The noise texture and sun-beam parameters are set again for every drawn stage.
            if (s_post.noiseTexture != -1)
                s_postDevice->SetNoise(shader, s_post.noiseTexture);
            s_postDevice->SetVector(shader, "SunBeamsParams", s_postDevice->SunBeamsParams());
            s_postDevice->Draw(shader, output, stage.pass, grid);
        }
        // With no resolve entry, a drawn output is resolved in place with mask 1; "#none" (-2)
        // skips resolving.
        if (stage.resolve == kRegNone)
        {
            if (output >= 0)
                s_postDevice->ResolveTarget(output, 1);
        }
        else if (stage.resolve >= 0 && size_t(stage.resolve) < s_post.registers.size())
        {
            const int target = TargetOf(s_post.registers[size_t(stage.resolve)].target);
            // Resolving into the target just drawn is done in place; any other target receives a
            // copy of the current render target.
            if (target == output)
                s_postDevice->ResolveTarget(output, 1);
            else
                s_postDevice->CopyCurrentTarget(target);
        }
    }
    // Ends the last open shader, since the loop only ends one when the next differs.
    if (current != nullptr)
        s_postDevice->EndShader(current);
    s_postDevice->EndDrawing();
}

void ClearRenderTargets()
{
    // Register 0 and non-target registers hold 0 and are not released.
    for (size_t i = 1; i < s_post.registers.size(); ++i)
        if (s_post.registers[i].target != 0)
            s_postDevice->ReleaseTarget(s_post.registers[i].target);
    s_post.registers.clear();
    // Pooled targets are released too: nothing would refer to them after the reset.
    for (size_t i = s_post.pool.size(); i-- > 0;)
        s_postDevice->ReleaseTarget(s_post.pool[i]);
    s_post.pool.clear();
}

void SetPredicate(const char* name, bool value)
{
    const int bit = PredicateBit(name != nullptr ? name : "");
    // An unknown name first gets a new index, so the predicate can be set before any stage refers
    // to it; a rebuild clears it again.
    s_post.predicates[size_t(bit)] = value;
}

bool GetPredicate(const char* name)
{
    auto it = s_post.predicateBits.find(name != nullptr ? name : "");
    // Unlike SetPredicate this creates no entry; an unknown name reads as false.
    return it != s_post.predicateBits.end() && s_post.predicates[size_t(it->second)];
}

const std::vector<Register>& GetRegisters()
{
    return s_post.registers;
}
const std::vector<Stage>& GetStages()
{
    return s_post.stages;
}
const std::vector<int>& GetPool()
{
    return s_post.pool;
}
size_t GetPhaseSplit()
{
    return s_post.phaseSplit;
}

} // namespace PostProcess
} // namespace QV
