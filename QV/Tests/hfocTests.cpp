// Horizon occlusion: the skyline buffer, the camera wrapper, object tests and occluder writing.

#include "hfoc.h"
#include "qvEntity.h"
#include "qvOcclusionList.h"
#include "qvTerrain.h"
#include "reSceneDescr.h"

#include "zekGameObjectFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace hfocTests
{

struct Horizon
{
    Horizon() : h(H3_Create(H2_Create(2048))) {}
    ~Horizon() { H3_Free(h); }
    // A camera at eye looking along +x, tilted down by `down` degrees.
    bool Begin(const D3DXVECTOR3& eye, float down = 0.0f, bool parallel = true)
    {
        const float r = down * float(M_PI) / 180.0f;
        const D3DXVECTOR3 at = eye + D3DXVECTOR3(std::cos(r), 0.0f, -std::sin(r));
        const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXMATRIX view, proj;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&proj, float(M_PI) / 2.0f, 1.0f, 1.0f, 1000.0f);
        return H3_BeginScene(h, &view.m[0][0], &proj.m[0][0], parallel);
    }
    int Segment(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int flags = 0)
    {
        return H3_TestTrapezoid(h, &a.x, &b.x, flags);
    }
    THorizon3* h;
};

TEST(Horizon2, SegmentsAgainstTheSkyline)
{
    std::unique_ptr<THorizon2> h(H2_Create(2048));
    struct Case
    {
        float x1, y1, x2, y2;
        int flags;
        int result;
    };
    const Case cases[] = {
        {-0.5f, 0.0f, 0.5f, 0.0f, 0, H_VISIBLE},     // a fresh skyline hides nothing
        {0.0f, 5.0f, 0.0001f, 5.0f, 0, H_HIDDEN},    // one column
        {0.0f, 5.0f, 0.0001f, 5.0f, H_WRITE, H_HIDDEN},
        {-3.0f, 0.0f, -1.6f, 0.0f, 0, H_OUTSIDE},    // left of the buffer
        {1.6f, 0.0f, 3.0f, 0.0f, 0, H_OUTSIDE},
        {-0.5f, -400.0f, 0.5f, -301.0f, 0, H_OUTSIDE}, // far below
        {-5.0f, 1.0f, 5.0f, 1.0f, H_WRITE, H_VISIBLE}, // clipped to the buffer and written
        {-5.0f, 1.0f, 5.0f, 1.0f, H_WRITE, H_HIDDEN},  // raises nothing the second time
        {0.5f, 0.9f, -0.5f, 0.5f, 0, H_HIDDEN},       // below, ends in any order
        {-0.5f, 0.5f, 0.5f, 1.1f, 0, H_VISIBLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(H2_TestTrapezoid(h.get(), c.x1, c.y1, c.x2, c.y2, c.flags), c.result)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " flags " << c.flags;
    EXPECT_EQ(H2_TestTrapezoid(nullptr, 0, 0, 1, 1, 0), H_HIDDEN);
}

TEST(Horizon3, SteepCamerasSkipOcclusionAndNearPlaneClips)
{
    Horizon hz;
    EXPECT_TRUE(hz.Begin(D3DXVECTOR3(0, 0, 10), 30.0f));
    EXPECT_FALSE(hz.Begin(D3DXVECTOR3(0, 0, 10), 50.0f));
    EXPECT_TRUE(hz.Begin(D3DXVECTOR3(0, 0, 10)));
    EXPECT_NEAR(hz.h->cameraPos[0], 0.0f, 1e-4);
    EXPECT_NEAR(hz.h->cameraPos[2], 10.0f, 1e-4);
    // Both ends behind the camera: undecided; one end behind: clipped and tested.
    EXPECT_EQ(hz.Segment(D3DXVECTOR3(-5, -1, 10), D3DXVECTOR3(-5, 1, 10)), H_OUTSIDE);
    EXPECT_EQ(hz.Segment(D3DXVECTOR3(-5, -1, 10), D3DXVECTOR3(50, 1, 10)), H_VISIBLE);
    EXPECT_FALSE(H3_BeginScene(nullptr, nullptr, nullptr, true));
    EXPECT_EQ(H3_TestTrapezoid(nullptr, nullptr, nullptr, 0), H_HIDDEN);
}

TEST(Horizon3, WallsHideWhatStandsBehindThem)
{
    Horizon hz;
    ASSERT_TRUE(hz.Begin(D3DXVECTOR3(0, 0, 10)));
    const D3DXVECTOR3 cam(0, 0, 10);
    EXPECT_FALSE(QV::IsSphereOccluded(D3DXVECTOR3(200, 0, 0), 5.0f, hz.h, cam)); // fresh skyline
    QV::WritePatchOccluders(hz.h, 50.0f, -200.0f, 60.0f, 200.0f, 20.0f); // the x0 edge is a wall at x = 50
    EXPECT_TRUE(QV::IsSphereOccluded(D3DXVECTOR3(200, 0, 0), 5.0f, hz.h, cam));
    EXPECT_FALSE(QV::IsSphereOccluded(D3DXVECTOR3(200, 0, 60), 5.0f, hz.h, cam)); // above the wall
    EXPECT_FALSE(QV::IsSphereOccluded(D3DXVECTOR3(-200, 0, 0), 5.0f, hz.h, cam)); // behind the camera

    D3DXVECTOR3 rect[6] = {D3DXVECTOR3(190, -5, 5), D3DXVECTOR3(190, 5, 5), D3DXVECTOR3(210, 5, 5),
                           D3DXVECTOR3(210, -5, 5)};
    D3DXVECTOR3 v = cam - D3DXVECTOR3(200, 0, 5);
    EXPECT_TRUE(QV::IsHorisontalRectOccluded(rect, v, hz.h));
    EXPECT_EQ(rect[4], rect[0]);
    EXPECT_EQ(rect[5], rect[1]);
}

class Pushes : public QV::ITerrainPush
{
  public:
    void PushGameObject(ZEK::GameObject* obj, unsigned, uint32_t, int, int, unsigned) override { objects.push_back(obj); }
    void PushRenderObject(QV::IRenderObj*, unsigned, int, float, unsigned) override {}
    std::vector<ZEK::GameObject*> objects;
};

class OccluderTest : public zektest::GameObjectTest
{
  protected:
    // One state: a 120 m wide, 30 m high wall of 24 occlusion triangles along local y, a 2 m box, a 10 m sphere.
    void BuildWallEntity(int occlusionCount)
    {
        std::vector<ZEK::Entity::State> states(1);
        ZEK::Entity::State& s = states[0];
        for (int w = 0; w < 12; ++w)
        {
            const int y0 = -6000 + w * 1000, y1 = y0 + 1000;
            ZEK::Entity::Surface a, b;
            a.corners[0] = YOK::Point(0, y0, 0);
            a.corners[1] = YOK::Point(0, y0, 3000);
            a.corners[2] = YOK::Point(0, y1, 3000);
            b.corners[0] = YOK::Point(0, y0, 0);
            b.corners[1] = YOK::Point(0, y1, 3000);
            b.corners[2] = YOK::Point(0, y1, 0);
            s.surfaces[7].push_back(a);
            s.surfaces[7].push_back(b);
        }
        s.occlusionCount = occlusionCount;
        const int32_t box[6] = {-100, -100, 0, 100, 100, 200};
        std::copy(box, box + 6, s.box);
        s.sphere[3] = 1000;
        entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    }
};

TEST_F(OccluderTest, SortedPassPushesNearOccludersAndDropsWhatTheyHide)
{
    BuildWallEntity(24);
    ZEK::GameObject* wall = Make(YOK::Point(5000, 0, 0));
    wall->SetGameFlags(0x10);
    ZEK::GameObject* hidden = Make(YOK::Point(20000, 0, 0));
    ZEK::GameObject* beside = Make(YOK::Point(20000, 30000, 0)); // outside the wall's columns
    ZEK::GameObject* around = Make(YOK::Point(300, 0, 0));       // its sphere holds the camera

    const D3DXVECTOR3 cam(0, 0, 10);
    Horizon hz;
    ASSERT_TRUE(hz.Begin(cam));
    QV::OcclusionList list;
    list.CollectObjects({hidden, beside, wall, around}, 0.0f, 1.0f, cam);
    EXPECT_EQ(list.GetVisitList().size(), 5u); // the occluder is visited twice
    Pushes push;
    EXPECT_EQ(list.Run(hz.h, cam, push, 1, 0), 3);
    EXPECT_EQ(push.objects, (std::vector<ZEK::GameObject*>{around, wall, beside}));

    // A patch edge in front hides the wall itself on its near visit: neither pushed nor written.
    hz.Begin(cam);
    list.Clear();
    QV::VisPatch patch;
    patch.cellX = 1;
    patch.cellY = -4;
    patch.size = 8;
    patch.minHeight = 40.0f;
    list.AddPatch(&patch, 1.0f);
    list.CollectObjects({wall, hidden}, 0.0f, 1.0f, cam);
    push.objects.clear();
    EXPECT_EQ(list.Run(hz.h, cam, push, 2, 0), 0);
    EXPECT_EQ(hz.h->buffer->writeCount, 2); // the two patch edges only
}

TEST_F(OccluderTest, ObjectsWithManyWallsWriteThemAllAndEmptyBoxesAreNeverOccluded)
{
    // 24 occlusion triangles (12 walls), more than the 20 points the engine once held; the state claims 30, and
    // only what it holds is read.
    BuildWallEntity(30);
    ZEK::GameObject* wall = Make(YOK::Point(5000, 0, 0));

    Horizon hz;
    ASSERT_TRUE(hz.Begin(D3DXVECTOR3(0, 0, 10)));
    EXPECT_EQ(QV::WriteObjectOccluders(wall, hz.h), 12);
    EXPECT_TRUE(QV::IsSphereOccluded(D3DXVECTOR3(200, 0, 0), 5.0f, hz.h, D3DXVECTOR3(0, 0, 10)));
    EXPECT_TRUE(QV::IsObjectOccluded(Make(YOK::Point(20000, 0, 0)), hz.h, D3DXVECTOR3(0, 0, 10)));
    // An empty state box (max.x = min.x) is never occluded.
    std::vector<ZEK::Entity::State> flat(1);
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(flat), 1);
    EXPECT_FALSE(QV::IsObjectOccluded(Make(YOK::Point(20000, 0, 0)), hz.h, D3DXVECTOR3(0, 0, 10)));
}

} // namespace hfocTests
