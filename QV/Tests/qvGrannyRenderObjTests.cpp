// Render objects of runtime meshes: operations per sub-mesh, transparency, the shadow pass, skinning matrices and
// the skinning step.
#include <gtest/gtest.h>

#include <vector>

#include "GrannyAnimFixture.h"
#include "TvnFXTestSupport.h"
#include "qvGrannyMeshScene.h"
#include "qvGrannyRenderObj.h"
#include "qvGrannyRenderObj_AnimEx.h"
#include "reRenderDevice.h"
#include "reRenderQueue.h"
#include "reShader.h"
#include "reVertexBuffer.h"

namespace qvGrannyRenderObjTests
{

using qvGrannyMeshScene::Scene;

// Records what is pushed, in one render mode.
class RoQueue : public QV::IRenderQueue
{
  public:
    // Starts in the given mode; render objects read it back through GetRenderMode to decide what
    // to push.
    explicit RoQueue(QV::RenderMode mode) : m_mode(mode) {}
    void SetRenderMode(QV::RenderMode mode) override { m_mode = mode; }
    QV::RenderMode GetRenderMode() const override { return m_mode; }
    void Clear() override { pushed.clear(); }
    // Only the operation pointer is kept and the flag is ignored; the pointers belong to the
    // render object and are valid only while it lives.
    void Push(QV::IRenderOp* op, bool) override { pushed.push_back(op); }
    void RenderSolid() override {}
    void RenderZPass() override {}
    void RenderTransparent() override {}
    size_t GetNumObjects() override { return pushed.size(); }
    void SetShaderStateManager(QV::ShaderStateManager*) override {}
    void OnFrameStart() override {}

    std::vector<QV::IRenderOp*> pushed;

  private:
    QV::RenderMode m_mode;
};

// The mesh is wrapped in the counted reference before Load runs, so the reference releases it even
// when loading fails; a failed Load only records a test failure with the mesh's last error, and
// the mesh is still returned.
YOK::RCPtr<QV::IMesh> RoLoad(Scene& scene)
{
    QV::GrannyMesh* mesh = new QV::GrannyMesh();
    YOK::RCPtr<QV::IMesh> ref(mesh);
    EXPECT_TRUE(mesh->Load(&scene.info, "m.gr2", 0, 1)) << mesh->GetLastError();
    return ref;
}

std::unique_ptr<QV::GrannyRenderObj> RoMake(YOK::RCPtr<QV::IMesh>& mesh)
{
    // The result of CreateRenderObj is cast to GrannyRenderObj without a check, and the caller
    // owns it through the unique_ptr. The frame is put at the origin before the mesh is set, and
    // the world-matrix checks below rely on that.
    std::unique_ptr<QV::GrannyRenderObj> obj(static_cast<QV::GrannyRenderObj*>(mesh->CreateRenderObj()));
    obj->GetFrame().SetPos(D3DXVECTOR3(0, 0, 0));
    obj->SetMesh(mesh);
    return obj;
}

// A skinned scene over the animation fixture's skeleton ("root" <- "spine" <- "tail"): one mesh bound to spine
// and root, its vertices in the first skinned layout.
struct RoSkinned
{
    // Supplies the skeleton and the animation whose world pose the expected matrices are read
    // from.
    granny_test::AnimFixture anim;
    Scene scene;
    std::vector<float> vertices;
    // Binding 0 is spine and binding 1 is root, so gathered matrices and shader rows come out
    // spine first, then root.
    granny::bone_binding boneBindings[2] = {};

    // Every sub-mesh shares the same vertex array and the same two bone bindings; only the number
    // of sub-meshes varies.
    explicit RoSkinned(int meshes = 1)
    {
        anim.group.Name = const_cast<char*>("model"); // the scene's model name
        // Three vertices of ten floats each, all zero except the first float of vertex i, which is
        // set to i (0, 1, 2).
        vertices.assign(3 * 10, 0.0f);
        for (int i = 0; i < 3; ++i)
            vertices[size_t(i) * 10] = float(i);
        boneBindings[0].BoneName = const_cast<char*>("spine");
        boneBindings[1].BoneName = const_cast<char*>("root");
        for (int m = 0; m < meshes; ++m)
        {
            granny::mesh& mesh = scene.AddMesh(3);
            // Format 7 of the vertex-format table supplies the Granny vertex type of each
            // sub-mesh.
            scene.vertexData[size_t(m)].VerticesType =
                const_cast<granny::data_type_definition*>(QV::GrannyVF_GetGrannyVertexType(7));
            scene.vertexData[size_t(m)].Vertices = vertices.data();
            mesh.BoneBindingsCount = 2;
            mesh.BoneBindings = boneBindings;
        }
        // With the fixture's skeleton attached and two bones per vertex, the loaded object gets an
        // animation state and mesh bindings, unlike the rigid scenes below.
        scene.ext.maxBonesPerVertex = 2;
        scene.model.Skeleton = &anim.skeleton;
    }
};

TEST(GrannyRenderObj, OneOperationPerSubMeshRebuiltOnlyForAnotherMesh)
{
    Scene scene;
    for (int n : {3, 4, 5})
        scene.AddMesh(n);
    YOK::RCPtr<QV::IMesh> mesh = RoLoad(scene);
    std::unique_ptr<QV::GrannyRenderObj> obj = RoMake(mesh);
    // Three sub-meshes of 3, 4 and 5 vertices give three operations, one per sub-mesh in order.
    ASSERT_EQ(obj->GetNumRenderOps(), 3u);
    EXPECT_EQ(obj->GetClassID(), 23089);
    for (size_t i = 0; i < 3; ++i)
    {
        // start begins at 9 so the check below proves GetGeometryInfo wrote 0 rather than leaving
        // the variable as it was.
        unsigned vertices = 0, start = 9, indices = 0;
        QV::IndexBuffer* ib = nullptr;
        D3DPRIMITIVETYPE type{};
        obj->GetRenderOp(i)->GetGeometryInfo(vertices, ib, start, indices, type);
        // Vertex counts follow the sub-meshes (3 + i), and each sub-mesh has three indices
        // starting at 0.
        EXPECT_EQ(vertices, 3u + i);
        EXPECT_EQ(indices, 3u);
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(type, D3DPT_TRIANGLELIST);
    }
    // Rigid: no animation state, no bindings.
    EXPECT_EQ(obj->GetAnimState(), nullptr);
    EXPECT_EQ(static_cast<QV::GrannyRenderObj::RenderOp*>(obj->GetRenderOp(0))->GetMeshBinding(), nullptr);

    QV::IRenderOp* first = obj->GetRenderOp(0);
    // Setting the mesh the object already holds keeps the existing operations, so the first
    // pointer is unchanged.
    obj->SetMesh(mesh);
    EXPECT_EQ(obj->GetRenderOp(0), first);

    Scene other;
    other.AddMesh(6);
    YOK::RCPtr<QV::IMesh> second = RoLoad(other);
    // A different mesh rebuilds the operations, and its one sub-mesh leaves a single operation.
    obj->SetMesh(second);
    EXPECT_EQ(obj->GetNumRenderOps(), 1u);
    EXPECT_EQ(obj->GetMesh(), second.Get());

    // Another mesh class leaves the object empty.
    YOK::RCPtr<QV::IMesh> none;
    // An empty reference drops every operation and the held mesh.
    obj->SetMesh(none);
    EXPECT_EQ(obj->GetNumRenderOps(), 0u);
    EXPECT_EQ(obj->GetMesh(), nullptr);
}

TEST(GrannyRenderObj, OpacityShadowPassAndMaterialFlags)
{
    Scene scene;
    for (int i = 0; i < 3; ++i)
        scene.AddMesh(3);
    scene.ext.materialIndex = 1; // every sub-mesh uses sub-material 1
    YOK::RCPtr<QV::IMesh> mesh = RoLoad(scene);
    std::unique_ptr<QV::GrannyRenderObj> obj = RoMake(mesh);

    QV::Material* material = new QV::Material();
    // The top material carries both 0x200 and 0x400, yet the object is no caster: its shadow flags
    // follow the sub-material the operations use, not the top material.
    material->renderFlags = 0x200 | 0x400;
    material->subMaterials = new QV::Material[1];
    material->subMaterialCount = 1;
    material->subMaterials[0].renderFlags = 0x400; // receives, casts no shadow
    obj->SetMaterial(material);
    EXPECT_FALSE(obj->IsShadowCaster());
    EXPECT_TRUE(obj->IsShadowReceiver());
    // Index 1 resolves to subMaterials[0], the only entry.
    EXPECT_EQ(obj->GetRenderOp(0)->GetMaterial(), &material->subMaterials[0]);
    EXPECT_FALSE(obj->IsSorted());

    RoQueue scenePass(QV::RenderModeScene), shadowPass(QV::RenderModeShadowMap);
    // The scene pass takes all three operations; the shadow-map pass takes none while the material
    // in use casts no shadow.
    obj->PushRenderOps(scenePass);
    obj->PushRenderOps(shadowPass);
    EXPECT_EQ(scenePass.pushed.size(), 3u);
    EXPECT_TRUE(shadowPass.pushed.empty());

    material->subMaterials[0].renderFlags = 0x200 | 0x4; // casts, sorted
    // The flags are applied again through SetMaterial after each edit, before the object is
    // queried.
    obj->SetMaterial(material);
    obj->PushRenderOps(shadowPass);
    // With 0x200 on the sub-material all three operations go to the shadow pass, and 0x4 makes the
    // object sorted.
    EXPECT_EQ(shadowPass.pushed.size(), 3u);
    EXPECT_TRUE(obj->IsSorted());

    material->subMaterials[0].renderFlags = 0;
    obj->SetMaterial(material);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(obj->GetRenderOp(i)->IsTransparent());
    // With flags 0 the operations are opaque, and an opacity of 0.5 alone turns every one of them
    // transparent.
    obj->SetOpacity(0.5f);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(obj->GetRenderOp(i)->IsTransparent());

    // A sub-material index past the material's list takes the material itself instead of reading past it.
    scene.ext.materialIndex = 7;
    // The same scene is reloaded with index 7, past the one-entry list, into a new mesh; the
    // material is set again so the new operations resolve against it.
    YOK::RCPtr<QV::IMesh> far = RoLoad(scene);
    obj->SetMesh(far);
    obj->SetMaterial(material);
    EXPECT_EQ(obj->GetRenderOp(0)->GetMaterial(), material);
    // The object goes first because its operations hold pointers into the material.
    obj.reset();
    delete material;
}

TEST(GrannyRenderObj, RigidOperationsFoldTheUnpackMatrixIntoTheWorld)
{
    QV::GrannyVF_Init(nullptr, 0); // the format table without declarations
    Scene scene;
    scene.AddMesh(3);
    YOK::RCPtr<QV::IMesh> mesh = RoLoad(scene);
    std::unique_ptr<QV::GrannyRenderObj> obj = RoMake(mesh);
    auto* op = static_cast<QV::GrannyRenderObj::RenderOp*>(obj->GetRenderOp(0));
    // Format 0 stores packed positions, so a rigid operation undoes the packing in its world
    // matrix.
    ASSERT_TRUE(QV::GrannyVF_IsPositionPacked(0));
    D3DXMATRIX world;
    op->GetWorldMatrix(world);
    const D3DXMATRIX& unpack = static_cast<QV::GrannyMesh*>(mesh.Get())->GetUnpackMatrix();
    // The object sits at the origin, so the world matrix is the unpack matrix.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(world.m[r][c], unpack.m[r][c]) << r << c;
    // A rigid operation gathers no bone matrices.
    QV::Mat3x4 gathered[QV::GrannyRenderObj::kMaxSkinBones];
    EXPECT_EQ(op->GatherSkeleton(gathered), 0);

    D3DXVECTOR4 vectors[5];
    // Four vectors are requested. Vector 0 holds the unpack matrix's first column with its
    // translation element in w, and vector 3 holds the colour modifier.
    op->CollectInstancedParamsInVB(vectors, 4);
    EXPECT_FLOAT_EQ(vectors[0].x, unpack.m[0][0]);
    EXPECT_FLOAT_EQ(vectors[0].w, unpack.m[3][0]);
    EXPECT_TRUE(vectors[3].x == 1 && vectors[3].y == 1 && vectors[3].z == 1 && vectors[3].w == 1); // no "ColorModifier"
    float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // A vector variable on the operation replaces the default white in vector 3.
    op->AddRopShaderVar("ColorModifier", QV::MtlVarVector, colour, 1);
    op->CollectInstancedParamsInVB(vectors, 4);
    EXPECT_TRUE(vectors[3].x == 0.25f && vectors[3].y == 0.5f && vectors[3].z == 0.75f && vectors[3].w == 1.0f);
}

TEST(GrannyRenderObj, SkinningMatricesAreInverseRestTimesTheWorldPose)
{
    RoSkinned skinned;
    YOK::RCPtr<QV::IMesh> mesh = RoLoad(skinned.scene);
    std::unique_ptr<QV::GrannyRenderObj> obj = RoMake(mesh);
    ASSERT_EQ(obj->GetNumRenderOps(), 1u);
    QV::GrannyRenderObj_AnimEx* anim = obj->GetAnimState();
    ASSERT_NE(anim, nullptr);
    auto* op = static_cast<QV::GrannyRenderObj::RenderOp*>(obj->GetRenderOp(0));
    ASSERT_NE(op->GetMeshBinding(), nullptr);
    // Bone lookup is by exact name: spine is skeleton index 1, and "Spine" with a capital letter
    // finds nothing (-1).
    EXPECT_EQ(obj->GetBoneIndex(YOK::StrID("spine")), 1);
    EXPECT_EQ(obj->GetBoneIndex(YOK::StrID("Spine")), -1);

    ZEK::AnimChannel channel;
    channel.state = 1;
    channel.flags = ZEK::eNotLooping;
    // Channel 0 plays the fixture's animation once, without looping.
    anim->SetAnimChannel(0, channel, &skinned.anim.animation, nullptr, 0, 0, 1);
    EXPECT_EQ(obj->GetAnimDuration(), 1000);
    // Halfway through the 1000-long animation; UpdateBones then computes the world pose that the
    // checks read.
    obj->SetAnimTime(500);
    obj->UpdateBones();

    // Spine's world: root at x 1 turned a quarter about z and scaled 2; spine 2 up from it.
    QV::Mat3x4 spine{};
    ASSERT_TRUE(obj->GetBoneTransformChecked(1, spine));
    // Tracing the comment above: spine sits 2 along root's y, the scale of 2 makes that 4, and a
    // quarter turn about z sends +y to -x, so x = 1 - 4 = -3.
    EXPECT_NEAR(spine.m[0][3], 1.0f - 4.0f, 1e-4f);
    QV::Mat3x4 gathered[QV::GrannyRenderObj::kMaxSkinBones];
    // Returns the number of matrices written, one per binding.
    ASSERT_EQ(op->GatherSkeleton(gathered), 2);
    // Binding order: spine then root. Each = inverse rest (a move of -b along y) times the bone's world.
    const float* worldSpine = GrannyGetWorldPose4x4(anim->GetWorldPose(), 1);
    const float* worldRoot = GrannyGetWorldPose4x4(anim->GetWorldPose(), 0);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            // The pose is read as world[c * 4 + r], so row r of each 3x4 matrix holds element r of
            // the pose's three axis columns.
            EXPECT_NEAR(gathered[0].m[r][c], worldSpine[c * 4 + r], 1e-5f);
            EXPECT_NEAR(gathered[1].m[r][c], worldRoot[c * 4 + r], 1e-5f);
        }
        // Spine's inverse rest subtracts the pose's y-axis column (elements 4 to 6) from its
        // translation; root's rest adds nothing, so its translation passes through unchanged.
        EXPECT_NEAR(gathered[0].m[r][3], worldSpine[12 + r] - worldSpine[4 + r], 1e-5f);
        EXPECT_NEAR(gathered[1].m[r][3], worldRoot[12 + r], 1e-5f);
    }
    // Skinned operations keep the object's world matrix and hand the unpack coefficients over instead.
    D3DXMATRIX world;
    // At the origin the skinned operation's world matrix is the identity (m[0][0] 1, no x
    // translation), not the unpack matrix used by the rigid case.
    op->GetWorldMatrix(world);
    EXPECT_FLOAT_EQ(world.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(world.m[3][0], 0.0f);
}

TEST(GrannyRenderObj, FileLimitsRefuseTheMesh)
{
    // A mesh binding of more bones than one draw takes.
    RoSkinned wide;
    // 129 copies of the spine binding, one more than the 128 that fit.
    std::vector<granny::bone_binding> many(129, wide.boneBindings[0]);
    wide.scene.meshes[0].BoneBindingsCount = 129;
    wide.scene.meshes[0].BoneBindings = many.data();
    YOK::RCPtr<QV::IMesh> mesh = RoLoad(wide.scene);
    std::unique_ptr<QV::GrannyRenderObj> obj = RoMake(mesh);
    // The mesh is refused whole: there are no operations, and the animation state exists but holds
    // no model instance.
    EXPECT_EQ(obj->GetNumRenderOps(), 0u);
    EXPECT_EQ(obj->GetAnimState()->GetModelInstance(), nullptr);

    // 128 bones fit.
    wide.scene.meshes[0].BoneBindingsCount = 128;
    YOK::RCPtr<QV::IMesh> fits = RoLoad(wide.scene);
    obj->SetMesh(fits);
    EXPECT_EQ(obj->GetNumRenderOps(), 1u);
}

TEST(GrannyRenderObj, SkinningStepSkipsObjectsDestroyedWhileQueued)
{
    RoSkinned skinned;
    YOK::RCPtr<QV::IMesh> mesh = RoLoad(skinned.scene);
    std::unique_ptr<QV::GrannyRenderObj> kept = RoMake(mesh);
    // Both objects share one mesh, and only kept gets an animation channel.
    std::unique_ptr<QV::GrannyRenderObj> gone = RoMake(mesh);
    ZEK::AnimChannel channel;
    channel.state = 1;
    channel.flags = ZEK::eNotLooping;
    kept->GetAnimState()->SetAnimChannel(0, channel, &skinned.anim.animation, nullptr, 0, 0, 1);
    kept->SetAnimTime(500);

    // Both objects are queued, then gone is destroyed before the step runs, so the step has to
    // drop its entry instead of updating freed memory.
    QV::GrannyAnimQueueSkinning(gone.get());
    QV::GrannyAnimQueueSkinning(kept.get());
    gone.reset();
    QV::GrannyAnimProcess(); // must not touch the destroyed object
    QV::Mat3x4 root{};
    ASSERT_TRUE(kept->GetBoneTransformChecked(0, root));
    // Root's translation in the 500 pose is x 1.
    EXPECT_NEAR(root.m[0][3], 1.0f, 1e-5f);
    // The queue is emptied by the step.
    kept->SetAnimTime(750);
    QV::GrannyAnimProcess();
    ASSERT_TRUE(kept->GetBoneTransformChecked(0, root));
    EXPECT_NEAR(root.m[0][3], 1.0f, 1e-5f);
}

namespace fx = TvnFXTestSupport;

// Logs the draws the queue makes.
class RoDevice : public fx::RecordingDevice
{
  public:
    // Each indexed draw is logged as "DRAW vertices start primitives". The three calls below
    // return S_OK without logging.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT vertices, UINT start,
                                                   UINT prims) override
    {
        return Log("DRAW " + std::to_string(vertices) + " " + std::to_string(start) + " " + std::to_string(prims));
    }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return S_OK; }
};

class RoDraw : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        renderDevice = std::make_unique<QV::RenderDevice>(); // this thread draws
        // Effects and vertex buffers send their calls to the recording device; TearDown unhooks
        // both before the render device goes.
        QV::Shader::SetDevice(nullptr, &device);
        QV::VertexBuffer::SetDevice(&device);
    }
    void TearDown() override
    {
        QV::VertexBuffer::SetDevice(nullptr);
        QV::Shader::SetDevice(nullptr, nullptr);
        renderDevice.reset();
    }
    // A skinning effect: room for 128 bones of three rows.
    YOK::RCPtr<QV::Shader> LoadSkinningShader()
    {
        fx::Body b;
        std::vector<fx::Param> params;
        params.push_back({b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "ShaderPriority", 0, 1, 1), b.Words({0})});
        params.push_back({b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "InstancesSupported", 0, 1, 1), b.Words({1})});
        // Skeleton is an array of 128 * 3 float4 vectors. Its 1,536 zero words are appended right
        // after b.Here(), so the recorded value offset points at them.
        const uint32_t skeleton = b.Typedef(D3DXPT_FLOAT, D3DXPC_VECTOR, "Skeleton", 128 * 3, 4, 1);
        const uint32_t values = b.Here();
        b.Raw().insert(b.Raw().end(), 128 * 3 * 4, 0u);
        params.push_back({skeleton, values});
        fx::Technique t{b.String("Main"), {}};
        t.passes.push_back({b.String("P"), {}});
        // Finish assembles the two integer parameters, the skeleton and one technique "Main" with
        // one pass "P" into an effect binary.
        const std::vector<uint8_t> effect = fx::Finish(b, params, {t});
        YOK::RCPtr<QV::Shader> shader = new QV::Shader();
        EXPECT_TRUE(shader->LoadBinary("shaders/qv/MeshShader.fx", effect.data(), unsigned(effect.size()), 1,
                                       QV::TShaderDef()));
        return shader;
    }
    size_t Draws() const
    {
        size_t n = 0;
        for (const std::string& call : device.calls)
            n += call.rfind("DRAW", 0) == 0;
        return n;
    }

    RoDevice device;
    std::unique_ptr<QV::RenderDevice> renderDevice;
};

TEST_F(RoDraw, OneDrawPerSubMeshWithTheBoneMatricesInTheShader)
{
    // Three sub-meshes give three operations to draw.
    RoSkinned skinned(3);
    YOK::RCPtr<QV::IMesh> mesh = RoLoad(skinned.scene);
    std::unique_ptr<QV::GrannyRenderObj> obj = RoMake(mesh);
    ASSERT_EQ(obj->GetNumRenderOps(), 3u);
    ZEK::AnimChannel channel;
    channel.state = 1;
    channel.flags = ZEK::eNotLooping;
    obj->GetAnimState()->SetAnimChannel(0, channel, &skinned.anim.animation, nullptr, 0, 0, 1);
    obj->SetAnimTime(500);
    obj->UpdateBones();

    YOK::RCPtr<QV::Shader> shader = LoadSkinningShader();
    for (size_t i = 0; i < 3; ++i)
        obj->GetRenderOp(i)->SetRopShader(QV::RenderModeScene, shader.Get(), nullptr);
    std::unique_ptr<QV::IRenderQueue> queue(QV::CreateRenderQueue(nullptr, nullptr));
    queue->SetRenderMode(QV::RenderModeScene);
    queue->Clear();
    obj->PushRenderOps(*queue);
    // The device log is cleared after the frame start, so only calls made by RenderSolid are
    // counted: one draw per sub-mesh.
    queue->OnFrameStart();
    device.calls.clear();
    queue->RenderSolid();
    EXPECT_EQ(Draws(), 3u);

    // The shader holds the binding's bones in its order (spine, root): inverse rest times world, as rows.
    ID3DXEffect* effect = shader->GetEffect();
    ASSERT_NE(effect, nullptr);
    D3DXVECTOR4 rows[6];
    // Six rows: three for each of the two bound bones, spine first.
    ASSERT_EQ(effect->GetVectorArray(effect->GetParameterByName(nullptr, "Skeleton"), rows, 6), S_OK);
    const float* spine = GrannyGetWorldPose4x4(obj->GetAnimState()->GetWorldPose(), 1);
    const float* root = GrannyGetWorldPose4x4(obj->GetAnimState()->GetWorldPose(), 0);
    for (int r = 0; r < 3; ++r)
    {
        // Row r of each bone is (world[r], world[4 + r], world[8 + r], translation), the same
        // layout GatherSkeleton produces; spine's translation again subtracts the y-axis column.
        const float expectSpine[4] = {spine[r], spine[4 + r], spine[8 + r], spine[12 + r] - spine[4 + r]};
        const float expectRoot[4] = {root[r], root[4 + r], root[8 + r], root[12 + r]};
        const float* gotSpine = &rows[r].x;
        const float* gotRoot = &rows[3 + r].x;
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_NEAR(gotSpine[c], expectSpine[c], 1e-5f) << r << c;
            EXPECT_NEAR(gotRoot[c], expectRoot[c], 1e-5f) << r << c;
        }
    }
    EXPECT_NEAR(rows[3].w, 1.0f, 1e-5f); // the root half-way along x
}

} // namespace qvGrannyRenderObjTests
