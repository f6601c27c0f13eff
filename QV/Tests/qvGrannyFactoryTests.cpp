// The runtime factory over files: sharing by name, uncaching, animations, and packed vertices as the device's
// buffers hold them after the delayed uploads.
#include "qvDeviceFixture.h"

#include "FileSystems/fsFacade.h"
#include "GrannyTestWriter.h"
#include "YOKMemFS.h"
#include "crTimeScope.h"
#include "qvGrannyFactory.h"
#include "qvGrannyMeshScene.h"
#include "qvStaticMesh.h"
#include "reBufferLists.h"
#include "reDelayedOps.h"
#include "reRenderConfig.h"
#include "reRenderObj.h"

namespace qvGrannyFactoryTests
{

using qvGrannyMeshScene::Scene;

// Serialises a file_info with the test writer and returns its bytes as a string, the form the
// in-memory file system stores.
std::string FileOf(const granny::file_info& info)
{
    const granny_test::WrittenFile written = granny_test::WriteTestFile(granny::FileInfoType, &info, {});
    return std::string(written.Bytes.begin(), written.Bytes.end());
}

// A file with animations of the given durations and, optionally, the scene's model.
std::string AnimationFile(std::vector<float> durations, bool withModel)
{
    Scene scene;
    scene.AddMesh(3);
    // Static, so that Name, a non-const char pointer, can point at it.
    static char walk[] = "walk";
    // animations is sized once and never grown, so the pointers taken into it stay valid until
    // FileOf writes the file.
    std::vector<granny::animation> animations(durations.size());
    std::vector<granny::animation*> pointers;
    for (size_t i = 0; i < durations.size(); ++i)
    {
        animations[i].Name = walk;
        animations[i].Duration = durations[i];
        animations[i].TimeStep = 1.0f / 30.0f;
        pointers.push_back(&animations[i]);
    }
    scene.info.AnimationsCount = int(pointers.size());
    scene.info.Animations = pointers.data();
    // Clearing the model count leaves a file holding animations only.
    if (!withModel)
        scene.info.ModelsCount = 0;
    return FileOf(scene.info);
}

class GrannyFactory : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        // Delayed render ops go to the shared queue, so buffer uploads wait until
        // ExecDelayedRenderOperations runs them.
        QV::SetDelayedRenderOps(&QV::GetDelayedRenderOpsQueue());
        // InstancingMethod is a global setting: it is saved here, forced to 0, and restored in
        // TearDown.
        oldMethod = QV::RenderConfig::InstancingMethod.m_Value;
        QV::RenderConfig::InstancingMethod.m_Value = 0;
        // Four files: a rigid model, an animation-only file, a model with three animations and a
        // model with none.
        files = new YOKMemFS::MemFS();
        Scene scene;
        scene.AddMesh(5);
        files->AddFile("Models/rock.gr2", FileOf(scene.info));
        // AnimationsFromFiles expects 2999 ms for this 2.9996 s animation, so the fraction of a
        // millisecond is dropped, not rounded.
        files->AddFile("Models/walk.gr2", AnimationFile({2.9996f}, false));
        files->AddFile("Models/three.gr2", AnimationFile({1.0f, 2.0f, 3.0f}, true));
        files->AddFile("Models/none.gr2", AnimationFile({}, true));
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        QV::GrannyFactory::Init(D3D(), &vertices, &indices, nullptr);
    }
    void TearDown() override
    {
        // Factory and file system go first, then the delayed ops are released and unset, and the
        // chunked lists are flushed before the device fixture tears down.
        QV::GrannyFactory::Done();
        YOK::FS::Done();
        QV::RenderConfig::InstancingMethod.m_Value = oldMethod;
        QV::ReleaseDelayedRenderOperations();
        QV::SetDelayedRenderOps(nullptr);
        vertices.Flush();
        indices.Flush();
        Fixture::TearDown();
    }
    // Locks the whole buffer and copies count × stride bytes as T values; 10 vertices of stride 16
    // read as uint8_t give 160 elements.
    template <class T> std::vector<T> Contents(QV::VertexBuffer& vb)
    {
        auto* p = static_cast<T*>(vb.Lock(0, vb.GetCount(), QV::LockNoOverwrite));
        std::vector<T> out(p, p + size_t(vb.GetCount()) * vb.GetStride() / sizeof(T));
        vb.Unlock();
        return out;
    }
    std::vector<uint16_t> Contents(QV::IndexBuffer& ib)
    {
        // Index buffers hold 16-bit indices, so count elements are copied.
        auto* p = static_cast<uint16_t*>(ib.Lock(0, ib.GetCount(), QV::LockNoOverwrite));
        std::vector<uint16_t> out(p, p + ib.GetCount());
        ib.Unlock();
        return out;
    }

    int oldMethod = 0;
    YOK::RCPtr<YOKMemFS::MemFS> files;
    QV::VertexBufferChunkedList vertices{1 << 16, "GrannyMesh"};
    QV::IndexBufferChunkedList indices{1 << 16};
};

TEST_F(GrannyFactory, SharesByNameAndUploadsPackedCopies)
{
    YOK::RCPtr<QV::IMesh> rock = QV::GrannyFactory::GetMesh("Models/rock.gr2", 2);
    ASSERT_TRUE(rock);
    EXPECT_EQ(rock->GetMeshClass(), QV::IMesh::ClassGranny);
    // The second request asks for 1 instance, yet the cached mesh keeps the 2 of the first, as
    // checked below.
    EXPECT_EQ(QV::GrannyFactory::GetMesh("Models/rock.gr2", 1).Get(), rock.Get()); // loaded once, as first asked
    EXPECT_EQ(QV::GrannyFactory::GetMeshCache()->GetInsertCount(), 1u);
    EXPECT_FALSE(QV::GrannyFactory::GetMesh("Models/ROCK.gr2", 1)); // another entry: no such file
    EXPECT_FALSE(QV::GrannyFactory::IsMeshLoaded("Models/other.gr2"));

    auto* mesh = static_cast<QV::GrannyMesh*>(rock.Get());
    EXPECT_EQ(mesh->GetNumInstances(), 2);
    EXPECT_EQ(mesh->GetFile(), nullptr); // rigid: no runtime data kept
    // GetMesh queued the vertex and index uploads; the buffers are read only after this runs them.
    QV::ExecDelayedRenderOperations();
    QV::GrannyMesh::SubMesh& sub = mesh->GetSubMesh(0);
    // 5 source vertices times 2 instances.
    ASSERT_EQ(sub.vertexBuffer.GetCount(), 10u);
    // The device holds exactly what the packer makes of the source vertices, two numbered copies.
    Scene scene;
    scene.AddMesh(5);
    float scale[3], offset[3], coef[4];
    D3DXMATRIX unpack;
    // Recomputes the packing from the loaded mesh's bounding box, so the expected bytes use the
    // same scale and offset; each packed vertex takes 16 bytes.
    QV::GrannyVF_ComputePositionPackUnpackInfo(mesh->GetBBox(), scale, offset, unpack, coef);
    std::vector<uint8_t> expected(10 * 16);
    QV::GrannyVF_PackVertices(scene.vertices[0].data(), 5, 0, scale, offset, expected.data(), 2, 0, false);
    EXPECT_EQ(Contents<uint8_t>(sub.vertexBuffer), expected);
    // The second copy's triangle is the first one shifted by the 5 vertices of one copy.
    EXPECT_EQ(Contents(sub.indexBuffer), (std::vector<uint16_t>{0, 1, 2, 5, 6, 7}));

    // Uncache drops the caller's reference only while another holder keeps the mesh.
    YOK::RCPtr<QV::IMesh> other = rock;
    YOK::RCPtr<QV::IRenderAnim> none;
    QV::GrannyFactory::Uncache(other, none);
    EXPECT_FALSE(other);
    EXPECT_TRUE(QV::GrannyFactory::IsMeshLoaded("Models/rock.gr2"));
    QV::GrannyFactory::Uncache(rock, none);
    EXPECT_FALSE(QV::GrannyFactory::IsMeshLoaded("Models/rock.gr2"));
}

TEST_F(GrannyFactory, AnimationsFromFiles)
{
    YOK::RCPtr<QV::IRenderAnim> walk = QV::GrannyFactory::GetAnimation("Models/walk.gr2");
    ASSERT_TRUE(walk);
    EXPECT_EQ(walk->GetAnimClass(), 50);
    // 2.9996 s read as whole milliseconds.
    EXPECT_EQ(walk->GetDuration(), 2999);
    auto* anim = static_cast<QV::GrannyAnim*>(walk.Get());
    EXPECT_EQ(anim->GetModel(), nullptr);
    EXPECT_STREQ(anim->GetKeyString(), "model.gr2");
    EXPECT_TRUE(QV::GrannyFactory::IsAnimationLoaded("Models/walk.gr2"));

    YOK::RCPtr<QV::IRenderAnim> three = QV::GrannyFactory::GetAnimation("Models/three.gr2");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->GetDuration(), 1000); // the first of three
    EXPECT_NE(static_cast<QV::GrannyAnim*>(three.Get())->GetModel(), nullptr);
    // A file without animations yields no animation object.
    EXPECT_FALSE(QV::GrannyFactory::GetAnimation("Models/none.gr2"));
    EXPECT_STREQ(QV::GrannyAnim().GetKeyString(), "");
}

TEST_F(GrannyFactory, RawDataOfOneSubMeshModels)
{
    QV::MeshRawData raw;
    ASSERT_TRUE(QV::GrannyFactory::GetRAWMeshData("Models/rock.gr2", &raw));
    EXPECT_EQ(raw.numVertices, 5u);
    EXPECT_EQ(raw.numIndices, 3u);
    EXPECT_EQ(raw.kind, 0u);
    EXPECT_EQ(raw.vertices[1].pos[0], -2.0f);
    EXPECT_EQ(raw.vertices[1].normal[2], 1.0f);
    EXPECT_EQ(raw.vertices[1].uv0[1], 0.25f);
    EXPECT_EQ(raw.indices[2], 2);
    // The arrays belong to the caller, who frees them with delete[].
    delete[] raw.vertices;
    delete[] raw.indices;
    EXPECT_FALSE(QV::GrannyFactory::IsMeshLoaded("Models/rock.gr2")); // nothing cached
}

} // namespace qvGrannyFactoryTests

#include "qvGrannyBinaryPack.h"
#include "qvGrannyRenderObj.h"
#include "qvGrannyRenderObj_AnimEx.h"

namespace qvGrannyFactoryTests
{

// One pack mesh record: a model of one preprocessed NUVS mesh of `vertices` vertices and 3 indices, with a
// skeleton of the given bones.
std::string MeshRecord(const char* key, int vertices, int indices = 3, const std::vector<std::string>& bones = {})
{
    // The mesh's primary vertex data and topology are removed, so only the extended record
    // describes it: NUVS format, the unit box, and the given vertex and index counts.
    Scene scene;
    granny::mesh& mesh = scene.AddMesh(3);
    if (!bones.empty())
        scene.AddBones(bones);
    mesh.PrimaryVertexData = nullptr;
    mesh.PrimaryTopology = nullptr;
    static char nuvs[] = "NUVS";
    QV::GrannyExtMesh ext{};
    ext.version = 1;
    ext.vertexFormat = nuvs;
    const float box[6] = {-1, -1, -1, 1, 1, 1};
    std::memcpy(ext.box, box, sizeof(box));
    ext.numVertices = vertices;
    ext.numIndices = indices;
    mesh.ExtendedData = {QV::GrannyExtMeshType, &ext};
    // FromFileName carries the key under which the pack stores the mesh.
    scene.info.FromFileName = const_cast<char*>(key);
    const std::vector<unsigned char> body = granny_test::WriteInPlaceRecord(granny::FileInfoType, &scene.info);
    // Each record is a 4-byte byte count followed by the in-place body; records are concatenated
    // to form a pack file.
    std::string out(4, '\0');
    const uint32_t n = uint32_t(body.size());
    std::memcpy(out.data(), &n, 4);
    return out + std::string(body.begin(), body.end());
}

std::string AnimRecord(const char* keys, float duration)
{
    Scene scene;
    static char walk[] = "walk";
    granny::animation animation{};
    animation.Name = walk;
    animation.Duration = duration;
    granny::animation* animations[1] = {&animation};
    scene.info.AnimationsCount = 1;
    scene.info.Animations = animations;
    scene.info.ModelsCount = 0;
    // The keys form a comma-separated list; LookupsAndAnimationKeys finds every name in
    // "walk,walk_fast," and "run,walk".
    scene.info.FromFileName = const_cast<char*>(keys);
    const std::vector<unsigned char> body = granny_test::WriteInPlaceRecord(granny::FileInfoType, &scene.info);
    std::string out(4, '\0');
    const uint32_t n = uint32_t(body.size());
    std::memcpy(out.data(), &n, 4);
    return out + std::string(body.begin(), body.end());
}

class GrannyBinaryPack : public GrannyFactory
{
  protected:
    void SetUp() override
    {
        GrannyFactory::SetUp();
        // Pack meshes need a non-zero instancing method; MethodZeroAndMissingPacks shows that
        // method 0 is refused.
        QV::RenderConfig::InstancingMethod.m_Value = 2;
        vertexPack.resize(8192);
        // Byte i is i × 7 mod 256; 7 is odd, so the pattern repeats only every 256 bytes and a
        // 24-byte slice shows where within that period it was read.
        for (size_t i = 0; i < vertexPack.size(); ++i)
            vertexPack[i] = char(i * 7);
        files->AddFile("meshes.vb.bin", vertexPack);
        // Every 16-bit index read from this pack is 0x0101.
        files->AddFile("meshes.ib.bin", std::string(256, '\1'));
    }
    void TearDown() override
    {
        // The split flag is global and would otherwise carry into later tests.
        QV::GrannyBinaryPack::SetSplitMeshBuffers(false);
        GrannyFactory::TearDown();
    }
    QV::GrannyMesh* Packed(const char* name)
    {
        YOK::RCPtr<QV::IMesh> mesh;
        // Null when no record holds the name.
        if (!QV::GrannyBinaryPack::GetMesh(name, mesh))
            return nullptr;
        return static_cast<QV::GrannyMesh*>(mesh.Get()); // the pack keeps it
    }
    std::string vertexPack;
};

TEST_F(GrannyBinaryPack, RecordsAtAlignedOffsetsInSharedAndSplitBuffers)
{
    // Five records, the last repeating the key of the first.
    files->AddFile("meshes.gr2.bin", MeshRecord("first", 100) + MeshRecord("second", 1) + MeshRecord("third", 101) +
                                         MeshRecord("fourth", 1) + MeshRecord("first", 2));
    for (bool split : {false, true})
    {
        SCOPED_TRACE(split);
        QV::GrannyBinaryPack::SetSplitMeshBuffers(split);
        ASSERT_EQ(QV::GrannyBinaryPack::InitMeshes(""), nullptr);
        ASSERT_EQ(QV::GrannyBinaryPack::LoadMeshes(), nullptr);
        QV::GrannyBinaryPack::FinalizeMeshes();
        ASSERT_NE(Packed("first"), nullptr);
        EXPECT_EQ(Packed("first")->GetNumVertices(), 100); // the repeated key keeps the first record
        // second starts after first's 100 × 24 = 2400 bytes; third starts at 2400 + 24 = 2424
        // rounded up to 2432, and its 101 × 24 = 2424 bytes, rounded up the same way, put fourth
        // at 2432 + 2432 = 4864.
        const uint32_t second = 2400, fourth = 2432 + 2432;
        QV::GrannyMesh::SubMesh& sub = Packed("fourth")->GetSubMesh(0);
        if (!split)
        {
            EXPECT_EQ(Packed("second")->GetSubMesh(0).vertexBuffer.GetOffset(), second);
            EXPECT_EQ(sub.vertexBuffer.GetOffset(), fourth);
            // The three earlier records' 3 indices take 32 each, which puts fourth's indices at
            // 96.
            EXPECT_EQ(sub.indexBuffer.GetOffset(), 3u * 32u);
        }
        // In split mode offsets are not checked, but the fourth mesh must still hold the 24 bytes
        // found at 4864 in the vertex pack.
        auto bytes = Contents<char>(sub.vertexBuffer);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), vertexPack.substr(fourth, 24));
        EXPECT_EQ(Contents(sub.indexBuffer), (std::vector<uint16_t>{0x0101, 0x0101, 0x0101}));
        // Shutting the pack down lets the second pass load every record again.
        QV::GrannyBinaryPack::Shutdown();
    }
}

TEST_F(GrannyBinaryPack, HostileRecordsAreRefused)
{
    std::string cut = MeshRecord("cut", 1);
    // Dropping the last byte leaves a record shorter than its length prefix claims.
    cut.resize(cut.size() - 1);
    std::string garbage = MeshRecord("garbage", 1);
    garbage[40] ^= 0x55; // a pointer now leads outside the body
    // The good record sits between refused ones, so a refused record does not stop later records
    // from loading.
    files->AddFile("meshes.gr2.bin", MeshRecord("past", 400) + MeshRecord("indices", 1, 200) + garbage +
                                         MeshRecord("good", 1) + cut);
    ASSERT_EQ(QV::GrannyBinaryPack::InitMeshes(""), nullptr);
    ASSERT_EQ(QV::GrannyBinaryPack::LoadMeshes(), nullptr);
    EXPECT_EQ(Packed("past"), nullptr);    // 400 x 24 bytes pass the 8192-byte vertex pack
    EXPECT_EQ(Packed("indices"), nullptr); // 200 indices pass the 256-byte index pack
    EXPECT_EQ(Packed("garbage"), nullptr);
    EXPECT_NE(Packed("good"), nullptr);
    EXPECT_EQ(Packed("cut"), nullptr);
    QV::GrannyBinaryPack::FinalizeMeshes();
}

TEST_F(GrannyBinaryPack, LookupsAndAnimationKeys)
{
    files->AddFile("meshes.gr2.bin", MeshRecord("rock.gr2", 3) + MeshRecord("Tree.gr2", 3));
    files->AddFile("animations.bin", AnimRecord("walk,walk_fast,", 1.0f) + AnimRecord("run,walk", 2.0f));
    files->AddFile("rock.gr2", "not a model"); // the pack wins over a file of the same name
    auto hook = [](const char* name) {
        // Scans the global list of time-scope hooks for one with the given name; null when none
        // matches.
        const YOK::time_scope_hook_t* at = YOK::time_scope_hook_t::head;
        while (at != nullptr && std::string(at->name) != name)
            at = at->next;
        return at;
    };
    const YOK::time_scope_hook_t* inplace = hook("GrannyAnim :: LoadInplace");
    const YOK::time_scope_hook_t* meshes = hook("GrannyBinaryPack :: LoadMeshes");
    const YOK::time_scope_hook_t* anims = hook("GrannyBinaryPack :: LoadAnimations");
    ASSERT_TRUE(inplace != nullptr && meshes != nullptr && anims != nullptr);
    // Counts are taken before loading because the hooks are global and earlier tests may already
    // have run them.
    const uint32_t callsBefore[3] = {inplace->calls, meshes->calls, anims->calls};
    ASSERT_EQ(QV::GrannyBinaryPack::InitMeshes(""), nullptr);
    ASSERT_EQ(QV::GrannyBinaryPack::LoadMeshes(), nullptr);
    ASSERT_EQ(QV::GrannyBinaryPack::LoadAnimations(""), nullptr);
    QV::GrannyBinaryPack::FinalizeMeshes();
    // The factory's GetMesh lower-cases the name and returns the pack's mesh, not the file of that
    // name.
    EXPECT_EQ(QV::GrannyFactory::GetMesh("Rock.GR2", 4).Get(), Packed("rock.gr2"));
    EXPECT_TRUE(QV::GrannyFactory::IsMeshLoaded("rock.gr2"));
    EXPECT_EQ(Packed("Tree.gr2"), nullptr); // lookups lower-case; only lower-case keys are found

    YOK::RCPtr<QV::IRenderAnim> walk, fast, run;
    ASSERT_TRUE(QV::GrannyBinaryPack::GetAnimation("Walk", walk));
    ASSERT_TRUE(QV::GrannyBinaryPack::GetAnimation("walk_fast", fast));
    ASSERT_TRUE(QV::GrannyBinaryPack::GetAnimation("run", run));
    // walk_fast is a key of the first record only, and walk resolves to that record too, so both
    // names give one object.
    EXPECT_EQ(walk.Get(), fast.Get());
    EXPECT_EQ(walk->GetDuration(), 1000); // the first record keeps "walk"
    EXPECT_EQ(run->GetDuration(), 2000);
    // The pack loads and each animation record's in-place load are timed.
    EXPECT_EQ(inplace->calls, callsBefore[0] + 2);
    EXPECT_EQ(meshes->calls, callsBefore[1] + 1);
    EXPECT_EQ(anims->calls, callsBefore[2] + 1);
    YOK::RCPtr<QV::IRenderAnim> empty;
    // An empty name finds no animation.
    EXPECT_FALSE(QV::GrannyBinaryPack::GetAnimation("", empty));
}

TEST_F(GrannyBinaryPack, RigidMeshWithASkeletonGetsBonesToAttachTo)
{
    // tower carries a two-bone skeleton; rock has none.
    files->AddFile("meshes.gr2.bin", MeshRecord("tower", 3, 3, {"root", "Hook"}) + MeshRecord("rock", 3));
    ASSERT_EQ(QV::GrannyBinaryPack::InitMeshes(""), nullptr);
    ASSERT_EQ(QV::GrannyBinaryPack::LoadMeshes(), nullptr);
    QV::GrannyBinaryPack::FinalizeMeshes();
    for (const char* name : {"tower", "rock"})
    {
        SCOPED_TRACE(name);
        YOK::RCPtr<QV::IMesh> mesh;
        ASSERT_TRUE(QV::GrannyBinaryPack::GetMesh(name, mesh));
        // Neither mesh is skinned.
        ASSERT_EQ(static_cast<QV::GrannyMesh*>(mesh.Get())->GetSubMesh(0).maxBonesPerVertex, 0);
        QV::GrannyRenderObj obj;
        obj.SetMesh(mesh);
        ASSERT_EQ(obj.GetNumRenderOps(), 1u);
        const auto* op = static_cast<QV::GrannyRenderObj::RenderOp*>(obj.GetRenderOp(0));
        const bool skeleton = std::string(name) == "tower";
        EXPECT_EQ(obj.GetAnimState() != nullptr, skeleton);
        EXPECT_EQ(op->GetMeshBinding() != nullptr, skeleton);
        // Looking up "hook" finds the bone named "Hook" at index 1.
        EXPECT_EQ(obj.GetBoneIndex(YOK::StrID("hook")), skeleton ? 1 : -1);
        QV::Mat3x4 bone{};
        // A bone transform is available only when a skeleton gave the object an animation state.
        EXPECT_EQ(obj.GetBoneTransformChecked(1, bone), skeleton);
    }
    QV::GrannyBinaryPack::Shutdown();
}

TEST_F(GrannyBinaryPack, MethodZeroAndMissingPacks)
{
    files->AddFile("meshes.gr2.bin", MeshRecord("rock.gr2", 3));
    QV::RenderConfig::InstancingMethod.m_Value = 0;
    ASSERT_EQ(QV::GrannyBinaryPack::InitMeshes(""), nullptr);
    EXPECT_STREQ(QV::GrannyBinaryPack::LoadMeshes(), "Inplace granny meshes do not support InstancingMethod == 0");
    // Nothing is loaded when method 0 is refused.
    EXPECT_EQ(Packed("rock.gr2"), nullptr);
    QV::GrannyBinaryPack::FinalizeMeshes();
    QV::RenderConfig::InstancingMethod.m_Value = 2;
    // Under a prefix with no packs, mesh loading reports no error and finds nothing, while
    // animation loading returns an error.
    EXPECT_EQ(QV::GrannyBinaryPack::InitMeshes("Missing/"), nullptr);
    EXPECT_EQ(QV::GrannyBinaryPack::LoadMeshes(), nullptr);
    EXPECT_EQ(Packed("rock.gr2"), nullptr);
    EXPECT_NE(QV::GrannyBinaryPack::LoadAnimations("Missing/"), nullptr);
}

} // namespace qvGrannyFactoryTests

#include <thread>

namespace qvGrannyFactoryTests
{

TEST_F(GrannyFactory, ConcurrentRequestsKeepTheirOwnInstanceCounts)
{
    Scene scene;
    scene.AddMesh(5);
    const std::string file = FileOf(scene.info);
    // Eight names over one file, so each name gets its own cache entry.
    for (int i = 0; i < 8; ++i)
        files->AddFile("Models/m" + std::to_string(i) + ".gr2", file);
    std::vector<YOK::RCPtr<QV::IMesh>> got(8);
    auto precache = [&](int first, int instances) {
        for (int i = first; i < 8; i += 2)
            got[size_t(i)] = QV::GrannyFactory::GetMesh(("Models/m" + std::to_string(i) + ".gr2").c_str(), instances);
    };
    // Thread a requests the even names with 3 instances and thread b the odd names with 1, at the
    // same time.
    std::thread a(precache, 0, 3), b(precache, 1, 1);
    a.join();
    b.join();
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_TRUE(got[size_t(i)]) << i;
        // Each mesh keeps the instance count of the request that loaded it, so the two threads'
        // counts do not mix.
        EXPECT_EQ(got[size_t(i)]->GetNumInstances(), i % 2 == 0 ? 3 : 1) << i;
    }
}

} // namespace qvGrannyFactoryTests
