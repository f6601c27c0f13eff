/*
 * Keeps, for each packed texture id, the id of its atlas page and four remapping floats, built
 * from an atlas folder's index file. LoadAtlasIndex reads the whole file and hands it to
 * ParseIndex. ParseIndex walks the length-prefixed records and passes each one to a sink, which
 * resolves both names to texture ids and stores the entry, growing the table as far as the packed
 * id. GetTexturePtr and GetTextureSize answer through the page. When a packed texture's own
 * description is unset, GetTextureSize derives its size from the remapping and writes it back into
 * that description.
 */
#include "reAtlasManager.h"

#include "reLogCategories.h"
#include "reTextureInternal.h"
#include "reTextureLowLevel.h"

#include "FileSystems/fsFacade.h"

#include <climits>
#include <cstring>

namespace QV
{

namespace
{
YOK::Debug::Category DbgCat_AtlasManager("AtlasManager", 5);

// A length-prefixed name at pos; false when it does not fit or is too long.
bool ReadName(const unsigned char* data, size_t size, size_t& pos, std::string& name)
{
    // pos never passes size here, so comparing against the remaining bytes cannot wrap, and pos +
    // 4 is never computed.
    if (size - pos < 4)
        return false;
    const uint32_t length = LE32(data + pos);
    pos += 4;
    // Names longer than MaxNameLength (1023) are refused even when the bytes are present.
    if (length > CAtlasManager::MaxNameLength || size - pos < length)
        return false;
    name.assign(reinterpret_cast<const char*>(data + pos), length);
    pos += length;
    return true;
}
} // namespace

bool CAtlasManager::ParseIndex(const void* image, size_t size, const RecordSink& sink)
{
    const auto* data = static_cast<const unsigned char*>(image);
    if (data == nullptr || size < 8 || LE32(data) != IndexMagic || LE32(data + 4) != IndexVersion)
        return false;
    size_t pos = 8;
    std::string name;
    std::string page;
    while (pos < size)
    {
        // A record is two names followed by 16 bytes of floats. A name of 5 characters takes 4 + 5
        // bytes, for example. The first incomplete record ends the walk, yet the call still
        // returns true.
        if (!ReadName(data, size, pos, name) || !ReadName(data, size, pos, page) || size - pos < 16)
            break;
        float remap[4];
        // Copying avoids unaligned float reads; the floats are taken in host byte order.
        std::memcpy(remap, data + pos, 16);
        pos += 16;
        sink(name, page, remap);
    }
    return true;
}

CAtlasManager::CAtlasManager(CTextureLowLevel* lowLevel) : m_lowLevel(lowLevel) {}

void CAtlasManager::LoadAtlasIndex(const std::string& folder, TextureManager::Mode mode)
{
    const std::string path = folder + "index.bin";
    if (!YOK::FS::Exists(path.c_str()))
        return;
    YOK::RCPtr<YOK::IBlock> block;
    // Open and Read return non-null on failure, and every failure leaves the table unchanged
    // without notice.
    if (YOK::FS::Open(block, path.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead) != nullptr || !block)
        return;
    std::vector<unsigned char> data(block->GetSize());
    // An empty file is not read at all; ParseIndex then rejects it because it is under 8 bytes.
    if (!data.empty() && block->Read(0, data.data(), uint32_t(data.size())) != nullptr)
        return;
    ParseIndex(data.data(), data.size(), [&](const std::string& name, const std::string& page, const float r[4]) {
        // The packed name is resolved in the caller's mode, while the page name is resolved
        // relative to the folder in ModeLoad.
        const uint32_t t = m_lowLevel->GetTextureId(name.c_str(), mode);
        const uint32_t p = m_lowLevel->GetTextureId((folder + page).c_str(), TextureManager::ModeLoad);
        // Unknown packed names are skipped. An unknown page gives ~0u, which becomes -1 below and
        // so reads as not atlased.
        if (t == ~0u)
            return;
        // New slots keep the default of page -1 with remapping 0, 0, 1, 1. A later record for the
        // same id overwrites the earlier one.
        if (m_table.size() <= t)
            m_table.resize(size_t(t) + 1);
        m_table[t] = {int32_t(p), r[0], r[1], r[2], r[3]};
    });
}

void CAtlasManager::ReloadAtlasIndex(const std::string& folder, TextureManager::Mode mode)
{
    // Clearing first means textures missing from the new index stop being atlased.
    m_table.clear();
    LoadAtlasIndex(folder, mode);
}

int32_t CAtlasManager::GetAtlasTextureID(uint32_t id) const
{
    return id < m_table.size() ? m_table[id].atlasTextureId : -1;
}

IDirect3DBaseTexture9* CAtlasManager::GetTexturePtr(uint32_t id)
{
    const int32_t page = GetAtlasTextureID(id);
    // The page id is also checked against the low level before its pointer is fetched.
    if (page < 0 || !m_lowLevel->IsValid(uint32_t(page)))
        return nullptr;
    return m_lowLevel->GetTexturePtr(uint32_t(page));
}

const float* CAtlasManager::GetTextureRemapping(uint32_t id) const
{
    if (GetAtlasTextureID(id) < 0)
        return kIdentityRemap;
    // The four remapping floats r0 to r3 sit one after another, so the address of r0 serves as the
    // array.
    return &m_table[id].r0;
}

YOK::Point CAtlasManager::GetTextureSize(uint32_t id)
{
    if (m_lowLevel->IsValid(id))
    {
        const QV::TextureDesc& desc = m_lowLevel->TextureDesc(id);
        // Width 0, height 0 and levels INT_MAX mark a description not yet filled, which is also
        // what this method returns when nothing is known.
        if (desc.width != 0 || desc.height != 0 || desc.levels != INT_MAX)
            return YOK::Point(int32_t(desc.width), int32_t(desc.height), int32_t(desc.levels));
        const int32_t page = GetAtlasTextureID(id);
        if (page >= 0 && m_lowLevel->IsValid(uint32_t(page)))
        {
            const QV::TextureDesc pageDesc = m_lowLevel->TextureDesc(uint32_t(page));
            const TAtlasTex& entry = m_table[id];
            // The remapping names two corners of the rectangle on the page.
            const float w = (entry.r2 - entry.r0) * float(pageDesc.width);
            const float h = (entry.r3 - entry.r1) * float(pageDesc.height);
            // Writing the size back means later calls return it from the first branch without
            // touching the page.
            QV::TextureDesc& own = m_lowLevel->TextureDesc(id);
            own.width = w > 0 ? uint32_t(w) : 0;
            own.height = h > 0 ? uint32_t(h) : 0;
            own.levels = pageDesc.levels;
            return YOK::Point(int32_t(own.width), int32_t(own.height), int32_t(own.levels));
        }
    }
    return YOK::Point(0, 0, INT_MAX);
}

void CAtlasManager::LoadAtlases()
{
    // GetTexturePtr and TextureDesc are called on each valid page, and their results are
    // discarded.
    for (const TAtlasTex& entry : m_table)
        if (entry.atlasTextureId >= 0 && m_lowLevel->IsValid(uint32_t(entry.atlasTextureId)))
        {
            m_lowLevel->GetTexturePtr(uint32_t(entry.atlasTextureId));
            m_lowLevel->TextureDesc(uint32_t(entry.atlasTextureId));
        }
}

} // namespace QV
