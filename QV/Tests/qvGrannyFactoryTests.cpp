// The runtime factory over files: sharing by name, uncaching, animations, and packed vertices as the device's
// buffers hold them after the delayed uploads.
#include "qvDeviceFixture.h"

#include "FileSystems/fsFacade.h"
#include "GrannyTestWriter.h"
#include "YOKMemFS.h"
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
    static char walk[] = "walk";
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
        QV::SetDelayedRenderOps(&QV::GetDelayedRenderOpsQueue());
        oldMethod = QV::RenderConfig::InstancingMethod.m_Value;
        QV::RenderConfig::InstancingMethod.m_Value = 0;
        files = new YOKMemFS::MemFS();
        Scene scene;
        scene.AddMesh(5);
        files->AddFile("Models/rock.gr2", FileOf(scene.info));
        files->AddFile("Models/walk.gr2", AnimationFile({2.9996f}, false));
        files->AddFile("Models/three.gr2", AnimationFile({1.0f, 2.0f, 3.0f}, true));
        files->AddFile("Models/none.gr2", AnimationFile({}, true));
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(files.Get()));
        QV::GrannyFactory::Init(D3D(), &vertices, &indices, nullptr);
    }
    void TearDown() override
    {
        QV::GrannyFactory::Done();
        YOK::FS::Done();
        QV::RenderConfig::InstancingMethod.m_Value = oldMethod;
        QV::ReleaseDelayedRenderOperations();
        QV::SetDelayedRenderOps(nullptr);
        vertices.Flush();
        indices.Flush();
        Fixture::TearDown();
    }
    template <class T> std::vector<T> Contents(QV::VertexBuffer& vb)
    {
        auto* p = static_cast<T*>(vb.Lock(0, vb.GetCount(), QV::LockNoOverwrite));
        std::vector<T> out(p, p + size_t(vb.GetCount()) * vb.GetStride() / sizeof(T));
        vb.Unlock();
        return out;
    }
    std::vector<uint16_t> Contents(QV::IndexBuffer& ib)
    {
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
    EXPECT_EQ(QV::GrannyFactory::GetMesh("Models/rock.gr2", 1).Get(), rock.Get()); // loaded once, as first asked
    EXPECT_EQ(QV::GrannyFactory::GetMeshCache()->GetInsertCount(), 1u);
    EXPECT_FALSE(QV::GrannyFactory::GetMesh("Models/ROCK.gr2", 1)); // another entry: no such file
    EXPECT_FALSE(QV::GrannyFactory::IsMeshLoaded("Models/other.gr2"));

    auto* mesh = static_cast<QV::GrannyMesh*>(rock.Get());
    EXPECT_EQ(mesh->GetNumInstances(), 2);
    EXPECT_EQ(mesh->GetFile(), nullptr); // rigid: no runtime data kept
    QV::ExecDelayedRenderOperations();
    QV::GrannyMesh::SubMesh& sub = mesh->GetSubMesh(0);
    ASSERT_EQ(sub.vertexBuffer.GetCount(), 10u);
    // The device holds exactly what the packer makes of the source vertices, two numbered copies.
    Scene scene;
    scene.AddMesh(5);
    float scale[3], offset[3], coef[4];
    D3DXMATRIX unpack;
    QV::GrannyVF_ComputePositionPackUnpackInfo(mesh->GetBBox(), scale, offset, unpack, coef);
    std::vector<uint8_t> expected(10 * 16);
    QV::GrannyVF_PackVertices(scene.vertices[0].data(), 5, 0, scale, offset, expected.data(), 2, 0, false);
    EXPECT_EQ(Contents<uint8_t>(sub.vertexBuffer), expected);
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
    EXPECT_EQ(walk->GetDuration(), 2999);
    auto* anim = static_cast<QV::GrannyAnim*>(walk.Get());
    EXPECT_EQ(anim->GetModel(), nullptr);
    EXPECT_STREQ(anim->GetKeyString(), "model.gr2");
    EXPECT_TRUE(QV::GrannyFactory::IsAnimationLoaded("Models/walk.gr2"));

    YOK::RCPtr<QV::IRenderAnim> three = QV::GrannyFactory::GetAnimation("Models/three.gr2");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->GetDuration(), 1000); // the first of three
    EXPECT_NE(static_cast<QV::GrannyAnim*>(three.Get())->GetModel(), nullptr);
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
    delete[] raw.vertices;
    delete[] raw.indices;
    EXPECT_FALSE(QV::GrannyFactory::IsMeshLoaded("Models/rock.gr2")); // nothing cached
}

} // namespace qvGrannyFactoryTests
