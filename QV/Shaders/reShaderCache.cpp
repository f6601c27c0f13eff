/*
 * Caches compiled effect variants keyed by name plus an adjusted definition, and loads missing
 * ones either straight from source or through a two-level content index. GetShader adjusts the key
 * and looks it up; on a miss, ReallyLoad loads the variant through LoadObject, inserts it, then
 * loads its shadow-map and depth-only companions the same way. With the shader cache on, a
 * variant's source hash maps through m_index to a binary hash. That binary hash names a compiled
 * blob in the pack file system and a shared Shader in m_shared that later variants clone, and
 * compiling fills both maps. CalcShaderCacheVersionHash names and opens the pack, so it must run
 * before the pack is consulted; m_lock guards the maps.
 */
#include "reShaderCache.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsPackFS.h"
#include "FileSystems/fsTools.h"
#include "Direct3D/Legacy/Shared/TvnShaderNameHints.h"
#include "blkMemBlock.h"
#include "fsPool.h"
#include "luaError.h"
#include "reEngineLink.h"
#include "reRenderDevice.h"
#include "reShaderVars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace QV
{

namespace
{

constexpr unsigned kOpenRead = YOK::FS::OpenRead | YOK::FS::OpenShareRead; // mode 17
constexpr unsigned kOpenCreate =
    YOK::FS::OpenRead | YOK::FS::OpenWrite | YOK::FS::OpenCreate | YOK::FS::OpenTruncate; // mode 15
// Size of the compile-hint and definition-text buffers; a hint needing more than kHintSize - 1
// characters is refused.
constexpr size_t kHintSize = 2048;

// Pack name shared by every cache, set only by CalcShaderCacheVersionHash and read by OpenPackFs.
std::string s_packName;
std::mutex s_errorNameLock;
// Process-wide fallback effect for variants that fail to load; shared by all caches, so it has its
// own lock rather than m_lock.
YOK::StrID s_errorShaderName("shaders/QV/ErrorShader.fx");

// Little-endian regardless of host, so hash input is stable: 2 becomes the bytes 02 00 00 00.
void PutLE32(unsigned char* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(v >> (8 * i));
}

// Reads the whole file through the facade or a file system; an error text or null.
const char* ReadAll(YOK::IFileSystem* fs, const char* path, std::string& bytes)
{
    YOK::RCPtr<YOK::IBlock> block;
    // A null file system means the global facade.
    const char* err = fs != nullptr ? fs->Open(block, path, kOpenRead) : YOK::FS::Open(block, path, kOpenRead);
    if (err != nullptr)
        return err;
    bytes.resize(block->GetSize());
    // An empty file succeeds with empty bytes and no Read call.
    return bytes.empty() ? nullptr : block->Read(0, bytes.data(), uint32_t(bytes.size()));
}

} // namespace

IShaderCache* CreateShaderCache()
{
    return new ShaderCache();
}

namespace
{
// Engine-wide cache pointer, not owned here; null until SetEngineShaderCache is called.
IShaderCache* s_engineCache = nullptr;
}

void SetEngineShaderCache(IShaderCache* cache)
{
    s_engineCache = cache;
}

IShaderCache* GetEngineShaderCache()
{
    return s_engineCache;
}

ShaderCache::ShaderCache() : m_hash(YOK::CreateMD5Hash(false)) {}

ShaderCache::~ShaderCache()
{
    // The shaders are swapped out under the lock and released after it, so any work their release
    // triggers runs without m_lock held.
    std::unordered_map<TShaderKey, YOK::RCPtr<Shader>, TShaderKeyHash> shaders;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        shaders.swap(m_shaders);
        m_shared.clear();
    }
    shaders.clear();
    // The pack is closed only after the cached shaders are dropped.
    ClosePackFs();
}

YOK::StrID ShaderCache::GetErrorShaderName() const
{
    std::lock_guard<std::mutex> guard(s_errorNameLock);
    return s_errorShaderName;
}

void ShaderCache::SetErrorShaderName(YOK::StrID name)
{
    std::lock_guard<std::mutex> guard(s_errorNameLock);
    s_errorShaderName = name;
}

const std::string& ShaderCache::GetPackName()
{
    return s_packName;
}

// The caller's hardware field and its soft-shadow and linear-colour bits are always replaced from
// current settings, so two callers differing only there share one entry.
TShaderKey ShaderCache::AdjustKey(YOK::StrID name, const TShaderDef& def) const
{
    TShaderKey key(name, def);
    key.def.hardware = uint16_t(m_profile.load());
    key.def.features &= ~(SD_FEATURE_SOFTSHADOWS | SD_FEATURE_LINEAR_COLOR);
    if (m_softShadows)
        key.def.features |= SD_FEATURE_SOFTSHADOWS;
    if (ShaderVars::ReadInt("qv.UseLinearColor", 0) != 0)
        key.def.features |= SD_FEATURE_LINEAR_COLOR;
    if (ShaderVars::ReadInt("qv.ForceGlossMapsOff", 0) != 0)
        key.def.features &= ~(SD_FEATURE_GLOSSMAP | SD_FEATURE_GLOSSMAP2);
    // ORed rather than assigned: with the default method 2, 0x20000 is added to whatever upper
    // bits the caller's geometry already holds.
    key.def.geometry |= uint32_t(ShaderVars::ReadInt("qv.InstancingMethod", 2)) << 16;
    return key;
}

YOK::RCPtr<Shader> ShaderCache::Find(const TShaderKey& key) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_shaders.find(key);
    return it != m_shaders.end() ? it->second : YOK::RCPtr<Shader>();
}

// The first shader stored for a key wins; a duplicate leaves it in place, returns false and does
// not advance m_inserted, which supplies new shaders' ids.
bool ShaderCache::Insert(const TShaderKey& key, const YOK::RCPtr<Shader>& shader)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_shaders.emplace(key, shader).second)
        return false;
    ++m_inserted;
    return true;
}

size_t ShaderCache::GetCachedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_shaders.size();
}

size_t ShaderCache::GetIndexSize() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_index.size();
}

YOK::RCPtr<Shader> ShaderCache::GetShader(YOK::StrID name, const TShaderDef& def, bool load)
{
    const TShaderKey key = AdjustKey(name, def);
    if (YOK::RCPtr<Shader> found = Find(key))
        return found;
    if (!load || !ReallyLoad(key))
        return YOK::RCPtr<Shader>();
    // Finding again returns whatever Insert kept, which can be another caller's shader if it was
    // inserted first.
    return Find(key);
}

// True means cached variants are stale: the profile moved from an earlier nonzero value, or the
// soft-shadow setting flipped. Profile 0 is derived: shadow-map kind 1, render path GPU_DX9 and
// pixel shader version 30 give 0x18 | 4 | 1 | 0x80 = 0x9D. An unknown kind starts from 0.
bool ShaderCache::SetHwProfile(int profile)
{
    const int oldProfile = m_profile;
    const bool oldSoft = m_softShadows;
    m_softShadows = ShaderVars::ReadInt("qv.SoftShadows", 0) != 0;
    m_profileSet = true;
    if (profile == 0)
    {
        switch (GetEngineLink().GetShadowmapKind())
        {
        case 0: profile = 0x10; break;
        case 1: profile = 0x18; break;
        case 2: profile = 0x8; break;
        case 3: profile = 0x20; break;
        default: break;
        }
        const std::string path = ShaderVars::ReadString("qv.RenderPath", "");
        if (strcasecmp(path.c_str(), "GPU_DX81") == 0)
            profile |= 2;
        else if (strcasecmp(path.c_str(), "GPU_DX9") == 0)
            profile |= 4;
        if (RenderDevice::GetCapsInt(RenderDevice::CapsPixelShaderVersion) >= 30)
            profile |= 1;
        profile |= 0x80;
    }
    m_profile = profile;
    // On the first call, when the old profile is 0, only a soft-shadow change is reported.
    if (oldProfile != 0 && oldProfile != profile)
        return true;
    return oldSoft != m_softShadows;
}

bool ShaderCache::ReallyLoad(const TShaderKey& key)
{
    YOK::RCPtr<Shader> temp;
    if (!LoadObject(key, temp, false))
        return false;
    // The result is ignored; the following Find picks up whichever shader the map holds for the
    // key.
    Insert(key, temp);
    const YOK::RCPtr<Shader> shader = Find(key);
    if (!shader)
        return false;

    const uint32_t companions = SD_FEATURE_RT_SHADOWMAP | SD_FEATURE_RT_ZBUFFER;
    // Only variants that are not companions themselves get companions, which keeps the recursion
    // one level deep.
    if ((key.def.features & companions) == 0 && shader->CanUseSelfForShadowmapAndZPass())
    {
        TShaderKey shadow = key;
        shadow.def.pass = 0;
        // Companion keys keep a fixed subset of the feature bits and pass 0, so many main variants
        // share one companion entry.
        shadow.def.features = (key.def.features & 0xE0018001u) | SD_FEATURE_RT_SHADOWMAP;
        YOK::RCPtr<Shader> companion = Find(shadow);
        if (!companion && ReallyLoad(shadow))
            companion = Find(shadow);
        // A companion that fails to load is simply left unset; the main load still succeeds.
        if (companion)
            shader->SetShadowmapShader(companion);

        if (ShaderVars::ReadInt("qv.EnableZPass", 1) != 0)
        {
            // Built from the shadow key, so it inherits pass 0 as well.
            TShaderKey zpass = shadow;
            zpass.def.features = (key.def.features & 0xD0018001u) | SD_FEATURE_RT_ZBUFFER;
            YOK::RCPtr<Shader> depth = Find(zpass);
            if (!depth && ReallyLoad(zpass))
                depth = Find(zpass);
            if (depth)
                shader->SetZPassShader(depth);
        }
    }
    return true;
}

// When the requested variant fails, the error effect is loaded under the same definition, but the
// shader keeps the requested name so lookups and messages show it. The shader's own error name is
// preferred when the failed attempt produced one.
bool ShaderCache::LoadObject(const TShaderKey& key, YOK::RCPtr<Shader>& shader, bool)
{
    if (LoadObjectUnsafe(key, shader))
    {
        shader->SetName(key.name);
        // The global error name is stamped in only when the shader has none.
        if (*shader->GetErrorShaderName().c_str() == 0)
            shader->SetErrorShaderName(GetErrorShaderName());
        return true;
    }
    YOK::StrID substitute = shader && *shader->GetErrorShaderName().c_str() != 0 ? shader->GetErrorShaderName()
                                                                                 : GetErrorShaderName();
    if (*substitute.c_str() == 0)
        return false;
    const TShaderKey errorKey(substitute, key.def);
    if (!LoadObjectUnsafe(errorKey, shader))
        return false;
    shader->SetName(key.name);
    if (*shader->GetErrorShaderName().c_str() == 0)
        shader->SetErrorShaderName(GetErrorShaderName());
    return true;
}

// Memoised per key. The digest covers the source file's bytes, the lower-cased name, the four
// definition words and the defines text. Changes to .fh headers are not read here;
// CalcShaderCacheVersionHash folds them into the pack name.
bool ShaderCache::SourceHash(const TShaderKey& key, std::string& hash)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_sourceHashes.find(key);
        if (it != m_sourceHashes.end())
        {
            hash = it->second;
            return true;
        }
    }
    std::string bytes;
    if (const char* err = ReadAll(nullptr, key.name, bytes))
    {
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("unable to load object %s\n", err);
        return false;
    }
    std::string lower = key.name.c_str();
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    unsigned char words[16];
    PutLE32(words, key.def.hardware);
    PutLE32(words + 4, key.def.features);
    PutLE32(words + 8, key.def.geometry);
    PutLE32(words + 12, key.def.pass);
    m_hash->Init();
    m_hash->Update(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
    m_hash->Update(reinterpret_cast<const unsigned char*>(lower.data()), uint32_t(lower.size()));
    m_hash->Update(words, 16);
    m_hash->Update(reinterpret_cast<const unsigned char*>(key.def.defines.c_str()),
                   uint32_t(std::strlen(key.def.defines)));
    m_hash->Finalize();
    hash = m_hash->GetStringHash();
    // Two callers may compute the same key's hash concurrently; both store the same value.
    std::lock_guard<std::mutex> guard(m_lock);
    m_sourceHashes[key] = hash;
    return true;
}

// Copies a named blob from the pack into a new buffer and sets size. It returns null when the open
// or read fails or the blob is empty.
std::unique_ptr<char[]> ShaderCache::LoadCfx(const char* name, unsigned long& size)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (const char* err = m_pack->Open(block, name, kOpenRead))
    {
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("unable to load cdx\n %s", err);
        return nullptr;
    }
    size = block->GetSize();
    if (size == 0)
        return nullptr;
    std::unique_ptr<char[]> data(new char[size]);
    if (const char* err = block->Read(0, data.get(), uint32_t(size)))
    {
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("unable to load cdx\n %s", err);
        return nullptr;
    }
    return data;
}

// Builds name+hardware+features+geometry+pass+defines, with bits 0x6 of hardware cleared so the
// render-path bits set by SetHwProfile do not change the hint. Characters other than letters,
// digits, '+', '.' and '_' are mapped: '/' to '-', '|' to '+', all others to '='. For example
// "shaders/a.fx" at hardware 0x9D starts "shaders-a.fx+99+".
bool ShaderCache::FormatCompileHint(const TShaderKey& key, char* hint, size_t size)
{
    const int n = std::snprintf(hint, size, "%s+%x+%lx+%lx+%x+%s", key.name.c_str(),
                                unsigned(key.def.hardware & ~0x6u), (unsigned long)key.def.features,
                                (unsigned long)key.def.geometry, unsigned(key.def.pass), key.def.defines.c_str());
    if (n < 0 || size_t(n) >= size)
        return false;
    for (char* c = hint; *c != 0; ++c)
    {
        const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (alnum || *c == '+' || *c == '.' || *c == '_')
            continue;
        *c = *c == '/' ? '-' : *c == '|' ? '+' : '=';
    }
    return true;
}

// Adds a "name|definition" line to the missing list. The first open has no create flag, so an
// existing list keeps its content; the file is grown first and the line written at its old end.
void ShaderCache::AppendMissing(const TShaderKey& key)
{
    char definition[kHintSize];
    ShaderDefToString(key.def, definition, sizeof(definition), false);
    const std::string line = std::string(key.name.c_str()) + "|" + definition + "\n";
    YOK::RCPtr<YOK::IBlock> block;
    // Appended: opened as it is, created only when missing.
    if (YOK::FS::Open(block, MissingListPath, YOK::FS::OpenRead | YOK::FS::OpenWrite) != nullptr &&
        YOK::FS::Open(block, MissingListPath, YOK::FS::OpenRead | YOK::FS::OpenWrite | YOK::FS::OpenCreate) != nullptr)
        return;
    const uint32_t at = block->GetSize();
    if (block->SetSize(at + uint32_t(line.size())) == nullptr)
        block->Write(at, line.data(), uint32_t(line.size()));
    block->Flush();
}

// Only existing files with a case-insensitive ".fx" extension are compiled. A failed compile is
// logged to the missing list and retried with the error-effect hint. Only genuine results are
// indexed and shared, so an error effect is never handed out through m_index or m_shared.
bool ShaderCache::CompileVariant(const TShaderKey& key, const std::string& sourceHash, YOK::RCPtr<Shader>& shader,
                                 int id)
{
    const char* name = key.name.c_str();
    const char* dot = std::strrchr(name, '.');
    if (dot == nullptr)
    {
        DbgCat_Debug.Error("Missing shader extension (.fx)");
        return false;
    }
    if (strcasecmp(dot, ".fx") != 0)
    {
        DbgCat_Debug.Error("Unknown shader extension '%s'", dot);
        return false;
    }
    if (!YOK::FS::Exists(name))
    {
        DbgCat_Debug.Error("ShaderCache::LoadObject: file not found '%s'!", name);
        return false;
    }
    char hint[kHintSize];
    if (!FormatCompileHint(key, hint, sizeof(hint)))
    {
        DbgCat_Debug.Error("ShaderCache::LoadObject: name hint longer than %d characters for '%s'", int(kHintSize) - 1,
                           name);
        return false;
    }
    TvnSetShaderEffectNameHint(hint);
    ID3DXBuffer* buffer = nullptr;
    bool isErrorEffect = false;
    if (!shader->CompileEffect(name, YOK::CreateDynamicMemBlock(4096), buffer, key.def))
    {
        AppendMissing(key);
        TvnSetShaderEffectNameHint(ErrorEffectHint);
        isErrorEffect = shader->CompileEffect(name, YOK::CreateDynamicMemBlock(4096), buffer, key.def);
        if (!isErrorEffect)
        {
            if (buffer != nullptr)
                buffer->Release();
            return false;
        }
    }
    if (buffer == nullptr)
        return false;
    const bool loaded = shader->LoadBinary(name, buffer->GetBufferPointer(), buffer->GetBufferSize(), id, key.def);
    if (loaded && !isErrorEffect)
    {
        m_hash->Init();
        m_hash->Update(static_cast<const unsigned char*>(buffer->GetBufferPointer()), buffer->GetBufferSize());
        m_hash->Finalize();
        const std::string binaryHash = m_hash->GetStringHash();
        std::lock_guard<std::mutex> guard(m_lock);
        m_index[sourceHash] = binaryHash;
        // Keyed by the compiled bytes, so different definitions that compile to identical output
        // share one Shader.
        m_shared[binaryHash] = shader;
    }
    // The buffer is released once, on every path that got one.
    buffer->Release();
    return loaded;
}

bool ShaderCache::LoadObjectUnsafe(const TShaderKey& key, YOK::RCPtr<Shader>& shader)
{
    const bool passedIn = bool(shader);
    // A passed-in shader is reloaded in place and keeps its id; a new one takes m_inserted as its
    // id.
    YOK::RCPtr<Shader> work = passedIn ? shader : YOK::RCPtr<Shader>(new Shader());
    const int id = passedIn ? int(work->GetId()) : int(m_inserted);

    // With the cache off, the source is compiled directly and no hashes or pack are touched.
    if (!ShaderVars::UseShaderCache.m_Value)
    {
        if (!work->LoadSource(key.name, id, key.def))
            return false;
        shader = work;
        return true;
    }

    std::string sourceHash;
    if (!SourceHash(key, sourceHash))
        return false;

    std::string binaryHash;
    YOK::RCPtr<Shader> sharedShader;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_index.find(sourceHash);
        if (it != m_index.end())
        {
            binaryHash = it->second;
            auto shared = m_shared.find(binaryHash);
            if (shared != m_shared.end())
                sharedShader = shared->second;
        }
    }
    if (!binaryHash.empty())
    {
        // A new variant whose binary is already loaded clones it. A reload skips this, so it
        // rereads the blob from the pack.
        if (sharedShader && !passedIn)
        {
            work->Clone(*sharedShader, key.def);
            shader = work;
            return true;
        }
        bool loaded = false;
        if (m_pack && m_pack->Exists(binaryHash.c_str()))
        {
            unsigned long size = 0;
            if (std::unique_ptr<char[]> data = LoadCfx(binaryHash.c_str(), size))
                loaded = work->LoadBinary(key.name, data.get(), unsigned(size), id, key.def);
        }
        if (loaded)
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The blob just loaded becomes the shared instance for later clones.
            m_shared[binaryHash] = work;
            shader = work;
            return true;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        // An index entry without a usable blob is dropped, and the variant is compiled below.
        m_index.erase(sourceHash);
    }
    if (!CompileVariant(key, sourceHash, work, id))
    {
        // On failure, a passed-in shader is still handed back so LoadObject can read its
        // error-shader name.
        if (passedIn)
            shader = work;
        return false;
    }
    shader = work;
    return true;
}

// Forces the next loads to rehash sources and reload or recompile, while m_shaders and m_index are
// kept.
void ShaderCache::InvalidateShaders()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sourceHashes.clear();
    m_shared.clear();
}

// Works on a snapshot taken under the lock, so reloading runs without it; each entry is reloaded
// in place because its shader is non-null.
void ShaderCache::ReloadAllShaders()
{
    std::vector<std::pair<TShaderKey, YOK::RCPtr<Shader>>> entries;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        entries.assign(m_shaders.begin(), m_shaders.end());
    }
    for (auto& [key, shader] : entries)
        LoadObject(key, shader, true);
}

// Headers from both folders are deduplicated and sorted, so the listing order cannot change the
// name. A read error returns before the old pack is closed.
const char* ShaderCache::CalcShaderCacheVersionHash()
{
    std::vector<std::string> paths, more;
    YOK::GetFilesListRec(paths, "shaders", "*.fh");
    YOK::GetFilesListRec(more, "shaders/qv", "*.fh");
    for (const std::string& p : more)
        if (std::find(paths.begin(), paths.end(), p) == paths.end())
            paths.push_back(p);
    std::sort(paths.begin(), paths.end());

    m_hash->Init();
    for (const std::string& path : paths)
    {
        std::string bytes;
        if (const char* err = ReadAll(nullptr, path.c_str(), bytes))
            return err;
        if (!bytes.empty())
            m_hash->Update(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
    }
    unsigned char two[4];
    PutLE32(two, 2);
    m_hash->Update(two, 4);
    m_hash->Finalize();
    ClosePackFs();
    s_packName = m_hash->GetStringHash();
    return OpenPackFs();
}

// An existing pack is opened read-only. A missing one is created, under "write/" in developer
// mode.
const char* ShaderCache::OpenPackFs()
{
    std::string path = "AppData/ShaderCache/" + s_packName + ".bpk";
    const char* err = nullptr;
    YOK::RCPtr<YOK::IPool> pool;
    if (YOK::FS::Exists(path.c_str()))
    {
        err = YOK::FS::Open(m_packBlock, path.c_str(), kOpenRead);
        if (err == nullptr)
            err = YOK::LoadPool(pool, m_packBlock);
    }
    else
    {
        if (g_bDeveloper)
            path = "write/" + path;
        err = YOK::FS::Open(m_packBlock, path.c_str(), kOpenCreate);
        if (err == nullptr)
            err = YOK::CreatePool(pool, m_packBlock, 8);
    }
    if (err == nullptr && pool)
        m_pack = YOK::GetPackFS(pool);

    ShaderIndex index;
    if (m_pack && m_pack->Exists("binary.idx"))
    {
        std::string bytes;
        if (const char* readErr = ReadAll(m_pack, "binary.idx", bytes))
            err = err != nullptr ? err : readErr;
        else
            ParseShaderIndex(bytes.data(), bytes.size(), index);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // The new index replaces the old one even when it is empty.
    m_index.swap(index);
    return err;
}

const char* ShaderCache::ClosePackFs()
{
    // The pack file system is dropped before the block it reads from; the result is always null.
    m_pack.Reset();
    m_packBlock.Reset();
    return nullptr;
}

} // namespace QV
