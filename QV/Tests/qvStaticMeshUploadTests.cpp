// Packed static-mesh vertices as the device's buffers hold them after the render thread's uploads.
#include "qvDeviceFixture.h"

#include "blkMemBlock.h"
#include "qvStaticMeshFactory.h"
#include "reBufferLists.h"
#include "reDelayedOps.h"
#include "reRenderObj.h"

namespace qvStaticMeshUploadTests
{

// Builds a file of two vertices and the indices {0, 1, 1} for any vertex format. The float count
// per vertex comes from FloatsPerVertex, so formats 1, 2, 3 and 5 all share this builder.
std::vector<unsigned char> Format(uint64_t format)
{
    std::vector<unsigned char> f;
    auto put = [&f](const void* p, size_t n) { f.insert(f.end(), (const unsigned char*)p, (const unsigned char*)p + n); };
    const uint64_t head[] = {0x1037DF8E, 3, 2, 3, format, 0};
    put(head, sizeof(head));
    const float sphere[] = {0, 0, 0, 1, -1, -1, -1, 1, 1, 1};
    put(sphere, sizeof(sphere));
    const int floats = QV::StaticMeshSource::FloatsPerVertex(int(format));
    for (int v = 0; v < 2; ++v)
        for (int i = 0; i < floats; ++i)
        {
            // The values cycle with i % 5 and scale with the vertex number. Vertex 0 runs 0 to 0.5
            // and vertex 1 runs 0 to 1.0, so the two vertices differ.
            const float value = float(v + 1) * 0.125f * float(i % 5);
            put(&value, 4);
        }
    const uint16_t indices[] = {0, 1, 1};
    put(indices, sizeof(indices));
    return f;
}

class StaticMeshUpload : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        // Uploads queued while a mesh loads wait on this queue until ExecDelayedRenderOperations
        // runs them.
        QV::SetDelayedRenderOps(&QV::GetDelayedRenderOpsQueue());
    }
    void TearDown() override
    {
        // Pending operations are released while the queue is still set. After that the queue is
        // detached and the chunked lists are flushed, all before the device fixture is torn down.
        QV::ReleaseDelayedRenderOperations();
        QV::SetDelayedRenderOps(nullptr);
        vertices.Flush();
        indices.Flush();
        Fixture::TearDown();
    }
    // Locks the whole vertex buffer, copies count times stride bytes and unlocks, so the device's
    // contents can be compared with GetPackedVertices.
    std::vector<uint8_t> VertexBytes(QV::StaticMesh& mesh)
    {
        QV::VertexBuffer& vb = mesh.GetVertexBuffer();
        auto* p = static_cast<uint8_t*>(vb.Lock(0, vb.GetCount(), QV::LockNoOverwrite));
        std::vector<uint8_t> out(p, p + size_t(vb.GetCount()) * vb.GetStride());
        vb.Unlock();
        return out;
    }
    // The index buffer is read back the same way, one 16-bit word per index.
    std::vector<uint16_t> IndexWords(QV::StaticMesh& mesh)
    {
        QV::IndexBuffer& ib = mesh.GetIndexBuffer();
        auto* p = static_cast<uint16_t*>(ib.Lock(0, ib.GetCount(), QV::LockNoOverwrite));
        std::vector<uint16_t> out(p, p + ib.GetCount());
        ib.Unlock();
        return out;
    }

    // Both lists are shared by every mesh loaded in a test and are reached through LoadParams.
    QV::VertexBufferChunkedList vertices{1 << 16, "StaticMesh"};
    QV::IndexBufferChunkedList indices{1 << 16};
};

TEST_F(StaticMeshUpload, BuffersHoldThePackedCopies)
{
    for (uint64_t format : {1u, 2u, 3u, 5u})
    {
        SCOPED_TRACE(format);
        const std::vector<unsigned char> file = Format(format);
        YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(file.data(), uint32_t(file.size()));
        YOK::RCPtr<YOK::IReadStream> stream = YOK::CreateReadBlockStream(block);
        YOK::RCPtr<QV::StaticMesh> mesh = new QV::StaticMesh();
        QV::StaticMesh::LoadParams params;
        // Two copies are asked for. Formats 1, 2 and 3 honour this, while format 5 packs a single
        // copy.
        params.instances = 2;
        params.vertexList = &vertices;
        params.indexList = &indices;
        ASSERT_TRUE(mesh->Load(stream, "m.smsh", params)) << mesh->GetLastError();
        QV::ExecDelayedRenderOperations(); // format 1 uploads here
        const int copies = format == 5 ? 1 : 2;
        EXPECT_EQ(mesh->GetVertexBuffer().GetCount(), unsigned(2 * copies));
        EXPECT_EQ(VertexBytes(*mesh), mesh->GetPackedVertices());
        // The second copy's indices are shifted by the two vertices of the first copy.
        EXPECT_EQ(IndexWords(*mesh), copies == 2 ? (std::vector<uint16_t>{0, 1, 1, 2, 3, 3})
                                                 : (std::vector<uint16_t>{0, 1, 1}));
        // Copy numbers in the second copy's vertices (layout A at 6, layout B of format 2 at 14).
        if (copies == 2)
        {
            const std::vector<uint8_t> bytes = VertexBytes(*mesh);
            const size_t stride = format == 2 ? 32 : 24;
            int16_t copy;
            // 2 * stride is the start of the first vertex of the second copy.
            std::memcpy(&copy, &bytes[2 * stride + (stride == 24 ? 6 : 14)], 2);
            EXPECT_EQ(copy, 1);
        }
    }
}

} // namespace qvStaticMeshUploadTests

namespace qvStaticMeshUploadTests
{

TEST_F(StaticMeshUpload, FactoryMakesBothDeclarations)
{
    // The factory needs the device and both chunked lists. Done releases its declarations, which
    // then read as null.
    QV::StaticMeshFactory::Init(D3D(), &vertices, &indices);
    ASSERT_NE(QV::StaticMeshFactory::GetDeclarationA(), nullptr);
    ASSERT_NE(QV::StaticMeshFactory::GetDeclarationB(), nullptr);
    D3DVERTEXELEMENT9 elements[8];
    UINT count = 8;
    ASSERT_EQ(QV::StaticMeshFactory::GetDeclarationA()->GetDeclaration(elements, &count), D3D_OK);
    ASSERT_EQ(count, 5u); // four elements and the end marker
    // The colour element matches the packed normal at byte 8.
    EXPECT_EQ(elements[1].Type, D3DDECLTYPE_D3DCOLOR);
    // This SHORT2 element at byte 20 matches the pair at bytes 20 and 22 that holds the sway terms
    // in the packed vertices.
    EXPECT_EQ(elements[3].Offset, 20);
    EXPECT_EQ(elements[3].Type, D3DDECLTYPE_SHORT2);
    QV::StaticMeshFactory::Done();
    EXPECT_EQ(QV::StaticMeshFactory::GetDeclarationA(), nullptr);
}

} // namespace qvStaticMeshUploadTests

#include "qvGrannyVF.h"

namespace qvStaticMeshUploadTests
{

TEST_F(StaticMeshUpload, RuntimeFormatDeclarationsPerInstancingMethod)
{
    // With method 1 every row gets a declaration at Init, and each reports packed positions.
    QV::GrannyVF_Init(D3D(), 1);
    for (int row = 0; row < QV::GrannyVF_GetNumVertexFormats(); ++row)
    {
        ASSERT_NE(QV::GrannyVF_GetVertexDecl(row), nullptr) << row;
        EXPECT_TRUE(QV::GrannyVF_IsPositionPacked(row));
    }
    D3DVERTEXELEMENT9 elements[10];
    UINT count = 10;
    ASSERT_EQ(QV::GrannyVF_GetVertexDecl(0)->GetDeclaration(elements, &count), D3D_OK);
    ASSERT_EQ(count, 5u); // three, the copy-number stream, the end marker
    EXPECT_EQ(elements[3].Stream, 1);
    // In declaration 0 the copy number comes from stream 1, with usage index 7.
    EXPECT_EQ(elements[3].UsageIndex, 7);

    QV::GrannyVF_Init(D3D(), 2); // declarations made on demand elsewhere
    EXPECT_EQ(QV::GrannyVF_GetVertexDecl(0), nullptr);
    QV::GrannyVF_Done();
}

} // namespace qvStaticMeshUploadTests

#include "qvStaticMeshRenderObj.h"
#include "reRenderQueue.h"

namespace qvStaticMeshUploadTests
{

// Counts pushed operations.
class Queue : public QV::IRenderQueue
{
  public:
    void SetRenderMode(QV::RenderMode) override {}
    QV::RenderMode GetRenderMode() const override { return QV::RenderModeScene; }
    void Clear() override {}
    // Records each operation and ignores the flag, so the test can see what was pushed.
    void Push(QV::IRenderOp* op, bool) override { pushed.push_back(op); }
    void RenderSolid() override {}
    void RenderZPass() override {}
    void RenderTransparent() override {}
    size_t GetNumObjects() override { return pushed.size(); }
    void SetShaderStateManager(QV::ShaderStateManager*) override {}
    void OnFrameStart() override {}
    std::vector<QV::IRenderOp*> pushed;
};

TEST_F(StaticMeshUpload, RenderObjectDrawsItsMeshAsOneOperation)
{
    QV::StaticMeshFactory::Init(D3D(), &vertices, &indices);
    const std::vector<unsigned char> file = Format(1);
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(file.data(), uint32_t(file.size()));
    YOK::RCPtr<YOK::IReadStream> stream = YOK::CreateReadBlockStream(block);
    YOK::RCPtr<QV::StaticMesh> loaded = new QV::StaticMesh();
    QV::StaticMesh::LoadParams params;
    params.instances = 3;
    params.vertexList = &vertices;
    params.indexList = &indices;
    ASSERT_TRUE(loaded->Load(stream, "m.smsh", params));
    // The mesh is held through the IMesh interface so that CreateRenderObj and SetMesh are
    // exercised through it.
    YOK::RCPtr<QV::IMesh> mesh = loaded.Get();

    std::unique_ptr<QV::IRenderObj> created(mesh->CreateRenderObj());
    auto* obj = dynamic_cast<QV::StaticMeshRenderObj*>(created.get());
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetClassID(), 40365);
    ASSERT_EQ(obj->GetNumShaderVars(), 1u);
    EXPECT_EQ(obj->GetShaderVar(0).name, YOK::StrID("TexOffset"));

    Queue queue;
    obj->PushRenderOps(queue); // nothing to draw yet
    EXPECT_TRUE(queue.pushed.empty());
    obj->SetMesh(mesh);
    obj->PushRenderOps(queue);
    ASSERT_EQ(queue.pushed.size(), 1u);
    // The render object pushes itself as its one operation.
    EXPECT_EQ(queue.pushed[0], static_cast<QV::IRenderOp*>(obj));

    // first starts at 9, so a result of 0 shows that GetGeometryInfo wrote it.
    unsigned v = 0, first = 9, count = 0;
    QV::IndexBuffer* ib = nullptr;
    D3DPRIMITIVETYPE type{};
    obj->GetGeometryInfo(v, ib, first, count, type);
    // The file's two vertices and three indices make up one copy, and three copies give
    // GetMaxInstances of 3.
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(ib, &loaded->GetIndexBuffer());
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(type, D3DPT_TRIANGLELIST);
    EXPECT_EQ(obj->GetMaxInstances(), 3u);
    // The sphere radius and box maximum come from the sphere floats written by Format.
    EXPECT_EQ(obj->GetModelBSphere().radius, 1.0f);
    EXPECT_EQ(obj->GetModelBBox().max.x, 1.0f);

    // Two objects of one mesh share a key; the key follows the formula over the buffers.
    std::unique_ptr<QV::IRenderObj> other(mesh->CreateRenderObj());
    other->SetMesh(mesh);
    // a and b start out different, so their equality shows that both keys were written.
    unsigned long a = 0, b = 1;
    obj->GetSortKey(a);
    static_cast<QV::StaticMeshRenderObj*>(other.get())->GetSortKey(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, QV::MeshSortKey(loaded->GetVertexBuffer(), loaded->GetVertexBuffer().GetOffset(),
                                 loaded->GetIndexBuffer()));

    // Declaration by normal map; opacity from the material.
    QV::Material material;
    // An opacity of 50 gives a final opacity of 0.5, and that makes the object transparent.
    material.opacity = 50;
    QV::Material* m = &material;
    obj->SetMaterial(m);
    EXPECT_EQ(obj->GetVertexDeclaration(QV::RenderModeScene, false), QV::StaticMeshFactory::GetDeclarationA());
    // Setting a normal-map texture switches the object to declaration B.
    material.textures[QV::MtlNormalMap] = 7;
    EXPECT_EQ(obj->GetVertexDeclaration(QV::RenderModeScene, false), QV::StaticMeshFactory::GetDeclarationB());
    EXPECT_FLOAT_EQ(obj->GetFinalOpacity(), 0.5f);
    EXPECT_TRUE(obj->IsTransparent());

    // Texture animation: the time wraps once past the period, whatever the period's sign.
    EXPECT_FLOAT_EQ(QV::MeshTexOffsetAt(1000, 2500), 0.5f);
    EXPECT_FLOAT_EQ(QV::MeshTexOffsetAt(1000, -5), 0.0f);
    EXPECT_FLOAT_EQ(QV::MeshTexOffsetAt(-1000, 2500), -0.5f);

    // A mesh of another class is ignored.
    class Other : public QV::IMesh
    {
      public:
        // The class ClassSkin is not a static mesh, so SetMesh keeps the mesh it already had.
        int GetMeshClass() const override { return ClassSkin; }
        QV::IRenderObj* CreateRenderObj() override { return nullptr; }
        int GetNumVertices() const override { return 0; }
        int GetNumTris() const override { return 0; }
        bool IsStatic() const override { return false; }
        bool Load(YOK::RCPtr<YOK::IReadStream>&, const char*) override { return false; }
    };
    YOK::RCPtr<QV::IMesh> skin = new Other();
    obj->SetMesh(skin);
    EXPECT_EQ(obj->GetMesh(), loaded.Get());
    // The render objects are released before the mesh references, and the factory is shut down
    // last.
    created.reset();
    other.reset();
    mesh.Reset();
    loaded.Reset();
    QV::StaticMeshFactory::Done();
}

} // namespace qvStaticMeshUploadTests
