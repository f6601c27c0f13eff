/*
 * Checks QV::StaticMeshFactory over an in-memory file system: the instance count fixed by a mesh's
 * first request, caching by exact name, uncaching, and the exporter stream with 32-bit indices and
 * no normals. It also covers raw vertex reads that cache nothing, and concurrent requests. The
 * fixture adds three mesh files and installs the file system before starting the factory, then
 * stops them in reverse order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "qvStaticMeshFactory.h"

namespace qvStaticMeshFactoryTests
{

// Appends the raw host-order bytes of each value to a string, the form AddFile takes.
struct Bytes
{
    std::string data;
    template <class T> Bytes& Put(T value)
    {
        data.append(reinterpret_cast<const char*>(&value), sizeof(T));
        return *this;
    }
};

// A format-1 file of n vertices along x, one triangle.
std::string StaticFile(int n)
{
    Bytes b;
    // A header of six 64-bit fields, then ten floats, then n vertices of eight floats and three
    // 16-bit indices.
    b.Put(uint64_t(0x1037DF8E)).Put(uint64_t(3)).Put(uint64_t(n)).Put(uint64_t(3)).Put(uint64_t(1)).Put(uint64_t(0));
    for (float f : {0.f, 0.f, 0.f, 1.f, -1.f, -1.f, -1.f, 1.f, 1.f, 1.f})
        b.Put(f);
    for (int i = 0; i < n; ++i)
        for (float f : {float(i), 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f})
            b.Put(f);
    for (uint16_t i : {0, 1, 2})
        b.Put(i);
    return b.data;
}

// The exporter stream with flags 0x809: positions, uv0 and 32-bit indices, no normals.
std::string ExporterFile()
{
    Bytes b;
    b.Put(uint64_t(0x80122500)).Put(uint64_t(1));
    b.Put(uint32_t(3)).Put(uint32_t(3)).Put(uint32_t(0x809));
    for (float f : {0.f, 0.f, 0.f, 2.f, -1.f, -1.f, -1.f, 1.f, 1.f, 1.f})
        b.Put(f);
    for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f})
        b.Put(f);
    for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f})
        b.Put(f);
    // Three 32-bit indices, reversed: 2, 1, 0.
    for (uint32_t i : {2u, 1u, 0u})
        b.Put(i);
    return b.data;
}

class StaticMeshFactory : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        files = new YOKMemFS::MemFS();
        files->AddFile("Meshes/tree.smsh", StaticFile(3));
        files->AddFile("Meshes/rock.smsh", StaticFile(4));
        files->AddFile("Meshes/export.smsh", ExporterFile());
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        QV::StaticMeshFactory::Init(nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        QV::StaticMeshFactory::Done();
        YOK::FS::Done();
    }
    YOK::RCPtr<YOKMemFS::MemFS> files;
};

TEST_F(StaticMeshFactory, FirstRequestFixesTheInstanceCount)
{
    YOK::RCPtr<QV::IMesh> tree = QV::StaticMeshFactory::GetMesh("Meshes/tree.smsh", 3);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->GetMeshClass(), QV::IMesh::ClassStatic);
    EXPECT_EQ(tree->GetNumInstances(), 3);
    // The cached mesh keeps its 3 instances though this request asks for 1.
    EXPECT_EQ(QV::StaticMeshFactory::GetMesh("Meshes/tree.smsh", 1).Get(), tree.Get());
    EXPECT_EQ(QV::StaticMeshFactory::GetMesh("Meshes/rock.smsh", 1)->GetNumInstances(), 1);
    EXPECT_FALSE(QV::StaticMeshFactory::GetMesh("Meshes/missing.smsh", 1));
    EXPECT_FALSE(QV::StaticMeshFactory::GetMesh("Meshes/TREE.smsh", 1)); // another name, no such file

    QV::StaticMeshFactory::Uncache(tree);
    EXPECT_FALSE(tree);
    // The rock mesh stays cached although its returned pointer was released at once.
    EXPECT_EQ(QV::StaticMeshFactory::GetCache()->GetCount(), 1u); // rock stays
}

TEST_F(StaticMeshFactory, ExporterStreamAndRawData)
{
    YOK::RCPtr<QV::IMesh> mesh = QV::StaticMeshFactory::GetMesh("Meshes/export.smsh", 2);
    ASSERT_TRUE(mesh);
    auto* stat = static_cast<QV::StaticMesh*>(mesh.Get());
    EXPECT_EQ(mesh->GetNumVertices(), 3);
    // Two instances repeat the indices, offset by the 3 vertices: 2, 1, 0 then 5, 4, 3.
    EXPECT_EQ(stat->GetPackedIndices(), (std::vector<uint16_t>{2, 1, 0, 5, 4, 3}));
    const std::vector<uint8_t>& v = stat->GetPackedVertices();
    // 24 bytes per vertex per instance: 2 × 3 × 24 = 144.
    ASSERT_EQ(v.size(), 2u * 3u * 24u);
    uint32_t colour;
    std::memcpy(&colour, &v[8], 4);
    EXPECT_EQ(colour, 0x7F7F7Fu); // no normals in the stream: zero normal

    QV::MeshRawData raw;
    ASSERT_TRUE(QV::StaticMeshFactory::GetRAWMeshData("Meshes/rock.smsh", &raw));
    EXPECT_EQ(raw.numVertices, 4u);
    ASSERT_NE(raw.vertices, nullptr);
    EXPECT_FLOAT_EQ(raw.vertices[3].pos[0], 3.0f);
    EXPECT_FLOAT_EQ(raw.vertices[3].normal[2], 1.0f);
    // The caller owns the raw arrays and frees them with delete[].
    delete[] raw.vertices;
    delete[] raw.indices;
    // Only the exporter mesh is cached.
    EXPECT_EQ(QV::StaticMeshFactory::GetCache()->GetCount(), 1u); // raw reads cache nothing
}

TEST_F(StaticMeshFactory, ConcurrentPrecachingKeepsEachRequestsCount)
{
    // Two precaching threads ask for different counts at once: each mesh keeps the count of its own request.
    YOK::RCPtr<QV::IMesh> a, b;
    std::thread first([&] {
        for (int i = 0; i < 50; ++i)
            a = QV::StaticMeshFactory::GetMesh("Meshes/tree.smsh", 4);
    });
    std::thread second([&] {
        for (int i = 0; i < 50; ++i)
            b = QV::StaticMeshFactory::GetMesh("Meshes/rock.smsh", 2);
    });
    first.join();
    second.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetNumInstances(), 4);
    EXPECT_EQ(b->GetNumInstances(), 2);
    // Despite 50 requests per thread, each mesh is inserted into the cache once.
    EXPECT_EQ(QV::StaticMeshFactory::GetCache()->GetInsertCount(), 2u);
}

} // namespace qvStaticMeshFactoryTests
