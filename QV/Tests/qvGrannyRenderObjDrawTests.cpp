// A skinned runtime model drawn through the render queue onto the Metal stand-in: one draw per sub-mesh, each
// binding the skinning matrices of the animated pose among its vertex constants.
#include "qvDeviceFixture.h"

#include "GrannyAnimFixture.h"
#include "TvnFXTestSupport.h"
#include "TvnShaderAssembler.h"
#include "qvGrannyFactory.h"
#include "qvGrannyMeshScene.h"
#include "qvGrannyRenderObj.h"
#include "qvGrannyRenderObj_AnimEx.h"
#include "reBufferLists.h"
#include "reDelayedOps.h"
#include "reRenderConfig.h"
#include "reRenderQueue.h"
#include "reShader.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qvGrannyRenderObjDrawTests
{

namespace fx = TvnFXTestSupport;

// The animation fixture's skeleton under a scene of `meshes` sub-meshes, each bound to spine and root.
struct RdSkinned
{
    granny_test::AnimFixture anim;
    qvGrannyMeshScene::Scene scene;
    // Three skinned vertices of ten floats each: position in slots 0..2, weight bytes in slot 3
    // and the normal's z in slot 7. Every mesh shares this one buffer.
    std::vector<float> vertices;
    // Every mesh shares both bindings. Their order, spine then root, is the order of the skinning
    // rows checked in the draw test.
    granny::bone_binding boneBindings[2] = {};

    explicit RdSkinned(int meshes)
    {
        anim.group.Name = const_cast<char*>("model");
        vertices.assign(3 * 10, 0.0f);
        for (int i = 0; i < 3; ++i)
        {
            float* v = &vertices[size_t(i) * 10];
            v[0] = float(i);
            v[1] = float(i % 2);
            reinterpret_cast<uint8_t*>(v + 3)[0] = 255; // all weight on the first bone
            v[7] = 1.0f;                                // normal (0, 0, 1) after the weights and indices
        }
        boneBindings[0].BoneName = const_cast<char*>("spine");
        boneBindings[1].BoneName = const_cast<char*>("root");
        for (int m = 0; m < meshes; ++m)
        {
            // AddMesh set the plain layout, so each mesh is re-pointed at skinned layout 7 and the
            // shared vertex buffer.
            granny::mesh& mesh = scene.AddMesh(3);
            scene.vertexData[size_t(m)].VerticesType =
                const_cast<granny::data_type_definition*>(QV::GrannyVF_GetGrannyVertexType(7));
            scene.vertexData[size_t(m)].Vertices = vertices.data();
            mesh.BoneBindingsCount = 2;
            mesh.BoneBindings = boneBindings;
        }
        // This is written through ext, which every mesh's material points at, so all three meshes
        // see it.
        scene.ext.maxBonesPerVertex = 2;
        // The Scene's own skeleton is replaced by the fixture's, so the fixture's animation poses
        // the model's bones.
        scene.model.Skeleton = &anim.skeleton;
    }
};

// vs_2_0 reading the six skinning rows: add r0, v0, c0 ... add oPos, r0, c5. ps_2_0: mov oC0, c0.
std::vector<uint8_t> SkinningEffect()
{
    using namespace TvnShaderAssembler;
    // The vertex shader's tokens without the comment block; the constant table is spliced in after
    // the version token below.
    std::vector<DWORD> vs = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0),
                             SmOp(2, 3), SmDst(kSmTemp, 0), SmSrc(kSmInput, 0), SmSrc(kSmConst, 0)};
    for (int c = 1; c < 5; ++c)
        vs.insert(vs.end(), {SmOp(2, 3), SmDst(kSmTemp, 0), SmSrc(kSmTemp, 0), SmSrc(kSmConst, DWORD(c))});
    vs.insert(vs.end(), {SmOp(2, 3), SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0), SmSrc(kSmConst, 5), kSmEnd});
    const std::vector<DWORD> ps = {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd};
    const std::vector<uint32_t> table =
        fx::CtabWords({{"Skeleton", D3DXRS_FLOAT4, 0, 6, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 6}});
    // A comment token: 0xFFFE in the low word and, in the high word, the count of following words,
    // which is the table plus the CTAB tag.
    std::vector<uint32_t> vsWords{vs[0], 0xFFFE | uint32_t(table.size() + 1) << 16, fx::kCTAB};
    vsWords.insert(vsWords.end(), table.begin(), table.end());
    vsWords.insert(vsWords.end(), vs.begin() + 1, vs.end());

    fx::Body b;
    // Effect parameter Skeleton is six float4 rows, with 24 zeroed words as its initial value.
    const uint32_t skeleton = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Skeleton", 6, 4, 1);
    const uint32_t values = b.Here();
    b.Raw().insert(b.Raw().end(), 6 * 4, 0u);
    const uint32_t vsType = b.ObjectTypedef(D3DXPT_VERTEXSHADER, nullptr, 0);
    const uint32_t psType = b.ObjectTypedef(D3DXPT_PIXELSHADER, nullptr, 0);
    const uint32_t zero = b.Words({0});
    const uint32_t name = b.String("Main");
    const uint32_t pass = b.String("P0");
    // One technique, Main, with pass P0, whose two states reference the vertex and pixel shader
    // objects; the last list carries the two shader blobs.
    return fx::Finish(b, {{skeleton, values}}, {{name, {{pass, {{146, 0, vsType, zero}, {147, 0, psType, zero}}}}}},
                      {}, {{0, 0, 0, 0, 0, fx::Bytes(vsWords)}, {0, 0, 0, 1, 0, fx::Bytes(ps.data(), ps.size() * 4)}});
}

class GrannyRenderObjDraw : public qvDeviceFixture::Fixture
{
  protected:
    // Opens the device, installs the delayed-op queue, forces instancing method 0 and initializes
    // the factory with the fixture's buffer lists. TearDown undoes these in reverse order and
    // flushes the lists.
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        QV::SetDelayedRenderOps(&QV::GetDelayedRenderOpsQueue());
        oldMethod = QV::RenderConfig::InstancingMethod.m_Value;
        QV::RenderConfig::InstancingMethod.m_Value = 0;
        QV::Shader::SetDevice(device.get());
        QV::GrannyFactory::Init(D3D(), &vertices, &indices, nullptr);
    }
    void TearDown() override
    {
        QV::GrannyFactory::Done(); // also releases the method-2 declarations
        QV::Shader::SetDevice(nullptr);
        QV::RenderConfig::InstancingMethod.m_Value = oldMethod;
        QV::ReleaseDelayedRenderOperations();
        QV::SetDelayedRenderOps(nullptr);
        vertices.Flush();
        indices.Flush();
        Fixture::TearDown();
    }

    int oldMethod = 0;
    QV::VertexBufferChunkedList vertices{1 << 16, "GrannyMesh"};
    QV::IndexBufferChunkedList indices{1 << 16};
};

TEST_F(GrannyRenderObjDraw, EachSubMeshDrawsWithTheSkinningMatricesAsConstants)
{
    RdSkinned skinned(3);
    QV::GrannyMesh* granny = new QV::GrannyMesh();
    YOK::RCPtr<QV::IMesh> mesh(granny);
    ASSERT_TRUE(granny->Load(&skinned.scene.info, "m.gr2", QV::GrannyMesh::LoadGPUBuffers, 1))
        << granny->GetLastError();
    // Runs the delayed render operations queued so far, right after the load and before the render
    // object is built.
    QV::ExecDelayedRenderOperations();
    std::unique_ptr<QV::GrannyRenderObj> obj(static_cast<QV::GrannyRenderObj*>(mesh->CreateRenderObj()));
    obj->GetFrame().SetPos(D3DXVECTOR3(0, 0, 0));
    obj->SetMesh(mesh);
    // There is one render op per sub-mesh.
    ASSERT_EQ(obj->GetNumRenderOps(), 3u);
    ZEK::AnimChannel channel;
    channel.state = 1;
    channel.flags = ZEK::eNotLooping;
    // Channel 0 plays the fixture's animation once. Time 500 then poses the bones, and UpdateBones
    // computes the world pose read below.
    obj->GetAnimState()->SetAnimChannel(0, channel, &skinned.anim.animation, nullptr, 0, 0, 1);
    obj->SetAnimTime(500);
    obj->UpdateBones();

    const std::vector<uint8_t> effect = SkinningEffect();
    YOK::RCPtr<QV::Shader> shader = new QV::Shader();
    ASSERT_TRUE(shader->LoadBinary("shaders/qv/MeshShader.fx", effect.data(), unsigned(effect.size()), 1,
                                   QV::TShaderDef()));
    // Every render op gets the same test effect for scene mode.
    for (size_t i = 0; i < 3; ++i)
        obj->GetRenderOp(i)->SetRopShader(QV::RenderModeScene, shader.Get(), nullptr);
    std::unique_ptr<QV::IRenderQueue> queue(QV::CreateRenderQueue(nullptr, nullptr));
    queue->SetRenderMode(QV::RenderModeScene);
    queue->Clear();
    obj->PushRenderOps(*queue);
    queue->OnFrameStart();
    // Discards the log, so the draws taken below are only this frame's.
    TakeLog();
    QV::RenderDevice::BeginScene();
    queue->RenderSolid();
    QV::RenderDevice::EndScene();
    D3D()->Present(nullptr, nullptr, nullptr, nullptr);
    const std::vector<MTLCommandRecord> draws = TakeDraws();
    ASSERT_EQ(draws.size(), 3u);

    // Spine then root (the binding's order): rows of inverse rest times the bone's world matrix.
    const float* spine = GrannyGetWorldPose4x4(obj->GetAnimState()->GetWorldPose(), 1);
    const float* root = GrannyGetWorldPose4x4(obj->GetAnimState()->GetWorldPose(), 0);
    std::vector<float> rows;
    for (int r = 0; r < 3; ++r)
        rows.insert(rows.end(), {spine[r], spine[4 + r], spine[8 + r], spine[12 + r] - spine[4 + r]});
    for (int r = 0; r < 3; ++r)
        rows.insert(rows.end(), {root[r], root[4 + r], root[8 + r], root[12 + r]});
    const std::vector<uint8_t> expected = fx::Bytes(rows.data(), rows.size() * sizeof(float));
    for (const MTLCommandRecord& draw : draws)
    {
        bool found = false;
        for (const auto& binding : draw.vertex.buffers)
            found |= std::search(binding.second.bytes.begin(), binding.second.bytes.end(), expected.begin(),
                                 expected.end()) != binding.second.bytes.end();
        EXPECT_TRUE(found);
    }
}

// The elements of a declaration, end marker excluded.
std::vector<D3DVERTEXELEMENT9> RdElements(IDirect3DVertexDeclaration9* declaration)
{
    // One extra slot holds the end marker, which GetDeclaration counts and the returned vector
    // drops.
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
    UINT count = 0;
    // A null, failing or empty declaration yields an empty list.
    if (declaration == nullptr || declaration->GetDeclaration(elements, &count) < 0 || count == 0)
        return {};
    return std::vector<D3DVERTEXELEMENT9>(elements, elements + count - 1);
}

TEST_F(GrannyRenderObjDraw, MethodTwoDeclarationsAddTheShadersInstanceRegistersAndAreCached)
{
    qvGrannyMeshScene::Scene scene;
    scene.AddMesh(3);
    QV::GrannyMesh* granny = new QV::GrannyMesh();
    YOK::RCPtr<QV::IMesh> mesh(granny);
    ASSERT_TRUE(granny->Load(&scene.info, "m.gr2", 0, 1)) << granny->GetLastError();
    std::unique_ptr<QV::GrannyRenderObj> obj(static_cast<QV::GrannyRenderObj*>(mesh->CreateRenderObj()));
    obj->SetMesh(mesh);
    QV::IRenderOp* op = obj->GetRenderOp(0);
    ASSERT_NE(op, nullptr);
    D3DVERTEXELEMENT9 row[8];
    // The number of elements in the per-vertex row of the sub-mesh's format, used to find where
    // the instance elements start.
    const size_t rowCount = size_t(QV::GrannyVF_GetVertexDeclTemplate(granny->GetSubMesh(0).vertexFormat, row));

    qvDeviceFixture::ScopedVar<QV::CfgInt, int> method(QV::RenderConfig::InstancingMethod, 2);
    // An out-of-range mode yields no declaration.
    EXPECT_EQ(op->GetVertexDeclaration(QV::RenderMode(-1), false), nullptr);
    EXPECT_EQ(op->GetVertexDeclaration(QV::RenderModeScene, true), nullptr); // no shader for the mode
    IDirect3DVertexDeclaration9* plain = op->GetVertexDeclaration(QV::RenderModeScene, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(RdElements(plain).size(), rowCount);
    // Scene and shadow-map lookups with the same arguments return the same cached pointer.
    EXPECT_EQ(op->GetVertexDeclaration(QV::RenderModeShadowMap, false), plain); // same key

    // An instancing shader with four instance vectors: the row, then TEXCOORD7..4 of stream 1.
    const std::vector<uint8_t> effect = SkinningEffect();
    QV::TShaderDef def;
    // The shader is loaded with this geometry value and argument 2; the assertion below pins its
    // instance-vector count at 4.
    def.geometry = 0x03000000u;
    YOK::RCPtr<QV::Shader> inst = new QV::Shader();
    ASSERT_TRUE(inst->LoadBinary("shaders/qv/MeshShader.fx", effect.data(), unsigned(effect.size()), 2, def));
    ASSERT_EQ(inst->GetInstanceVectors(), 4);
    // The same shader fills both slots of scene mode, so the instanced lookup now finds a shader.
    op->SetRopShader(QV::RenderModeScene, inst.Get(), inst.Get());
    IDirect3DVertexDeclaration9* instanced = op->GetVertexDeclaration(QV::RenderModeScene, true);
    const std::vector<D3DVERTEXELEMENT9> elements = RdElements(instanced);
    ASSERT_EQ(elements.size(), rowCount + 4);
    for (size_t i = 0; i < 4; ++i)
    {
        const D3DVERTEXELEMENT9& e = elements[rowCount + i];
        EXPECT_EQ(e.Stream, 1);
        // Instance vectors sit 16 bytes apart, at offsets 0, 16, 32 and 48 of stream 1, with usage
        // indices counting down 7, 6, 5, 4.
        EXPECT_EQ(e.Offset, 16 * i);
        EXPECT_EQ(e.Type, D3DDECLTYPE_FLOAT4);
        EXPECT_EQ(e.Usage, D3DDECLUSAGE_TEXCOORD);
        EXPECT_EQ(e.UsageIndex, 7 - i);
    }
    // A second instanced lookup returns the cached declaration.
    EXPECT_EQ(op->GetVertexDeclaration(QV::RenderModeScene, true), instanced);
    // Other methods take the format row's own declaration.
    QV::RenderConfig::InstancingMethod.m_Value = 0;
    // Sub-mesh 0 uses format 0 here, so the expected declaration is format 0's.
    EXPECT_EQ(op->GetVertexDeclaration(QV::RenderModeScene, true), QV::GrannyVF_GetVertexDecl(0));
}

} // namespace qvGrannyRenderObjDrawTests
