#pragma once

// The table behind the texture manager: one descriptor per texture id, requested names to ids, the search
// order that turns a name into the file that exists, lazy size and format reads, and texture creation from files
// (through D3DX, from a whole-file background read, or through the normal-map encoder).

#include "Readers/rdAsyncReader.h"
#include "crStrID.h"
#include "crSync.h"
#include "reTextureManager.h"

#include <d3d9.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV
{

class CDDSHeaderManager;
class CAsyncDDSReader;

struct TextureDesc
{
    YOK::StrID name;
    YOK::StrID realName;
    uint32_t aliasId = ~0u;
    IDirect3DBaseTexture9* texture = nullptr;
    IDirect3DTexture9* customTexture = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = INT_MAX;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool streamed = false;
    bool propertiesKnown = false;
    bool remapChecked = false;
    bool spare = false;
    bool custom = false;
    bool async = false;
    YOK::IAsyncReader::Buffer fileData;
    uint64_t readOp = ~0ull;

    uint32_t GetTextureSizeInBytes() const;
};

// Custom-texture errors.
extern const char* const ErrNoTextureHeader;
extern const char* const ErrCreateTextureFailed;
extern const char* const ErrTextureSizeDiffers;
extern const char* const ErrTextureFormatDiffers;
extern const char* const ErrTextureInUse;
extern const char* const ErrLoadTextureFailed;

// Selects the background DDS reader (true) or the one that reads at once (false).
extern bool g_bUseAsyncDdsReader;
// "texture_ll": name resolution and the custom textures' DDS reads.
YOK::CCriticalSection& TextureLowLevelCS();

class CTextureLowLevel
{
  public:
    explicit CTextureLowLevel(const char* prefix);
    ~CTextureLowLevel();
    CTextureLowLevel(const CTextureLowLevel&) = delete;
    CTextureLowLevel& operator=(const CTextureLowLevel&) = delete;

    void SetDevice(IDirect3DDevice9* device);

    uint32_t GetTextureId(const char* name, TextureManager::Mode mode);
    uint32_t CheckForId(const char* name);
    YOK::StrID FindRealName(const char* name);
    YOK::StrID FindRealName(YOK::StrID lowerName);
    void AddKnownFile(const char* lowerName);

    // No range check: callers pass ids below GetCount().
    QV::TextureDesc& TextureDesc(uint32_t id);
    bool IsValid(uint32_t id) const { return id < m_table.size(); }
    uint32_t GetCount() const { return uint32_t(m_table.size()); }
    const char* GetTexProperties(uint32_t id);
    IDirect3DBaseTexture9* GetTexturePtr(uint32_t id);
    IDirect3DBaseTexture9* LoadTextureLowLevel(const QV::TextureDesc& desc, D3DSURFACE_DESC* surfaceDesc);

    void StartAsyncRead(uint32_t id);
    void CheckAsyncRead(uint32_t id);
    void CheckAsyncReads();

    void UncacheTexture(uint32_t id);
    void Free();
    IDirect3DTexture9* CreateTexture(unsigned long edge, D3DFORMAT format);

    unsigned long LoadAsync(uint32_t id, IDirect3DTexture9* texture);
    YOK::IAsyncReader::ReadOpStatus GetOpStatus(unsigned long op);
    void CancelRead(unsigned long op);

    // Custom textures.
    uint32_t CreateCustomTexture();
    uint32_t CreateCustomTexture(const char* name);
    const char* VerifyCustomLoad(uint32_t id, const YOK::StrID& resolved);
    const char* LoadCustomTexture(uint32_t id, const char* name);
    const char* LoadCustomTextureAsync(uint32_t id, const char* name);
    YOK::IAsyncReader::ReadOpStatus LoadCustomAsyncOpStatus(uint32_t id);
    bool IsCustomTextureLoaded(uint32_t id);
    bool IsCustomTextureLoading(uint32_t id);
    bool LoadTexture(const char* name, IDirect3DTexture9* texture, bool direct);
    unsigned long LoadTextureAsync(const char* name, IDirect3DTexture9* texture, bool direct);

    CDDSHeaderManager* GetHeaderManager() const { return m_headers.get(); }
    CAsyncDDSReader* GetDDSReader() const;
    uint32_t GetMaxWidth() const { return m_maxWidth; }
    uint32_t GetMaxHeight() const { return m_maxHeight; }

  private:
    void ClampToDevice(uint32_t& width, uint32_t& height) const;

    std::set<YOK::StrID> m_known;
    std::unique_ptr<CDDSHeaderManager> m_headers;
    std::unique_ptr<CAsyncDDSReader> m_syncReader;
    std::unique_ptr<CAsyncDDSReader> m_asyncReader;
    std::vector<QV::TextureDesc> m_table;
    std::unordered_map<YOK::StrID, uint32_t> m_names;
    std::unordered_map<YOK::StrID, uint32_t> m_realNames;
    std::vector<uint64_t> m_pendingReads;
    // Whole-file reads in flight write here, not into the table, which moves as it grows.
    std::unordered_map<uint32_t, std::unique_ptr<YOK::IAsyncReader::Buffer>> m_readBuffers;
    uint32_t m_maxWidth = 4096;
    uint32_t m_maxHeight = 4096;
};

extern CTextureLowLevel* g_pLowLvl;

void TexLLDump();

} // namespace QV
