#pragma once

// Fills the mip levels of an existing texture from a DDS file in the background: the head comes from the header
// cache (or is read first), each level is read straight into the locked level, or into a staging texture that
// is copied once every read is done. Each load is a request id that the caller polls.

#include "Readers/rdAsyncReader.h"
#include "crSync.h"

#include <d3d9.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV
{

class CDDSHeaderManager;
struct DDSHeader;

// The streaming textures live in the managed pool ("DTM.UseManagedPool"); copies are then done on the processor.
extern bool g_dtmUseManagedPool;

class CAsyncDDSReader
{
  public:
    struct ReadTex
    {
        IDirect3DTexture9* texture = nullptr;
        D3DFORMAT format = D3DFMT_UNKNOWN;
        bool inUse = false;
        uint32_t width = 0;
        uint32_t height = 0;
    };

    struct ReadRq
    {
        IDirect3DTexture9* target = nullptr;
        std::string fileName;
        int32_t minWidth = 1;
        int32_t maxWidth = -1;
        std::unique_ptr<unsigned char[]> headBuffer;
        uint32_t stagingIndex = ~0u;
        bool direct = false;
        std::vector<unsigned long> readOps;
        std::vector<YOK::IAsyncReader::ReadOpStatus> readStatus;
        std::vector<uint32_t> lockedLevels; // destination levels locked for the reads, in issue order
    };

    CAsyncDDSReader(CDDSHeaderManager* headers, const char* prefix, bool async);
    ~CAsyncDDSReader();
    CAsyncDDSReader(const CAsyncDDSReader&) = delete;
    CAsyncDDSReader& operator=(const CAsyncDDSReader&) = delete;

    unsigned long LoadTextureLevels(const char* fileName, IDirect3DTexture9* target, int maxWidth, int minWidth,
                                    bool direct);
    unsigned long LoadTexture(const char* fileName, IDirect3DTexture9* target, bool direct)
    {
        return LoadTextureLevels(fileName, target, -1, -1, direct);
    }
    YOK::IAsyncReader::ReadOpStatus GetOpStatus(unsigned long id);
    void CancelOp(unsigned long id);

    YOK::IAsyncReader* GetReader() const { return m_reader.get(); }
    size_t GetStagingCount() const { return m_staging.size(); }

  private:
    bool LoadLevels(ReadRq& rq, DDSHeader& header);
    YOK::IAsyncReader::ReadOpStatus CheckLevels(ReadRq& rq);
    void ReleaseRequest(ReadRq& rq, bool cancel);
    IDirect3DTexture9* Destination(const ReadRq& rq) const;
    // Index of a free staging texture of this size and format, ~0u when none may be had.
    uint32_t FindTexture(uint32_t width, uint32_t height, D3DFORMAT format);

    YOK::CCriticalSection m_cs{"DDS Reader queue"};
    std::unordered_map<unsigned long, std::unique_ptr<ReadRq>> m_requests;
    unsigned long m_nextId = 0;
    std::vector<ReadTex> m_staging;
    std::unique_ptr<YOK::IAsyncReader> m_reader;
    CDDSHeaderManager* m_headers;
    std::string m_prefix;
};

// Copies a whole level: on the processor (rows of 4x4 blocks) for the managed pool or direct loads, else
// through the device.
void UpdateSurface(IDirect3DSurface9* source, IDirect3DSurface9* destination, bool direct);

} // namespace QV
