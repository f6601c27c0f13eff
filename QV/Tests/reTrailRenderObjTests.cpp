/*
 * Tests the static trail resources of TrailRenderObj: the index list that RingIndices builds over
 * a ring history, and the Init and Done lifecycle driven by the RenderConfig limits. Init reads
 * MaxTrails and MaxTrailLength, and after Done it does nothing more for the rest of the run. The
 * second test saves both config values, sets its own, and restores them at the end.
 */
#include "Particles/reTrailRenderObj.h"
#include "reRenderConfig.h"

#include <gtest/gtest.h>

namespace reTrailRenderObjTests
{

TEST(TrailResources, RingIndicesRunTwiceAroundTheHistory)
{
    // Three vertices per ring over a history of four. Each segment takes 12 indices, so segment 5
    // starts at 5 × 12 = 60.
    const std::vector<uint16_t> l4 = QV::TrailRenderObj::RingIndices(3, 4);
    ASSERT_EQ(l4.size(), 72u); // 3 × 2 × 12
    // Segment 5 joins ring 1 (vertices 3..5) to ring 2 (vertices 6..8).
    const std::vector<uint16_t> segment5(l4.begin() + 60, l4.begin() + 72);
    // Each of the two quads is split into two triangles that share the first and the diagonal
    // vertex. For example, 3,4,7 and 3,7,6 join ring 1 to ring 2.
    EXPECT_EQ(segment5, (std::vector<uint16_t>{3, 4, 7, 3, 7, 6, 4, 5, 8, 4, 8, 7}));
    // Length 2: ring 0 to 1 and ring 1 back to 0.
    const std::vector<uint16_t> l2 = QV::TrailRenderObj::RingIndices(2, 2);
    // Ring 0 is vertices 0 and 1, and ring 1 is vertices 2 and 3. The second segment runs from
    // ring 1 back to ring 0.
    EXPECT_EQ(l2, (std::vector<uint16_t>{0, 1, 3, 0, 3, 2, 2, 3, 1, 2, 1, 0}));
    // A history of one ring has nothing to join, so the list is empty.
    EXPECT_TRUE(QV::TrailRenderObj::RingIndices(1, 4).empty());
}

TEST(TrailResources, InitWorksOncePerRun)
{
    const int trails = QV::RenderConfig::MaxTrails.m_Value;
    const int length = QV::RenderConfig::MaxTrailLength.m_Value;
    QV::RenderConfig::MaxTrails.m_Value = 3;
    QV::RenderConfig::MaxTrailLength.m_Value = 1;
    // This expects -1, so the test must run before anything else in the process calls Init.
    EXPECT_EQ(QV::TrailRenderObj::GetMaxTrails(), -1);
    QV::TrailRenderObj::Init();
    EXPECT_EQ(QV::TrailRenderObj::GetMaxTrails(), 3);
    // A configured length of 1 is raised to 2.
    EXPECT_EQ(QV::TrailRenderObj::GetTrailLength(), 2);
    EXPECT_EQ(QV::TrailRenderObj::GetSlots(), (std::vector<uint8_t>{0, 0, 0}));
    QV::TrailRenderObj::Done();
    EXPECT_EQ(QV::TrailRenderObj::GetMaxTrails(), 0);
    // After Done, Init leaves the count at 0 and the slots empty.
    QV::TrailRenderObj::Init(); // never again after Done
    EXPECT_EQ(QV::TrailRenderObj::GetMaxTrails(), 0);
    EXPECT_TRUE(QV::TrailRenderObj::GetSlots().empty());
    EXPECT_STREQ(QV::TrailRenderObj::idHistoryPoints().c_str(), "history_points");
    QV::RenderConfig::MaxTrails.m_Value = trails;
    QV::RenderConfig::MaxTrailLength.m_Value = length;
}

} // namespace reTrailRenderObjTests
