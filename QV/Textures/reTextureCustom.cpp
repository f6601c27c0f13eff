// Custom textures: ids whose DDS content is chosen at run time and replaced by files of the same size, level
// count and format, loaded at once or in the background; loads asked for away from the render thread wait for
// the manager's Process.
#include "reRenderDevice.h"
#include "reTextureLowLevel.h"
#include "reTextureManager.h"
#include "txAsyncDDSReader.h"
#include "txDDSHeaderManager.h"

#include "FileSystems/fsFileSystem.h"

#include <thread>

namespace QV
{

// The id is the table index. Levels 0 and the missing texture mark the descriptor as not yet
// shaped, so the first verified load fixes its size, level count and format.
uint32_t CTextureLowLevel::CreateCustomTexture()
{
    QV::TextureDesc desc;
    desc.custom = true;
    desc.remapChecked = true;
    desc.levels = 0;
    m_table.push_back(desc);
    return uint32_t(m_table.size() - 1);
}

// On any error, the entry just pushed is popped and ~0u is returned; pop_back removes the right
// entry only while nothing appends in between, which the manager's wrapper ensures by holding its
// lock.
uint32_t CTextureLowLevel::CreateCustomTexture(const char* name)
{
    const uint32_t id = CreateCustomTexture();
    if (VerifyCustomLoad(id, FindRealName(name)) != nullptr)
    {
        m_table.pop_back();
        return ~0u;
    }
    return id;
}

// The first load creates a managed texture from the DDS header and adopts its size, levels and
// format. Later loads must match all of these exactly, because the file is read into that same
// texture.
const char* CTextureLowLevel::VerifyCustomLoad(uint32_t id, const YOK::StrID& resolved)
{
    QV::TextureDesc& desc = m_table[id];
    // Empty means FindRealName found the file neither among the known names nor on disk.
    if (resolved.c_str()[0] == 0)
        return YOK::ErrPathNotFound;
    DDSHeader* header = nullptr;
    if (!m_headers->GetDDSHeader(resolved, &header))
        return ErrNoTextureHeader;
    if (desc.customTexture == nullptr)
    {
        IDirect3DDevice9* device = RenderDevice::GetInterface();
        IDirect3DTexture9* texture = nullptr;
        // A missing device, a zero edge or a failed creation all give the same error, and nothing
        // is stored, so the next call tries the creation again.
        if (device == nullptr || header->width == 0 || header->height == 0 ||
            device->CreateTexture(header->width, header->height, header->mipCount, 0, D3DFORMAT(header->format),
                                  D3DPOOL_MANAGED, &texture, nullptr) < 0 ||
            texture == nullptr)
            return ErrCreateTextureFailed;
        // The texture is stored in two fields, and the AddRef gives each its own reference, since
        // UncacheTexture and the destructor release both.
        desc.customTexture = texture;
        texture->AddRef();
        desc.texture = texture;
        desc.width = header->width;
        desc.height = header->height;
        desc.levels = header->mipCount;
        desc.format = D3DFORMAT(header->format);
        desc.propertiesKnown = true;
    }
    else
    {
        if (header->width != desc.width || header->height != desc.height || header->mipCount != desc.levels)
            return ErrTextureSizeDiffers;
        if (D3DFORMAT(header->format) != desc.format)
            return ErrTextureFormatDiffers;
    }
    // A background read still filling the texture blocks a new load until LoadCustomAsyncOpStatus
    // clears readOp.
    if (desc.readOp != ~0ull)
        return ErrTextureInUse;
    return nullptr;
}

const char* CTextureLowLevel::LoadCustomTexture(uint32_t id, const char* name)
{
    const YOK::StrID resolved = FindRealName(name);
    QV::TextureDesc& desc = m_table[id];
    // Asking again for the name already loaded succeeds at once. The non-empty test stops an
    // unresolvable name from matching a realName cleared by a failed read.
    if (resolved == desc.realName && resolved.c_str()[0] != 0)
        return nullptr;
    if (const char* error = VerifyCustomLoad(id, resolved))
        return error;
    // Blocks until the read ends. realName changes only on success, so a failed load leaves
    // IsCustomTextureLoaded as it was.
    if (!LoadTexture(resolved, m_table[id].customTexture, true))
        return ErrLoadTextureFailed;
    m_table[id].realName = resolved;
    return nullptr;
}

const char* CTextureLowLevel::LoadCustomTextureAsync(uint32_t id, const char* name)
{
    const YOK::StrID resolved = FindRealName(name);
    QV::TextureDesc& desc = m_table[id];
    if (resolved == desc.realName && resolved.c_str()[0] != 0)
        return nullptr;
    if (const char* error = VerifyCustomLoad(id, resolved))
        return error;
    // realName is recorded as soon as the read starts; IsCustomTextureLoaded still reports false
    // until a poll sees the read done.
    const unsigned long op = LoadTextureAsync(resolved, m_table[id].customTexture, true);
    if (op == ~0ul)
        return ErrLoadTextureFailed;
    m_table[id].readOp = op;
    m_table[id].realName = resolved;
    return nullptr;
}

// Polling is what ends an async load: once the status is anything but pending, readOp is reset,
// and any outcome other than done also forgets realName. After a failure, the next call returns
// OpNone.
YOK::IAsyncReader::ReadOpStatus CTextureLowLevel::LoadCustomAsyncOpStatus(uint32_t id)
{
    QV::TextureDesc& desc = m_table[id];
    if (desc.readOp == ~0ull)
        return YOK::IAsyncReader::OpNone;
    const auto status = GetDDSReader()->GetOpStatus((unsigned long)desc.readOp);
    if (status != YOK::IAsyncReader::OpPending)
    {
        if (status != YOK::IAsyncReader::OpDone)
            desc.realName = YOK::StrID();
        desc.readOp = ~0ull;
    }
    return status;
}

bool CTextureLowLevel::IsCustomTextureLoaded(uint32_t id)
{
    const QV::TextureDesc& desc = m_table[id];
    // Loaded means a name is recorded and no read is outstanding.
    return desc.readOp == ~0ull && desc.realName.c_str()[0] != 0;
}

bool CTextureLowLevel::IsCustomTextureLoading(uint32_t id)
{
    return m_table[id].readOp != ~0ull;
}

// Waits by yielding until the status leaves pending, holding the low-level lock the whole time, so
// other users of that lock wait for the read.
bool CTextureLowLevel::LoadTexture(const char* name, IDirect3DTexture9* texture, bool direct)
{
    YOK::CCriticalSectionGuard guard(TextureLowLevelCS());
    const YOK::StrID resolved = FindRealName(name);
    CAsyncDDSReader* reader = GetDDSReader();
    const unsigned long op = reader->LoadTexture(resolved, texture, direct);
    if (op == ~0ul)
        return false;
    YOK::IAsyncReader::ReadOpStatus status;
    while ((status = reader->GetOpStatus(op)) == YOK::IAsyncReader::OpPending)
        std::this_thread::yield();
    return status == YOK::IAsyncReader::OpDone;
}

// Holds the lock only while the read starts and returns the op id, or ~0ul when the start fails.
unsigned long CTextureLowLevel::LoadTextureAsync(const char* name, IDirect3DTexture9* texture, bool direct)
{
    YOK::CCriticalSectionGuard guard(TextureLowLevelCS());
    return GetDDSReader()->LoadTexture(FindRealName(name), texture, direct);
}

// The manager's side, under its lock.

uint32_t TextureManager::CreateCustomTexture()
{
    // The manager's wrappers take its own lock before they touch the low-level table.
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    return m_lowLevel->CreateCustomTexture();
}

uint32_t TextureManager::CreateCustomTexture(const char* name)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    return m_lowLevel->CreateCustomTexture(name);
}

// Rejects invalid ids and non-custom ones; for a non-custom id, TextureDesc may fill in its
// properties as a side effect.
bool TextureManager::IsCustomId(uint32_t id)
{
    return m_lowLevel->IsValid(id) && m_lowLevel->TextureDesc(id).custom;
}

const char* TextureManager::LoadCustomTexture(uint32_t id, const char* name)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    if (!IsCustomId(id))
        return ErrLoadTextureFailed;
    // Off the render thread, only the resolved name is stored and the id is queued in
    // m_customLoads; an outstanding read or an unresolvable name is refused at once rather than
    // when the queue is worked.
    if (IsRenderThread())
        return m_lowLevel->LoadCustomTexture(id, name);
    QV::TextureDesc& desc = m_lowLevel->TextureDesc(id);
    if (desc.readOp != ~0ull)
        return ErrTextureInUse;
    desc.name = m_lowLevel->FindRealName(name);
    if (desc.name.c_str()[0] == 0)
        return YOK::ErrPathNotFound;
    m_customLoads.push_back(id);
    return nullptr;
}

const char* TextureManager::LoadCustomTextureAsync(uint32_t id, const char* name, bool poll)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    if (!IsCustomId(id))
        return ErrLoadTextureFailed;
    if (IsRenderThread())
    {
        // With poll set, the id is recorded in m_asyncTracked before the load starts; off the
        // render thread the flag is not used.
        if (poll)
            m_asyncTracked.push_back(id);
        return m_lowLevel->LoadCustomTextureAsync(id, name);
    }
    QV::TextureDesc& desc = m_lowLevel->TextureDesc(id);
    if (desc.readOp != ~0ull)
        return ErrTextureInUse;
    desc.name = m_lowLevel->FindRealName(name);
    if (desc.name.c_str()[0] == 0)
        return YOK::ErrPathNotFound;
    m_customAsyncLoads.push_back(id);
    return nullptr;
}

// Ids that are not custom report OpNone, the same as a custom id with no read.
int TextureManager::LoadCustomAsyncOpStatus(uint32_t id)
{
    if (!IsCustomId(id))
        return YOK::IAsyncReader::OpNone;
    return m_lowLevel->LoadCustomAsyncOpStatus(id);
}

bool TextureManager::IsCustomTextureLoaded(uint32_t id)
{
    return IsCustomId(id) && m_lowLevel->IsCustomTextureLoaded(id);
}

bool TextureManager::IsCustomTextureLoading(uint32_t id)
{
    return IsCustomId(id) && m_lowLevel->IsCustomTextureLoading(id);
}

} // namespace QV
