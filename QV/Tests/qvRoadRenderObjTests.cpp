/*
 * Tests the road device-resource pool and the render object built for road pieces. The first test
 * fills the pool of 500 vertex buffers, checks reuse of a released one, spot-checks both shared
 * index buffers, and shows that once resources are cleared the pool is empty and `CreateRenderObj`
 * returns null. The second builds a session realm with a road system, constructs a road object
 * that registers itself there, and watches a `GameRenderObj` take one pool buffer and give it back
 * on destruction. Device resources must be initialised after `Open()` and are cleared in
 * `TearDown`.
 */
#include "qvDeviceFixture.h"

#include "qvGameRenderObj.h"
#include "qvRoadRenderObj.h"
#include "qvRoadSystem.h"
#include "reIndexBuffer.h"
#include "reVertexBuffer.h"

#include "zekGameObjectFixture.h"

#include <set>

namespace qvRoadRenderObjTests
{

class RoadPoolTest : public qvDeviceFixture::Fixture
{
  protected:
    // Road resources are cleared before the device fixture's own teardown, so no test leaves a
    // filled pool behind for the next one.
    void TearDown() override
    {
        QV::IRoadSystem::ClearDevResources();
        qvDeviceFixture::Fixture::TearDown();
    }
};

TEST_F(RoadPoolTest, PoolHandsOutEveryBufferOnceAndIndexBuffersHoldTheMeshPatterns)
{
    ASSERT_TRUE(Open());
    QV::IRoadSystem::InitDevResources();
    ASSERT_TRUE(QV::RoadDevResources::IsValid());
    EXPECT_EQ(QV::RoadDevResources::GetPoolSize(), 500u);
    // The first allocation returns the highest index, 499.
    EXPECT_EQ(QV::RoadDevResources::AllocateVB(), 499);
    std::set<int> taken{499};
    // The first index plus 499 more: a set of 500 whose smallest is 0 shows that each index 0..499
    // came out exactly once.
    for (int k = 1; k < 500; ++k)
        taken.insert(QV::RoadDevResources::AllocateVB());
    EXPECT_EQ(taken.size(), 500u);
    EXPECT_EQ(*taken.begin(), 0);
    // The 501st is not made; a released buffer comes back.
    EXPECT_EQ(QV::RoadDevResources::AllocateVB(), -1);
    QV::RoadDevResources::ReleaseVB(17);
    EXPECT_EQ(QV::RoadDevResources::AllocateVB(), 17);
    QV::VertexBuffer* vb = QV::RoadDevResources::GetVB(17);
    ASSERT_NE(vb, nullptr);
    // Every pool buffer holds 60 vertices of 24 bytes each.
    EXPECT_EQ(vb->GetCount(), 60u);
    EXPECT_EQ(vb->GetStride(), 24u);

    QV::IndexBuffer* road = QV::RoadDevResources::GetRoadIB();
    ASSERT_EQ(road->GetCount(), 228u);
    // Spot checks of entries 12 and 227 of the 228 road indices; the buffer is unlocked before the
    // crossroad buffer is read.
    const auto* idx = static_cast<const uint16_t*>(road->Lock(0, 228, QV::LockNoOverwrite));
    ASSERT_NE(idx, nullptr);
    EXPECT_EQ(idx[12], 3);
    EXPECT_EQ(idx[227], 58);
    road->Unlock();
    const auto* cross = static_cast<const uint16_t*>(QV::RoadDevResources::GetCrossIB()->Lock(0, 24, QV::LockNoOverwrite));
    ASSERT_NE(cross, nullptr);
    EXPECT_EQ(cross[12], 3);
    EXPECT_EQ(cross[23], 7);
    QV::RoadDevResources::GetCrossIB()->Unlock();

    // Without device resources no render object is made.
    QV::IRoadSystem::ClearDevResources();
    // With the pool cleared, `CreateRenderObj` yields null and the pool reports size 0.
    QV::RoadSystem roads;
    EXPECT_EQ(roads.CreateRenderObj(nullptr), nullptr);
    EXPECT_EQ(QV::RoadDevResources::GetPoolSize(), 0u);
}

} // namespace qvRoadRenderObjTests

namespace qvRoadRenderObjTests
{

TEST_F(RoadPoolTest, RoadPiecesTakeTheirInnerObjectFromTheSessionRealmsRoadSystem)
{
    ASSERT_TRUE(Open());
    QV::IRoadSystem::InitDevResources();
    ZEK::GameSession session;
    // The global session pointer lets road code find this realm's road system; it is reset to null
    // before the local session goes out of scope.
    ZEK::g_pGameSession = &session;
    auto* realm = new zektest::MapRealm(102400);
    session.InitRealm(realm);
    // Registration comes before `CreateRoadSystem`, so the realm's new road system becomes the
    // session road system checked below.
    QV::IRoadSystem::RegisterWithRealms();
    realm->CreateRoadSystem();
    ASSERT_NE(QV::IRoadSystem::GetSessionRoadSystem(), nullptr);
    EXPECT_EQ(QV::IRoadSystem::GetSessionRoadSystem(), realm->GetRoadSystem());

    ZEK::Entity entity;
    entity.Build(YOK::StrID("Road"), "Roads/Road", std::vector<ZEK::Entity::State>(1), 1);
    ZEK::CStaticClass cls;
    cls.m_ClassName = YOK::StrID("Road");
    cls.m_pEntity = &entity;
    cls.m_nDefaultEnumFlags = ZEK::efRoad; // visual class 5
    auto* road = new ZEK::GameObject(&cls, false, YOK::Point(1000, 1000, 0));
    ASSERT_EQ(road->GetVisualClass(), 5);
    // Registered by its construction.
    ASSERT_NE(static_cast<QV::RoadSystem*>(realm->GetRoadSystem())->Seg(road), nullptr);
    // Snapshot of free buffers, so the render object's take and return can be counted.
    const size_t free = QV::RoadDevResources::GetFreeCount();
    {
        // Wrapping a road object gives a `RoadRenderObj` inner object, which holds one pool buffer
        // until this scope ends.
        QV::GameRenderObj obj(road, 0);
        ASSERT_NE(obj.GetInner(), nullptr);
        EXPECT_EQ(obj.GetInner()->GetClassID(), int(QV::RoadRenderObj::ClassID));
        EXPECT_EQ(QV::RoadDevResources::GetFreeCount(), free - 1);
    }
    EXPECT_EQ(QV::RoadDevResources::GetFreeCount(), free); // the buffer went back with the piece
    ZEK::g_pGameSession = nullptr;
}

} // namespace qvRoadRenderObjTests
