// Vertex-animated meshes: baking of frame pairs, segment choice, refusals and the factory's per-request mesh.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "FileSystems/fsFacade.h"
#include "YOKMemFS.h"
#include "blkMemBlock.h"
#include "crDebug.h"
#include "qvVertexMeshRenderObj.h"
#include "reRenderQueue.h"

namespace qvVertexMeshTests
{

// Builds a binary file by appending each value's raw bytes in the host's byte order. Put returns
// the object itself, so writes can be chained.
struct Bytes
{
    std::string data;
    template <class T> Bytes& Put(T value)
    {
        data.append(reinterpret_cast<const char*>(&value), sizeof(T));
        return *this;
    }
    YOK::RCPtr<YOK::IReadStream> Stream() const
    {
        return YOK::CreateReadBlockStream(YOK::CreateStaticMemBlock(data.data(), uint32_t(data.size())));
    }
};

// V vertices with u = 0.1 j + base, v = 0.2; one triangle.
std::string MeshFile(int v, float base = 0.0f, uint64_t magic = 0x56AB2007)
{
    Bytes b;
    // The header is four 64-bit fields: the magic, 1, the vertex count and an index count of 3.
    // Then come two floats per vertex and three 16-bit indices.
    b.Put(magic).Put(uint64_t(1)).Put(uint64_t(v)).Put(uint64_t(3));
    for (int j = 0; j < v; ++j)
        b.Put(0.1f * float(j) + base).Put(0.2f);
    for (uint16_t i : {0, 1, 2})
        b.Put(i);
    return b.data;
}

// Frame f puts vertex j at (f, j, 0) with normal (0, 0, 1); a looped file stores one frame fewer.
std::string AnimFile(int v, int frames, uint32_t duration, bool loop)
{
    Bytes b;
    // The header holds the magic, 1, the loop flag, the vertex and frame counts and the duration
    // as 64-bit fields. Four floats and 24 zero bytes follow, then a position and a normal for
    // each vertex of each stored frame.
    b.Put(uint64_t(0x667349A0)).Put(uint64_t(1)).Put(uint64_t(loop ? 1 : 0)).Put(uint64_t(v)).Put(uint64_t(frames));
    b.Put(uint64_t(duration));
    for (float f : {0.f, 0.f, 0.f, 2.f})
        b.Put(f);
    b.data.append(24, '\0');
    for (int f = 0; f < (loop ? frames - 1 : frames); ++f)
        for (int j = 0; j < v; ++j)
            for (float x : {float(f), float(j), 0.f, 0.f, 0.f, 1.f})
                b.Put(x);
    return b.data;
}

YOK::RCPtr<QV::VertexMesh> LoadMesh(const std::string& file)
{
    Bytes b{file};
    YOK::RCPtr<YOK::IReadStream> stream = b.Stream();
    YOK::RCPtr<QV::VertexMesh> mesh = new QV::VertexMesh();
    // A refused load gives an empty pointer, which the tests check as false.
    return mesh->Load(stream, "flag.vmsh") ? mesh : YOK::RCPtr<QV::VertexMesh>();
}

YOK::RCPtr<QV::VertexMeshAnim> LoadAnim(const std::string& file, const QV::VertexMesh* mesh)
{
    Bytes b{file};
    YOK::RCPtr<YOK::IReadStream> stream = b.Stream();
    YOK::RCPtr<QV::VertexMeshAnim> anim = new QV::VertexMeshAnim();
    return anim->Load(stream, "wave.vanm", mesh) ? anim : YOK::RCPtr<QV::VertexMeshAnim>();
}

int16_t S16At(const std::vector<uint8_t>& bytes, size_t at)
{
    int16_t v;
    // memcpy reads two bytes at any offset, whatever their alignment.
    std::memcpy(&v, &bytes[at], 2);
    return v;
}

TEST(VertexMeshAnim, SegmentsJoinNeighbouringFramesAndLoopsBackToTheFirst)
{
    YOK::RCPtr<QV::VertexMesh> mesh = LoadMesh(MeshFile(3));
    ASSERT_TRUE(mesh);
    for (bool loop : {false, true})
    {
        SCOPED_TRACE(loop);
        YOK::RCPtr<QV::VertexMeshAnim> anim = LoadAnim(AnimFile(3, 5, 1000, loop), mesh.Get());
        ASSERT_TRUE(anim);
        const std::vector<uint8_t>& baked = anim->GetBaked();
        // Five frames make four segments, whether the file stores five frames or, looped, four.
        // Each segment holds 3 vertices of 32 bytes.
        ASSERT_EQ(baked.size(), 4u * 3u * 32u);
        for (int k = 0; k < 4; ++k)
        {
            const size_t at = size_t(k * 3 + 2) * 32; // vertex 2 of segment k
            const int next = loop && k == 3 ? 0 : k + 1;
            // Positions are stored at 300 per unit: frame k's x is 300 k, vertex 2's y is 2 x 300
            // = 600, and offset 8 holds the next frame's x.
            EXPECT_EQ(S16At(baked, at), 300 * k);
            EXPECT_EQ(S16At(baked, at + 2), 600);
            EXPECT_EQ(S16At(baked, at + 8), 300 * next);
            EXPECT_EQ(S16At(baked, at + 6), 1);
            uint32_t normal;
            std::memcpy(&normal, &baked[at + 20], 4);
            EXPECT_EQ(normal, 0x7F7FFFu);
            // Vertex 2's u is 0.1 x 2 = 0.2, stored at 5000 per unit as 1000.
            EXPECT_EQ(S16At(baked, at + 24), 1000); // u 0.2 of the mesh
            EXPECT_EQ(S16At(baked, at + 26), 1000);
        }
    }
}

TEST(VertexMeshAnim, Refusals)
{
    YOK::RCPtr<QV::VertexMesh> mesh = LoadMesh(MeshFile(3));
    ASSERT_TRUE(mesh);
    // Bad headers are critical reports; other refusals are not.
    static int s_criticals = 0;
    const auto previous = YOK::Debug::SetCriticalHandler([](const char*, const char*, int) { ++s_criticals; });
    EXPECT_FALSE(LoadMesh(MeshFile(3, 0, 0x1234)));
    EXPECT_EQ(s_criticals, 1);
    std::string badAnim = AnimFile(3, 5, 1000, false);
    // Flipping one bit of the magic makes the header bad.
    badAnim[0] ^= 1;
    EXPECT_FALSE(LoadAnim(badAnim, mesh.Get()));
    EXPECT_EQ(s_criticals, 2);
    // A zero duration is refused without a critical report.
    EXPECT_FALSE(LoadAnim(AnimFile(3, 5, 0, false), mesh.Get()));
    EXPECT_EQ(s_criticals, 2);
    // After this line refusals are not counted, because the previous handler is restored.
    YOK::Debug::SetCriticalHandler(previous);
    Bytes bad{MeshFile(3)};
    // This sets the first byte of the last index.
    bad.data[bad.data.size() - 2] = 9; // index 9 of 3 vertices
    EXPECT_FALSE(LoadMesh(bad.data));
    EXPECT_FALSE(LoadAnim(AnimFile(4, 5, 1000, false), mesh.Get())); // vertex count of another mesh
    EXPECT_FALSE(LoadAnim(AnimFile(3, 1, 1000, false), mesh.Get()));
    EXPECT_FALSE(LoadAnim(AnimFile(3, 5, 0, false), mesh.Get()));
    EXPECT_FALSE(LoadAnim(AnimFile(3, 5, 1000, false), nullptr));
    Bytes none;
    none.Put(uint64_t(0x56AB2007)).Put(uint64_t(1)).Put(uint64_t(0)).Put(uint64_t(0));
    YOK::RCPtr<QV::VertexMesh> empty = LoadMesh(none.data);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(LoadAnim(AnimFile(0, 1 << 30, 1000, false), empty.Get())); // no vertices: nothing bounds the frames
    std::string cut = AnimFile(3, 5, 1000, false);
    // Dropping one byte leaves the last frame incomplete.
    cut.pop_back();
    EXPECT_FALSE(LoadAnim(cut, mesh.Get()));
}

// Counts pushed operations and does nothing else.
class Queue : public QV::IRenderQueue
{
  public:
    void SetRenderMode(QV::RenderMode) override {}
    QV::RenderMode GetRenderMode() const override { return QV::RenderModeScene; }
    void Clear() override {}
    void Push(QV::IRenderOp*, bool) override { ++pushed; }
    void RenderSolid() override {}
    void RenderZPass() override {}
    void RenderTransparent() override {}
    size_t GetNumObjects() override { return size_t(pushed); }
    void SetShaderStateManager(QV::ShaderStateManager*) override {}
    void OnFrameStart() override {}
    int pushed = 0;
};

TEST(VertexMeshRenderObj, PicksTheSegmentAroundThePosition)
{
    YOK::RCPtr<QV::IMesh> mesh = LoadMesh(MeshFile(3)).Get();
    YOK::RCPtr<QV::VertexMeshAnim> anim = LoadAnim(AnimFile(3, 5, 1000, false), static_cast<QV::VertexMesh*>(mesh.Get()));
    ASSERT_TRUE(mesh && anim);
    QV::VertexMeshRenderObj obj;
    Queue queue;
    obj.SetMesh(mesh);
    obj.PushRenderOps(queue); // no animation yet
    EXPECT_EQ(queue.pushed, 0);
    obj.SetAnim(anim.Get(), 700, 100, 0);
    obj.PushRenderOps(queue);
    EXPECT_EQ(queue.pushed, 1);
    EXPECT_EQ(obj.GetFirstVertex(), 2 * 3);
    // Five frames over 1,000 ms make segments of 250 ms. A tween of 0.4 is 100 ms into segment 2
    // (500..750), a play position of 600.
    EXPECT_FLOAT_EQ(obj.GetTweenFactor(), 0.4f);
    obj.SetAnim(anim.Get(), -250, 0, 0);
    obj.PushRenderOps(queue);
    EXPECT_EQ(obj.GetPlayPosition(), 750);
    // Position 750 is the start of segment 3, so its first vertex is 3 x 3 = 9.
    EXPECT_EQ(obj.GetFirstVertex(), 3 * 3);
    obj.SetAnimSpeedModifier(50);
    obj.SetAnimTime(-50); // 200 ms later at half speed
    obj.PushRenderOps(queue);
    EXPECT_EQ(obj.GetPlayPosition(), 850);
    EXPECT_EQ(obj.GetClassID(), 4369);
}

TEST(VertexMeshFactory, EachRequestBakesWithItsOwnMesh)
{
    YOK::RCPtr<YOKMemFS::MemFS> files = new YOKMemFS::MemFS();
    files->AddFile("a.vmsh", MeshFile(3, 0.0f));
    files->AddFile("b.vmsh", MeshFile(3, 0.5f));
    files->AddFile("bad.vmsh", MeshFile(3, 0.0f, 7));
    for (int i = 0; i < 8; ++i)
        files->AddFile("wave" + std::to_string(i) + ".vanm", AnimFile(3, 3, 300, false));
    YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
    QV::VertexMeshFactory::Init(nullptr, nullptr, nullptr);
    YOK::RCPtr<QV::IMesh> a = QV::VertexMeshFactory::GetMesh("a.vmsh");
    YOK::RCPtr<QV::IMesh> b = QV::VertexMeshFactory::GetMesh("b.vmsh");
    ASSERT_TRUE(a && b);
    // The mesh with the wrong magic is refused.
    EXPECT_FALSE(QV::VertexMeshFactory::GetMesh("bad.vmsh"));

    // Two precaching threads ask for different animations at once, each with its own mesh.
    std::vector<YOK::RCPtr<QV::IRenderAnim>> ofA(4), ofB(4);
    std::thread first([&] {
        for (int i = 0; i < 4; ++i)
            ofA[size_t(i)] = QV::VertexMeshFactory::GetAnimation(("wave" + std::to_string(2 * i) + ".vanm").c_str(), a);
    });
    std::thread second([&] {
        for (int i = 0; i < 4; ++i)
            ofB[size_t(i)] =
                QV::VertexMeshFactory::GetAnimation(("wave" + std::to_string(2 * i + 1) + ".vanm").c_str(), b);
    });
    first.join();
    second.join();
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(ofA[size_t(i)] && ofB[size_t(i)]);
        // Mesh a has u 0 at vertex 0. Mesh b's base of 0.5 is stored at 5000 per unit as 2500, so
        // each animation carries the u of the mesh it was requested with.
        EXPECT_EQ(S16At(static_cast<QV::VertexMeshAnim*>(ofA[size_t(i)].Get())->GetBaked(), 24), 0);
        EXPECT_EQ(S16At(static_cast<QV::VertexMeshAnim*>(ofB[size_t(i)].Get())->GetBaked(), 24), 2500);
    }
    // Cached by name; another mesh kind gets nothing.
    EXPECT_EQ(QV::VertexMeshFactory::GetAnimation("wave0.vanm", b).Get(), ofA[0].Get());
    YOK::RCPtr<QV::IMesh> none;
    EXPECT_FALSE(QV::VertexMeshFactory::GetAnimation("wave0.vanm", none));
    QV::VertexMeshFactory::Done();
    YOK::FS::Done();
}

} // namespace qvVertexMeshTests
