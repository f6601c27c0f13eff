// Minimap: the object list of an invalidation, the objects scissor, the transform and mask vectors, and the
// camera footprint.
#include "zekGameObjectFixture.h"

#include "qvMinimap.h"
#include "zekTerrain.h"

#include <cmath>

namespace qvMinimapTests
{

class MinimapObjects : public zektest::GameObjectTest
{
  protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        realm->terrain = std::make_unique<ZEK::Terrain>();
        realm->terrain->Reset(65, 65); // 12800 units
        QV::Minimap::ResetForTesting();
        house.m_ClassName = YOK::StrID("House");
        house.m_nDefaultEnumFlags = tower.m_nDefaultEnumFlags = 1;
        house.m_nMinimapPriority = 5;
        house.m_nMinimapSize = 400;
        house.m_nMinimapColor = 0x123456;
        tower.m_ClassName = YOK::StrID("Tower");
        tower.m_nMinimapPriority = 9;
        tower.m_nMinimapSize = 100;
        tower.m_nMinimapColor = 0x00FF00;
    }
    void TearDown() override
    {
        QV::Minimap::ResetForTesting();
        GameObjectTest::TearDown(); // the map deletes its objects
    }
    ZEK::GameObject* Place(ZEK::CStaticClass& cls, YOK::Point pos, unsigned modifier, bool onMinimap = true)
    {
        auto* o = new ZEK::GameObject(&cls, false, ZEK::ptInvalidPos);
        o->SetColorModifier(modifier, 0, 0);
        o->SetPos(pos);
        if (onMinimap)
            o->SetEnumFlags(ZEK::efVisibleOnMinimap);
        else
            o->ClearEnumFlags(ZEK::efVisibleOnMinimap);
        return o;
    }

    ZEK::CStaticClass house, tower;
};

TEST_F(MinimapObjects, InvalidationListsObjectsByPriorityWithTheirColours)
{
    Place(house, YOK::Point(1000, 1000, 0), 0x646464);             // neutral: the class colour
    Place(house, YOK::Point(1200, 1000, 0), 0xFF0000);             // red
    ZEK::GameObject* user = Place(house, YOK::Point(1300, 900, 0), 0x0000FF);
    user->SetGameFlags(ZEK::gofUserRadius);                        // a user radius: the class colour
    Place(tower, YOK::Point(900, 900, 0), 0xFF0000);
    Place(tower, YOK::Point(1100, 1100, 0), 0x646464, false);      // not on the minimap
    Place(tower, YOK::Point(9000, 9000, 0), 0x646464);             // outside the query

    QV::Minimap::Invalidate(YOK::Box(YOK::Point(1000, 1000), YOK::Point(1100, 1100)));
    // Grown by 2000 units on each side, clipped to the realm.
    EXPECT_EQ(QV::Minimap::GetObjectsInvalidBox(), YOK::Box(YOK::Point(0, 0), YOK::Point(3100, 3100)));
    const auto& list = QV::Minimap::GetObjectList();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].priority, 9); // the tower first
    EXPECT_EQ(list[0].colour, 0xFF0000u);
    EXPECT_EQ(list[0].half, 50);
    std::vector<unsigned> houseColours;
    for (size_t i = 1; i < list.size(); ++i)
    {
        EXPECT_EQ(list[i].priority, 5);
        EXPECT_EQ(list[i].half, 200);
        houseColours.push_back(list[i].colour);
    }
    std::sort(houseColours.begin(), houseColours.end());
    EXPECT_EQ(houseColours, (std::vector<unsigned>{0x123456u, 0x123456u, 0xFF0000u}));

    // A second area joins the first; an empty box changes nothing.
    QV::Minimap::Invalidate(YOK::Box(YOK::Point(8000, 8000), YOK::Point(8000, 8000)));
    EXPECT_EQ(QV::Minimap::GetObjectList().size(), 4u);
    QV::Minimap::Invalidate(YOK::Box(YOK::Point(9000, 9000), YOK::Point(9001, 9001)));
    EXPECT_EQ(QV::Minimap::GetObjectsInvalidBox(), YOK::Box(YOK::Point(0, 0), YOK::Point(11001, 11001)));
    EXPECT_EQ(QV::Minimap::GetObjectList().size(), 5u);
    // Without a device the render half leaves the area for later.
    QV::Minimap::UpdateObjectsTexture();
    EXPECT_FALSE(QV::Minimap::GetObjectsInvalidBox().IsEmpty());
}

TEST(MinimapMath, ObjectsScissor)
{
    const YOK::Box realm(YOK::Point(0, 0), YOK::Point(12800, 12800));
    struct Case
    {
        YOK::Box invalid;
        LONG l, t, r, b;
    } cases[] = {{YOK::Box(YOK::Point(0, 0), YOK::Point(12800, 12800)), 0, 0, 256, 256},
                 {YOK::Box(YOK::Point(100, 6400), YOK::Point(150, 6401)), 2, 128, 3, 129},
                 {YOK::Box(YOK::Point(50, 49), YOK::Point(51, 50)), 1, 0, 2, 1}};
    for (const Case& c : cases)
    {
        const RECT r = QV::Minimap::Scissor(c.invalid, realm, 256);
        EXPECT_EQ(r.left, c.l);
        EXPECT_EQ(r.top, c.t);
        EXPECT_EQ(r.right, c.r);
        EXPECT_EQ(r.bottom, c.b);
    }
}

TEST(MinimapMath, TransformAndMask)
{
    D3DXVECTOR4 scaleRot, trans;
    const YOK::Box dst(YOK::Point(100, 50), YOK::Point(300, 250));
    QV::Minimap::Transform(800, 600, dst, 0.0f, scaleRot, trans);
    EXPECT_FLOAT_EQ(scaleRot.x, 0.5f);
    EXPECT_FLOAT_EQ(scaleRot.y, -2.0f / 3.0f);
    EXPECT_FLOAT_EQ(scaleRot.z, 1.0f);
    EXPECT_FLOAT_EQ(scaleRot.w, 0.0f);
    EXPECT_FLOAT_EQ(trans.z, 100.0f * 2.0f / 800.0f - 1.0f);
    EXPECT_FLOAT_EQ(trans.w, 1.0f - 50.0f * 2.0f / 600.0f);
    EXPECT_FLOAT_EQ(trans.x, trans.z - 1.0f / 800.0f); // the half-pixel offset
    const D3DXVECTOR4 mask = QV::Minimap::MaskMap(dst, YOK::Box(YOK::Point(0, 0), YOK::Point(400, 400)));
    EXPECT_FLOAT_EQ(mask.x, 0.25f);
    EXPECT_FLOAT_EQ(mask.y, 0.125f);
    EXPECT_FLOAT_EQ(mask.z, 0.5f);
    EXPECT_FLOAT_EQ(mask.w, 0.5f);
    // An empty clip gives no mask rather than a division by zero.
    const D3DXVECTOR4 none = QV::Minimap::MaskMap(dst, YOK::Box());
    EXPECT_EQ(none.x + none.y + none.z + none.w, 0.0f);
}

// Planes of a camera at the origin looking along +y, tilted down; n · p + d >= 0 inside.
void CameraPlanes(float tilt, D3DXPLANE planes[4])
{
    // Left and right: x = ±y; lower and upper bound the view in z by the tilt.
    planes[0] = D3DXPLANE(1, 1, 0, 0);   // left
    planes[1] = D3DXPLANE(-1, 1, 0, 0);  // right
    planes[2] = D3DXPLANE(0, tilt + 0.5f, 1, -10);  // lower
    planes[3] = D3DXPLANE(0, -tilt + 0.5f, -1, 10); // upper
}

TEST(MinimapMath, CameraFootprint)
{
    QV::MinimapFootprintVertex v[12];
    D3DXPLANE planes[4];
    CameraPlanes(0.2f, planes);
    const float W = 12800.0f; // 128 metres
    ASSERT_TRUE(QV::Minimap::Footprint(planes, 0.0f, 0.4f, W, v));
    // Near corners opaque, far corners transparent; all inside a bounded area around the camera.
    EXPECT_EQ(v[0].colour, 0x00FFFFFFu);
    EXPECT_EQ(v[2].colour, 0xFFFFFFFFu);
    EXPECT_EQ(v[7].colour, 0xFF000000u);
    EXPECT_FLOAT_EQ(v[4].u, 0.0f);
    for (const auto& p : v)
    {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_LT(std::fabs(1.0f - p.x) * 128.0f, 50.0f);
        EXPECT_LT(std::fabs(1.0f - p.y) * 128.0f, 50.0f);
    }
    // A camera looking above the horizon turns the footprint over; it stays bounded on the camera's side.
    CameraPlanes(-2.0f, planes);
    ASSERT_TRUE(QV::Minimap::Footprint(planes, 0.0f, 0.4f, W, v));
    for (const auto& p : v)
    {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_LT(std::fabs(1.0f - p.y) * 128.0f, 50.0f);
    }
    // Parallel planes: no footprint.
    planes[3] = planes[0];
    EXPECT_FALSE(QV::Minimap::Footprint(planes, 0.0f, 0.4f, W, v));
}

} // namespace qvMinimapTests
