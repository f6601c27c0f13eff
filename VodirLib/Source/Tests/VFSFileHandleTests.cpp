/*
 * Tests VFileHandle and VFileHandleAsync over three layouts: a packed window into a larger host
 * file, a single gzip stream, and a chunked "KZIP" container whose chunks are gzipped separately.
 * MakeKZip builds the container bytes in memory. OpenHandle writes the given contents to file "f",
 * opens it and wraps the host handle. The tests check that reads are clipped to the logical size
 * with kNErrExhausted, that windowed and compressed handles refuse writes and resizes, and that
 * damaged or inconsistent data gives kNErrMalformed rather than wrong bytes.
 */
#include "VFS/VFileHandle.h"
#include "VFS/VFileHandleAsync.h"
#include "Testing/NTestFolder.h"
#include "Testing/NTestGzip.h"

#include <cstring>

namespace
{
void Put32(std::string& out, uint32_t value)
{
    // Writes the value little-endian, least significant byte first.
    for (int i = 0; i < 4; ++i)
        out += char(value >> (8 * i));
}

// A "KZIP" file of `chunks` chunks of `chunkSize` bytes each; the data is the byte index modulo 251.
std::string MakeKZip(uint32_t chunks, uint32_t chunkSize, std::string& data)
{
    data.clear();
    // With a period of 251 and chunks of 100 bytes, each chunk holds a different run of bytes, so
    // a read from the wrong chunk shows up.
    for (uint32_t i = 0; i < chunks * chunkSize; ++i)
        data += char(i % 251);
    std::vector<std::string> streams;
    for (uint32_t i = 0; i < chunks; ++i)
        streams.push_back(NTestGzip(data.substr(i * chunkSize, chunkSize)));
    // 16-byte header: magic, a zero field, chunk count and total uncompressed size.
    std::string out = "KZIP";
    Put32(out, 0);
    Put32(out, chunks);
    Put32(out, chunks * chunkSize);
    // Streams start after the header and one 16-byte table entry per chunk, so with 2 chunks the
    // first stream is at 48.
    uint32_t offset = 16 + 16 * chunks;
    for (uint32_t i = 0; i < chunks; ++i)
    {
        // Entry fields: stream offset, compressed size, uncompressed offset, uncompressed size.
        Put32(out, offset);
        Put32(out, uint32_t(streams[i].size()));
        Put32(out, i * chunkSize);
        Put32(out, chunkSize);
        offset += uint32_t(streams[i].size());
    }
    for (const std::string& s : streams)
        out += s;
    return out;
}
} // namespace

class VFSFileHandle : public NTestFolder
{
  protected:
    VFileHandle OpenHandle(const std::string& contents, VFileHandle::PackedFileHandleInfo* packed, bool gzip,
                           bool sizeOnly = false)
    {
        NFile file = Child("f");
        file.SetData(Bytes(contents));
        NFileHandle host;
        EXPECT_EQ(host.Open(file), kNoErr);
        return VFileHandle(std::move(host), NFilePermission::Read, packed, gzip, sizeOnly);
    }
};

TEST_F(VFSFileHandle, PackedWindow)
{
    VFileHandle::PackedFileHandleInfo window{10, 100};
    VFileHandle handle = OpenHandle(std::string(200, 'x'), &window, false);
    char buffer[64];
    uint64_t numRead = 0;
    // Positions are relative to the window of size 100. Reading 50 bytes at 80 yields only 20 and
    // leaves the position at the end, 100.
    EXPECT_EQ(handle.Read(50, buffer, numRead, 80, kNPositionFromStart), kNErrExhausted);
    EXPECT_EQ(numRead, 20u);
    EXPECT_EQ(handle.GetPosition(), 100);
    EXPECT_EQ(handle.Read(10, buffer, numRead, 100, kNPositionFromStart), kNErrExhausted);
    EXPECT_EQ(numRead, 0u);
    // Setting a negative position succeeds, but the read from it fails with kNErrIO.
    EXPECT_EQ(handle.SetPosition(-1, kNPositionFromStart), kNoErr);
    EXPECT_EQ(handle.Read(1, buffer, numRead), kNErrIO);
    EXPECT_EQ(handle.GetSize(), 100u);
    // The handle was opened read-only, so a write is refused on permission grounds.
    EXPECT_EQ(handle.Write(1, buffer, numRead), kNErrPermission);

    // A window is read-only: resizing it must not truncate the pack file behind it.
    NFileHandle host;
    ASSERT_EQ(host.Open(Child("f"), NFilePermission::ReadWrite), kNoErr);
    VFileHandle writable(std::move(host), NFilePermission::ReadWrite, &window, false, false);
    EXPECT_EQ(writable.SetSize(5), kNErrPermission);
    NFileHandleAsync asyncHost;
    ASSERT_EQ(asyncHost.Open(Child("f"), NFilePermission::ReadWrite), kNoErr);
    VFileHandleAsync writableAsync(std::move(asyncHost), NFilePermission::ReadWrite, &window, false, false);
    EXPECT_EQ(writableAsync.SetSize(5), kNErrPermission);
    // The host file still holds all 200 bytes after both refused resizes.
    EXPECT_EQ(Child("f").GetSize(), 200u);
}

TEST_F(VFSFileHandle, SingleGzipStream)
{
    const std::string data = "0123456789abcdefghij";
    VFileHandle handle = OpenHandle(NTestGzip(data), nullptr, true);
    EXPECT_EQ(handle.GetSize(), data.size());
    char buffer[16] = {};
    uint64_t numRead = 0;
    // Reading 10 bytes at 15 in a 20-byte stream yields the last 5 bytes.
    EXPECT_EQ(handle.Read(10, buffer, numRead, 15, kNPositionFromStart), kNErrExhausted);
    EXPECT_EQ(numRead, 5u);
    EXPECT_EQ(std::string(buffer, 5), "fghij");
    // Compressed handles refuse writes and resizes as unsupported, not on permission grounds.
    EXPECT_EQ(handle.Write(1, buffer, numRead), kNErrNotSupported);
    EXPECT_EQ(handle.SetSize(0), kNErrNotSupported);

    // A size-only handle still reports the uncompressed size.
    EXPECT_EQ(OpenHandle(NTestGzip(data), nullptr, true, true).GetSize(), data.size());

    // A damaged stream reports bad data instead of reading zeros.
    std::string damaged = NTestGzip(data);
    damaged[12] ^= 0x55;
    VFileHandle bad = OpenHandle(damaged, nullptr, true);
    EXPECT_EQ(bad.Read(4, buffer, numRead, 0, kNPositionFromStart), kNErrMalformed);
    // A trailer claiming far more than the file could hold is refused without allocating it.
    std::string huge = NTestGzip(data);
    // The last four bytes of a gzip stream hold the uncompressed size, little-endian; here it is
    // overwritten with 0x7fffffff.
    huge.replace(huge.size() - 4, 4, "\xff\xff\xff\x7f", 4);
    EXPECT_EQ(OpenHandle(huge, nullptr, true).Read(4, buffer, numRead, 0, kNPositionFromStart), kNErrMalformed);
}

TEST_F(VFSFileHandle, ChunkedReads)
{
    std::string data;
    const std::string file = MakeKZip(3, 100, data);
    VFileHandle handle = OpenHandle(file, nullptr, true);
    EXPECT_EQ(handle.GetSize(), 300u);
    char buffer[300];
    uint64_t numRead = 0;
    // The range 50..199 spans chunk 0 and chunk 1.
    EXPECT_EQ(handle.Read(150, buffer, numRead, 50, kNPositionFromStart), kNoErr);
    EXPECT_EQ(std::string(buffer, 150), data.substr(50, 150));
    // Only 50 bytes remain after offset 250.
    EXPECT_EQ(handle.Read(300, buffer, numRead, 250, kNPositionFromStart), kNErrExhausted);
    EXPECT_EQ(numRead, 50u);
    EXPECT_EQ(handle.Read(10, buffer, numRead, 400, kNPositionFromStart), kNErrExhausted);
    EXPECT_EQ(numRead, 0u);
}

TEST_F(VFSFileHandle, ChunkBoundaryReadLoadsNoExtraChunk)
{
    std::string data;
    std::string file = MakeKZip(2, 100, data);
    // Damage the second chunk: a read that touched it would fail.
    const uint32_t second = uint32_t(uint8_t(file[32])) | uint32_t(uint8_t(file[33])) << 8;
    file[second + 12] ^= 0x55;
    VFileHandle handle = OpenHandle(file, nullptr, true);
    char buffer[100];
    uint64_t numRead = 0;
    // Reading exactly chunk 0 succeeds, so the damaged chunk 1 was never decompressed. The next
    // read, at position 100, needs chunk 1 and fails.
    EXPECT_EQ(handle.Read(100, buffer, numRead, 0, kNPositionFromStart), kNoErr);
    EXPECT_EQ(std::string(buffer, 100), data.substr(0, 100));
    EXPECT_EQ(handle.Read(10, buffer, numRead), kNErrMalformed);
}

TEST_F(VFSFileHandle, DamagedChunkTablesAreRefused)
{
    std::string data;
    const std::string good = MakeKZip(2, 100, data);
    struct Case
    {
        size_t at;
        uint32_t value;
    };
    // Offsets: 8 is the chunk count, 12 the total size, 16 and 20 chunk 0's stream offset and
    // compressed size, and 28 chunk 0's uncompressed size. At 40, chunk 1's uncompressed offset
    // becomes 50, which overlaps chunk 0's range 0..99.
    const Case cases[] = {
        {8, 0x10000000},  // chunk count beyond the file
        {12, 0xFFFFFFF0}, // total size no file this small can hold
        {16, 0xFFFFFF00}, // chunk offset beyond the file
        {20, 0x7FFFFFFF}, // compressed size beyond the file
        {28, 0x7FFFFFFF}, // chunk size beyond the total
        {40, 50},         // chunks that overlap
    };
    for (const Case& c : cases)
    {
        std::string file = good;
        for (int i = 0; i < 4; ++i)
            file[c.at + i] = char(c.value >> (8 * i));
        VFileHandle handle = OpenHandle(file, nullptr, true);
        char buffer[10];
        uint64_t numRead = 0;
        EXPECT_EQ(handle.Read(10, buffer, numRead, 0, kNPositionFromStart), kNErrMalformed) << c.at;
    }
}

TEST_F(VFSFileHandle, AsyncReads)
{
    std::string data;
    NFile file = Child("k");
    file.SetData(Bytes(MakeKZip(2, 100, data)));
    NFileHandleAsync host;
    ASSERT_EQ(host.Open(file), kNoErr);
    VFileHandleAsync handle(std::move(host), NFilePermission::Read, nullptr, true, false);
    EXPECT_EQ(handle.GetSize(), 200u);
    char buffer[100];
    bool called = false;
    // The arguments are the callback, the count, the buffer and the offset: 100 bytes starting at
    // 50, which span both chunks.
    EXPECT_EQ(handle.ReadAsync(
                  [&](int status, unsigned long long numRead) {
                      called = true;
                      EXPECT_EQ(status, kNoErr);
                      EXPECT_EQ(numRead, 100u);
                  },
                  100, buffer, 50),
              kNoErr);
    EXPECT_TRUE(called); // compressed reads complete before ReadAsync returns
    EXPECT_EQ(std::string(buffer, 100), data.substr(50, 100));
    EXPECT_EQ(handle.WriteAsync(nullptr, 1, buffer, 0), kNErrNotSupported);

    NFileHandleAsync windowHost;
    ASSERT_EQ(windowHost.Open(file), kNoErr);
    VFileHandle::PackedFileHandleInfo window{0, 10};
    VFileHandleAsync packed(std::move(windowHost), NFilePermission::Read, &window, false, false);
    int lastStatus = 0;
    // The window holds 10 bytes, so reading at 10 is at its end. The call itself returns kNoErr,
    // and kNErrExhausted arrives through the callback.
    EXPECT_EQ(packed.ReadAsync([&](int status, unsigned long long) { lastStatus = status; }, 5, buffer, 10),
              kNoErr);
    EXPECT_EQ(lastStatus, kNErrExhausted);
    // A plain read-only window refuses writes on permission grounds, unlike the compressed handle
    // above, which reports them as unsupported.
    EXPECT_EQ(packed.WriteAsync(nullptr, 1, buffer, 0), kNErrPermission);
}
