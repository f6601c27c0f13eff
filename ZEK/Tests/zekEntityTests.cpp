/*
 * Tests the entity manager against a small binary store written by hand: StoreWriter appends raw
 * values, WriteState, WriteAttaches and WriteEntityTail fill in the repeated records, and
 * MakeStore puts together two entities where child inherits its idle state from base. Load hands
 * the bytes to EntityManager::LoadFromBlock and Save runs EntityManager::Persist into an in-memory
 * stream, so the first test can require a byte-for-byte round trip. The other tests query states,
 * spots and moments through inheritance, feed it truncated or altered copies of the store, and
 * reach the manager from scripts and files. Each fixture registers the persistent classes and
 * calls EntityManager::Done before and after a test, so no test sees entities left by another.
 */
#include "blkMemBlock.h"
#include "luaGameLinks.h"
#include "psStream.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekFileFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zekEntityTests
{

// Writes a store byte by byte in the store's own layout (little-endian).
struct StoreWriter
{
    std::string bytes;
    // Appends the value's bytes in host order, so the layout matches the store's only on a
    // little-endian host.
    void U32(uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U16(uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); }
    void U8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    void F32(float v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    // Strings go as a u32 length followed by the characters, with no terminator.
    void Text(const std::string& t)
    {
        U32(static_cast<uint32_t>(t.size()));
        bytes += t;
    }
    void Ints(std::initializer_list<int32_t> v)
    {
        for (int32_t x : v)
            I32(x);
    }
};

struct StateSpec
{
    const char* name;
    uint16_t attachFirst, attachEnd;
    // When set, WriteState adds a u16 pair after the attach range; the walk state's pair 1, 4 is
    // what GetStateTypeAttachIndices reports.
    bool spotRanges;
    std::vector<std::tuple<const char*, int32_t>> moments;
};

void WriteState(StoreWriter& w, const StateSpec& st)
{
    w.I32(2);         // occlusion surfaces
    w.Text(st.name);
    w.Text("");
    w.U32(1); // one level of detail
    w.Text("mesh0");
    w.U32(900);
    w.U32(2);
    w.U32(1);
    w.Text("mtl");
    w.Text("stone");
    w.U32(100); // fade
    w.U32(200);
    w.Text("anim");
    w.U32(1);
    w.I32(-1);
    w.Ints({0, 0, 0});
    w.U16(st.attachFirst);
    w.U16(st.attachEnd);
    w.U8(st.spotRanges);
    if (st.spotRanges)
    {
        w.U16(1);
        w.U16(4);
    }
    w.Ints({-1, -1});
    // Eighteen surface slots, each a triangle count followed by the slot number; only slot 1 is
    // filled, with the 100 by 50 rectangle that GetNumStateSurfaces and GetSurfacesAsBoxes read
    // back.
    for (int k = 0; k < 18; ++k)
    {
        if (k == 1)
        {
            w.U32(2); // one rectangle split along its diagonal
            w.U8(7);
            w.Ints({0, 0, 0, 100, 0, 0, 100, 50, 0});
            w.U8(7);
            w.Ints({100, 50, 0, 0, 50, 0, 0, 0, 0});
        }
        else
            w.U32(0);
        w.U32(k);
    }
    w.Ints({0, 0, 0, 100, 50, 0, 2, 60, 1000, 300, 50}); // box, mask, radius, duration, action, speed 50
    w.Text("snd");
    w.Ints({1, 2, 3, 40, 0, 0, 0, 10, 10, 10, 30, 20, 0});
    w.U32(1);
    w.Ints({5, 6, 7, 8});
    w.U32(1);
    // The last three values, 50, 60, 70, are the collision box centre checked through
    // GetCollisionBoxes.
    w.Ints({1, 0, 0, 0, 1, 0, 0, 0, 1, 50, 60, 70});
    w.I32(static_cast<int32_t>(st.moments.size()));
    // Each moment is its type, its time and an empty text.
    for (auto& [type, time] : st.moments)
    {
        w.Text(type);
        w.I32(time);
        w.Text("");
    }
    w.U8(0);
    w.U8(1);
}

void WriteAttaches(StoreWriter& w, int count)
{
    w.I32(count);
    for (int i = 0; i < count; ++i)
    {
        w.Text("spot" + std::to_string(i));
        w.Text("");
        w.Text("bone");
        // The fourth value, i * 10, is what GetAttachAngle returns: spot 5 gives 50.
        w.Ints({i, 0, 0, i * 10, 0, 100});
        // Ones at indices 0, 5, 10 and 15 make a 4 x 4 identity matrix.
        for (int k = 0; k < 16; ++k)
            w.F32(k % 5 == 0 ? 1.0f : 0.0f);
    }
}

void WriteEntityTail(StoreWriter& w, const char* path)
{
    w.Ints({0, 0, 0, 100, 50, 0, 500, 0}); // surfaces box, radius, billboard
    w.U8(0);
    w.I32(0);
    w.U8(0);
    w.U8(1);
    w.I32(0);
    w.U32(2);
    w.Text(path);
    w.I32(1000);
}

// Base: no state table, one state with spots 3..7, ten attaches, moments. Child: states idle (inherited from
// base through slot 1) and walk (own), two attaches. The child is listed first, so base is written in full
// inside the child's slot and is a back reference in the entity list.
std::string MakeStore()
{
    StoreWriter w;
    w.U32(0x00010000);
    w.U32(2);
    w.Text("idle");
    w.Text("walk");
    w.U32(2);
    w.Text("child");
    w.Text("base");
    w.U32(1); // spot type map
    w.Text("door");
    // door is registered with 3, which the manager reports as spot type 0x100003.
    w.I32(3);
    w.U32(4);
    for (const char* n : {"a", "b", "c", "door"})
        w.Text(n);
    w.I32(4);
    w.Ints({0, 0, 0, 100, 100, 0, 70, 500, -1});
    w.U32(2); // entities
    w.Text("child");
    w.U32(0x656E7474); // 'entt', handle 0
    w.Text("child");
    w.Text("");
    w.U32(0x696E7661); // no spare state
    w.Ints({1, 2, 0});
    WriteState(w, {"walk", 0, 2, true, {}});
    w.I32(0);
    w.U8(0);
    // These values are the eight bytes FE FF FF FF 01 00 00 00 that later tests search for and
    // alter.
    w.Ints({-2, 1});
    WriteAttaches(w, 2);
    WriteEntityTail(w, "Buildings/child");
    w.U32(1);
    w.I32(0);
    w.Text("childIdle");
    w.U32(0x696E7661); // slot 0 empty
    w.U32(0x696E7661);
    w.Text("");
    w.U32(0x656E7474); // slot 1: base in full, handle 1
    w.Text("base");
    w.Text("");
    w.U32(0x696E7661);
    w.Ints({1, 0, 0});
    // Base's state carries the moments A 100, B 200, A 400.
    WriteState(w, {"", 3, 7, false, {{"A", 100}, {"B", 200}, {"A", 400}}});
    w.I32(0);
    w.U8(1); // no state table
    WriteAttaches(w, 10);
    WriteEntityTail(w, "Rocks/base");
    w.U32(0);
    for (int slot = 0; slot < 3; ++slot)
    {
        w.U32(0x696E7661);
        w.U32(0x696E7661);
        w.Text("");
    }
    w.U32(0x696E7661); // child slot 1 state
    w.Text("inherit");
    w.U32(0x696E7661); // child slot 2
    w.U32(0x696E7661);
    w.Text("");
    w.Text("base");
    w.U32(0x65736361); // back reference to base
    w.U32(1);
    return w.bytes;
}

// Returns the loader's error text, or nullptr when the store loaded.
const char* Load(const std::string& bytes)
{
    auto block = YOK::CreateStaticMemBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return ZEK::EntityManager::LoadFromBlock(block);
}

// Collects everything Persist writes into bytes; Skip writes zeros so skipped space still counts
// in the saved size.
class StringWriteStream : public YOK::IWriteStream, public virtual YOK::CFSRefCounted
{
  public:
    std::string bytes;
    const char* Write(const void* src, unsigned int len) override
    {
        bytes.append(static_cast<const char*>(src), len);
        return nullptr;
    }
    const char* Skip(unsigned int len) override
    {
        bytes.append(len, '\0');
        return nullptr;
    }
};

std::string Save()
{
    YOK::RCPtr<StringWriteStream> out(new StringWriteStream);
    YOK::CStreamPSWrite stream{YOK::RCPtr<YOK::IWriteStream>(out.Get())};
    // Fails the calling test from inside the helper if Persist reports an error, and still returns
    // what was written.
    EXPECT_EQ(ZEK::EntityManager::Persist(stream), nullptr);
    return out->bytes;
}

class EntityStoreTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Done right after registration empties the manager, so each test loads into a clean one.
        ZEK::EntityManager::RegisterPersistentClasses();
        ZEK::EntityManager::Done();
    }
    void TearDown() override { ZEK::EntityManager::Done(); }
};

TEST_F(EntityStoreTest, LoadsAndSavesBackTheSameBytes)
{
    const std::string store = MakeStore();
    ASSERT_EQ(Load(store), nullptr);
    const std::string saved = Save();
    // Prints only sizes on failure, as the strings hold binary data.
    EXPECT_TRUE(saved == store) << saved.size() << " bytes written for " << store.size();
    ZEK::Entity* child = ZEK::EntityManager::GetEntity("child");
    ZEK::Entity* base = ZEK::EntityManager::GetEntity("base");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->GetStateInheritedEntity(0), base);
    EXPECT_EQ(ZEK::EntityManager::GetEntityStateIdx("idle"), 0);
    // Spot type 3 from the map is reported as 0x100003, and a type that maps to nothing gives the
    // empty name.
    EXPECT_EQ(ZEK::EntityManager::GetSpotTypeByName("door"), 0x100003);
    EXPECT_STREQ(ZEK::EntityManager::GetEntityStateName(-1), "--invalid state--");
    EXPECT_EQ(ZEK::EntityManager::GetSpotNameByType(5), YOK::StrID::empty);
    EXPECT_EQ(ZEK::EntityManager::GetSpotNameByType(0x100003), YOK::StrID("door"));
}

TEST_F(EntityStoreTest, AnswersStateQueriesThroughInheritance)
{
    ASSERT_EQ(Load(MakeStore()), nullptr);
    const ZEK::Entity* child = ZEK::EntityManager::GetEntity("child");
    const ZEK::Entity* base = ZEK::EntityManager::GetEntity("base");

    int first = 0, end = 0;
    // Base's state has attach range 3..7; through the inherited state the child reports it as
    // 4003..4007, and 4005 resolves to base's spot5 with angle 5 * 10.
    child->GetStateAttachIndices(0, first, end);
    EXPECT_EQ(first, 4003);
    EXPECT_EQ(end, 4007);
    EXPECT_EQ(child->GetAttachAngle(4005), 50);
    EXPECT_EQ(child->GetAttachName(4005), YOK::StrID("spot5"));
    // The walk state's spot range pair 1, 4 comes back for type 0x100000.
    child->GetStateTypeAttachIndices(1, 0x100000, first, end);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(end, 4);
    EXPECT_TRUE(child->IsStateInherited(0));
    EXPECT_EQ(child->GetStateCount(), 1); // its own state only, though states 0 and 1 are valid
    EXPECT_STREQ(child->GetStateName(0), "default");
    EXPECT_STREQ(child->GetStateName(1), "walk");
    EXPECT_EQ(child->GetStateSound(0), YOK::StrID("childIdle"));
    EXPECT_EQ(child->GetStateSound(1), YOK::StrID("snd"));
    EXPECT_EQ(child->GetStateAnimDuration(0), 2000); // raw 1000 at speed 50
    EXPECT_EQ(child->GetStateMeshName(1, 0), std::string("mesh0"));
    EXPECT_EQ(child->GetStateMeshName(1, 1), nullptr);
    EXPECT_EQ(child->GetNumStateSurfaces(1, 1), 2);
    std::vector<YOK::Point> points;
    child->GetSurfacesAsBoxes(1, 1, points);
    EXPECT_EQ(points, (std::vector<YOK::Point>{{100, 50, 0}, {0, 0, 0}, {100, 0, 0}}));
    child->GetStateSurfacesConvexBounds(1, 1, points, 2);
    // The 100 by 50 rectangle widened by the last argument, 2, gives -2 below and 103, 53 above.
    EXPECT_EQ(points, (std::vector<YOK::Point>{{-2, -2, 0}, {-2, 53, 0}, {103, 53, 0}, {103, -2, 0}}));
    ZEK::Entity::Surface face;
    child->GetSurfaceFace(1, 2, face, 1);
    EXPECT_EQ(face.corners[0], YOK::Point(0, 0, YOK::kUnsetZ));
    EXPECT_EQ(child->GetStateLODCount(0), 0); // direct: the slot holds no state
    EXPECT_EQ(child->GetCollisionBoxes(1)->at(0).centre, YOK::Point(50, 60, 70));

    // Without a state table only the idle state answers.
    std::vector<int> valid;
    base->EnumValidStates(valid);
    EXPECT_EQ(valid, std::vector<int>{0});
    EXPECT_TRUE(base->IsStateValid(0));
    EXPECT_FALSE(base->IsStateValid(1));
    EXPECT_EQ(base->GetNextValidState(-1), 0);
    EXPECT_EQ(base->GetNextValidState(0), -1);
    EXPECT_EQ(base->GetStateLODCount(1), 0);
    EXPECT_EQ(base->GetStateAnimName(1), nullptr);

    // Moments are searched in the inherited state.
    int index = 0;
    auto m = child->IterateMoments(0, 150, false, 0, "A", &index);
    // From 150 the next A in base's moment list is at 400: 400 - 150 = 250, index 2.
    EXPECT_EQ(m.time, 250);
    EXPECT_EQ(index, 2);
    // The walk state was written with no moments, so the time to the next one is -1.
    EXPECT_EQ(child->GetStateTimeToMoment(1, 0, false, YOK::StrID::empty, 0), -1);
}

TEST_F(EntityStoreTest, InvalidSpotsLogOncePerEntity)
{
    ASSERT_EQ(Load(MakeStore()), nullptr);
    const ZEK::Entity* base = ZEK::EntityManager::GetEntity("base");
    const ZEK::Entity* child = ZEK::EntityManager::GetEntity("child");
    const size_t before = ZEK::Entity::GetInvalidSpotReportCount();
    // -1 gets the default without counting a report.
    EXPECT_EQ(base->GetAttachScale(-1), 100);
    EXPECT_EQ(ZEK::Entity::GetInvalidSpotReportCount(), before);
    for (int spot : {1999, 8000, -2, 2000})
    {
        EXPECT_EQ(base->GetAttachScale(spot), 100);
        EXPECT_EQ(base->GetAttachPos(spot), YOK::Point(0, 0, 0));
    }
    // Four bad spots on base add a single report, so reports are counted per entity, not per call.
    EXPECT_EQ(ZEK::Entity::GetInvalidSpotReportCount(), before + 1);
    EXPECT_EQ(child->GetAttachAngle(6000), 0); // empty slot 2: a new entity logs once
    base->GetAttachName(8000);
    child->GetAttachName(-5);
    // Neither base nor child reports again: the count stays two above the start.
    EXPECT_EQ(ZEK::Entity::GetInvalidSpotReportCount(), before + 2);
    EXPECT_EQ(base->GetAttachAxis(3), YOK::Point(0, 0, 4096));
}

TEST_F(EntityStoreTest, RefusesDamagedStores)
{
    const std::string store = MakeStore();
    // Cuts inside the first value, half way, and one byte short; each load fails and leaves no
    // entity behind.
    for (size_t cut : {size_t(3), store.size() / 2, store.size() - 1})
    {
        ZEK::EntityManager::Done();
        EXPECT_NE(Load(store.substr(0, cut)), nullptr) << cut;
        EXPECT_EQ(ZEK::EntityManager::GetEntity("base"), nullptr);
    }
    // A state table entry past the states, and a huge count.
    std::string bad = store;
    // The child's -2, 1 pair as little-endian bytes; byte 4 of it is the 1.
    const std::string table = std::string("\xFE\xFF\xFF\xFF\x01\x00\x00\x00", 8);
    size_t at = bad.find(table);
    ASSERT_NE(at, std::string::npos);
    bad[at + 4] = 9;
    ZEK::EntityManager::Done();
    EXPECT_NE(Load(bad), nullptr);
    EXPECT_EQ(ZEK::EntityManager::GetEntity("child"), nullptr);
    bad = store;
    // Bytes 4..7 hold the state name count of 2; setting the low and high bytes makes it
    // 0x7F0000FF.
    bad[4] = '\xFF';
    bad[7] = '\x7F';
    EXPECT_NE(Load(bad), nullptr);
}

TEST_F(EntityStoreTest, AFailedLoadKeepsTheTablesOfTheLoadedStore)
{
    const std::string store = MakeStore();
    ASSERT_EQ(Load(store), nullptr);
    const int entities = ZEK::EntityManager::GetNumEntities();
    // Cut inside the entity records: the header tables were read again before the cut.
    std::string renamed = store;
    // find returns the first occurrence: idle among the state names and door in the spot type map,
    // both in the header.
    const size_t at = renamed.find("idle");
    ASSERT_NE(at, std::string::npos);
    renamed.replace(at, 4, "wait");
    const size_t door = renamed.find("door");
    ASSERT_NE(door, std::string::npos);
    renamed.replace(door, 4, "gate");
    EXPECT_NE(Load(renamed.substr(0, renamed.size() - 1)), nullptr);
    // The old names still answer, the new one does not, and the entities from the earlier load
    // remain.
    EXPECT_EQ(ZEK::EntityManager::GetEntityStateIdx("idle"), 0);
    EXPECT_STREQ(ZEK::EntityManager::GetEntityStateName(0), "idle");
    EXPECT_EQ(ZEK::EntityManager::GetSpotTypeByName("door"), 0x100003);
    EXPECT_EQ(ZEK::EntityManager::GetSpotTypeByName("gate"), -1);
    EXPECT_EQ(ZEK::EntityManager::GetNumEntities(), entities);
    EXPECT_NE(ZEK::EntityManager::GetEntity("child"), nullptr);
}

TEST_F(EntityStoreTest, RecordsAreMadeOnlyWhileAStoreLoads)
{
    // A stream outside a store load (a saved game naming an entity id) cannot make an ownerless record.
    const uint32_t entityId = 0x656E7474u;
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateStaticMemBlock(&entityId, 4);
    YOK::RCPtr<YOK::IPersistStream> in =
        YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
    YOK::IPersistent* object = nullptr;
    // The read fails and hands back no object.
    EXPECT_EQ(in->Persist(object), YOK::ErrPersist);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(Load(MakeStore()), nullptr);
    EXPECT_NE(ZEK::EntityManager::GetEntity("base"), nullptr);
}

TEST_F(EntityStoreTest, InheritanceInACircleEndsTheWalk)
{
    // The child inherits its idle state from itself through slot 0.
    std::string store = MakeStore();
    const std::string table = std::string("\xFE\xFF\xFF\xFF\x01\x00\x00\x00", 8);
    // Turns the pair's -2 into -1.
    store[store.find(table)] = '\xFF';
    // Markers are u32 values stored little-endian: "avni" is null, "acse" a back reference.
    const std::string slot0 = std::string("childIdleavni");
    const size_t at = store.find(slot0);
    ASSERT_NE(at, std::string::npos);
    // The 4-byte marker becomes the back-reference marker followed by handle 0, the handle the
    // child's own record carries.
    store.replace(at + 9, 4, std::string("acse\0\0\0\0", 8));
    const char* err = Load(store);
    ASSERT_EQ(err, nullptr) << std::string(err ? err : "");
    const ZEK::Entity* child = ZEK::EntityManager::GetEntity("child");
    // The loader accepts the loop; the queries stop at it, giving no name and an empty attach
    // range.
    EXPECT_EQ(child->GetStateInheritedEntity(0), child);
    EXPECT_EQ(child->GetStateName(0), nullptr);
    int first = 1, end = 1;
    child->GetStateAttachIndices(0, first, end);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(end, 0);
}

struct CountedRenderData : ZEK::StateRenderData
{
    // Counts destructions in the caller's variable, so the test sees when the entity deletes
    // render data.
    explicit CountedRenderData(int& gone) : m_gone(gone) {}
    ~CountedRenderData() override { ++m_gone; }
    int& m_gone;
};

TEST_F(EntityStoreTest, RenderDataAndSpeedFollowTheInheritedState)
{
    ASSERT_EQ(Load(MakeStore()), nullptr);
    ZEK::Entity* child = ZEK::EntityManager::GetEntity("child");
    const ZEK::Entity* base = ZEK::EntityManager::GetEntity("base");
    int gone = 0;
    auto* first = new CountedRenderData(gone);
    child->SetStateRenderData(0, first, false); // follows the slot to base's idle state
    EXPECT_EQ(base->GetStateRenderData(0, false), first);
    EXPECT_EQ(child->GetStateRenderData(0, true), nullptr); // the slot holds no state of its own
    // Replacing the data deletes the first object.
    child->SetStateRenderData(0, new CountedRenderData(gone), false);
    EXPECT_EQ(gone, 1);
    child->SetStateRenderData(0, new CountedRenderData(gone), true); // nowhere to keep it
    EXPECT_EQ(gone, 2);

    // The modifier set through the child lands on base's state: 0 gives duration 0, 100 gives the
    // raw 1000.
    child->SetStateAnimSpeedModifier(0, 0);
    EXPECT_EQ(base->GetStateAnimDuration(0), 0);
    child->SetStateAnimSpeedModifier(0, 100);
    EXPECT_EQ(base->GetStateAnimDuration(0), 1000);
    // 300 is the action value WriteState writes.
    EXPECT_EQ(base->GetStateActionMoment(0), 300);
    // Done deletes the one object still held.
    ZEK::EntityManager::Done();
    EXPECT_EQ(gone, 3);
}

class EntityScriptTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        ZEK::EntityManager::RegisterPersistentClasses();
        ZEK::EntityManager::Done();
        m_store = MakeStore();
        // Each script test starts with MakeStore loaded; m_store keeps the bytes for reloading.
        ASSERT_EQ(Load(m_store), nullptr);
    }
    void TearDown() override
    {
        ZEK::EntityManager::Done();
        zektest::ScriptTest::TearDown();
    }
    std::string m_store;
};

TEST_F(EntityScriptTest, ScriptsFindLoadedEntitiesByName)
{
    // The manager's start links the script host's entity reader: both at registration and at a store load.
    ZEK::LuaGameLinks& links = ZEK::GetLuaGameLinks();
    for (int start = 0; start < 2; ++start)
    {
        // Clearing the link first shows that this round's step sets it again.
        links.getEntity = nullptr;
        if (start == 0)
            ZEK::EntityManager::RegisterPersistentClasses();
        else
        {
            ZEK::EntityManager::Done();
            ASSERT_EQ(Load(m_store), nullptr);
        }
        // Slot 1 holds a known name and slot 2 an unknown one.
        lua_settop(L, 0);
        lua_pushstring(L, "child");
        lua_pushstring(L, "nosuch");
        ZEK::Entity* entity = nullptr;
        EXPECT_EQ(ZEK::LuaReadValue(L, 1, entity), nullptr) << start;
        EXPECT_EQ(entity, ZEK::EntityManager::GetEntity("child")) << start;
        EXPECT_NE(entity, nullptr);
        // A failed read writes nullptr into the output as well as returning an error.
        const char* error = ZEK::LuaReadValue(L, 2, entity);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(std::string(error).find("no such entity \"nosuch\""), std::string::npos) << error;
        EXPECT_EQ(entity, nullptr);
    }
}

TEST_F(EntityScriptTest, RegistersStateAndSpotConstants)
{
    // 0x100003 is 1048579 in decimal, so spDoor carries the door's spot type.
    EXPECT_EQ(Run("return const.esIdle, const.esWalk, const.spDoor"), "0|1|1048579");
}

TEST_F(EntityScriptTest, ReloadsMomentsFromTheScriptTable)
{
    ZEK::Entity* child = ZEK::EntityManager::GetEntity("child");
    // walk gets one moment at 300; idle lists indices 1 and 3.
    ASSERT_EQ(Run("AnimMoments = { child = { walk = { [1] = { type = 'hit', time = 300 } },"
                  " idle = { [1] = { type = 'a', time = 10 }, [3] = { type = 'c', time = 30, sound = 's' } } } }"),
              "");
    EXPECT_FALSE(child->LoadMoments("nosuch"));
    ASSERT_TRUE(child->LoadMoments("walk"));
    YOK::StrID type;
    int time = -1;
    ASSERT_EQ(child->GetStateMomentsCount(1), 2);
    // A moment typed resABM at time 0 comes ahead of the table's one.
    child->GetStateMoment(1, 0, type, time);
    EXPECT_EQ(type, YOK::StrID("resABM"));
    EXPECT_EQ(time, 0);
    child->GetStateMoment(1, 1, type, time);
    EXPECT_EQ(type, YOK::StrID("hit"));
    EXPECT_EQ(time, 300);

    // Base's only state is unnamed; the child cannot reload a state it inherits.
    EXPECT_FALSE(child->LoadMoments("idle"));
    // A missing table changes nothing.
    Run("AnimMoments = nil");
    // With no table the call still succeeds and leaves the two moments.
    EXPECT_TRUE(child->LoadMoments("walk"));
    EXPECT_EQ(child->GetStateMomentsCount(1), 2);
}

class EntityFileTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptFileTest::SetUp();
        ZEK::EntityManager::RegisterPersistentClasses();
        ZEK::EntityManager::Done();
    }
    void TearDown() override
    {
        ZEK::EntityManager::Done();
        zektest::ScriptFileTest::TearDown();
    }
};

TEST_F(EntityFileTest, ScriptSavesTheStoreToAFile)
{
    const std::string store = MakeStore();
    ASSERT_EQ(Load(store), nullptr);
    // Registers PersistEntitiesToFile in L.
    ZEK::EntityManager::RegisterScriptFunctions(L);
    EXPECT_EQ(Run("PersistEntitiesToFile('Entities.dat')"), "");
    // The file must hold exactly the loaded store.
    EXPECT_TRUE(Contents("Entities.dat") == store);
    // The standard count and type errors, and no file is written.
    const zektest::ScriptCase bad[] = {
        {"PersistEntitiesToFile()", "Invalid number of arguments - 1 expected, got 0"},
        {"PersistEntitiesToFile('Other.dat', 1)", "Invalid number of arguments - 1 expected, got 2"},
        {"PersistEntitiesToFile(5)", "\narg 1 - 'string' expected, got 'number'."},
    };
    for (const auto& c : bad)
    {
        // A fresh capture for each case, so AllErrors holds only that call's messages.
        zektest::g_console = zektest::ConsoleCapture();
        // select('#', ...) gives 0, so the refused call returns nothing.
        EXPECT_EQ(Run(std::string("return select('#', ") + c.source + ")"), "0") << c.source;
        EXPECT_NE(zektest::g_console.AllErrors().find(c.expected), std::string::npos)
            << zektest::g_console.AllErrors();
    }
    // Neither the second case's name nor the number 5 left a file behind.
    EXPECT_EQ(Run("return io.exists('Other.dat'), io.exists('5')"), "false|false");
}

} // namespace zekEntityTests
