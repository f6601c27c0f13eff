/*
 * Implements the renderer's texture entry point by routing each texture id to the low-level table,
 * the main atlas manager, the fallback atlas manager or the streamer, with the error texture
 * whenever none of them yields a texture. The constructor builds the low-level table first because
 * both atlas managers and the streamer are given its pointer, and the streamer also gets the
 * fallback atlases. Most calls hold the re-entrant manager lock. Uncache requests from threads
 * other than the render thread only go into a queue under a separate lock, and Process drains that
 * queue along with the queued custom-texture loads.
 */
#include "reTextureManager.h"

#include "qvUIL.h"
#include "reAtlasManager.h"
#include "reDynamicTextureManager.h"
#include "reLogCategories.h"
#include "reMaterial.h"
#include "reRenderDevice.h"
#include "reTextureInternal.h"
#include "reTextureLowLevel.h"
#include "txDDSHeaderManager.h"

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsTools.h"
#include "crSync.h"
#include "luaVars.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <climits>
#include <strings.h>

namespace QV
{

// Set by InitTextureManager and reset to null by DestroyTextureManager.
TextureManager* g_pTextureManager = nullptr;

namespace
{

// A nonzero value drops that map kind from the priorities UseMaterial passes on.
ZEK::LuaInt DisableEnvMaskDtm("qv.DisableEnvMaskDtm", 0);
ZEK::LuaInt DisableGlossDtm("qv.DisableGlossDtm", 0);
ZEK::LuaInt DisableSIDtm("qv.DisableSIDtm", 0);
ZEK::LuaInt DisableAODtm("qv.DisableAODtm", 0);
// Set by TextureSet's change callback and cleared by TakeTextureSetChanged or ReloadAtlasIndex;
// being atomic, it needs no lock.
std::atomic<bool> s_textureSetChanged{false};
ZEK::LuaStr TextureSet("qv.TextureSet", "", [](ZEK::LuaVar*) { s_textureSetChanged.store(true); });

// Guards only m_uncacheQueue, so other threads can queue an uncache without taking the manager
// lock.
YOK::CCriticalSection& UncacheCS()
{
    static YOK::CCriticalSection cs("texture uncache queue");
    return cs;
}

// Each of these is looked up and fetched at the end of LateInit, so they exist before first use.
const char* const kCubeMaps[] = {
    "textures/cubemaps/Sunset.cube.dds",  "textures/cubemaps/Rainy.cube.dds",        "textures/cubemaps/Office.cube.dds",
    "textures/cubemaps/Nuclear_Bomb.cube.dds", "textures/cubemaps/Night.cube.dds",   "textures/cubemaps/Morning.cube.dds",
    "textures/cubemaps/Huricane.cube.dds", "textures/cubemaps/Day.cube.dds",          "textures/cubemaps/Clouds.cube.dds",
};

// The cast to unsigned char keeps tolower defined for bytes above 127; "Textures/A.DDS" becomes
// "textures/a.dds".
std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

YOK::CCriticalSection& TexMgrCS()
{
    static YOK::CCriticalSection cs("TextureManager");
    return cs;
}

// Matching ignores case; a null or unmatched name gives D3DFMT_UNKNOWN, so the four names
// round-trip with StrFromD3DFormat.
D3DFORMAT D3DFormatFromStr(const char* name)
{
    if (name == nullptr)
        return D3DFMT_UNKNOWN;
    if (strcasecmp(name, "argb32") == 0)
        return D3DFMT_A8R8G8B8;
    if (strcasecmp(name, "dxt1") == 0)
        return D3DFMT_DXT1;
    if (strcasecmp(name, "dxt3") == 0)
        return D3DFMT_DXT3;
    if (strcasecmp(name, "dxt5") == 0)
        return D3DFMT_DXT5;
    return D3DFMT_UNKNOWN;
}

// Any other format gives "unknown", which D3DFormatFromStr maps back to D3DFMT_UNKNOWN.
const char* StrFromD3DFormat(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        return "argb32";
    case D3DFMT_DXT1:
        return "dxt1";
    case D3DFMT_DXT3:
        return "dxt3";
    case D3DFMT_DXT5:
        return "dxt5";
    default:
        return "unknown";
    }
}

// The exchange reads and clears in one step, so each change is reported to one caller only.
bool TakeTextureSetChanged()
{
    return s_textureSetChanged.exchange(false);
}

// Deleting the old manager nulls g_pLowLvl before the new constructor sets it again.
void InitTextureManager(bool dtm)
{
    delete g_pTextureManager;
    g_pTextureManager = new TextureManager(dtm);
}

void DestroyTextureManager()
{
    delete g_pTextureManager;
    g_pTextureManager = nullptr;
}

TextureManager::TextureManager(bool dtm) : dtmEnabled(dtm)
{
    m_lowLevel = new CTextureLowLevel("");
    g_pLowLvl = m_lowLevel;
    m_atlases = new CAtlasManager(m_lowLevel);
    m_fallbackAtlases = new CAtlasManager(m_lowLevel);
    m_dtm = new CDynamicTextureManager(m_lowLevel, m_fallbackAtlases);
}

// Reverse of construction, so the managers holding the low-level pointer go before the table
// itself.
TextureManager::~TextureManager()
{
    delete m_dtm;
    delete m_fallbackAtlases;
    delete m_atlases;
    delete m_lowLevel;
    g_pLowLvl = nullptr;
}

void TextureManager::SetDevice(IDirect3DDevice9* device)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    m_device = device;
    m_lowLevel->SetDevice(device);
    // The streamer's slots need a device, so they are set up only once one is given and streaming
    // is on.
    if (device != nullptr && dtmEnabled)
        m_dtm->InitSlots();
}

void TextureManager::LateInit()
{
    std::vector<std::string> lists;
    YOK::GetFilesList(lists, "texlst/", "*.lst");
    for (const std::string& list : lists)
    {
        YOK::RCPtr<YOK::IBlock> block;
        // A non-null result from Open or Read counts as failure, and that list is skipped; so are
        // empty lists.
        if (YOK::FS::Open(block, list.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead) != nullptr || !block ||
            block->GetSize() == 0)
            continue;
        std::string text(block->GetSize(), '\0');
        if (block->Read(0, text.data(), uint32_t(text.size())) != nullptr)
            continue;
        // Splits on CR or LF and skips empty pieces: "a\r\nb" yields "a", then the empty piece
        // between CR and LF is skipped, then "b" runs to the end of the text.
        size_t start = 0;
        while (start < text.size())
        {
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            if (end > start)
                m_lowLevel->AddKnownFile(Lower(text.substr(start, end - start)).c_str());
            start = end + 1;
        }
    }
    std::vector<std::string> billboards;
    YOK::GetFilesList(billboards, "Textures/", "billboard*.*");
    for (const std::string& path : billboards)
        m_lowLevel->AddKnownFile(Lower(path).c_str());

    m_lowLevel->GetHeaderManager()->LoadHeaderCaches("Materials/");
    m_dtm->LateInit();

    // Every .rect.tga and .rect.ptc under both folders gets its centre rectangle read before the
    // set is marked loaded.
    for (const char* folder : {"UI/", "Common/UI/"})
    {
        std::vector<std::string> images;
        YOK::GetFilesListRec(images, folder, "*.rect.tga");
        YOK::GetFilesListRec(images, folder, "*.rect.ptc");
        for (const std::string& image : images)
            UIL::GetCenterRectangle(image.c_str());
    }
    UIL::SetCenterRectanglesLoaded();

    for (const char* cube : kCubeMaps)
        GetTexturePtr(GetTextureID(cube, ModeLoad));
}

uint32_t TextureManager::GetTextureID(const char* name, Mode mode)
{
    // Empty names and names ending in a slash or backslash (folders) get no id.
    if (name == nullptr || name[0] == 0)
        return ~0u;
    const size_t length = std::strlen(name);
    if (name[length - 1] == '/' || name[length - 1] == '\\')
        return ~0u;
    // Without streaming, a stream request is served as a plain load.
    if (mode == ModeStream && !dtmEnabled)
        mode = ModeLoad;
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    const uint32_t id = m_lowLevel->GetTextureId(name, mode);
    QV::TextureDesc& desc = m_lowLevel->TextureDesc(id);
    if (dtmEnabled && desc.streamed && !desc.remapChecked)
    {
        // Streamed names packed at the same place of the same fallback page share the lowest id.
        const float* remap = m_fallbackAtlases->GetTextureRemapping(id);
        const int32_t page = m_fallbackAtlases->GetAtlasTextureID(id);
        // The identity rectangle (0,0,1,1) means the texture has a page to itself, so it has no
        // alias. Example: ids 3 and 7 both on page 2 at (0.5,0,0.25,0.25) give id 7 the alias 3.
        // Only lower ids are scanned, and remapChecked is set even when no match is found, so the
        // scan runs once per id.
        const bool identity = remap[0] == 0.0f && remap[1] == 0.0f && remap[2] == 1.0f && remap[3] == 1.0f;
        if (!identity && page != -1)
            for (uint32_t other = 0; other < id; ++other)
                if (m_fallbackAtlases->GetAtlasTextureID(other) == page &&
                    std::equal(remap, remap + 4, m_fallbackAtlases->GetTextureRemapping(other)))
                {
                    desc.aliasId = other;
                    break;
                }
        desc.remapChecked = true;
    }
    return desc.aliasId != ~0u ? desc.aliasId : id;
}

// Returns ~0u without adding an entry when the name has no id yet and FindRealName yields an empty
// name; otherwise it behaves like GetTextureID.
uint32_t TextureManager::SafeGetTextureID(const char* name, Mode mode)
{
    if (name == nullptr || name[0] == 0)
        return ~0u;
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    if (m_lowLevel->CheckForId(name) == ~0u && m_lowLevel->FindRealName(name).c_str()[0] == 0)
        return ~0u;
    return GetTextureID(name, mode);
}

uint32_t TextureManager::CheckID(const char* name)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    return m_lowLevel->CheckForId(name);
}

IDirect3DBaseTexture9* TextureManager::ErrorTexture()
{
    // The error texture's id is looked up once and kept in m_errorId.
    if (m_errorId == ~0u)
        m_errorId = m_lowLevel->GetTextureId(ErrorTextureName, ModeLoad);
    return m_lowLevel->GetTexturePtr(m_errorId);
}

IDirect3DBaseTexture9* TextureManager::GetTexturePtr(uint32_t id)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    // Ids past the table (a script's guess) count as none.
    if (!m_lowLevel->IsValid(id))
        return ErrorTexture();
    QV::TextureDesc& desc = m_lowLevel->TextureDesc(id);
    if (desc.streamed && dtmEnabled)
    {
        IDirect3DBaseTexture9* streamed = m_dtm->GetTexturePtr(id);
        return streamed != nullptr ? streamed : ErrorTexture();
    }
    // A texture already held in the descriptor wins. Otherwise, an entry with no real name that is
    // not custom comes from the main atlases, async entries come from the fallback atlases, and
    // the rest come from the low-level table. Any null result becomes the error texture.
    IDirect3DBaseTexture9* texture = desc.texture;
    if (texture == nullptr)
    {
        if (desc.realName.c_str()[0] == 0 && !desc.custom)
            texture = m_atlases->GetTexturePtr(id);
        else if (desc.async)
            texture = m_fallbackAtlases->GetTexturePtr(id);
        else
            texture = m_lowLevel->GetTexturePtr(id);
    }
    return texture != nullptr ? texture : ErrorTexture();
}

IDirect3DBaseTexture9* TextureManager::GetTexturePtrUnsafe(uint32_t id)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    // No atlas, streamer or error-texture fallback: a valid id without its own texture gives null.
    return m_lowLevel->IsValid(id) ? m_lowLevel->TextureDesc(id).texture : nullptr;
}

// Follows the same choice as GetTexturePtr, so the rectangle returned matches the texture that
// call returns; an async entry with its own texture fills it whole.
const float* TextureManager::GetRemapping(uint32_t id)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    if (!m_lowLevel->IsValid(id))
        return kIdentityRemap;
    const QV::TextureDesc& desc = m_lowLevel->TextureDesc(id);
    if (desc.streamed && dtmEnabled)
        return m_dtm->GetTextureRemapping(id);
    if (desc.realName.c_str()[0] == 0 && !desc.custom)
        return m_atlases->GetTextureRemapping(id);
    if (desc.async)
        return desc.texture != nullptr ? kIdentityRemap : m_fallbackAtlases->GetTextureRemapping(id);
    return kIdentityRemap;
}

YOK::Point TextureManager::GetTextureSize(uint32_t id)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    // An invalid id gives (0,0,INT_MAX); every valid id asks the main atlas manager.
    if (!m_lowLevel->IsValid(id))
        return YOK::Point(0, 0, INT_MAX);
    return m_atlases->GetTextureSize(id);
}

D3DFORMAT TextureManager::GetTextureFormat(uint32_t id)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    return m_lowLevel->IsValid(id) ? m_lowLevel->TextureDesc(id).format : D3DFMT_UNKNOWN;
}

const char* TextureManager::GetTextureName(uint32_t id)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    return m_lowLevel->IsValid(id) ? m_lowLevel->TextureDesc(id).name.c_str() : "";
}

const char* TextureManager::GetTextureRealName(uint32_t id)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    return m_lowLevel->IsValid(id) ? m_lowLevel->TextureDesc(id).realName.c_str() : "";
}

void TextureManager::Uncache(uint32_t id)
{
    if (id == ~0u)
        return;
    // On the render thread the uncache happens at once; any other thread only queues the id for
    // Process.
    if (IsRenderThread())
    {
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        if (dtmEnabled && m_lowLevel->IsValid(id) && m_lowLevel->TextureDesc(id).streamed)
            m_dtm->UncacheTexture(id);
        else
            m_lowLevel->UncacheTexture(id);
        return;
    }
    YOK::CCriticalSectionGuard guard(UncacheCS());
    m_uncacheQueue.push_back(id);
}

void TextureManager::UncacheSafe(uint32_t& id)
{
    Uncache(id);
    // Resets the caller's id so the same texture is not uncached twice.
    id = ~0u;
}

void TextureManager::UnloadTexture(const char* name)
{
    const uint32_t id = CheckID(name);
    if (id != ~0u)
        Uncache(id);
}

void TextureManager::Free()
{
    m_lowLevel->Free();
}

void TextureManager::BeginScene()
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    m_lowLevel->CheckAsyncReads();
    if (dtmEnabled)
        m_dtm->BeginScene();
}

void TextureManager::EndScene()
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    if (dtmEnabled)
        m_dtm->EndScene();
}

void TextureManager::UseTexture(uint32_t id, float priority)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    if (dtmEnabled && m_lowLevel->IsValid(id) && m_lowLevel->TextureDesc(id).streamed)
        m_dtm->UseTexture(id, priority);
}

void TextureManager::UseMaterial(const Material* material, float priority)
{
    if (material == nullptr)
        return;
    // The material weight's sign is dropped: weight -2 and priority 0.5 give 1, so the normal map
    // is used at 0.8 and ambient occlusion at 1.2. Disabled kinds and unset slots (0xFFFFFFFF) are
    // skipped.
    const float p = std::fabs(material->GetTexPriorityWeight()) * priority;
    const struct
    {
        MaterialTexture kind;
        float factor;
        bool off;
    } uses[] = {{MtlDiffuseMap, 1.0f, false},
                {MtlNormalMap, 0.8f, false},
                {MtlCMaskMap, 0.5f, DisableGlossDtm != 0},
                {MtlColorizationMap, 0.9f, false},
                {MtlEnvMaskMap, 0.9f, DisableEnvMaskDtm != 0},
                {MtlAmbientOcclusionMap, 1.2f, DisableAODtm != 0},
                {MtlSIMap, 0.7f, DisableSIDtm != 0}};
    for (const auto& use : uses)
        if (!use.off && material->textures[use.kind] != 0xFFFFFFFFu)
            UseTexture(material->textures[use.kind], use.factor * p);
}

void TextureManager::SetDtmEnable(bool on)
{
    // Repeating the current state does nothing. Turning streaming off flushes the slots and frees
    // device resources before the flag is cleared.
    if (on == dtmEnabled)
        return;
    if (on)
        m_dtm->RestoreDevResources(DeviceLostRestorer::RestorePass2);
    else
    {
        m_dtm->FlushSlots();
        m_dtm->ClearDevResources();
    }
    dtmEnabled = on;
}

int TextureManager::GetDTMFallbackSize() const
{
    // Gives -1 when streaming is off.
    return dtmEnabled ? int(m_dtm->GetFallbackSize()) : -1;
}

void TextureManager::SetDebugTextures(bool on)
{
    m_dtm->SetDebugTextures(on);
}

void TextureManager::DbgDrawSlots(const YOK::Box& box, unsigned long size)
{
    if (dtmEnabled)
        m_dtm->DbgDrawSlots(box, size);
}

void TextureManager::Reset(bool force)
{
    if (force || g_dtmReload)
        m_dtm->ResetSlots();
}

void TextureManager::ReloadAtlasIndex()
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    // The flag is cleared first so a change made during the reload is still reported. With
    // TextureSet "hd" the main index comes from "Textures/hd/".
    s_textureSetChanged.store(false); // this reload serves the change
    m_atlases->ReloadAtlasIndex("Textures/" + TextureSet.Get() + "/", ModeLoad);
    if (!dtmEnabled)
        return;
    // The low-resolution stand-ins streamed textures show until their slot is ready.
    m_fallbackAtlases->ReloadAtlasIndex("Textures/Fallback/", ModeStream);
    m_fallbackAtlases->LoadAtlasIndex("Textures/Fallback/Terrain/", ModeStream);
    YOK::RCPtr<YOK::FS::IEnum> entries;
    // Each folder under Fallback with an index.bin is loaded; "sky" (any case) is async on
    // request, and the others stream.
    if (YOK::FS::FindFirst(entries, "Fallback") == nullptr)
        for (; entries && entries->IsValid(); entries->Next())
        {
            const std::string folder = std::string(entries->GetFilepath()) + "/";
            if (YOK::FS::Exists((folder + "index.bin").c_str()))
                m_fallbackAtlases->LoadAtlasIndex(
                    folder, strcasecmp(entries->GetFilename(), "sky") == 0 ? ModeAsyncOnRequest : ModeStream);
        }
    m_fallbackAtlases->LoadAtlasIndex("Textures/Fallback/Sky/", ModeAsyncOnRequest);
}

void TextureManager::LoadAtlases()
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    m_atlases->LoadAtlases();
    if (dtmEnabled)
        m_fallbackAtlases->LoadAtlases();
}

void TextureManager::Process()
{
    std::vector<uint32_t> loads;
    std::vector<uint32_t> asyncLoads;
    {
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        loads.swap(m_customLoads);
    }
    for (uint32_t id : loads)
    {
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        QV::TextureDesc& desc = m_lowLevel->TextureDesc(id);
        // desc.name holds the file requested for the custom texture and is cleared before the
        // load.
        const YOK::StrID file = desc.name;
        desc.name = YOK::StrID();
        m_lowLevel->LoadCustomTexture(id, file);
    }
    {
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        asyncLoads.swap(m_customAsyncLoads);
    }
    for (uint32_t id : asyncLoads)
    {
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        QV::TextureDesc& desc = m_lowLevel->TextureDesc(id);
        const YOK::StrID file = desc.name;
        desc.name = YOK::StrID();
        m_lowLevel->LoadCustomTextureAsync(id, file);
        // Async loads are kept so later Process calls can poll them.
        m_asyncTracked.push_back(id);
    }
    std::vector<uint32_t> uncache;
    {
        YOK::CCriticalSectionGuard guard(UncacheCS());
        uncache.swap(m_uncacheQueue);
    }
    // On the render thread these run now; on any other thread Uncache queues them again for a
    // later pass.
    for (uint32_t id : uncache)
        Uncache(id);
    // Finished loads leave the list: they need no more polling.
    std::erase_if(m_asyncTracked, [&](uint32_t id) {
        // An id also leaves the list once it is no longer loading.
        if (!IsCustomTextureLoading(id))
            return true;
        return LoadCustomAsyncOpStatus(id) != YOK::IAsyncReader::OpPending;
    });
}

} // namespace QV
