// The engine building and drawing a small realm, judged by the Metal stand-in's command log: which placed objects
// draw and with which world matrix among their vertex constants, and an object hidden behind another one's walls.
#include "qvDeviceFixture.h"

#include "TvnFXTestSupport.h"
#include "TvnShaderAssembler.h"
#include "blkMemBlock.h"
#include "qvArchitectMode.h"
#include "qvEntity.h"
#include "qvGameRenderObj.h"
#include "reRenderObjGC.h"
#include "qvScenePush.h"
#include "qvStaticMesh.h"
#include "qvStaticMeshFactory.h"
#include "qvTerrain.h"
#include "qvTerrainHorizon.h"
#include "reBufferLists.h"
#include "reCamera.h"
#include "reDSG.h"
#include "reDelayedOps.h"
#include "reEngine.h"
#include "reMaterial.h"
#include "reRenderAnim.h"
#include "reRenderConfig.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reShadowBias.h"
#include "reShellLink.h"
#include "zekGameObjectFixture.h"
#include "zekSceneParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace reEngineSceneTests
{

namespace fx = TvnFXTestSupport;

// vs_2_0 reading the four rows of "World": add r0, v0, c0 ... add oPos, r0, c3. ps_2_0: mov oC0, c0.
std::vector<uint8_t> WorldEffect()
{
    using namespace TvnShaderAssembler;
    // The version word comes first and is split off below so the constant table can sit between it
    // and the instructions; this first add brings row 0 of World into r0.
    std::vector<DWORD> vs = {SmVS(2, 0), SmOp(31, 2), SmDcl(0), SmDst(kSmInput, 0),
                             SmOp(2, 3), SmDst(kSmTemp, 0), SmSrc(kSmInput, 0), SmSrc(kSmConst, 0)};
    // c = 1 and 2 add the middle rows into r0; the last row is added apart from them because that
    // add writes oPos, so all four registers c0..c3 reach the output.
    for (int c = 1; c < 3; ++c)
        vs.insert(vs.end(), {SmOp(2, 3), SmDst(kSmTemp, 0), SmSrc(kSmTemp, 0), SmSrc(kSmConst, DWORD(c))});
    vs.insert(vs.end(), {SmOp(2, 3), SmDst(kSmRastOut, 0), SmSrc(kSmTemp, 0), SmSrc(kSmConst, 3), kSmEnd});
    const std::vector<DWORD> ps = {SmPS(2, 0), SmOp(1, 2), SmDst(kSmColorOut, 0), SmSrc(kSmConst, 0), kSmEnd};
    // One entry: World as four float4 registers from c0, a 4x4 row-major float matrix with one
    // element, matching the c0..c3 reads above.
    const std::vector<uint32_t> table =
        fx::CtabWords({{"World", D3DXRS_FLOAT4, 0, 4, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 1}});
    // The second word's upper 16 bits hold table.size() + 1, the count of words after it: the
    // kCTAB tag plus the table itself.
    std::vector<uint32_t> vsWords{vs[0], 0xFFFE | uint32_t(table.size() + 1) << 16, fx::kCTAB};
    vsWords.insert(vsWords.end(), table.begin(), table.end());
    // The instructions resume after the version word, which vsWords already holds, so it isn't
    // written twice.
    vsWords.insert(vsWords.end(), vs.begin() + 1, vs.end());

    fx::Body b;
    const uint32_t world = b.Typedef(D3DXPT_FLOAT, D3DXPC_MATRIX_ROWS, "World", 0, 4, 4);
    const uint32_t values = b.Here();
    // Sixteen zero words, one per float of the 4x4 matrix, as World's default values at offset
    // values.
    b.Raw().insert(b.Raw().end(), 16, 0u);
    const uint32_t vsType = b.ObjectTypedef(D3DXPT_VERTEXSHADER, nullptr, 0);
    const uint32_t psType = b.ObjectTypedef(D3DXPT_PIXELSHADER, nullptr, 0);
    const uint32_t zero = b.Words({0});
    const uint32_t name = b.String("Main");
    const uint32_t pass = b.String("P0");
    // Finish pairs the World parameter with its values, builds technique Main with pass P0 whose
    // two states name the vertex and pixel shader object types, and appends the two shader blobs,
    // the vertex one carrying the constant table assembled above.
    return fx::Finish(b, {{world, values}}, {{name, {{pass, {{146, 0, vsType, zero}, {147, 0, psType, zero}}}}}},
                      {}, {{0, 0, 0, 0, 0, fx::Bytes(vsWords)}, {0, 0, 0, 1, 0, fx::Bytes(ps.data(), ps.size() * 4)}});
}

// A static mesh file: two vertices, one (degenerate) triangle.
std::vector<unsigned char> MeshFile()
{
    // The bytes are written in the order StaticMesh::Load reads them in SetUp, which asserts that
    // the load succeeds; changing a count or the order here breaks that load.
    std::vector<unsigned char> f;
    auto put = [&f](const void* p, size_t n)
    { f.insert(f.end(), static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n); };
    const uint64_t head[] = {0x1037DF8E, 3, 2, 3, 1, 0};
    put(head, sizeof(head));
    const float sphere[] = {0, 0, 0, 1, -1, -1, -1, 1, 1, 1};
    put(sphere, sizeof(sphere));
    const int floats = QV::StaticMeshSource::FloatsPerVertex(1);
    // Two vertices of FloatsPerVertex(1) floats each, every float 0.25, so both vertices sit at
    // the same point.
    const std::vector<float> vertex(size_t(floats) * 2, 0.25f);
    put(vertex.data(), vertex.size() * sizeof(float));
    // Index 1 repeats, which makes the single triangle degenerate.
    const uint16_t indices[] = {0, 1, 1};
    put(indices, sizeof(indices));
    return f;
}

// Every material's shader is the one test effect.
class OneShaderCache : public QV::IShaderCache
{
  public:
    explicit OneShaderCache(YOK::RCPtr<QV::Shader> shader) : m_shader(std::move(shader)) {}
    // The name and definition are ignored, so whatever shader name a material carries, it gets the
    // effect loaded in SetUp.
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID) override { return m_shader; }
    YOK::RCPtr<QV::Shader> GetShader(YOK::StrID, const QV::TShaderDef&, bool) override { return m_shader; }
    bool UpdateHwProfile() override { return false; }
    YOK::StrID GetErrorShaderName() const override { return YOK::StrID(); }
    void SetErrorShaderName(YOK::StrID) override {}
    const char* CalcShaderCacheVersionHash() override { return ""; }
    void InvalidateShaders() override {}
    void ReloadAllShaders() override {}
    void LateInit() override {}
    bool PreloadQuant() override { return true; }

  private:
    YOK::RCPtr<QV::Shader> m_shader;
};

// Every mesh name resolves to the one loaded mesh and every material name to the one member
// material; no animation is returned. GetMaterial hands out a pointer into this object, so
// TearDown unregisters it with SetResources(nullptr) before the fixture goes.
class Resources : public QV::IEntityResources
{
  public:
    YOK::RCPtr<QV::IMesh> GetMesh(MeshKind, const char*, int) override { return mesh; }
    YOK::RCPtr<QV::IRenderAnim> GetAnimation(MeshKind, const char*, YOK::RCPtr<QV::IMesh>&) override { return {}; }
    QV::Material* GetMaterial(const char*) override { return &material; }
    void Uncache(YOK::RCPtr<QV::IMesh>&, YOK::RCPtr<QV::IRenderAnim>&) override {}
    bool IsMeshLoaded(const char*) override { return true; }
    bool IsAnimationLoaded(const char*) override { return true; }
    YOK::RCPtr<QV::IMesh> mesh;
    QV::Material material;
};

using HeadlessEngine = qvDeviceFixture::HeadlessEngine<64, 64>;

class EngineSceneTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        device.reset();
        QV::EngineOptions options{};
        QV::Engine::LoadOptions(options);
        ASSERT_TRUE(engine.Init(options));
        ASSERT_TRUE(engine.PostInit());
        // The delayed-ops queue, shader device and mesh factory are set before the shader and mesh
        // loads below; TearDown undoes them in roughly the reverse order.
        QV::SetDelayedRenderOps(&QV::GetDelayedRenderOpsQueue());
        QV::Shader::SetDevice(engine.GetDevice());
        // vertices and indices are built with the fixture's members, so they exist here; the mesh
        // loaded below is given the same two lists.
        QV::StaticMeshFactory::Init(D3D(), vertices.get(), indices.get());

        const std::vector<uint8_t> effect = WorldEffect();
        YOK::RCPtr<QV::Shader> shader = new QV::Shader();
        ASSERT_TRUE(shader->LoadBinary("shaders/qv/mesh.fx", effect.data(), unsigned(effect.size()), 1,
                                       QV::TShaderDef()));
        // The cache is installed only once the shader has loaded; the material's shader name
        // matches the loaded file's, though the cache ignores names.
        cache = std::make_unique<OneShaderCache>(shader);
        QV::SetEngineShaderCache(cache.get());
        res.material.shaderName = YOK::StrID("shaders/qv/mesh.fx");
        const std::vector<unsigned char> file = MeshFile();
        YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(file.data(), uint32_t(file.size()));
        YOK::RCPtr<YOK::IReadStream> stream = YOK::CreateReadBlockStream(block);
        YOK::RCPtr<QV::StaticMesh> mesh = new QV::StaticMesh();
        QV::StaticMesh::LoadParams params;
        params.vertexList = vertices.get();
        params.indexList = indices.get();
        ASSERT_TRUE(mesh->Load(stream, "m.smsh", params));
        res.mesh = mesh.Get();
        QV::Entity::SetResources(&res);

        session = std::make_unique<ZEK::GameSession>();
        // The realm gets a fresh 65 x 65 game terrain before InitRealm, and the global game
        // session points at session; TearDown clears that global right after destroying the
        // session.
        realm = new zektest::MapRealm(12800);
        realm->terrain = std::make_unique<ZEK::Terrain>();
        realm->terrain->Reset(65, 65);
        session->InitRealm(realm);
        ZEK::g_pGameSession = session.get();
        // The render terrain wraps the game terrain and is handed to the engine together with the
        // realm's map.
        terrain = std::make_unique<QV::Terrain>(realm->terrain.get(), 0);
        engine.SetTerrain(realm->GetMap(), terrain.get());

        // One state: a mesh row, a 2 m box and sphere, and a 20 m wide, 30 m high wall of occluder triangles.
        std::vector<ZEK::Entity::State> states(1);
        ZEK::Entity::State& s = states[0];
        ZEK::Entity::State::LOD lod;
        lod.mesh = "m.smsh";
        ZEK::Entity::State::TMtlPair mtl;
        mtl.id = YOK::StrID("mtl");
        mtl.name = "m.mtl.xml";
        lod.materials.push_back(mtl);
        s.lods.push_back(lod);
        // Coordinates are centimetres (Place multiplies metres by 100). For y0 = -1000 and 0,
        // triangles a and b form one quad in the plane x = 0, y from y0 to y0 + 1000, z from 0 to
        // 3000; the two quads span y -10..10 m and z 0..30 m, four triangles in all.
        for (int y0 : {-1000, 0})
        {
            ZEK::Entity::Surface a, b;
            a.corners[0] = YOK::Point(0, y0, 0);
            a.corners[1] = YOK::Point(0, y0, 3000);
            a.corners[2] = YOK::Point(0, y0 + 1000, 3000);
            b.corners[0] = YOK::Point(0, y0, 0);
            b.corners[1] = YOK::Point(0, y0 + 1000, 3000);
            b.corners[2] = YOK::Point(0, y0 + 1000, 0);
            s.surfaces[7].push_back(a);
            s.surfaces[7].push_back(b);
        }
        // Matches the four triangles pushed above.
        s.occlusionCount = 4;
        // Bounds -1..1 m in x and y and 0..2 m in z, with sphere[3] a 2 m radius.
        const int32_t box[6] = {-100, -100, 0, 100, 100, 200};
        std::copy(box, box + 6, s.box);
        s.sphere[3] = 200;
        entity.Build(YOK::StrID("Block"), "Buildings/Block", std::move(states), 1);
        cls.m_ClassName = YOK::StrID("Block");
        cls.m_nDefaultEnumFlags = ZEK::efVisible;
        cls.m_nFadeDistanceMin = cls.m_nFadeDistanceMax = -1;
        cls.m_pEntity = &entity;

        // Level, from (5, 60, 10) m along +x.
        camera.m_Frame.LookAt(D3DXVECTOR3(5, 60, 10), D3DXVECTOR3(100, 60, 10), D3DXVECTOR3(0, 0, 1), false);
        // The matrices are recomputed after LookAt, before the engine takes the camera.
        camera.UpdateMatrices();
        camera.UpdateCosModifier();
        engine.SetCamera(&camera);
    }
    void TearDown() override
    {
        // The engine lets go of camera and terrain before the terrain is destroyed.
        engine.SetCamera(nullptr);
        engine.SetTerrain(nullptr, nullptr);
        terrain.reset();
        for (ZEK::GameObject* o : placed)
            if (QV::IRenderObj* ro = o->GetRenderObj(); ro != nullptr && o->SetRenderObj(nullptr, ro) == ro)
                delete ro;
        session.reset();
        ZEK::g_pGameSession = nullptr;
        // The cached state is released while res is still registered; then res is unregistered and
        // its mesh dropped.
        QV::Entity::UncacheState(&entity, 0, true, false);
        QV::Entity::SetResources(nullptr);
        res.mesh.Reset();
        QV::SetEngineShaderCache(nullptr);
        cache.reset();
        QV::StaticMeshFactory::Done();
        // Pending delayed operations are released before the queue is unset and before the buffer
        // lists are destroyed.
        QV::ReleaseDelayedRenderOperations();
        QV::SetDelayedRenderOps(nullptr);
        vertices.reset();
        indices.reset();
        // The shader device is cleared before the engine shuts down.
        QV::Shader::SetDevice(nullptr);
        engine.Shutdown();
        Fixture::TearDown();
    }

    ZEK::GameObject* Place(float x, float y)
    {
        // Metres to centimetres: Place(35, 60) puts the object at (3500, 6000, 0). Each object is
        // recorded so TearDown can detach its render object.
        placed.push_back(new ZEK::GameObject(&cls, false, YOK::Point(int(x * 100), int(y * 100), 0)));
        return placed.back();
    }
    // One build half on a thread of its own, then the render half here; the draws it made.
    std::vector<MTLCommandRecord> Frame()
    {
        // The build half runs on a separate thread and is joined; TakeLog then drops whatever it
        // logged, so only the commands of the render half, run on this thread, come back.
        std::thread([this] { engine.ProcessSingleFrame(); }).join();
        TakeLog();
        engine.ProcessSingleFrame();
        return TakeDraws();
    }
    // The world translation (metres) each draw carries among its vertex constants: the matrix's last row.
    static std::vector<D3DXVECTOR3> Translations(const std::vector<MTLCommandRecord>& draws)
    {
        // The placed objects have no rotation or scale, so their world matrix is identity with the
        // translation in floats 12..14.
        std::vector<D3DXVECTOR3> out;
        for (const MTLCommandRecord& draw : draws)
            for (const auto& [index, binding] : draw.vertex.buffers)
                if (binding.object == nullptr && binding.bytes.size() >= 64)
                {
                    float m[16];
                    std::memcpy(m, binding.bytes.data(), 64);
                    // The unit diagonal keeps other constant blocks out, such as matrices carrying
                    // projection or rotation; an object placed at (35, 60) yields (35, 60, 0).
                    if (m[0] == 1.0f && m[5] == 1.0f && m[10] == 1.0f && m[15] == 1.0f)
                        out.emplace_back(m[12], m[13], m[14]);
                }
        // Sorting by x gives a fixed order to compare against, whatever the draw order.
        std::sort(out.begin(), out.end(), [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x < b.x; });
        return out;
    }

    HeadlessEngine engine;
    std::unique_ptr<QV::VertexBufferChunkedList> vertices =
        std::make_unique<QV::VertexBufferChunkedList>(1 << 16, "Scene");
    std::unique_ptr<QV::IndexBufferChunkedList> indices = std::make_unique<QV::IndexBufferChunkedList>(1 << 16);
    std::unique_ptr<OneShaderCache> cache;
    Resources res;
    std::unique_ptr<ZEK::GameSession> session;
    zektest::MapRealm* realm = nullptr;
    std::unique_ptr<QV::Terrain> terrain;
    ZEK::Entity entity;
    ZEK::CStaticClass cls;
    QV::Camera camera;
    std::vector<ZEK::GameObject*> placed;
};

TEST_F(EngineSceneTest, PlacedObjectsDrawWithTheirWorldMatricesAndWallsHideWhatStandsBehind)
{
    // The eye at (5, 60, 10) looks along +x; the occluder at x = 35 puts its wall across y 50..70,
    // up to 30 m, so (100, 60) lies straight behind it, while (65, 90) is 20 m to the side, beyond
    // the wall's edge.
    qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> occlusion(QV::Terrain::EnableOC, 1);
    Place(35, 60)->SetGameFlags(ZEK::gofEntityObjectFlag); // in front: an occluder, its walls across the view
    Place(100, 60);                                         // behind those walls
    Place(65, 90);                                          // beside them
    // Same spot as the occluder but with rendering off, so it must not add a second (35, 60, 0).
    Place(35, 60)->m_render = 0;                            // switched off
    // The first build finds the state not precached and the render half precaches it; the second build
    // makes the render objects (a frame has been presented by then) and the third draws them.
    Frame();
    Frame();
    std::vector<D3DXVECTOR3> drawn = Translations(Frame());
    // Two draws sorted by x: the occluder itself and the side object; the hidden and switched-off
    // ones are absent.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], D3DXVECTOR3(35, 60, 0));
    EXPECT_EQ(drawn[1], D3DXVECTOR3(65, 90, 0));

    // Without occlusion the one behind draws too.
    QV::Terrain::EnableOC.m_Value = 0;
    drawn = Translations(Frame());
    ASSERT_EQ(drawn.size(), 3u);
    // Sorted by x, the object at 100 m comes last.
    EXPECT_EQ(drawn[2], D3DXVECTOR3(100, 60, 0));
}

TEST_F(EngineSceneTest, RenderObjectsAreMadeOnlyOnceAFrameWasPresented)
{
    ZEK::GameObject* g = Place(65, 90);
    // Before any frame has been presented, creating a render object yields null.
    EXPECT_EQ(engine.GetScenePush()->CreateRenderObj(g), nullptr);
    Frame(); // its render half precaches the state before it presents
    EXPECT_EQ(g->GetRenderObj(), nullptr);
    Frame(); // the next build makes it
    EXPECT_NE(g->GetRenderObj(), nullptr);
}

TEST_F(EngineSceneTest, AQueuedKeepLetsTheRenderObjectGoOnTheRenderHalf)
{
    ZEK::GameObject* g = Place(65, 90);
    Frame();
    Frame();
    ASSERT_NE(g->GetRenderObj(), nullptr);
    QV::DelayKeepRenderObj(g);
    EXPECT_NE(g->GetRenderObj(), nullptr); // nothing happens off the render half
    Frame();                               // whose render half carries out the queue
    EXPECT_EQ(g->GetRenderObj(), nullptr);
}

// An object let go on screen (its game object waits for deletion) stays drawn from the terrain's scene graph
// while it is seen, and goes once it has not been drawn for six frames.
TEST_F(EngineSceneTest, AKeptObjectDrawsUntilUnseenForSixFrames)
{
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> patchObjects(QV::RenderConfig::MapRenderObjects, 1);
    ZEK::GameObject* g = Place(65, 90);
    Frame();
    Frame();
    ASSERT_EQ(Translations(Frame()).size(), 1u);
    // With gofWaitingGC the object is no longer pushed itself, so once KeepRenderObject detaches
    // its render object, its draws come only from the terrain's scene graph that MapRenderObjects
    // enables.
    g->SetGameFlags(g->GetGameFlags() | ZEK::gofWaitingGC); // no longer pushed itself
    engine.GetScenePush()->KeepRenderObject(g, false, false);
    ASSERT_EQ(g->GetRenderObj(), nullptr);
    for (int frame = 0; frame < 8; ++frame)
        EXPECT_EQ(Translations(Frame()), (std::vector<D3DXVECTOR3>{{65, 90, 0}})) << frame;
    // The GC holds the detached object as loose while it is still being seen.
    EXPECT_EQ(engine.GetRenderObjGC()->GetNumLooseRenderObjs(), 1u);

    // Facing -x puts the object behind the eye; the eight unseen frames below pass the six after
    // which it goes.
    camera.m_Frame.LookAt(D3DXVECTOR3(5, 60, 10), D3DXVECTOR3(-100, 60, 10), D3DXVECTOR3(0, 0, 1), false);
    for (int frame = 0; frame < 8; ++frame)
        EXPECT_TRUE(Translations(Frame()).empty()) << frame;
    EXPECT_EQ(engine.GetRenderObjGC()->GetNumLooseRenderObjs(), 0u);
    camera.m_Frame.LookAt(D3DXVECTOR3(5, 60, 10), D3DXVECTOR3(100, 60, 10), D3DXVECTOR3(0, 0, 1), false);
    // After turning back, one frame passes before the check, and nothing draws: the object was
    // released, not merely out of view.
    Frame();
    EXPECT_TRUE(Translations(Frame()).empty());
}

TEST_F(EngineSceneTest, TheRealmsFarPlaneAndSceneBloomReachTheCameraAndTheClearColour)
{
    auto* params = new ZEK::SceneParams();
    // The far plane is in centimetres, 5000 being 50 m, so (100, 60), 95 m from the eye at x = 5,
    // lies beyond it while (35, 60), 30 m away, stays.
    params->m_farPlane = ZEK::IntLerp(5000); // 50 m
    params->m_ppBloom[4] = ZEK::IntLerp(40); // the clear colour's alpha: 40 % of 255
    realm->AdoptSceneParams(params);
    Place(35, 60);
    Place(100, 60); // beyond the far plane
    Frame();
    Frame();
    const std::vector<D3DXVECTOR3> drawn = Translations(Frame());
    EXPECT_FLOAT_EQ(camera.m_fFar, 50.0f);
    EXPECT_FLOAT_EQ(engine.GetRenderCameraCopy()->m_fFar, 50.0f);
    // 40 % of 255 is 102, 0x66, in the top (alpha) byte with the colour bytes zero.
    EXPECT_EQ(QV::RenderDevice::GetClearColor(), 0x66000000u);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], D3DXVECTOR3(35, 60, 0));
}

TEST_F(EngineSceneTest, ArchitectModeLooksThroughTheOrthographicCamera)
{
    // The shell link allows the orthographic camera; it and the architect-mode flag are reset in
    // Restore's destructor, which runs even when an ASSERT ends the test early.
    struct Link : QV::ShellLink
    {
        bool EnableOrthoCameraInArchitectMode() override { return true; }
    } link;
    QV::SetShellLink(&link);
    struct Restore
    {
        ~Restore()
        {
            QV::s_VodirIsArchitectMode = false;
            QV::SetShellLink(nullptr);
        }
    } restore;
    camera.m_Frame.SetArchitectView(true);
    engine.UpdateCamera();
    // The architect view alone isn't enough: the orthographic camera needs it and the
    // architect-mode flag together.
    EXPECT_FALSE(engine.GetRenderCameraCopy()->m_bOrthographic); // architect mode is off

    QV::s_VodirIsArchitectMode = true;
    engine.UpdateCamera();
    const QV::Camera& seen = *engine.GetRenderCameraCopy();
    EXPECT_TRUE(seen.m_bOrthographic);
    EXPECT_EQ(seen.m_Frame.GetPos(), camera.m_Frame.GetPos());
    EXPECT_EQ(seen.m_Frame.GetAxisZ(), camera.m_Frame.GetAxisZ());

    camera.m_Frame.SetArchitectView(false); // the camera has not taken its architect pitch yet
    engine.UpdateCamera();
    EXPECT_FALSE(engine.GetRenderCameraCopy()->m_bOrthographic);
}

TEST_F(EngineSceneTest, ANewTerrainTakesTheTerrainShadowBias)
{
    QV::ShaderEnv* env = QV::Shader::GetShaderEnvironment();
    ASSERT_NE(env, nullptr);
    const QV::IShadowBias::Bias* bias = engine.GetShadowBias()->Get(1);
    ASSERT_NE(bias, nullptr);
    // Sets the environment's shadow bias 5 below what bias 1 holds, so the final check passes only
    // if constructing the new terrain writes it back.
    env->SetFloat(QV::SFP_ShadowBias, bias->ssReceiverBias - 5.0f);
    engine.SetTerrain(nullptr, nullptr);
    terrain.reset();
    QV::g_pRenderEngine = &engine; // the process's engine, as the application makes it
    terrain = std::make_unique<QV::Terrain>(realm->terrain.get(), 0);
    QV::g_pRenderEngine = nullptr;
    engine.SetTerrain(realm->GetMap(), terrain.get());
    EXPECT_FLOAT_EQ(env->GetFloat(QV::SFP_ShadowBias), bias->ssReceiverBias);
}

TEST_F(EngineSceneTest, TakingTheTerrainAwayClearsTheDebugGraphs)
{
    const YOK::StrID name("scene test graph");
    // Pushing one value moves the write index off 0, which SetTerrain(nullptr, nullptr) below
    // resets.
    ASSERT_TRUE(QV::DSG_Create(name));
    QV::DSG_PushValue(name, 5.0f);
    QV::TDSG graph;
    ASSERT_TRUE(QV::DSG_Get(name, graph));
    ASSERT_NE(graph.writeIndex, 0);
    engine.SetTerrain(nullptr, nullptr);
    ASSERT_TRUE(QV::DSG_Get(name, graph));
    EXPECT_EQ(graph.writeIndex, 0);
    QV::DSG_Delete(name);
}

TEST_F(EngineSceneTest, TheHorizonWaterLevelReachesTheFogColour)
{
    realm->AdoptSceneParams(new ZEK::SceneParams());
    ZEK::Terrain& game = *realm->terrain;
    // The water map has GetWaterW() x GetWaterH() cells, all set to one level.
    const size_t cells = size_t(game.GetWaterW()) * size_t(game.GetWaterH());
    auto flood = [&](unsigned short level) {
        std::fill_n(game.GetWaterMap(), cells, level);
        // Two frames follow because the edge scan and the level read happen in different halves of
        // the frame.
        QV::InvalidateHorizonWater();
        Frame(); // the render half scans the edges, the next build reads the level
        Frame();
    };
    flood(2000);
    ASSERT_EQ(QV::GetHorizonWaterLevel(), 2000);
    const D3DXVECTOR4* fog = engine.GetShaderEnv()->GetVector(QV::SVP_FogColor);
    ASSERT_NE(fog, nullptr);
    EXPECT_FLOAT_EQ(fog->w, 10.0f / 255.0f); // 2000 units x 0.01 x 0.5
    // Flooding with 0 checks that the level goes back down as well as up.
    flood(0);
    EXPECT_EQ(QV::GetHorizonWaterLevel(), 0);
}

// A global so the capture-free timing lambda can read it; atomic since Frame runs the build half
// on another thread.
std::atomic<uint32_t> g_reflectionNow{5000};

// The reflection's throttle predicts the eye 1000 units along the view per millisecond since its last test:
// with a still clock it redraws every third attempt; with steps that differ by a millisecond the prediction
// jumps 1000 units each time and every attempt draws.
TEST_F(EngineSceneTest, TheReflectionThrottlePredictsTheEyeAlongTheViewPerMillisecond)
{
    struct Count : QV::IRenderHook
    {
        // Counts only reflection-begin events, one per redraw of the reflection.
        void Render(QV::ERenderEvent event) override { drawn += event == QV::RenderEventReflectionBegin; }
        int drawn = 0;
    } count;
    QV::Engine::SetFrameTiming([] { return g_reflectionNow.load(); }, [](uint32_t) {});
    // WaterReflection is saved and written directly, then restored by hand near the end.
    const int reflection = QV::RenderConfig::WaterReflection;
    QV::RenderConfig::WaterReflection = 1;
    qvDeviceFixture::ScopedVar<QV::CfgInt, int> water(QV::RenderConfig::RenderWater, 1);
    // Looked up by name; with 3, a still clock gives a redraw on every third attempt.
    qvDeviceFixture::ScopedVar<ZEK::LuaInt, int> skip(
        *static_cast<ZEK::LuaInt*>(ZEK::LuaVar::GetById("qv.ReflectionSkipFrames")), 3);
    // Water 5 m deep all over, below the eye at 10 m.
    ZEK::Terrain& game = *realm->terrain;
    // 500 units is 5 m of water, below the eye at 10 m.
    std::fill_n(game.GetWaterMap(), size_t(game.GetWaterW()) * size_t(game.GetWaterH()), 500);
    terrain->InvalidatePatchWaterLevels(terrain->WholeTerrain());
    // Two warm-up frames make the render objects before the hook is added, so they stay out of the
    // counts.
    Frame();
    Frame();
    QV::Engine::AddRenderHook(&count);
    for (int i = 0; i < 6; ++i)
        Frame();
    // Six frames with the clock fixed at 5000 and a redraw every third attempt give 2.
    const int still = count.drawn;
    count.drawn = 0;
    for (int i = 0; i < 6; ++i)
    {
        // Steps of 1, 2, 1, 2, 1, 2 ms: consecutive steps differ by 1 ms, so the predicted eye
        // moves 1000 units every attempt and all six draw.
        g_reflectionNow += i % 2 == 0 ? 1 : 2;
        Frame();
    }
    const int stepping = count.drawn;
    // The hook, timing and config are restored before the expectations are checked.
    QV::Engine::RemoveRenderHook(&count);
    QV::Engine::SetFrameTiming(nullptr, nullptr);
    QV::RenderConfig::WaterReflection = reflection;
    EXPECT_EQ(still, 2);
    EXPECT_EQ(stepping, 6);
}

TEST(MirrorCamera, MirrorsPositionAndViewInTheWaterPlane)
{
    QV::Camera camera;
    camera.m_Frame.LookAt(D3DXVECTOR3(5, 60, 10), D3DXVECTOR3(25, 60, 0), D3DXVECTOR3(0, 0, 1), false);
    camera.UpdateMatrices();
    QV::Camera mirrored;
    // The water plane at z = 2.5 mirrors the eye from z 10 to 2 x 2.5 - 10 = -5; x and y stay.
    QV::MirrorCamera(camera, 2.5f, mirrored);
    EXPECT_EQ(mirrored.m_Frame.GetPos(), D3DXVECTOR3(5, 60, -5));
    const D3DXVECTOR3 look = camera.m_Frame.GetAxisZ(), seen = mirrored.m_Frame.GetAxisZ();
    EXPECT_FLOAT_EQ(seen.x, look.x);
    EXPECT_FLOAT_EQ(seen.z, -look.z); // looking up from under the water
    // A point seen from the mirrored eye lands where its mirror image does from the real one.
    D3DXVECTOR3 a, b;
    // The point at z = 4 is 1.5 above the plane, so its image is 1.5 below, at z = 1.
    const D3DXVECTOR3 point(20, 62, 4), image(20, 62, 1);
    D3DXVec3TransformCoord(&a, &point, &mirrored.m_View);
    D3DXVec3TransformCoord(&b, &image, &camera.m_View);
    EXPECT_NEAR(a.x, b.x, 1e-4);
    EXPECT_NEAR(a.y, b.y, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

} // namespace reEngineSceneTests
