/*
 * Gives VFileHandle one of three read paths, chosen at construction: the host file as it is, a
 * window of a pack file whose offsets are shifted by the window start and clipped to its size, or
 * gzip data shown uncompressed. For compressed files the constructor runs
 * ZippedFileHandleInfo::Load once, and every later Read goes through Copy. A single stream is
 * inflated whole into one buffer. A "KZIP" file keeps its chunk table and decodes one chunk at a
 * time into that same buffer, replacing the chunk held before. Windows and compressed data refuse
 * writes and resizing.
 */
#include "VFS/VFileHandle.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// Deflate cannot shrink data by more than about this factor, so larger claimed sizes are damage.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Assembles the bytes little-endian, so header fields read the same whatever the host byte order.
uint32_t ReadLE32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// True only when the read succeeds and returns all `size` bytes, so a short file counts as a
// failure.
bool ReadExactly(NFileHandle& file, uint64_t offset, uint64_t size, void* buffer)
{
    uint64_t numRead = 0;
    return file.ReadAt(offset, size, buffer, numRead, kNFileFlagsDefault) == kNoErr && numRead == size;
}

// Inflates one whole gzip stream into exactly `outSize` bytes.
NStatus InflateGzip(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer rather than a raw
    // zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return kNErrMemory;
    stream.next_in = const_cast<Bytef*>(in);
    stream.avail_in = uInt(inSize);
    stream.next_out = out;
    stream.avail_out = uInt(outSize);
    // One spare byte catches a stream that holds more than it claims.
    uint8_t spare = 0;
    int result = inflate(&stream, Z_FINISH);
    // When the output fills before the stream ends, Z_FINISH reports Z_BUF_ERROR. The retry either
    // reaches the end or writes into the spare byte, which makes total_out one too large.
    if (result == Z_BUF_ERROR && stream.avail_out == 0)
    {
        stream.next_out = &spare;
        stream.avail_out = 1;
        result = inflate(&stream, Z_FINISH);
    }
    // Z_STREAM_END alone would accept a stream shorter than outSize, so the exact total is
    // required too.
    const bool complete = result == Z_STREAM_END && stream.total_out == outSize;
    inflateEnd(&stream);
    return complete ? kNoErr : kNErrMalformed;
}
} // namespace

bool VFileHandle::ZippedFileHandleInfo::IsChunked() const
{
    return std::memcmp(&magic, "KZIP", 4) == 0;
}

NStatus VFileHandle::ZippedFileHandleInfo::Load(NFileHandle& file, bool sizeOnly)
{
    const uint64_t fileSize = file.GetSize();
    // dataSize is 32-bit, so the limit is capped; a 1000-byte file may claim at most 1,032,000
    // bytes.
    const uint64_t maxData = std::min<uint64_t>(fileSize * kMaxDeflateRatio, 0xFFFFFFFFull);
    uint8_t header[16] = {};
    // A file under 16 bytes, an unreadable header or any other magic falls through to the
    // single-stream path.
    if (fileSize >= 16 && ReadExactly(file, 0, 16, header) && std::memcmp(header, "KZIP", 4) == 0)
    {
        std::memcpy(&magic, header, 4);
        reserved = ReadLE32(header + 4);
        chunkCount = ReadLE32(header + 8);
        dataSize = ReadLE32(header + 12);
        // Every size in the header and table must fit the file before anything is allocated for it.
        if (uint64_t(chunkCount) * 16 > fileSize - 16 || dataSize > maxData)
            return status = kNErrMalformed;
        std::vector<uint8_t> table(size_t(chunkCount) * 16);
        if (!table.empty() && !ReadExactly(file, 16, table.size(), table.data()))
            return status = kNErrMalformed;
        chunks.resize(chunkCount);
        // Chunks must tile the data in order from 0: with sizes 100 and 150 the second must start
        // at 100, which FindChunk's binary search relies on.
        uint64_t expectedStart = 0;
        for (uint32_t i = 0; i < chunkCount; ++i)
        {
            ChunkInfo& chunk = chunks[i];
            chunk.fileOffset = ReadLE32(&table[i * 16]);
            chunk.compressedSize = ReadLE32(&table[i * 16 + 4]);
            chunk.dataOffset = ReadLE32(&table[i * 16 + 8]);
            chunk.dataSize = ReadLE32(&table[i * 16 + 12]);
            if (uint64_t(chunk.fileOffset) + chunk.compressedSize > fileSize ||
                uint64_t(chunk.dataSize) > uint64_t(chunk.compressedSize) * kMaxDeflateRatio ||
                chunk.dataOffset != expectedStart || uint64_t(chunk.dataOffset) + chunk.dataSize > dataSize)
                return status = kNErrMalformed;
            expectedStart += chunk.dataSize;
        }
        // No chunk is decoded here; LoadChunk does that on first read, so sizeOnly changes nothing
        // for this layout.
        return kNoErr;
    }

    // A single gzip stream: its size is the trailer's last four bytes.
    magic = reserved = chunkCount = dataSize = 0;
    uint8_t trailer[4];
    // 18 bytes is the smallest gzip file: a 10-byte header plus an 8-byte trailer whose last four
    // bytes hold the size modulo 2^32.
    if (fileSize < 18 || !ReadExactly(file, fileSize - 4, 4, trailer))
        return status = kNErrMalformed;
    dataSize = ReadLE32(trailer);
    if (dataSize > maxData)
        return status = kNErrMalformed;
    // Only dataSize is known from here on; `buffer` stays empty.
    if (sizeOnly)
        return kNoErr;
    std::vector<uint8_t> compressed(fileSize);
    if (!ReadExactly(file, 0, fileSize, compressed.data()))
        return status = kNErrMalformed;
    buffer.assign(dataSize, 0);
    // The decoded length must match the trailer exactly, so a stream that disagrees with its
    // trailer fails here.
    if (InflateGzip(compressed.data(), compressed.size(), buffer.data(), buffer.size()) != kNoErr)
    {
        buffer.clear();
        return status = kNErrMalformed;
    }
    currentChunk = 0;
    return kNoErr;
}

uint32_t VFileHandle::ZippedFileHandleInfo::FindChunk(uint64_t offset) const
{
    // An offset past the end maps to the last chunk, where Copy's loop takes nothing and reports a
    // short read.
    if (offset > dataSize)
        return chunks.empty() ? kNoChunk : uint32_t(chunks.size() - 1);
    // The first chunk whose end is at or after the offset.
    const auto found = std::lower_bound(chunks.begin(), chunks.end(), offset, [](const ChunkInfo& c, uint64_t x) {
        return uint64_t(c.dataOffset) + c.dataSize < x;
    });
    if (found == chunks.end() || found->dataOffset > offset)
        return kNoChunk;
    return uint32_t(found - chunks.begin());
}

NStatus VFileHandle::ZippedFileHandleInfo::LoadChunk(NFileHandle& file, uint32_t index)
{
    // Only one chunk is held at a time. Reading alternately from two chunks decodes each one on
    // every switch.
    if (index == currentChunk)
        return kNoErr;
    const ChunkInfo& chunk = chunks[index];
    std::vector<uint8_t> compressed(chunk.compressedSize);
    buffer.assign(chunk.dataSize, 0);
    // Cleared before decoding, so a failed read or inflate never leaves the index naming a
    // half-filled buffer; the next call retries the chunk.
    currentChunk = kNoChunk;
    if (!ReadExactly(file, chunk.fileOffset, compressed.size(), compressed.data()) ||
        InflateGzip(compressed.data(), compressed.size(), buffer.data(), buffer.size()) != kNoErr)
        return kNErrMalformed;
    currentChunk = index;
    return kNoErr;
}

NStatus VFileHandle::ZippedFileHandleInfo::Copy(NFileHandle& file, uint64_t offset, uint64_t size,
                                                void* out, uint64_t& numRead)
{
    numRead = 0;
    // A failed Load stays in status, so every read after it returns kNErrMalformed.
    if (status != kNoErr)
        return status;
    if (!IsChunked())
    {
        // The single stream is whole in `buffer`: with dataSize 100, offset 90 and size 20, 10
        // bytes are copied and kNErrExhausted is returned.
        const uint64_t available = offset < dataSize ? dataSize - offset : 0;
        numRead = std::min(size, available);
        if (numRead > 0)
            std::memcpy(out, buffer.data() + offset, size_t(numRead));
        return numRead == size ? kNoErr : kNErrExhausted;
    }

    const uint32_t first = FindChunk(offset);
    const uint32_t last = FindChunk(offset + size);
    if (first == kNoChunk || last == kNoChunk)
        return kNErrNotFound;
    if (last < first)
        return size > 0 ? kNErrExhausted : kNoErr;
    uint64_t at = offset;
    // Offset 100 with size 50 over [0,100) and [100,250) gives first 0 and last 1. Chunk 0 is
    // skipped by the test below, and chunk 1 supplies all 50 bytes.
    for (uint32_t index = first; index <= last && numRead < size; ++index)
    {
        const ChunkInfo& chunk = chunks[index];
        if (at < chunk.dataOffset || at >= uint64_t(chunk.dataOffset) + chunk.dataSize)
            continue; // a read that starts exactly at this chunk's end takes nothing from it
        const NStatus loaded = LoadChunk(file, index);
        if (loaded != kNoErr)
            return loaded;
        const uint64_t inChunk = at - chunk.dataOffset;
        // A read that crosses a boundary takes the rest of this chunk, then continues at the start
        // of the next.
        const uint64_t count = std::min(size - numRead, uint64_t(chunk.dataSize) - inChunk);
        std::memcpy(static_cast<uint8_t*>(out) + numRead, buffer.data() + inChunk, size_t(count));
        numRead += count;
        at += count;
    }
    return numRead == size ? kNoErr : kNErrExhausted;
}

VFileHandle::VFileHandle(NFileHandle&& file, NFilePermission permission, PackedFileHandleInfo* packed, bool gzip,
                         bool sizeOnly)
    : mFile(std::move(file)), mPermission(permission)
{
    // A window takes precedence over gzip. A failed Load is not returned here; it stays in
    // mZip.status for Read to report.
    if (packed != nullptr)
    {
        mPacked = true;
        mWindow = *packed;
    }
    else if (gzip)
    {
        mGzip = true;
        mZip.Load(mFile, sizeOnly);
    }
}

VFileHandle::VFileHandle(VFileHandle&& other) noexcept
{
    Swap(other);
}

VFileHandle& VFileHandle::operator=(VFileHandle&& other) noexcept
{
    if (this != &other)
        Swap(other);
    return *this;
}

VFileHandle::~VFileHandle() = default;

// Lists every member, and the moved-from side receives this object's defaults. A new field must be
// added here to follow a move.
void VFileHandle::Swap(VFileHandle& other) noexcept
{
    std::swap(mFile, other.mFile);
    std::swap(mPermission, other.mPermission);
    std::swap(mWindow, other.mWindow);
    std::swap(mPackedPosition, other.mPackedPosition);
    std::swap(mPacked, other.mPacked);
    std::swap(mZip, other.mZip);
    std::swap(mGzip, other.mGzip);
}

int64_t VFileHandle::GetPosition() const
{
    // A window counts its own position within the entry, because the host file's position is in
    // pack offsets.
    if (mPacked)
        return mPackedPosition;
    if (mGzip)
        return int64_t(mZip.position);
    return int64_t(mFile.GetPosition());
}

NStatus VFileHandle::SetPosition(int64_t offset, NFilePosition origin)
{
    if (mPacked)
    {
        // No bounds are checked here; Read rejects a negative start, and an unknown origin resets
        // the position to 0.
        switch (origin)
        {
        case kNPositionFromStart: mPackedPosition = offset; break;
        case kNPositionFromMark: mPackedPosition += offset; break;
        case kNPositionFromEnd: mPackedPosition = offset + int64_t(mWindow.size); break;
        default: mPackedPosition = 0; break;
        }
        return kNoErr;
    }
    if (mGzip)
    {
        switch (origin)
        {
        // Offsets are added as unsigned, so a negative kNPositionFromMark step wraps round to a
        // step back. An unknown origin leaves the position alone.
        case kNPositionFromStart: mZip.position = uint64_t(offset); break;
        case kNPositionFromMark: mZip.position += uint64_t(offset); break;
        case kNPositionFromEnd: mZip.position = uint64_t(offset) + mZip.dataSize; break;
        default: break;
        }
        return kNoErr;
    }
    return mFile.SetPosition(offset, origin);
}

NStatus VFileHandle::Read(uint64_t size, void* buffer, uint64_t& numRead, int64_t offset, NFilePosition origin,
                          NFileFlags flags)
{
    numRead = 0;
    if (mPacked)
    {
        int64_t start = 0;
        switch (origin)
        {
        case kNPositionFromStart: start = offset; break;
        case kNPositionFromMark: start = offset + mPackedPosition; break;
        case kNPositionFromEnd: start = offset + int64_t(mWindow.size); break;
        default: break;
        }
        if (start < 0)
            return kNErrIO;
        NStatus result = kNoErr;
        // With window size 100, start 90 and size 20, the read is cut to 10 bytes and returns
        // kNErrExhausted, unless the host read fails; its error wins.
        if (uint64_t(start) + size > mWindow.size)
        {
            size = uint64_t(start) >= mWindow.size ? 0 : mWindow.size - uint64_t(start);
            result = kNErrExhausted;
        }
        const NStatus status = mFile.Read(size, buffer, numRead, int64_t(mWindow.offset) + start,
                                          kNPositionFromStart, flags);
        mPackedPosition = start + int64_t(numRead);
        return status != kNoErr ? status : result;
    }
    if (mGzip)
    {
        // Sets mZip.position first, so Copy always starts there whatever the origin.
        SetPosition(offset, origin);
        const NStatus status = mZip.Copy(mFile, mZip.position, size, buffer, numRead);
        if (!mZip.IsChunked())
        {
            // A single stream advances by the whole requested size even after a short copy: with
            // dataSize 100, position 90 and size 20 it ends at 110 with kNErrExhausted.
            mZip.position += size;
            if (status == kNErrMalformed)
                return status;
            return mZip.position > mZip.dataSize ? kNErrExhausted : kNoErr;
        }
        // Chunked data advances only by the bytes copied.
        mZip.position += numRead;
        return status;
    }
    return mFile.Read(size, buffer, numRead, offset, origin, flags);
}

NStatus VFileHandle::Write(uint64_t size, const void* buffer, uint64_t& numWritten, int64_t offset,
                           NFilePosition origin, NFileFlags flags)
{
    numWritten = 0;
    // Distinct codes tell a read-only pack entry from a format that cannot be written.
    if (mPacked)
        return kNErrPermission;
    if (mGzip)
        return kNErrNotSupported;
    return mFile.Write(size, buffer, numWritten, offset, origin, flags);
}

NStatus VFileHandle::Flush()
{
    return mFile.Flush();
}

uint64_t VFileHandle::GetSize() const
{
    // Reports the visible size: the window length, or the uncompressed size, which for a single
    // stream comes from the trailer modulo 2^32.
    if (mPacked)
        return mWindow.size;
    if (mGzip)
        return mZip.dataSize;
    return mFile.GetSize();
}

NStatus VFileHandle::SetSize(uint64_t size)
{
    // A window shows one entry of a shared pack file: resizing would cut the pack itself.
    if (mPacked)
        return kNErrPermission;
    if (mGzip)
        return kNErrNotSupported;
    return mFile.SetSize(size);
}
