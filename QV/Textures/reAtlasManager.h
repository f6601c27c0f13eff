#pragma once

// Textures packed on atlas pages: an atlas folder's "index.bin" maps each packed texture name to its page and
// its rectangle there; the table is indexed by the packed texture's ordinary id.

#include "crPoint.h"
#include "reTextureManager.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace QV
{

class CTextureLowLevel;

class CAtlasManager
{
  public:
    static constexpr uint32_t IndexMagic = 0x41544C53u; // "SLTA"
    static constexpr uint32_t IndexVersion = 1;
    static constexpr uint32_t MaxNameLength = 1023;

    struct TAtlasTex
    {
        int32_t atlasTextureId = -1;
        float r0 = 0, r1 = 0, r2 = 1, r3 = 1;
    };

    // Calls the sink for every whole record of an index image, in order; false when the magic or version is
    // wrong (nothing reported). A truncated record or an overlong name ends the records.
    using RecordSink = std::function<void(const std::string& name, const std::string& page, const float remap[4])>;
    static bool ParseIndex(const void* data, size_t size, const RecordSink& sink);

    explicit CAtlasManager(CTextureLowLevel* lowLevel);
    ~CAtlasManager() = default;

    void LoadAtlasIndex(const std::string& folder, TextureManager::Mode mode);
    void ReloadAtlasIndex(const std::string& folder, TextureManager::Mode mode);
    int32_t GetAtlasTextureID(uint32_t id) const;
    IDirect3DBaseTexture9* GetTexturePtr(uint32_t id);
    const float* GetTextureRemapping(uint32_t id) const;
    YOK::Point GetTextureSize(uint32_t id);
    void LoadAtlases();

    size_t GetCount() const { return m_table.size(); }

  private:
    std::vector<TAtlasTex> m_table;
    CTextureLowLevel* m_lowLevel;
};

} // namespace QV
