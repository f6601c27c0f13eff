// The texture streamer: slot layout from the DTM variables, the frame cycle that reads textures into slots and
// falls back to atlases, and the memory it lends while its upper slots are out of use.
#include "qvTextureFixture.h"
#include "qvUIL.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"
#include "crDtmMemory.h"
#include "lauxlib.h"
#include "luaVars.h"
#include "reAtlasManager.h"
#include "reDeviceInfo.h"
#include "reDtmLua.h"
#include "reDynamicTextureManager.h"
#include "qvEntity.h"
#include "qvMesh.h"
#include "reEngine.h"
#include "reMaterial.h"
#include "reMaterialManager.h"
#include "reRenderAnim.h"
#include "zekGameObjectFixture.h"

#include <algorithm>
#include <map>
#include <utility>

namespace reDynamicTextureManagerTests
{
using qvTextureFixture::Bytes;
using qvTextureFixture::Put32;
using Dtm = QV::CDynamicTextureManager;
using Mode = QV::TextureManager::Mode;

// Test clock handed to the streamer by SetTickSourceForTesting in SetUp; Ticks returns whatever
// value s_now holds, so a test controls streamer time by writing this variable.
uint32_t s_now = 100000;
uint32_t Ticks()
{
    return s_now;
}

// An ASTC 8x8 DDS of edge x edge with its full chain; every level's bytes differ.
Bytes MakeAstcDDS(uint32_t edge)
{
    // The 128-byte header starts zeroed; only the fields written below are set, and level data is
    // appended after it.
    Bytes file(128, 0);
    // Counts levels by halving down to 1: edge 1024 gives 11 levels, and a non-power-of-two edge
    // such as 6 gives 3 (6, 3, 1).
    uint32_t levels = 0;
    for (uint32_t e = edge; e >= 1; e /= 2)
        ++levels;
    Put32(file, 0, 0x20534444);
    Put32(file, 4, 124);
    Put32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    Put32(file, 12, edge);
    Put32(file, 16, edge);
    Put32(file, 28, levels);
    Put32(file, 76, 32);
    Put32(file, 80, 0x4);
    // Offset 84 carries the streamer's first format, so Layout() and the slots count such a
    // texture as first-format.
    Put32(file, 84, uint32_t(QV::kDtmFormat1));
    Put32(file, 108, 0x1000);
    for (uint32_t level = 0; level < levels; ++level)
    {
        // A level's edge is at least 1, and its blocks round up to whole 8x8 tiles: a 4-texel
        // level still takes one 16-byte block, and the 1024 level takes 128 x 128.
        const uint32_t e = std::max(1u, edge >> level);
        const size_t blocks = size_t((e + 7) / 8) * ((e + 7) / 8);
        // The byte value wraps in uint8_t; the level * 29 term starts each level's pattern at a
        // different value, so a read of the wrong level shows up.
        for (size_t i = 0; i < blocks * 16; ++i)
            file.push_back(uint8_t(level * 29 + i * 3));
    }
    return file;
}

class DtmTest : public qvTextureFixture::Fixture
{
  protected:
    void SetUp() override
    {
        // The base fixture's SetUp runs first, so the texture manager exists before the registry,
        // tick source and files are prepared.
        qvTextureFixture::Fixture::SetUp();
        // A GPU memory override of 256 gives the streamer a budget; DeviceInfo is reset right
        // after so the override takes part. NoBudgetNoSlotsAndSettingsReload writes 0 here to get
        // no slots.
        SetBrixRegistryInt32(Brixwin::GetBrixAppRegistryKey(), "OverrideGPUMem", 256, HKEY_CURRENT_USER);
        QV::DeviceInfo::ResetForTesting();
        // Turns off the async DDS reader, so the reads started in one frame are worked by the
        // frame loop rather than on another thread.
        QV::g_bUseAsyncDdsReader = false;
        Dtm::SetTickSourceForTesting(Ticks);
        // A small DXT1 file exists at this path for every test.
        Put("common/ui/system/error.dds", qvTextureFixture::MakeDDS(D3DFMT_DXT1, 4, 4, 1).file);
    }
    void TearDown() override
    {
        // Writes back every value saved by Set, then clears the reload flag and the tick source
        // before the base fixture tears down.
        for (auto& [var, value] : m_saved)
            var->m_Value = value;
        m_saved.clear();
        QV::g_dtmReload = false;
        Dtm::SetTickSourceForTesting(nullptr);
        QV::DeviceInfo::ResetForTesting();
        qvTextureFixture::Fixture::TearDown();
    }
    void Set(const char* name, int value)
    {
        // The variable must exist by this id. On failure, ASSERT_NE only returns from this helper,
        // and the test goes on.
        auto* var = static_cast<ZEK::LuaInt*>(ZEK::LuaVar::GetById(name));
        ASSERT_NE(var, nullptr) << name;
        // The value seen before this call is saved, so TearDown can write it back.
        m_saved.emplace_back(var, var->m_Value);
        var->m_Value = value;
    }
    static Dtm& Streamer() { return *Dtm::Get(); }
    // Slots per size: (first-format count, second-format count).
    static std::map<uint64_t, std::pair<int, int>> Layout()
    {
        // Maps a slot size to (first-format count, other-format count). Any format that is not
        // kDtmFormat1 counts as second.
        std::map<uint64_t, std::pair<int, int>> layout;
        for (const Dtm::TSlot& slot : Streamer().GetSlots())
        {
            auto& counts = layout[slot.size];
            (slot.format == int32_t(QV::kDtmFormat1) ? counts.first : counts.second) += 1;
        }
        return layout;
    }
    // One frame in which each (id, priority) is drawn.
    void Frame(std::initializer_list<std::pair<uint32_t, float>> uses)
    {
        // Every UseTexture falls between BeginScene and EndScene, which is where the streamer
        // collects the frame's requests and acts on them.
        Manager().BeginScene();
        for (auto [id, priority] : uses)
            Manager().UseTexture(id, priority);
        Manager().EndScene();
    }

    std::vector<std::pair<ZEK::LuaInt*, int>> m_saved;
};

TEST_F(DtmTest, SlotLayoutFollowsCountsAndWeights)
{
    using Layout_t = std::map<uint64_t, std::pair<int, int>>;
    // Reset(true) with the variables untouched gives the default layout: one slot of each format
    // at every size from 64 to 1024, each with a texture.
    Manager().Reset(true);
    EXPECT_EQ(Layout(), (Layout_t{{64, {1, 1}}, {128, {1, 1}}, {256, {1, 1}}, {512, {1, 1}}, {1024, {1, 1}}}));
    for (const Dtm::TSlot& slot : Streamer().GetSlots())
        EXPECT_NE(slot.texture, nullptr);

    struct Case
    {
        int w1, w2;
        std::pair<int, int> at512;
    } cases[] = {{50, 50, {2, 3}}, {100, 0, {5, 0}}, {0, 100, {0, 5}}, {-20, 50, {0, 5}}, {30, 70, {2, 3}}};
    // Equal minimum and maximum sizes leave 512 as the only size, so each case checks that one
    // entry.
    Set("DTM.max_size", 512);
    Set("DTM.min_size", 512);
    Set("DTM.num_512", 5);
    for (const Case& c : cases)
    {
        Set("DTM.dxt1", c.w1);
        Set("DTM.dxt3", c.w2);
        Manager().Reset(true);
        EXPECT_EQ(Layout(), (Layout_t{{512, c.at512}})) << c.w1 << "/" << c.w2;
    }
    // Forced counts win over the weights; both weights 0 create nothing and end the layout.
    Set("DTM.forced_dxt3_512", 4);
    // A forced count of 4 second-format slots replaces the weighted split of the five.
    Manager().Reset(true);
    EXPECT_EQ(Layout(), (Layout_t{{512, {0, 4}}}));
    // The forced count is cleared first, so the empty layout comes from the two zero weights
    // alone.
    Set("DTM.forced_dxt3_512", 0);
    Set("DTM.dxt1", 0);
    Set("DTM.dxt3", 0);
    Manager().Reset(true);
    EXPECT_TRUE(Layout().empty());
}

TEST_F(DtmTest, NoBudgetNoSlotsAndSettingsReload)
{
    // A budget of 0 takes effect only after the DeviceInfo reset and a fresh Reset(true), and it
    // leaves the slot list empty.
    SetBrixRegistryInt32(Brixwin::GetBrixAppRegistryKey(), "OverrideGPUMem", 0, HKEY_CURRENT_USER);
    QV::DeviceInfo::ResetForTesting();
    Manager().Reset(true);
    EXPECT_TRUE(Streamer().GetSlots().empty());
    // A changed setting rebuilds at the next reset.
    QV::g_dtmReload = false;
    // Reset(false) happens before the Lua write, and the flag is cleared, so g_dtmReload can only
    // be raised by that write.
    Manager().Reset(false);
    lua_State* L = luaL_newstate();
    lua_pushnumber(L, 3);
    // Setting the variable through its Lua Set path, from stack index -1, is what raises
    // g_dtmReload. A direct m_Value write, as in Set(), does not go through it.
    ASSERT_TRUE(ZEK::LuaVar::GetById("DTM.num_64")->Set(L, -1));
    lua_close(L);
    EXPECT_TRUE(QV::g_dtmReload);
    // Passes the variable through Set, so TearDown writes it back along with the others.
    Set("DTM.num_64", 2);
}

class DtmStreamTest : public DtmTest
{
  protected:
    void SetUp() override
    {
        DtmTest::SetUp();
        // The layout here is one 256 slot and one 128 slot, all first-format, because dxt3's
        // weight is 0 and num_64 is 0.
        Set("DTM.max_size", 256);
        Set("DTM.min_size", 64);
        Set("DTM.num_256", 1);
        Set("DTM.num_128", 1);
        Set("DTM.num_64", 0);
        Set("DTM.dxt1", 100);
        Set("DTM.dxt3", 0);
        Manager().Reset(true);
        // Streaming is switched on only after Reset(true) builds the slots, and the two 1024
        // textures are registered as streamed after that.
        Manager().SetDtmEnable(true);
        Put("textures/big.dds", MakeAstcDDS(1024));
        Put("textures/other.dds", MakeAstcDDS(1024));
        m_big = Manager().GetTextureID("textures/big.dds", Mode::ModeStream);
        m_other = Manager().GetTextureID("textures/other.dds", Mode::ModeStream);
        ASSERT_TRUE(LowLevel().TextureDesc(m_big).streamed);
    }
    void TearDown() override
    {
        // The texture manager may already be gone at this point, so streaming is switched off only
        // while it still exists.
        if (QV::g_pTextureManager != nullptr)
            Manager().SetDtmEnable(false);
        DtmTest::TearDown();
    }
    // ~0u marks an id that was never obtained.
    uint32_t m_big = ~0u;
    uint32_t m_other = ~0u;
};

TEST_F(DtmStreamTest, DrawnTextureIsReadIntoASlotByPriority)
{
    // The texture pointer before any slot holds big's data; the test later expects this same
    // pointer whenever the slot is not shown.
    IDirect3DBaseTexture9* fallback = Manager().GetTexturePtr(m_big);
    // Priority 200 on a 1024 texture wants a slot of at least 256, which the 256 slot meets.
    // Priority 10 wants 32, so other is never put into GetUsed.
    Frame({{m_big, 200}, {m_other, 10}}); // other wants 32: below the smallest slot
    ASSERT_NE(Streamer().GetReadingSlot(m_big), Dtm::InvalidIndex);
    EXPECT_EQ(Streamer().GetUsed().size(), 1u);
    // The read may take a few frames to finish; up to three more frames of drawing are allowed
    // before the slot must be ready.
    for (int i = 0; i < 3 && Streamer().GetReadySlot(m_big) == Dtm::InvalidIndex; ++i)
        Frame({{m_big, 200}});
    const int ready = Streamer().GetReadySlot(m_big);
    ASSERT_NE(ready, Dtm::InvalidIndex);
    const Dtm::TSlot& slot = Streamer().GetSlots()[size_t(ready)];
    EXPECT_EQ(slot.size, 256u);
    // Once the slot is ready, the manager hands out the slot's texture in place of the fallback.
    // Other, which never got a slot, keeps its own pointer.
    EXPECT_EQ(Manager().GetTexturePtr(m_big), slot.texture);
    EXPECT_EQ(Manager().GetTexturePtr(m_other), fallback);
    EXPECT_EQ(Streamer().GetReadySlot(m_other), Dtm::InvalidIndex);

    // The debug view shows the ready slot's texture in its cell.
    QV::UIL::s_items.clear();
    // A 400 x 300 box with a cell size of 256: each ready slot adds one texture item, whose id is
    // its texture's id.
    Streamer().DbgDrawSlots(YOK::Box(YOK::Point(0, 0), YOK::Point(400, 300)), 256);
    EXPECT_EQ(std::count_if(QV::UIL::s_items.begin(), QV::UIL::s_items.end(),
                            [&](const QV::UILItem& item) {
                                return item.kind == QV::UILItem::KindTexture && item.textureId == int32_t(m_big);
                            }),
              1);
    QV::UIL::s_items.clear();

    // Forced fallbacks hide the slot and make the end of frame only count.
    Streamer().SetForceFallbacks(true);
    // Forcing fallbacks takes effect on the texture pointer at once, before any frame is run.
    EXPECT_EQ(Manager().GetTexturePtr(m_big), fallback);
    const uint64_t frame = Streamer().GetFrameCounter();
    // Under forced fallbacks, the end of the frame only advances the frame counter: other, at
    // priority 500, starts no read.
    Frame({{m_other, 500}});
    EXPECT_EQ(Streamer().GetFrameCounter(), frame + 1);
    EXPECT_EQ(Streamer().GetReadingSlot(m_other), Dtm::InvalidIndex);
    Streamer().SetForceFallbacks(false);
    // The slot kept its texels while fallbacks were forced, so switching back shows it again
    // without a read.
    EXPECT_EQ(Manager().GetTexturePtr(m_big), slot.texture);
}

TEST_F(DtmStreamTest, ReleasedSlotIsTakenBackWithoutARead)
{
    // Up to four frames are allowed for big to get its ready slot.
    for (int i = 0; i < 4 && Streamer().GetReadySlot(m_big) == Dtm::InvalidIndex; ++i)
        Frame({{m_big, 200}});
    const int slot = Streamer().GetReadySlot(m_big);
    ASSERT_NE(slot, Dtm::InvalidIndex);
    // Once its priority wants a smaller slot within the reload window, the slot is let go but keeps its texels.
    Frame({});
    for (int i = 0; i < 60 && Streamer().GetReadySlot(m_big) == slot; ++i)
        Frame({});
    // An idle slot still holds big's id, so drawing big again makes it ready at once with no read,
    // as the last three checks show.
    ASSERT_EQ(Streamer().GetSlots()[size_t(slot)].state, Dtm::SlotIdle);
    EXPECT_EQ(Streamer().GetSlots()[size_t(slot)].textureId, int32_t(m_big));
    Frame({{m_big, 200}});
    EXPECT_EQ(Streamer().GetReadySlot(m_big), slot);
    EXPECT_EQ(Streamer().GetReadingSlot(m_big), Dtm::InvalidIndex);
    EXPECT_EQ(Streamer().GetSlots()[size_t(slot)].state, Dtm::SlotReady);
}

TEST_F(DtmStreamTest, UncacheWaitsForTheReadAndSparesDrawnTextures)
{
    // After one drawn frame, the read is in progress, so Uncache cannot act yet and only queues
    // the request.
    Frame({{m_big, 200}});
    ASSERT_NE(Streamer().GetReadingSlot(m_big), Dtm::InvalidIndex);
    Manager().Uncache(m_big);
    EXPECT_EQ(Streamer().GetUncacheQueueSize(), 1u);
    for (int i = 0; i < 3 && Streamer().GetReadySlot(m_big) == Dtm::InvalidIndex; ++i)
        Frame({{m_big, 200}});
    // Drawn in the frame the request was worked: it keeps its slot.
    ASSERT_NE(Streamer().GetReadySlot(m_big), Dtm::InvalidIndex);
    // The queued request was worked in a frame that drew big, so the queue is empty and big keeps
    // its slot.
    EXPECT_EQ(Streamer().GetUncacheQueueSize(), 0u);
    Manager().Uncache(m_big);
    // This time the frame draws nothing, so the request frees the slot, and no slot keeps big's
    // id.
    Frame({});
    EXPECT_EQ(Streamer().GetReadySlot(m_big), Dtm::InvalidIndex);
    for (const Dtm::TSlot& slot : Streamer().GetSlots())
        EXPECT_NE(slot.textureId, int32_t(m_big));
}

// The render engine's materials by name, in an engine that is never started.
class NamedMaterials : public QV::IMaterialManager
{
  public:
    // Init reports no error; it returns nullptr and ignores the shader cache.
    const char* Init(QV::IShaderCache*) override { return nullptr; }
    QV::Material* Get(const char* name) override
    {
        // Returns a pointer into the map. std::map keeps its elements in place when others are
        // added, so pointers handed out earlier stay valid.
        auto found = materials.find(name);
        return found != materials.end() ? &found->second : nullptr;
    }
    std::map<std::string, QV::Material> materials;
};

class MaterialEngine : public QV::Engine
{
  public:
    // The engine takes ownership of the material manager through m_pMaterials, so the fixture's
    // raw materials pointer must not be deleted.
    explicit MaterialEngine(NamedMaterials* materials) { m_pMaterials.reset(materials); }
    // Marks the engine as shut down before the base destructor runs.
    ~MaterialEngine() override { m_bShutdown = true; }
};

// One static mesh for every state; materials from the engine.
class OneMesh : public QV::IMesh
{
  public:
    int GetMeshClass() const override { return ClassStatic; }
    QV::IRenderObj* CreateRenderObj() override { return nullptr; }
    int GetNumVertices() const override { return 3; }
    int GetNumTris() const override { return 1; }
    bool InitShaders(QV::Material*) override { return true; }
    bool IsStatic() const override { return true; }
    bool Load(YOK::RCPtr<YOK::IReadStream>&, const char*) override { return true; }
};

class EngineResources : public QV::IEntityResources
{
  public:
    // Every request gets a fresh static three-vertex mesh, and animations come back empty.
    YOK::RCPtr<QV::IMesh> GetMesh(MeshKind, const char*, int) override { return YOK::RCPtr<QV::IMesh>(new OneMesh()); }
    YOK::RCPtr<QV::IRenderAnim> GetAnimation(MeshKind, const char*, YOK::RCPtr<QV::IMesh>&) override { return {}; }
    // Materials are looked up through g_pRenderEngine, which DtmHiResTest points at its
    // MaterialEngine, so a material is only found while that pointer is set.
    QV::Material* GetMaterial(const char* name) override { return QV::g_pRenderEngine->GetMaterial(name); }
    // Uncaching drops only the mesh reference; the animation is left untouched.
    void Uncache(YOK::RCPtr<QV::IMesh>& mesh, YOK::RCPtr<QV::IRenderAnim>&) override { mesh.Reset(); }
    bool IsMeshLoaded(const char*) override { return true; }
    bool IsAnimationLoaded(const char*) override { return true; }
};

// Objects whose textures are kept at full resolution: an entity of one state with the materials "a" and "b".
class DtmHiResTest : public DtmStreamTest
{
  protected:
    void SetUp() override
    {
        DtmStreamTest::SetUp();
        session = std::make_unique<ZEK::GameSession>();
        // Creates a session and realm for the game objects made by Make. g_pGameSession points at
        // the session until TearDown resets both.
        session->InitRealm(new zektest::MapRealm(12800));
        ZEK::g_pGameSession = session.get();
        QV::g_pRenderEngine = &engine;
        QV::Entity::SetResources(&resources);
        ZEK::Entity::State state;
        state.name = YOK::StrID("idle");
        ZEK::Entity::State::LOD lod;
        lod.mesh = "m.smsh";
        // The LOD lists materials with ids "a" then "b", named "a.mtl" and "b.mtl"; the order is
        // what makes "a" the fallback for an unmatched id.
        for (const char* id : {"a", "b"})
        {
            ZEK::Entity::State::TMtlPair material;
            material.id = YOK::StrID(id);
            material.name = std::string(id) + ".mtl";
            lod.materials.push_back(material);
        }
        state.lods.push_back(std::move(lod));
        std::vector<ZEK::Entity::State> states;
        states.push_back(std::move(state));
        entity.Build(YOK::StrID("Statue"), "Units/Statue", std::move(states), 0);
        // Both classes get -1 for the fade distances. Only withEntity has the entity, so objects
        // of the class without are the ones passed over.
        for (ZEK::CStaticClass* cls : {&withEntity, &without})
        {
            cls->m_nFadeDistanceMin = -1;
            cls->m_nFadeDistanceMax = -1;
        }
        withEntity.m_ClassName = YOK::StrID("Statue");
        withEntity.m_pEntity = &entity;
        without.m_ClassName = YOK::StrID("Marker");
    }
    void TearDown() override
    {
        // Every object made by Make is removed from the high-resolution set before the entity
        // caches, the resources and the engine pointer are cleared.
        for (ZEK::GameObject* object : objects)
            Streamer().RemoveHiResObject(object);
        QV::Entity::UncacheAll();
        QV::Entity::SetResources(nullptr);
        QV::g_pRenderEngine = nullptr;
        session.reset();
        ZEK::g_pGameSession = nullptr;
        DtmStreamTest::TearDown();
    }
    ZEK::GameObject* Make(ZEK::CStaticClass* cls, const char* material)
    {
        // Each object is recorded in objects, so TearDown removes it from the high-resolution set.
        auto* object = new ZEK::GameObject(cls, false, ZEK::ptInvalidPos);
        object->SetMaterialID(YOK::StrID(material));
        objects.push_back(object);
        return object;
    }
    // The textures the last frame asked slots for, with their priorities.
    static std::vector<std::pair<uint32_t, float>> Asked()
    {
        // Copies the id and priority of each entry the streamer's last frame recorded in GetUsed.
        std::vector<std::pair<uint32_t, float>> asked;
        for (const Dtm::TUsed& used : Streamer().GetUsed())
            asked.emplace_back(used.id, used.priority);
        return asked;
    }

    NamedMaterials* materials = new NamedMaterials();
    MaterialEngine engine{materials};
    EngineResources resources;
    std::unique_ptr<ZEK::GameSession> session;
    ZEK::Entity entity;
    ZEK::CStaticClass withEntity;
    ZEK::CStaticClass without;
    std::vector<ZEK::GameObject*> objects;
};

// Each frame start reports the textures of every high-resolution object's material at priority 20000 (times the
// weight precaching gives the material: 1 for an entity without a texture priority): the state's material whose id is the object's, the first one when none is, the state
// precached first; objects without an entity are passed over, and objects taken out are no longer reported.
TEST_F(DtmHiResTest, FrameStartReportsTheHighResolutionObjectsMaterials)
{
    materials->materials["a.mtl"].SetDiffuseMap(m_big);
    materials->materials["b.mtl"].SetDiffuseMap(m_other);
    // Id "b" matches the state's second material, so this object reports m_other. "gold" matches
    // none, so the unnamed object reports the first, "a", which is m_big.
    ZEK::GameObject* named = Make(&withEntity, "b");
    ZEK::GameObject* unnamed = Make(&withEntity, "gold");
    // The object without an entity is added too, and it must leave no entry.
    Streamer().AddHiResObject(Make(&without, "b"));
    Streamer().AddHiResObject(named);
    // The state is not precached before the frame; the frame start precaches it while reporting,
    // as the later check shows.
    EXPECT_FALSE(QV::Entity::IsStatePrecached(&entity, 0));
    Frame({});
    EXPECT_EQ(Asked(), (std::vector<std::pair<uint32_t, float>>{{m_other, 20000.0f}}));
    EXPECT_TRUE(QV::Entity::IsStatePrecached(&entity, 0));
    EXPECT_NE(Streamer().GetReadingSlot(m_other), Dtm::InvalidIndex);

    // Once named is removed, only unnamed is reported: the next frame asks for m_big alone.
    Streamer().RemoveHiResObject(named);
    Streamer().AddHiResObject(unnamed);
    Frame({});
    EXPECT_EQ(Asked(), (std::vector<std::pair<uint32_t, float>>{{m_big, 20000.0f}}));
    // Reported at every frame start: the texture stays wanted while it is read, and gets its slot.
    for (int i = 0; i < 4 && Streamer().GetReadySlot(m_big) == Dtm::InvalidIndex; ++i)
        Frame({});
    EXPECT_NE(Streamer().GetReadySlot(m_big), Dtm::InvalidIndex);
}

// Lending without the device: a region set by the test.
class DtmLendTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A streamer made directly on its own low level and atlas manager; it never calls Reset,
        // so only an explicitly set region can be lent.
        m_lowLevel = std::make_unique<QV::CTextureLowLevel>("");
        m_atlases = std::make_unique<QV::CAtlasManager>(m_lowLevel.get());
        m_dtm = std::make_unique<Dtm>(m_lowLevel.get(), m_atlases.get());
    }
    void TearDown() override
    {
        // Reset in reverse order of building, since the streamer holds pointers to the atlas
        // manager and the low level.
        m_dtm.reset();
        m_atlases.reset();
        m_lowLevel.reset();
    }
    std::unique_ptr<QV::CTextureLowLevel> m_lowLevel;
    std::unique_ptr<QV::CAtlasManager> m_atlases;
    std::unique_ptr<Dtm> m_dtm;
};

TEST_F(DtmLendTest, EmptyRegionLendsNothing)
{
    // With no region set, no call here yields anything, whether the amount is zero, positive or
    // negative, or the order is odd (a reclaim inside a scene).
    m_dtm->RequestMemoryYield(0);
    m_dtm->RequestMemoryYield(1024);
    m_dtm->BeginScene();
    m_dtm->RequestMemoryReclaim();
    m_dtm->EndScene();
    m_dtm->RequestMemoryYield(-5);
    m_dtm->WorkMemoryRequests();
    EXPECT_FALSE(YOK::DtmMemoryYielded());
    // Nothing is lent, so allocation fails, and freeing a pointer from outside the pool returns
    // false.
    EXPECT_EQ(YOK::DtmAlloc(1), nullptr);
    int local = 0;
    EXPECT_FALSE(YOK::DtmFree(&local));
}

TEST_F(DtmLendTest, YieldRequestsAgainstTheRegion)
{
    constexpr size_t kMb = size_t(1) << 20;
    // The region is a vector of uint64_t, which gives it 8-byte alignment; 64 MB / 8 words.
    std::vector<uint64_t> region(64 * kMb / 8);
    m_dtm->SetLendableRegionForTesting(region.data(), 64 * kMb);
    struct Case
    {
        int64_t request;
        uint64_t pending;
    } cases[] = {{0, 64 * kMb}, {-16777216, 48 * kMb}, {4096, 4096}, {int64_t(65 * kMb), 0}, {-int64_t(65 * kMb), 0}};
    for (const Case& c : cases)
    {
        m_dtm->RequestMemoryReclaim(); // clears a pending yield
        m_dtm->RequestMemoryYield(c.request);
        EXPECT_EQ(m_dtm->GetPendingYieldForTesting(), c.pending) << c.request;
    }
    // A smaller request does not shrink a pending larger one.
    m_dtm->RequestMemoryYield(0);
    m_dtm->RequestMemoryYield(100);
    EXPECT_EQ(m_dtm->GetPendingYieldForTesting(), 64 * kMb);
}

TEST_F(DtmLendTest, YieldLendsThePoolAndReclaimTakesItBack)
{
    constexpr size_t kBytes = size_t(1) << 20;
    // A 1 MB region, lent only after a yield has been carried out.
    std::vector<uint64_t> region(kBytes / 8);
    m_dtm->SetLendableRegionForTesting(region.data(), kBytes);
    EXPECT_EQ(YOK::DtmAlloc(16), nullptr);
    // The request stays pending until the next BeginScene, so nothing is yielded yet.
    m_dtm->RequestMemoryYield(0);
    EXPECT_FALSE(YOK::DtmMemoryYielded());
    m_dtm->BeginScene(); // performs the yield
    ASSERT_TRUE(YOK::DtmMemoryYielded());
    EXPECT_EQ(m_dtm->GetPendingYieldForTesting(), 0u);

    auto* a = static_cast<char*>(YOK::DtmAlloc(1000));
    ASSERT_NE(a, nullptr);
    EXPECT_GE(a, reinterpret_cast<char*>(region.data()));
    EXPECT_LT(a, reinterpret_cast<char*>(region.data()) + kBytes);
    // Requests beyond the region's size fail; only pointers inside the region can be freed.
    EXPECT_EQ(YOK::DtmAlloc(2 * kBytes), nullptr);
    int local = 0;
    EXPECT_FALSE(YOK::DtmFree(&local));
    EXPECT_TRUE(YOK::DtmFree(a));
    // This allocation is left in place on purpose: after the reclaim, freeing it returns false.
    void* leaked = YOK::DtmAlloc(10);
    ASSERT_NE(leaked, nullptr);

    // A yield request while yielded is not recorded; a reclaim ends the lending at the next end of frame.
    m_dtm->RequestMemoryYield(0);
    // While yielded, a new yield request leaves the pending amount at 0.
    EXPECT_EQ(m_dtm->GetPendingYieldForTesting(), 0u);
    m_dtm->RequestMemoryReclaim();
    // The reclaim only takes effect at EndScene; until then the memory stays lent.
    EXPECT_TRUE(YOK::DtmMemoryYielded());
    m_dtm->EndScene();
    EXPECT_FALSE(YOK::DtmMemoryYielded());
    EXPECT_EQ(YOK::DtmAlloc(16), nullptr);
    EXPECT_FALSE(YOK::DtmFree(leaked));
}

std::string s_printed;
int CapturePrint(lua_State* L)
{
    // Appends the first argument and a newline to s_printed, and returns no values to Lua.
    s_printed += std::string(lua_tostring(L, 1)) + "\n";
    return 0;
}

TEST_F(DtmLendTest, ScriptTable)
{
    lua_State* L = luaL_newstate();
    // Registers the DTM table, then replaces print with CapturePrint, so TexName's output lands in
    // s_printed.
    QV::LuaRegisterDtm(L);
    lua_pushcfunction(L, CapturePrint);
    lua_setglobal(L, "print");
    auto Run = [&](const char* chunk) {
        std::string out;
        // Each chunk is run with exactly one result expected. A load or runtime error gives
        // "error"; otherwise nil and booleans become words, and any other result becomes its
        // string form.
        if (luaL_loadbuffer(L, chunk, std::strlen(chunk), "t") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return std::string("error");
        out = lua_isnil(L, -1) ? "nil" : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                              : lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    };
    EXPECT_EQ(Run("return DTM.GetSlotLevels()"), "5");
    EXPECT_EQ(Run("DTM.SetPriorityBoost(170) return DTM.GetPriorityBoost()"), "170");
    // SetDecay takes a percentage: 95 becomes 0.95.
    EXPECT_EQ(Run("DTM.SetDecay(95) return DTM.MemoryYielded()"), "false");
    EXPECT_FLOAT_EQ(m_dtm->GetDecay(), 0.95f);
    // Wrong argument counts and types change nothing.
    EXPECT_EQ(Run("DTM.SetDecay() DTM.SetDecay(1, 2) DTM.SetDecay('x') return 1"), "1");
    EXPECT_FLOAT_EQ(m_dtm->GetDecay(), 0.95f);
    // No region is set here, so a yield request followed by a reclaim leaves MemoryYielded false.
    EXPECT_EQ(Run("DTM.RequestMemoryYield(0) DTM.RequestMemoryReclaim() return DTM.MemoryYielded()"), "false");
    // Ids outside the table print as none.
    s_printed.clear();
    Run("DTM.TexName(999999) DTM.TexName(-7)");
    // Both the too-large id and the negative one print as id -1 with an empty name and empty
    // parentheses.
    EXPECT_EQ(s_printed, "texid -1:  ()\ntexid -1:  ()\n");
    QV::g_dtmPriorityBoost = 1.7f;
    lua_close(L);
}

TEST(DtmSizes, WantedSizeAndDebugCells)
{
    struct Case
    {
        float priority;
        uint64_t full;
        bool accurate;
        uint64_t wanted;
    } cases[] = {{200, 1024, true, 512}, {200, 1024, false, 256}, {10, 1024, true, 32},
                 {1000, 256, true, 256}, {0, 1024, true, 0},      {-5, 64, true, 0}};
    for (const Case& c : cases)
    {
        QV::g_dtmAccurate = c.accurate;
        EXPECT_EQ(Dtm::WantedSize(c.priority, c.full), c.wanted) << c.priority << " " << c.full;
    }
    // g_dtmAccurate is a global, so it is set back to true before the cell sizes are checked.
    QV::g_dtmAccurate = true;
    // Cells: one row of 4 in 400 x 100 gives min(92, 78); 8 slots in a square box take three rows.
    EXPECT_EQ(Dtm::DbgCellSize(400, 100, 4), 78);
    EXPECT_EQ(Dtm::DbgCellSize(400, 400, 8), 111);
    // With no slots, the cell size is 8.
    EXPECT_EQ(Dtm::DbgCellSize(400, 100, 0), 8);
}

} // namespace reDynamicTextureManagerTests
