/*
 * Loads D3DX effects for the shader objects: from source through ShaderInclude, from a compiled
 * binary, or as a compiled buffer in CompileEffect, which first asks the current ShaderManagerLink
 * for a built-in effect under the lower-cased name hint. A load always runs BeginLoad first and
 * FinishLoad last: BeginLoad drops the old effect and its cached handles, and FinishLoad picks the
 * technique and reads the module's own parameters. State shared across every Shader lives in this
 * file's anonymous namespace: the device, the shader environment, the colour and disabled texture
 * ids, the compile timing, the reload version and the effect pools.
 */
#include "reShader.h"
#include "reShaderParams.h"

#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "crTime.h"
#include "reBuiltinEffects.h"
#include "reDX9Error.h"
#include "reEngine.h"
#include "reRenderDevice.h"
#include "reShaderVars.h"

#include <cstdio>
#include <cstring>

namespace QV
{

namespace
{

constexpr DWORD kNotCloneable = 2048;
constexpr DWORD kOptimizationLevel3 = 0x8000;
// Number of D3DXMACRO entries in each macro array, and the room that ShaderDefToMacro is given.
constexpr int kMacroRoom = 32;
// Includes the terminator, so a hint can hold at most 2047 characters.
constexpr int kHintSize = 2048;
constexpr int kIncludePathSize = 500;

RenderDevice* s_shaderDevice = nullptr;
IDirect3DDevice9* s_d3d = nullptr;
ShaderEnv* s_env = nullptr;
// Each of these stays 0xFFFFFFFF until SetColorTextures is called.
unsigned s_white = 0xFFFFFFFF, s_red = 0xFFFFFFFF, s_green = 0xFFFFFFFF;
unsigned s_disabled[Shader::DisabledTextureCount];
bool s_disabledState[Shader::DisabledTextureCount];
// Nesting depth of CompileEffect calls, so that only the outermost call adds to the time and the
// count.
int s_compileNesting = 0;
int64_t s_compileTime = 0;
int s_compileCount = 0;
// Raised by every BeginLoad, whether the load then succeeds or fails.
unsigned s_reloadVersion = 0;

ShaderManagerLink s_plainManager;
// Never null: SetShaderManagerLink falls back to the plain link.
ShaderManagerLink* s_manager = &s_plainManager;

struct PoolRecord
{
    ID3DXEffectPool* pool = nullptr;
    // Raised once per OnFrameStart for each record, and read back by GetFrameCounter.
    int frames = 0;
    unsigned char state[440] = {};
};
std::vector<std::unique_ptr<PoolRecord>> s_pools;

// The five parameters that FinishLoad resolves into m_texHandles, in this order, and that
// EndShader unbinds.
const char* const s_textureParams[5] = {"DiffuseMap", "NormalMap", "ShadowMap", "LinearDepthMap", "EnvMap"};

} // namespace

bool ShaderManagerLink::HasShader(const char* name, ID3DXBuffer*& buffer)
{
    // The name must already be lower case, which CompileEffect makes sure of, because
    // FindBuiltinEffect matches only lower-case hints.
    std::vector<uint8_t> effect;
    if (name == nullptr || !FindBuiltinEffect(name, effect))
        return false;
    ID3DXBuffer* fresh = nullptr;
    if (FAILED(Transvane_D3DXCreateBuffer_9(DWORD(effect.size()), &fresh)) || fresh == nullptr)
        return false;
    std::memcpy(fresh->GetBufferPointer(), effect.data(), effect.size());
    // The caller's old buffer is released only after the new one exists, so a failure leaves it
    // untouched.
    if (buffer != nullptr)
        buffer->Release();
    buffer = fresh;
    return true;
}

// Accepts a freshly compiled buffer only when it starts with the compiled-effect tag; otherwise
// CompileEffect fails.
bool ShaderManagerLink::HandleMissingShader(const char*, ID3DXBuffer* compiled, ID3DXBuffer*& buffer)
{
    // A compiled effect starts with its version tag, 0xFEFF in the upper half.
    uint32_t tag = 0;
    if (compiled == nullptr || compiled->GetBufferPointer() == nullptr || compiled->GetBufferSize() < 8)
        return false;
    std::memcpy(&tag, compiled->GetBufferPointer(), 4);
    if ((tag >> 16) != 0xFEFF)
        return false;
    // The extra reference is needed because CompileEffect releases `compiled` right after this
    // call.
    compiled->AddRef();
    if (buffer != nullptr)
        buffer->Release();
    buffer = compiled;
    return true;
}

void SetShaderManagerLink(ShaderManagerLink* link)
{
    // A null link restores the plain link, which serves only the built-in effects.
    s_manager = link != nullptr ? link : &s_plainManager;
}

ShaderManagerLink& GetShaderManagerLink()
{
    return *s_manager;
}

// --- include handler

void ShaderInclude::AddFilenameToStack(const char* name)
{
    // Each entry is the folder that the nested file's includes resolve against. For example, with
    // "shaders/QV/" on top and the name "inc/a.fxh", "shaders/QV/inc/" is pushed; a name with no
    // slash pushes a copy of the parent folder.
    std::string folder = m_stack.empty() ? std::string() : m_stack.back();
    if (const char* slash = std::strrchr(name, '/'))
        folder.append(name, size_t(slash - name + 1));
    m_stack.push_back(std::move(folder));
}

HRESULT ShaderInclude::Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes)
{
    if (name == nullptr || data == nullptr || bytes == nullptr)
        return E_FAIL;
    char path[kIncludePathSize];
    const std::string& top = m_stack.empty() ? std::string() : m_stack.back();
    // The folder already ends in '/', so the path can hold a doubled slash, which NormalizePath is
    // then given.
    const int written = std::snprintf(path, sizeof(path), "%s/%s", top.c_str(), name);
    if (written < 0 || written >= int(sizeof(path)))
    {
        DbgCat_Shader.Error("Include path too long: '%s' in '%s'", name, top.c_str());
        return E_FAIL;
    }
    YOK::NormalizePath(path);
    YOK::RCPtr<YOK::IBlock> block;
    if (YOK::FS::Open(block, path, YOK::FS::OpenRead | YOK::FS::OpenShareRead) != nullptr)
        return E_FAIL;
    // Pushed only once the file has opened; Close pops one entry for each Open that returned S_OK.
    AddFilenameToStack(name);
    const uint32_t size = block->GetSize();
    // One extra byte holds a terminator, which the size passed back to D3DX does not count.
    char* text = new (std::nothrow) char[size_t(size) + 1];
    if (text == nullptr || block->Read(0, text, size) != nullptr)
    {
        delete[] text;
        return E_FAIL;
    }
    text[size] = 0;
    *data = text;
    *bytes = size;
    return S_OK;
}

HRESULT ShaderInclude::Close(LPCVOID data)
{
    if (!m_stack.empty())
        m_stack.pop_back();
    // Frees the text that Open allocated with new[].
    delete[] static_cast<const char*>(data);
    return S_OK;
}

// --- pools

void ShaderPool::Init()
{
    // Leaves exactly one record, even when called again.
    Done();
    auto record = std::make_unique<PoolRecord>();
    // The result is not checked, so the record's pool can stay null; Done skips such records.
    D3DXCreateEffectPool(&record->pool);
    s_pools.push_back(std::move(record));
}

void ShaderPool::Done()
{
    for (auto& record : s_pools)
        if (record->pool != nullptr)
            record->pool->Release();
    s_pools.clear();
}

void ShaderPool::OnFrameStart()
{
    for (auto& record : s_pools)
        ++record->frames;
}

size_t ShaderPool::GetCount()
{
    return s_pools.size();
}

int ShaderPool::GetFrameCounter(size_t i)
{
    return i < s_pools.size() ? s_pools[i]->frames : 0;
}

// --- shader

Shader::Shader() : DeviceLostRestorer(RestorePass2) {}

Shader::~Shader()
{
    // The attached data is deleted only when it says it is owned by the shader.
    if (m_data != nullptr && m_data->DeleteOnShaderRelease())
        delete m_data;
    ReleaseEffect();
}

void Shader::ReleaseEffect()
{
    if (m_effect != nullptr)
        m_effect->Release();
    m_effect = nullptr;
    m_technique = nullptr;
}

bool Shader::BeginLoad(int id, const TShaderDef& def)
{
    if (m_effect != nullptr)
    {
        ReleaseEffect();
        // Cached handles belong to the released effect, so they must not survive into the new one.
        m_varHandles.clear();
        ++m_reloadCount;
    }
    ++s_reloadVersion;
    if (g_pRenderEngine != nullptr)
        g_pRenderEngine->AdvanceShaderReloadVer();
    m_needsSetup = 1;
    m_id = unsigned(id);
    m_def = def;
    // Stays 0 if FinishLoad finds no technique.
    m_passCount = 0;
    return true;
}

void Shader::SetHint(const char* name)
{
    char hint[kHintSize];
    // Builds the name hint "name_hardware_features_geometry_pass_defines", with the numbers in
    // hex. For example "a.fx" with 1, 0x10, 2, 0 and no defines gives "a.fx_1_10_2_0_".
    // CompileEffect reads it back.
    const int n = std::snprintf(hint, sizeof(hint), "%s_%x_%x_%x_%x_%s", name, unsigned(m_def.hardware),
                                unsigned(m_def.features), unsigned(m_def.geometry), unsigned(m_def.pass),
                                m_def.defines.c_str());
    if (n < 0 || n >= int(sizeof(hint)))
    {
        // Only a name for the translated shaders: a hint that does not fit is left out, never cut.
        DbgCat_Shader.Error("Shader name hint longer than %d characters: '%s'", kHintSize - 1, name);
        TvnSetShaderEffectNameHint(nullptr);
        return;
    }
    TvnSetShaderEffectNameHint(hint);
}

bool Shader::FinishLoad(bool fallbackTechnique)
{
    // The data is told about the new effect before the technique and handles are resolved.
    if (m_data != nullptr)
        m_data->OnShaderLoad(this);
    m_technique = m_effect->GetCurrentTechnique();
    // LoadBinary passes true and LoadSource false, so only a binary effect falls back to its first
    // technique.
    if (m_technique == nullptr && fallbackTechnique)
    {
        m_technique = m_effect->GetTechnique(0);
        m_effect->SetTechnique(m_technique);
    }
    D3DXTECHNIQUE_DESC desc{};
    if (m_technique == nullptr || FAILED(m_effect->GetTechniqueDesc(m_technique, &desc)))
        DbgCat_Shader.Critical("D3DFailSafe: m_pFX->GetTechniqueDesc(hTech, &techDesc)!");
    else
        m_passCount = int(desc.Passes);

    // The parameters the module reads itself.
    for (int i = 0; i < 5; ++i)
        m_texHandles[i] = m_effect->GetParameterByName(nullptr, s_textureParams[i]);
    // Defaults to 1 when there is no "ShaderPriority" parameter; a value read from it is clamped
    // to 0..1, so 5 gives 1 and -3 gives 0.
    m_priority = 1;
    if (D3DXHANDLE h = m_effect->GetParameterByName(nullptr, "ShaderPriority"))
    {
        INT value = 1;
        if (SUCCEEDED(m_effect->GetInt(h, &value)))
            m_priority = value < 0 ? 0 : value > 1 ? 1 : value;
    }
    ResolveParams();
    // Returns true even when no technique was found; that case is only logged.
    return true;
}

bool Shader::LoadBinary(const char* name, const void* data, unsigned size, int id, const TShaderDef& def)
{
    // Any earlier effect is gone from here on, so a failed load leaves m_effect null.
    BeginLoad(id, def);
    SetHint(name);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    // kNotCloneable is passed as the creation flags. No macros or include handler are needed
    // because the data is already compiled.
    const HRESULT hr =
        D3DXCreateEffect(GetD3DDevice(), data, size, nullptr, nullptr, kNotCloneable, nullptr, &effect, &errors);
    if (errors != nullptr)
        errors->Release();
    if (FAILED(hr) || effect == nullptr)
    {
        if (effect != nullptr)
            effect->Release();
        return false;
    }
    m_effect = effect;
    return FinishLoad(true);
}

bool Shader::LoadSource(const char* path, int id, const TShaderDef& def)
{
    BeginLoad(id, def);
    std::unique_ptr<char[]> text;
    int size = 0;
    D3DXMACRO macros[kMacroRoom];
    // The list is terminated before ProcessFileName fills it.
    macros[0] = {nullptr, nullptr};
    // A source that is too big returns no error but leaves text empty, so the null check is what
    // turns it into a failure.
    if (ProcessFileName(path, text, size, macros, kMacroRoom, def) != nullptr || text == nullptr)
        return false;
    ShaderInclude include;
    // Seeds the include stack with the source's own folder, so its includes resolve relative to
    // it.
    include.AddFilenameToStack(path);
    SetHint(path);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(GetD3DDevice(), text.get(), UINT(size), macros, &include, kNotCloneable,
                                        nullptr, &effect, &errors);
    if (errors != nullptr)
        errors->Release();
    if (FAILED(hr) || effect == nullptr)
    {
        if (effect != nullptr)
            effect->Release();
        return false;
    }
    m_effect = effect;
    return FinishLoad(false);
}

const char* Shader::ProcessFileName(const char* path, std::unique_ptr<char[]>& text, int& size, D3DXMACRO* macros,
                                    int room, const TShaderDef& def)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* err = YOK::FS::Open(block, path, YOK::FS::OpenRead | YOK::FS::OpenShareRead))
        return err;
    const uint32_t length = block->GetSize();
    // Too large a source is only logged; `text` is left unset, which tells the caller it failed.
    if (length > uint32_t(MaxSourceSize))
    {
        DbgCat_Shader.Critical("Shader '%s' has too big source!", path);
        return nullptr;
    }
    // One extra byte for the terminator; `size` excludes it.
    std::unique_ptr<char[]> bytes(new char[length + 1]);
    if (const char* err = block->Read(0, bytes.get(), length))
        return err;
    bytes[length] = 0;
    text = std::move(bytes);
    size = int(length);
    if (ShaderDefToMacro(def, macros, room) == 0)
    {
        // A definition that does not fit is a failed compile, never a partial macro list.
        DbgCat_Shader.Error("Shader '%s': the definition does not fit in %d macros", path, room);
        // Makes the failure look like any other error string to the callers.
        return YOK::ErrBlock;
    }
    return nullptr;
}

bool Shader::CompileEffect(const char* path, YOK::RCPtr<YOK::IBlock> block, ID3DXBuffer*& buffer,
                           const TShaderDef& def)
{
    // Times the whole call, including built-in lookups, in the units of
    // QueryPerformanceCounterPrecise(100000); nested calls are left out of the totals.
    struct Timing
    {
        int64_t start = YOK::QueryPerformanceCounterPrecise(100000);
        Timing() { ++s_compileNesting; }
        ~Timing()
        {
            if (--s_compileNesting == 0)
            {
                s_compileTime += YOK::QueryPerformanceCounterPrecise(100000) - start;
                ++s_compileCount;
            }
        }
    } timing;

    // Built-in effects are keyed by lower-case hints; only ASCII A-Z is folded.
    std::string name = TvnGetShaderEffectNameHint() ? TvnGetShaderEffectNameHint() : "";
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (buffer != nullptr)
        buffer->Release();
    buffer = nullptr;
    // HasShader replaces this empty buffer with a built-in effect when the name matches.
    Transvane_D3DXCreateBuffer_9(0, &buffer);

    if (!GetShaderManagerLink().HasShader(name.c_str(), buffer))
    {
        std::unique_ptr<char[]> text;
        int size = 0;
        D3DXMACRO macros[kMacroRoom];
        if (ProcessFileName(path, text, size, macros, kMacroRoom, def) != nullptr || text == nullptr)
            return false;
        m_def = def;
        ShaderInclude include;
        include.AddFilenameToStack(path);
        ID3DXEffectCompiler* compiler = nullptr;
        ID3DXBuffer* compiled = nullptr;
        ID3DXBuffer* errors = nullptr;
        if (SUCCEEDED(D3DXCreateEffectCompiler(text.get(), UINT(size), macros, &include, 0, &compiler, &errors)) &&
            compiler != nullptr)
        {
            if (errors != nullptr)
                errors->Release();
            errors = nullptr;
            // kOptimizationLevel3 is passed as the compile flags. A failure leaves `compiled`
            // null, which the link then rejects.
            compiler->CompileEffect(kOptimizationLevel3, &compiled, &errors);
        }
        if (errors != nullptr)
            errors->Release();
        if (compiler != nullptr)
            compiler->Release();
        // The link decides whether a compiled result is usable; the plain link accepts any buffer
        // carrying the effect tag.
        const bool handled = GetShaderManagerLink().HandleMissingShader(name.c_str(), compiled, buffer);
        if (compiled != nullptr)
            compiled->Release();
        if (!handled)
            return false;
    }
    if (block && buffer != nullptr)
    {
        const uint32_t size = buffer->GetBufferSize();
        // The block is resized before it is written, so a longer earlier content leaves no stale
        // tail.
        if (block->SetSize(size) != nullptr || block->Write(0, buffer->GetBufferPointer(), size) != nullptr)
            return false;
    }
    return buffer != nullptr;
}

void Shader::Clone(const Shader& source, const TShaderDef& def)
{
    // The reference is taken before ReleaseEffect, so cloning a shader that shares the same effect
    // never drops its count to zero.
    if (source.m_effect != nullptr)
        source.m_effect->AddRef();
    ReleaseEffect();
    m_effect = source.m_effect;
    m_technique = source.m_technique;
    m_passCount = source.m_passCount;
    m_name = source.m_name;
    m_errorName = source.m_errorName;
    std::memcpy(m_texHandles, source.m_texHandles, sizeof(m_texHandles));
    m_varHandles = source.m_varHandles;
    m_instanceVectors = source.m_instanceVectors;
    m_priority = source.m_priority;
    m_instanceCapacity = source.m_instanceCapacity;
    // Deep copy, so the two shaders never share parameter handles.
    m_params = source.m_params ? std::make_unique<ShaderParamHandles>(*source.m_params) : nullptr;
    m_id = source.m_id;
    m_reloadCount = source.m_reloadCount;
    m_needsSetup = source.m_needsSetup;
    m_shadowmap = source.m_shadowmap;
    m_zpass = source.m_zpass;
    m_def = def;
    // A clone keeps none of the old per-shader data; data it owned is deleted.
    if (m_data != nullptr && m_data->DeleteOnShaderRelease())
        delete m_data;
    m_data = nullptr;
}

bool Shader::BeginShader()
{
    if (m_effect == nullptr)
        return false;
    UINT passes = 0;
    // A non-zero "qv.SaveShaderState" lets D3DX save and restore device, shader and sampler state;
    // by default none is saved.
    const DWORD flags = ShaderVars::ReadInt("qv.SaveShaderState", 0) != 0
                            ? 0
                            : D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE;
    const HRESULT hr = m_effect->Begin(&passes, flags);
    if (FAILED(hr))
    {
        DX9Error(hr, "Shader::BeginShader failed");
        return false;
    }
    // m_needsSetup is cleared only when the pass count matches what FinishLoad saw; a mismatch is
    // logged but still counts as begun.
    if (int(passes) == m_passCount)
        m_needsSetup = 0;
    else
        DbgCat_Shader.Error("Shader::BeginShader: different number of passes!");
    return true;
}

void Shader::BeginPass(int pass)
{
    // A pass outside 0..m_passCount-1 is silently skipped.
    if (m_effect != nullptr && pass >= 0 && pass < m_passCount)
        m_effect->BeginPass(UINT(pass));
}

void Shader::EndPass()
{
    if (m_effect != nullptr)
        m_effect->EndPass();
}

void Shader::CommitChanges()
{
    if (m_effect == nullptr)
        return;
    if (const HRESULT hr = m_effect->CommitChanges(); FAILED(hr))
        DX9Error(hr, "Shader::CommitChanges() failed");
}

void Shader::EndShader()
{
    if (m_effect == nullptr)
        return;
    // Unbinds the module's five textures before End, so the next Begin does not start with them
    // still set.
    for (D3DXHANDLE h : m_texHandles)
        if (h != nullptr)
            m_effect->SetTexture(h, nullptr);
    if (const HRESULT hr = m_effect->End(); FAILED(hr))
        DX9Error(hr, "Shader::EndShader() failed");
}

unsigned Shader::GetPassByName(const char* name) const
{
    if (m_effect == nullptr || m_technique == nullptr)
        return 0xFFFFFFFF;
    const D3DXHANDLE pass = m_effect->GetPassByName(m_technique, name);
    if (pass == nullptr)
        return 0xFFFFFFFF;
    // D3DX gives back a handle, so the index is found by comparing it with each pass's handle in
    // order; 0xFFFFFFFF means not found.
    for (int i = 0; i < m_passCount; ++i)
        if (m_effect->GetPass(m_technique, UINT(i)) == pass)
            return unsigned(i);
    return 0xFFFFFFFF;
}

bool Shader::CanUseSelfForShadowmapAndZPass() const
{
    if (m_effect == nullptr)
        return false;
    const D3DXHANDLE h = m_effect->GetParameterByName(nullptr, "UseSelfForShadowAndZPass");
    D3DXPARAMETER_DESC desc{};
    // Only the parameter's type is checked: an int scalar of any value returns true.
    return h != nullptr && SUCCEEDED(m_effect->GetParameterDesc(h, &desc)) && desc.Class == D3DXPC_SCALAR &&
           desc.Type == D3DXPT_INT;
}

void Shader::SetShaderData(IShaderData* data)
{
    // Assigning the same pointer again does not delete it.
    if (m_data != data && m_data != nullptr && m_data->DeleteOnShaderRelease())
        delete m_data;
    m_data = data;
    // Data attached before an effect is loaded is told later, by FinishLoad.
    if (m_data != nullptr && m_effect != nullptr)
        m_data->OnShaderLoad(this);
}

D3DXHANDLE Shader::GetVarHandle(YOK::StrID name, int)
{
    auto it = m_varHandles.find(name.c_str());
    if (it != m_varHandles.end())
        return it->second;
    const D3DXHANDLE h = m_effect != nullptr ? m_effect->GetParameterByName(nullptr, name) : nullptr;
    // Misses are cached as null too, so an absent name queries the effect only once per load.
    m_varHandles.emplace(name.c_str(), h);
    return h;
}

void Shader::ClearDevResources()
{
    if (m_effect != nullptr)
        m_effect->OnLostDevice();
}

bool Shader::RestoreDevResources(unsigned)
{
    m_needsSetup = 1;
    // m_needsSetup is set even when the reset fails, so the next BeginShader sets the shader up
    // again.
    return m_effect != nullptr && m_effect->OnResetDevice() == S_OK;
}

void Shader::SetDevice(RenderDevice* device, IDirect3DDevice9* d3d)
{
    s_shaderDevice = device;
    // With no explicit interface, the render device's is used, provided a device was given.
    s_d3d = d3d != nullptr ? d3d : device != nullptr ? RenderDevice::GetInterface() : nullptr;
    for (int i = 0; i < DisabledTextureCount; ++i)
    {
        // Every disabled texture goes back to 0xFFFFFFFF and off whenever the device changes.
        s_disabled[i] = 0xFFFFFFFF;
        s_disabledState[i] = false;
    }
}

IDirect3DDevice9* Shader::GetD3DDevice()
{
    return s_d3d;
}

void Shader::SetShaderEnvironment(ShaderEnv* env)
{
    s_env = env;
}

ShaderEnv* Shader::GetShaderEnvironment()
{
    return s_env;
}

// The second id is not stored.
void Shader::SetColorTextures(unsigned white, unsigned, unsigned red, unsigned green)
{
    s_white = white;
    s_red = red;
    s_green = green;
}

unsigned Shader::GetWhiteTexture()
{
    return s_white;
}

unsigned Shader::GetRedTexture()
{
    return s_red;
}

unsigned Shader::GetGreenTexture()
{
    return s_green;
}

void Shader::SetDisabledTexture(EDisabledTexture which, unsigned id)
{
    if (int(which) >= 0 && int(which) < DisabledTextureCount)
        s_disabled[which] = id;
}

unsigned Shader::GetDisabledTexture(EDisabledTexture which)
{
    // Outside the table, 0xFFFFFFFF is returned, as for a slot that was never set.
    return int(which) >= 0 && int(which) < DisabledTextureCount ? s_disabled[which] : 0xFFFFFFFF;
}

bool Shader::GetDisabledTextureState(EDisabledTexture which)
{
    return int(which) >= 0 && int(which) < DisabledTextureCount && s_disabledState[which];
}

void Shader::GetCompileTiming(int64_t& time, int& count)
{
    // The time and the count are totals since start-up, from outermost CompileEffect calls only.
    time = s_compileTime;
    count = s_compileCount;
}

unsigned Shader::GetReloadVersion()
{
    return s_reloadVersion;
}

} // namespace QV
