#pragma once

#include "NFileHandle.h"
#include "NanoTypes.h"

#include <cstdint>
#include <vector>

// An open game file: plain, a read-only window into a pack file, or read-only uncompressed gzip data
// (one stream, or the chunked "KZIP" format).
class VFileHandle
{
  public:
    struct PackedFileHandleInfo
    {
        uint64_t offset = 0;
        uint64_t size = 0;
    };

    // One record of a "KZIP" chunk table.
    struct ChunkInfo
    {
        uint32_t fileOffset = 0;
        uint32_t compressedSize = 0;
        uint32_t dataOffset = 0;
        uint32_t dataSize = 0;
    };

    // The decoding state of a gzip-kind file.
    struct ZippedFileHandleInfo
    {
        static constexpr uint32_t kNoChunk = 0xFFFFFFFFu;

        uint32_t magic = 0;
        uint32_t reserved = 0;
        uint32_t chunkCount = 0;
        uint32_t dataSize = 0; // uncompressed
        std::vector<ChunkInfo> chunks;
        uint32_t currentChunk = kNoChunk;
        std::vector<uint8_t> buffer;
        uint64_t position = 0;
        NStatus status = kNoErr; // kNErrMalformed once the file proved unreadable

        bool IsChunked() const;
        // Reads the header (and for a single stream its size, or with `sizeOnly` false all its data).
        NStatus Load(NFileHandle& file, bool sizeOnly);
        // The chunk holding `offset` (its end counts as inside); kNoChunk when none.
        uint32_t FindChunk(uint64_t offset) const;
        // Copies `size` bytes of uncompressed data at `offset`, loading chunks through `file`.
        NStatus Copy(NFileHandle& file, uint64_t offset, uint64_t size, void* buffer, uint64_t& numRead);

      private:
        NStatus LoadChunk(NFileHandle& file, uint32_t index);
    };

    VFileHandle() = default;
    VFileHandle(NFileHandle&& file, NFilePermission permission, PackedFileHandleInfo* packed, bool gzip,
                bool sizeOnly);
    VFileHandle(VFileHandle&& other) noexcept;
    VFileHandle& operator=(VFileHandle&& other) noexcept;
    VFileHandle(const VFileHandle&) = delete;
    VFileHandle& operator=(const VFileHandle&) = delete;
    ~VFileHandle();

    bool IsPacked() const { return mPacked; }
    bool IsGzip() const { return mGzip; }

    int64_t GetPosition() const;
    NStatus SetPosition(int64_t offset, NFilePosition origin);
    NStatus Read(uint64_t size, void* buffer, uint64_t& numRead, int64_t offset = 0,
                 NFilePosition origin = kNPositionFromMark, NFileFlags flags = kNFileFlagsDefault);
    NStatus Write(uint64_t size, const void* buffer, uint64_t& numWritten, int64_t offset = 0,
                  NFilePosition origin = kNPositionFromMark, NFileFlags flags = kNFileFlagsDefault);
    NStatus Flush();
    uint64_t GetSize() const;
    NStatus SetSize(uint64_t size);

  private:
    void Swap(VFileHandle& other) noexcept;

    NFileHandle mFile;
    NFilePermission mPermission = NFilePermission::Read;
    PackedFileHandleInfo mWindow;
    int64_t mPackedPosition = 0;
    bool mPacked = false;
    ZippedFileHandleInfo mZip;
    bool mGzip = false;
};
