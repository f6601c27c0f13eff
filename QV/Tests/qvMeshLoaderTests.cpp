/*
 * Builds raw mesh byte streams in memory and checks what QV::MeshLoader reads from them. Writer
 * appends each value's bytes in host order, and Header writes the 52-byte prefix: a vertex count,
 * an index count, flags and ten floats. Load wraps the bytes in a static memory block and a read
 * stream, and can hand the stream back so a test can read whatever the loader left behind. The
 * tests cover an exact read, a skin section with no bones, and streams too short for the counts
 * they declare.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "blkMemBlock.h"
#include "qvMeshLoader.h"

namespace qvMeshLoaderTests
{

struct Writer
{
    std::vector<unsigned char> bytes;
    // Grows the buffer by sizeof(T) and copies the value's object bytes in, so the layout follows
    // the host's byte order and type sizes.
    template <class T> void Put(T value)
    {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
    }
    // Writes n consecutive floats start, start + 1, and so on, so a test can predict any element
    // from its index.
    void Floats(int n, float start)
    {
        for (int i = 0; i < n; ++i)
            Put(start + float(i));
    }
    void Header(uint32_t v, uint32_t i, uint32_t flags)
    {
        Put(v);
        Put(i);
        Put(flags);
        // The ten floats run from 0.5 to 9.5, so the last one, the box maximum's z, is 9.5.
        Floats(10, 0.5f); // sphere, radius, box
    }
};

// The block is built over bytes.data(), so the vector must outlive any stream returned through
// keep.
bool Load(QV::MeshLoader& loader, const std::vector<unsigned char>& bytes, YOK::RCPtr<YOK::IReadStream>* keep = nullptr)
{
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
    YOK::RCPtr<YOK::IReadStream> stream = YOK::CreateReadBlockStream(block);
    const bool ok = loader.Load(stream);
    if (keep != nullptr)
        *keep = stream;
    return ok;
}

TEST(qvMeshLoader, PositionsUvIndicesReadExactly)
{
    Writer w;
    w.Header(3, 6, 0x809);
    w.Floats(9, 1.0f);  // positions
    w.Floats(6, 20.0f); // uv0
    for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 0u})
        w.Put(i);
    // 52 header bytes, plus 3 positions of 12 bytes, 3 uv pairs of 8 bytes and 6 indices of 4
    // bytes, give 136.
    const size_t expected = 52 + 3 * 12 + 3 * 8 + 6 * 4;
    ASSERT_EQ(w.bytes.size(), expected);
    w.Put(uint8_t(0x5A)); // one byte past the mesh

    std::vector<unsigned char> buffer = w.bytes; // outlives the stream
    YOK::RCPtr<YOK::IReadStream> stream;
    QV::MeshLoader loader;
    ASSERT_TRUE(Load(loader, buffer, &stream));
    uint8_t next = 0;
    // Reading the trailing 0x5A proves the loader stopped exactly at the end of the mesh.
    ASSERT_EQ(stream->Read(&next, 1), nullptr);
    EXPECT_EQ(next, 0x5A);
    EXPECT_EQ(loader.m_Positions.size(), 3u);
    // Position floats run from 1 to 9, so vertex 2's z is the ninth value, 9.
    EXPECT_FLOAT_EQ(loader.m_Positions[2].z, 9.0f);
    // Uv floats run from 20 to 25, so vertex 1's x is the third value, 22.
    EXPECT_FLOAT_EQ(loader.m_UV0[1].x, 22.0f);
    EXPECT_EQ(loader.m_Indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_TRUE(loader.m_Normals.empty());
    EXPECT_FLOAT_EQ(loader.m_BoxMax.z, 9.5f);
}

TEST(qvMeshLoader, SkinHeaderWithoutBones)
{
    Writer w;
    w.Header(0, 0, 0x1000);
    w.Put(uint64_t(0));
    w.Put(uint64_t(0x1234567800000007ull));
    QV::MeshLoader loader;
    ASSERT_TRUE(Load(loader, w.bytes));
    EXPECT_EQ(loader.m_NumBones, 0u);
    // Only the low 32 bits of the second 64-bit word, which are 7, are compared.
    EXPECT_EQ(uint32_t(loader.m_SkinValue), 7u);
    EXPECT_TRUE(loader.m_Bones.empty());
}

TEST(qvMeshLoader, ShortStreamsFail)
{
    Writer w;
    w.Header(2, 0, 0x3 | 0x8);
    w.Floats(6, 0.0f); // positions
    // Two vertices need six normal floats but only four are written, so the read runs out of
    // bytes.
    w.Floats(4, 0.0f); // normals cut short
    QV::MeshLoader loader;
    EXPECT_FALSE(Load(loader, w.bytes));
    EXPECT_EQ(loader.m_Positions.size(), 2u);
    EXPECT_TRUE(loader.m_Normals.empty());
    EXPECT_TRUE(loader.m_UV0.empty());

    // Huge counts the stream cannot back fail without allocating for them.
    Writer huge;
    huge.Header(0xFFFFFFFFu, 0xFFFFFFFFu, 0x1801);
    huge.Put(uint64_t(1) << 60);
    huge.Put(uint64_t(0));
    QV::MeshLoader big;
    EXPECT_FALSE(Load(big, huge.bytes));
    EXPECT_TRUE(big.m_Bones.empty());

    QV::MeshLoader empty;
    // 51 bytes is one byte short of the 52-byte header.
    EXPECT_FALSE(Load(empty, std::vector<unsigned char>(51)));
}

} // namespace qvMeshLoaderTests
