/*
 * Gathers shader variant lines from every .txt file under "write/<ShaderStatsTarget>" and merges
 * them into one sorted set with no duplicates. For each numbered "path_N" entry of the INI's
 * "Precompile" section, it switches the hardware profile and loads every listed variant the cache
 * does not yet hold, then restores the earlier profile. A progressive loader takes a snapshot of
 * the cache's source-hash keys at BeginLoad. Each LoadQuant then requests one shader and draws a
 * zero-area triangle in a 1x1 viewport with the declaration of its Granny vertex format.
 * Engine::RequestShaders only sets an atomic flag, which Engine::PrecompileShaders takes before
 * running with "shaders.ini".
 */
#include "reShaderPrecompile.h"

#include "qvGrannyVF.h"
#include "reEngine.h"
#include "reLogCategories.h"
#include "reRenderDeviceState.h"
#include "reShaderDef.h"
#include "reShaderVars.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "Formats/ioIni.h"
#include "stlString.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace QV
{

// Starts cleared, so Engine::PrecompileShaders does nothing until a request has been made.
std::atomic<bool> s_bShadersRequested{false};

void AddShaderListLines(const std::string& text, std::set<std::string>& lines)
{
    // The text up to its first NUL.
    std::string body = text.substr(0, text.find('\0'));
    // A single trailing break is dropped here; empty parts from "\r\n" pairs or blank lines are
    // skipped after the split.
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    std::vector<std::string> parts;
    YOK::stlStringSplit(body, "\n\r", parts, 0);
    for (std::string& part : parts)
        if (!part.empty())
            lines.insert(std::move(part));
}

TShaderKey ShaderListKey(const std::string& line)
{
    TShaderKey key;
    StringToShaderDef(line.c_str(), key.def);
    // With no "|" the find gives npos and the name is the whole line; "Foo.fx|abc" gives the name
    // "Foo.fx".
    key.name = YOK::StrID(line.substr(0, line.find('|')).c_str());
    return key;
}

const char* ShaderCache::PrecompileShaders(const char* ini)
{
    const std::string target = ShaderVars::ShaderStatsTarget.Get();
    // An empty target turns precompiling off and counts as success.
    if (target.empty())
        return nullptr;
    const DWORD start = GetTickCount();
    std::vector<std::string> files;
    if (const char* error = YOK::GetFilesList(files, ("write/" + target).c_str(), "*.txt"))
        return error;
    std::set<std::string> lines;
    for (const std::string& file : files)
    {
        YOK::RCPtr<YOK::IBlock> block;
        // An error here returns before the hardware profile has been touched, so there is nothing
        // to restore.
        if (const char* error = YOK::FS::Open(block, file.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead))
            return error;
        if (!block)
            return YOK::ErrFileNotFound;
        // A zero-size file skips the read and adds no lines.
        std::string text(block->GetSize(), '\0');
        if (!text.empty())
            if (const char* error = block->Read(0, text.data(), uint32_t(text.size())))
                return error;
        AddShaderListLines(text, lines);
    }

    // Saved because the loop below sets a profile for each INI entry.
    const int remembered = GetHwProfile();
    YOK::RCPtr<YOK::CHashIni> settings(new YOK::CHashIni());
    settings->Load(ini != nullptr ? ini : "");
    // Keys are read as path_1, path_2 and so on up to the first missing one, so with path_1 and
    // path_3 only path_1 is used.
    for (int n = 1;; ++n)
    {
        const std::string keyName = "path_" + std::to_string(n);
        if (!settings->KeyExists("Precompile", keyName.c_str()))
            break;
        const char* value = settings->Get("Precompile", keyName.c_str());
        TShaderDef profile;
        StringToShaderDef(value != nullptr ? value : "", profile);
        // Only the hardware field of the parsed definition is used.
        SetHwProfile(profile.hardware);
        for (const std::string& line : lines)
        {
            const TShaderKey key = ShaderListKey(line);
            // Variants already cached under the current profile are not compiled again; with two
            // profiles, each line is tried under both.
            if (!Find(key))
                ReallyLoad(key); // a failure only skips the line
        }
    }
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("shader compilation finished in %d seconds\n", int((GetTickCount() - start) / 1000));
    SetHwProfile(remembered);
    return nullptr;
}

std::vector<TShaderKey> ShaderCache::GetSourceHashKeys() const
{
    // The keys are copied under the cache lock, so the caller walks a fixed list while loading
    // adds entries to the map.
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<TShaderKey> keys;
    keys.reserve(m_sourceHashes.size());
    for (const auto& entry : m_sourceHashes)
        keys.push_back(entry.first);
    return keys;
}

YOK::IProgressiveLoad* ShaderCache::GetProgressivePrecache()
{
    // Each call makes a new loader bound to this cache, and the caller receives the only pointer
    // to it.
    return new ShaderCachePL(this);
}

void ShaderCachePL::BeginLoad()
{
    // Keys added while loading runs are not visited in this pass.
    m_keys = m_cache->GetSourceHashKeys();
    m_cursor = 0;
}

bool ShaderCachePL::LoadQuant()
{
    if (m_cursor >= m_keys.size())
        return false;
    // The cursor moves on before any early return, so a key whose draw is skipped is not tried
    // again.
    const TShaderKey key = m_keys[m_cursor++];
    YOK::RCPtr<Shader> shader = m_cache->GetShader(key.name, key.def, true);
    // Bits 7 to 11 of the geometry field hold a format number, where 0 means none; the Granny
    // calls take it less one, so format 3 is template 2.
    const int format = int((key.def.geometry >> 7) & 0x1F);
    IDirect3DDevice9* device = DeviceState::s_pDevice;
    // Every skip returns true: this quant is spent, but loading goes on.
    if (!shader || format == 0 || device == nullptr)
        return true;
    D3DVERTEXELEMENT9 elements[16] = {};
    const int count = GrannyVF_GetVertexDeclTemplate(format - 1, elements);
    const int stride = GrannyVF_GetGrannyVertexSize(format - 1);
    // A template of at most 8 elements plus the terminator fits the 16-entry array.
    if (count < 0 || count > 8 || stride <= 0)
        return true;
    // This is D3DDECL_END, the terminator CreateVertexDeclaration needs after the last element.
    elements[count] = D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    IDirect3DVertexDeclaration9* decl = nullptr;
    if (device->CreateVertexDeclaration(elements, &decl) < 0 || decl == nullptr)
        return true;
    const D3DVIEWPORT9 viewport{0, 0, 1, 1, 0.0f, 1.0f};
    device->SetViewport(&viewport);
    // The three vertices are all zero, so the triangle has no area.
    std::vector<uint8_t> vertices(size_t(stride) * 3, 0);
    RenderDevice::BeginScene();
    device->SetVertexDeclaration(decl);
    // The draw runs only if BeginShader succeeds; BeginScene and EndScene are paired either way.
    if (shader->BeginShader())
    {
        shader->BeginPass(0);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices.data(), UINT(stride));
        shader->EndPass();
        shader->EndShader();
    }
    RenderDevice::EndScene();
    // The declaration is created and released within each quant.
    decl->Release();
    return true;
}

void ShaderCachePL::EndLoad()
{
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("shader precache done");
}

void Engine::RequestShaders()
{
    s_bShadersRequested.store(true, std::memory_order_release);
}

void Engine::PrecompileShaders()
{
    // Taken and cleared in one step: a request made meanwhile is served by the next call.
    if (!s_bShadersRequested.exchange(false, std::memory_order_acq_rel))
        return;
    // Without a cache, the request is still consumed.
    if (IShaderCache* cache = GetEngineShaderCache())
        cache->PrecompileShaders("shaders.ini");
}

} // namespace QV
