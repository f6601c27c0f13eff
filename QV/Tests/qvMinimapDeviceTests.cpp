// The minimap's invalid areas on a device: incremental until a device reset, then the whole realm once.
#include "qvDeviceFixture.h"
#include "zekGameObjectFixture.h"

#include "qvMinimap.h"

namespace qvMinimapDeviceTests
{

class MinimapOnDevice : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        session = std::make_unique<ZEK::GameSession>();
        realm = new zektest::MapRealm(102400);
        session->InitRealm(realm);
        ZEK::g_pGameSession = session.get();
        realm->terrain = std::make_unique<ZEK::Terrain>();
        realm->terrain->Reset(65, 65); // 12800 units
        QV::Minimap::ResetForTesting();
    }
    void TearDown() override
    {
        QV::Minimap::ResetForTesting();
        session.reset();
        ZEK::g_pGameSession = nullptr;
        Fixture::TearDown();
    }

    std::unique_ptr<ZEK::GameSession> session;
    zektest::MapRealm* realm = nullptr;
};

TEST_F(MinimapOnDevice, ResetInvalidatesTheWholeMapOnce)
{
    YOK::Box box;
    // Settles the reset count seen (earlier tests may have reset devices).
    QV::Minimap::GetInvalidBox(box, false);
    EXPECT_FALSE(QV::Minimap::GetInvalidBox(box, false)); // nothing changed since
    EXPECT_TRUE(box.IsEmpty());

    realm->map()->InvalidatePoint(YOK::Point(5000, 5000, 0));
    ASSERT_TRUE(QV::Minimap::GetInvalidBox(box, false));
    EXPECT_FALSE(box.IsEmpty());
    EXPECT_LT(box.max.x - box.min.x, 12800);

    // A device reset: the next answer is the whole realm and drains the map's own areas.
    realm->map()->InvalidatePoint(YOK::Point(7000, 7000, 0));
    ASSERT_TRUE(device->Reset());
    ASSERT_TRUE(QV::Minimap::GetInvalidBox(box, false));
    EXPECT_EQ(box, YOK::Box(YOK::Point(0, 0), YOK::Point(12800, 12800)));
    EXPECT_FALSE(QV::Minimap::GetInvalidBox(box, false));
    // "full" asks for the whole realm at any time.
    EXPECT_TRUE(QV::Minimap::GetInvalidBox(box, true));
    EXPECT_EQ(box.max.x, 12800);
}

} // namespace qvMinimapDeviceTests
