/*
 * Tests loading of QV::StaticMesh from mesh files that are built byte by byte in memory. File
 * gathers raw bytes, MakeFile lays out a header, a sphere and box, the vertices and the 16-bit
 * indices, and Load feeds them through a memory-block read stream named "tree.smsh". The tests
 * then check the packed vertex bytes, the repeated indices, the bounding sphere, the raw data, the
 * error texts and how many calls reach the critical handler.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "blkMemBlock.h"
#include "crDebug.h"
#include "qvStaticMesh.h"

namespace qvStaticMeshTests
{

struct File
{
    std::vector<unsigned char> bytes;
    // The vector is resized before data() is taken, because resizing can move the storage. The
    // value is copied in host byte order, and *this is returned so calls can be chained.
    template <class T> File& Put(T value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
        return *this;
    }
    File& Floats(std::initializer_list<float> values)
    {
        for (float f : values)
            Put(f);
        return *this;
    }
};

// A format-1 or -3 file: one vertex per entry of positions (normal (0, 0, 1), uv (0.5, 0.25)), the given indices.
File MakeFile(uint64_t version, uint64_t format, std::vector<std::array<float, 3>> positions, std::vector<uint16_t> indices,
              float radius = 1.0f, float centre = 0.0f)
{
    File f;
    // The header is six 64-bit words: magic, version, vertex count, index count, vertex format and
    // a zero word. Ten floats follow: centre x, y, z, radius, box min and box max.
    f.Put(uint64_t(0x1037DF8E)).Put(version).Put(uint64_t(positions.size())).Put(uint64_t(indices.size()));
    f.Put(format).Put(uint64_t(0));
    f.Floats({centre, centre, centre, radius, -1, -1, -1, 1, 1, 1});
    for (const auto& p : positions)
    {
        // Each vertex is eight floats: position, normal and uv. Format 3 adds a second uv of
        // (-0.5, 1), which packs to -2500 and 5000 at bytes 16 and 18.
        f.Floats({p[0], p[1], p[2], 0, 0, 1, 0.5f, 0.25f});
        if (format == 3)
            f.Floats({-0.5f, 1});
    }
    for (uint16_t i : indices)
        f.Put(i);
    return f;
}

struct Loaded
{
    // The mesh is created up front so that GetLastError can still be read after a failed load.
    YOK::RCPtr<QV::StaticMesh> mesh = new QV::StaticMesh();
    bool ok = false;
};

Loaded Load(const File& file, QV::StaticMesh::LoadParams params = {})
{
    Loaded out;
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(file.bytes.data(), uint32_t(file.bytes.size()));
    YOK::RCPtr<YOK::IReadStream> stream = YOK::CreateReadBlockStream(block);
    // Every expected error text quotes the name 'tree.smsh' passed here.
    out.ok = out.mesh->Load(stream, "tree.smsh", params);
    return out;
}

int16_t S16At(const std::vector<uint8_t>& bytes, size_t at)
{
    int16_t v;
    // memcpy reads the value even at odd offsets and keeps host byte order.
    std::memcpy(&v, &bytes[at], 2);
    return v;
}

TEST(qvStaticMesh, PacksLayoutAWithCopies)
{
    QV::StaticMesh::LoadParams params;
    params.instances = 3;
    Loaded l = Load(MakeFile(3, 1, {{1, 2, 0.5f}, {-1, 0, 0}, {0, 1, 0}}, {0, 1, 2}), params);
    ASSERT_TRUE(l.ok) << l.mesh->GetLastError();
    const std::vector<uint8_t>& v = l.mesh->GetPackedVertices();
    // Three copies of three vertices at 24 bytes each gives 216 bytes.
    ASSERT_EQ(v.size(), 3u * 3u * 24u);
    EXPECT_EQ(l.mesh->GetNumInstances(), 3);
    EXPECT_EQ(l.mesh->GetNumTris(), 1);
    // The positions come out multiplied by 300 here: 1 gives 300, 2 gives 600 and 0.5 gives 150.
    EXPECT_EQ(S16At(v, 0), 300);
    EXPECT_EQ(S16At(v, 2), 600);
    EXPECT_EQ(S16At(v, 4), 150);
    uint32_t colour;
    std::memcpy(&colour, &v[8], 4);
    // A zero normal component packs to 127, and the z component sits in the low byte.
    EXPECT_EQ(colour, (127u << 16) | (127u << 8) | 255u); // normal (0, 0, 1)
    // The uv is multiplied by 5000, so 0.5 gives 2500 and 0.25 gives 1250. Format 1 has no second
    // uv, so bytes 16 and 18 read 1.
    EXPECT_EQ(S16At(v, 12), 2500);
    EXPECT_EQ(S16At(v, 14), 1250);
    EXPECT_EQ(S16At(v, 16), 1);
    EXPECT_EQ(S16At(v, 18), 1);
    // Sway of (1, 2, 0.5): s = 1024, k = int(3 x 40.743664) & 511 = 122.
    EXPECT_EQ(S16At(v, 20), int16_t(1024.0f * float(std::sin(2 * M_PI * 122 / 512))));
    EXPECT_EQ(S16At(v, 22), int16_t(1024.0f * float(std::cos(2 * M_PI * 122 / 512))));
    // Byte 6 of each 24-byte vertex holds the number of the copy it belongs to.
    for (int copy = 0; copy < 3; ++copy)
        for (int vert = 0; vert < 3; ++vert)
            EXPECT_EQ(S16At(v, size_t(copy * 3 + vert) * 24 + 6), copy);
    // Each copy repeats the index list, shifted by three vertices per copy.
    EXPECT_EQ(l.mesh->GetPackedIndices(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(qvStaticMesh, SecondUvAndRecentring)
{
    // Radius 0.2 (squared under 0.1): the centre moves to the origin and the radius reaches the farthest vertex.
    Loaded small = Load(MakeFile(3, 3, {{3, 4, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 0.2f, 5.0f));
    ASSERT_TRUE(small.ok);
    EXPECT_FLOAT_EQ(small.mesh->GetCenter()[0], 0.0f);
    EXPECT_FLOAT_EQ(small.mesh->GetCenter()[2], 0.0f);
    EXPECT_FLOAT_EQ(small.mesh->GetRadius(), 5.0f);
    EXPECT_TRUE(small.mesh->HasSecondUV());
    EXPECT_EQ(S16At(small.mesh->GetPackedVertices(), 16), -2500);
    EXPECT_EQ(S16At(small.mesh->GetPackedVertices(), 18), 5000);

    // With radius 1 the squared radius is not under 0.1, so the file's centre and radius stay. An
    // empty index list still loads.
    Loaded kept = Load(MakeFile(3, 1, {{3, 4, 0}}, {}, 1.0f, 5.0f));
    ASSERT_TRUE(kept.ok);
    EXPECT_FLOAT_EQ(kept.mesh->GetCenter()[1], 5.0f);
    EXPECT_FLOAT_EQ(kept.mesh->GetRadius(), 1.0f);
}

TEST(qvStaticMesh, RefusesBadFiles)
{
    struct Case
    {
        const char* what;
        File file;
        const char* error; // a part of the reason, or null for a silent failure
        bool critical;     // reported through the critical handler
    };
    File badMagic = MakeFile(3, 1, {{0, 0, 0}}, {});
    // Flipping one bit of the first byte changes the magic word.
    badMagic.bytes[0] ^= 1;
    File shortFile = MakeFile(3, 1, {{0, 0, 0}, {1, 1, 1}}, {0, 1, 1});
    // Dropping the last byte cuts the final index in half.
    shortFile.bytes.pop_back();
    const Case cases[] = {
        {"version 2", MakeFile(2, 1, {{0, 0, 0}}, {}), "StaticMesh 'tree.smsh' has incorrect version 2 (must be 3)!",
         true},
        {"bad magic", badMagic, "[Load error] StaticMesh 'tree.smsh' has bad header!", true},
        {"format 4", MakeFile(3, 4, {}, {}), "unknown vertex format 4", false},
        {"index past V", MakeFile(3, 1, {{0, 0, 0}, {1, 1, 1}}, {0, 1, 2}), "index past its 2 vertices", false},
        {"short", shortFile, "short file", false},
    };
    // It is static so that the captureless lambda, which has to convert to a plain function
    // pointer, can reach it.
    static int s_criticals;
    const auto previous = YOK::Debug::SetCriticalHandler([](const char*, const char*, int) { ++s_criticals; });
    for (const Case& c : cases)
    {
        s_criticals = 0;
        Loaded l = Load(c.file);
        EXPECT_FALSE(l.ok) << c.what;
        EXPECT_EQ(s_criticals, c.critical ? 1 : 0) << c.what;
        EXPECT_NE(l.mesh->GetLastError().find(c.error), std::string::npos) << c.what << ": " << l.mesh->GetLastError();
    }
    // The handler in place before the test is put back once the table is done.
    YOK::Debug::SetCriticalHandler(previous);

    // 30,000 vertices fit 16-bit indices once but not in three copies.
    std::vector<std::array<float, 3>> many(30000, {0, 0, 0});
    QV::StaticMesh::LoadParams three;
    three.instances = 3;
    // One copy is 30,000 vertices, but three copies would be 90,000, which is past the 65,536 that
    // 16-bit indices can reach.
    EXPECT_TRUE(Load(MakeFile(3, 1, many, {}), {}).ok);
    Loaded tooMany = Load(MakeFile(3, 1, many, {}), three);
    EXPECT_FALSE(tooMany.ok);
    EXPECT_NE(tooMany.mesh->GetLastError().find("exceed 16-bit indices"), std::string::npos);

    // An exporter header claiming 4 billion vertices with no arrays is refused before anything is sized by it.
    File exporter;
    exporter.Put(uint64_t(0x80122500)).Put(uint64_t(1)).Put(uint32_t(0xFFFFFFF0u)).Put(uint32_t(0)).Put(uint32_t(0));
    exporter.Floats({0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(Load(exporter).ok);

    // No vertices at all, in two copies: an empty mesh, not a fault.
    Loaded empty = Load(MakeFile(3, 1, {}, {}), three);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.mesh->GetPackedVertices().empty());
}

TEST(qvStaticMesh, Format5IgnoresInstancing)
{
    File f;
    f.Put(uint64_t(0x1037DF8E)).Put(uint64_t(3)).Put(uint64_t(1)).Put(uint64_t(0)).Put(uint64_t(5)).Put(uint64_t(0));
    f.Floats({0, 0, 0, 1, -1, -1, -1, 1, 1, 1});
    // The fourteen floats are read back as a position multiplied by 300, three components
    // multiplied by 1000 at bytes 16, 22 and 26, and a final uv of (0.25, 0.75) at bytes 12 and
    // 14.
    f.Floats({0.1f, 0.2f, 0.3f, 1, 0, 0, -1, 0, 1, 0, 0.5f, 0.5f, 0.25f, 0.75f});
    QV::StaticMesh::LoadParams params;
    params.instances = 4;
    Loaded l = Load(f, params);
    ASSERT_TRUE(l.ok) << l.mesh->GetLastError();
    EXPECT_EQ(l.mesh->GetNumInstances(), 1);
    EXPECT_TRUE(l.mesh->HasTangentSpace());
    const std::vector<uint8_t>& v = l.mesh->GetPackedVertices();
    // The instance count of 4 is ignored, so one 32-byte vertex is packed.
    ASSERT_EQ(v.size(), 32u);
    EXPECT_EQ(S16At(v, 0), 30);
    EXPECT_EQ(S16At(v, 12), 1250);
    EXPECT_EQ(S16At(v, 14), 3750);
    EXPECT_EQ(S16At(v, 16), 1000);
    EXPECT_EQ(S16At(v, 22), -1000);
    EXPECT_EQ(S16At(v, 26), 1000);
}

TEST(qvStaticMesh, RawDataOfFormat3)
{
    // The raw sphere is centred on the origin and holds the file's sphere, small ones (recentred) included.
    for (const float radius : {1.0f, 0.2f})
    {
        QV::MeshRawData raw;
        QV::StaticMesh::LoadParams params;
        params.raw = &raw;
        Loaded l = Load(MakeFile(3, 3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {2, 1, 0}, radius, 2.0f), params);
        ASSERT_TRUE(l.ok);
        EXPECT_EQ(raw.numVertices, 3u);
        EXPECT_EQ(raw.numIndices, 3u);
        // Only the indices are handed back. They are allocated with new[] and freed by the caller
        // below.
        EXPECT_EQ(raw.vertices, nullptr);
        ASSERT_NE(raw.indices, nullptr);
        EXPECT_EQ(raw.indices[0], 2);
        EXPECT_FLOAT_EQ(raw.center[0], 0.0f);
        // The file sphere is centred at (2, 2, 2), which lies sqrt(12) from the origin. With
        // radius 1 the raw radius is therefore 1 + sqrt(12).
        EXPECT_FLOAT_EQ(raw.radius, radius + std::sqrt(12.0f)) << radius;
        delete[] raw.indices;
    }
}

} // namespace qvStaticMeshTests
