/*
 * Drives Metal queries on a fixture device that draws into a small target and whose GPU can be
 * told how many visibility samples each draw yields, or paused and resumed. The counting test
 * brackets draws with Begin and End. It checks that only the bracketed draws are summed, that the
 * result waits for its command buffer, and that an async target receives the same value. The time
 * test holds the GPU so results stay pending, then resumes it and checks that stamps, event flags
 * and async targets all arrive.
 */
#include "Metal/CMetalCountingQuery.h"
#include "Metal/CMetalTimeQuery.h"
#include "MetalDrawFixture.h"

#include <gtest/gtest.h>

namespace MetalQueryTests
{
class MetalQuery : public MetalDrawFixture::Fixture
{
  protected:
    void SetUp() override
    {
        MetalDrawFixture::Fixture::SetUp();
        // A failed Create stops the test here, before Run, so every test body starts with a live
        // device.
        ASSERT_NE(Create(DrawConfig()), nullptr);
        Run();
    }

    std::unique_ptr<Vodir3DQuery> Query(uint32_t type) { return device->CreateQuery(Vodir3D::QueryType(type)); }
};

TEST_F(MetalQuery, OcclusionQuerySumsTheSamplesOfItsDraws)
{
    // With 5 samples per draw and three counted draws, the expected sum is 3 × 5 = 15.
    MTLTestControls::SetVisibilitySamplesPerDraw(5);
    BindTarget(8, 8);
    SetBasicPipeline();
    std::unique_ptr<Vodir3DQuery> query = Query(2);
    ASSERT_NE(dynamic_cast<CMetalCountingQuery*>(query.get()), nullptr);
    // The query created for type 2 is a CMetalCountingQuery with an 8-byte result.
    EXPECT_EQ(query->GetDataSize(), 8u);
    ASSERT_TRUE(device->DrawPrimitives(0, 3)); // before Begin: not counted
    query->Begin();
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_TRUE(device->DrawPrimitives(0, 3));
    query->End(nullptr);
    ASSERT_TRUE(device->DrawPrimitives(0, 3)); // after End: not counted
    auto async = std::make_shared<Vodir3DAsyncQueryData>();
    query->BeginGetDataAsync(async);

    uint64_t count = 0;
    // Not flushed, not waited for: not ready while its buffer is open.
    EXPECT_EQ(query->GetData(&count, sizeof(count), Vodir3D::kQueryDoNotFlush), 0u);
    // The open buffer's id is recorded so the id growing after the wait can show that the wait
    // committed that buffer.
    const uint64_t open = Queue().GetCurrentCommandBufferId();
    // kQueryWait returns the full 8 bytes only once the buffer holding the draws has been
    // committed and finished.
    EXPECT_EQ(query->GetData(&count, sizeof(count), Vodir3D::kQueryWait), 8u);
    EXPECT_GT(Queue().GetCurrentCommandBufferId(), open); // its buffer was committed
    EXPECT_EQ(count, 15u);
    ASSERT_TRUE(async->IsReady());
    uint64_t delivered = 0;
    EXPECT_EQ(async->GetData(&delivered, sizeof(delivered), 0), 8u);
    EXPECT_EQ(delivered, 15u);

    // The other counting types never become ready.
    std::unique_ptr<Vodir3DQuery> other = Query(8);
    // Type 8 is created and bracketed the same way, but gives no data even with kQueryWait.
    other->Begin();
    other->End(nullptr);
    EXPECT_EQ(other->GetData(&count, sizeof(count), Vodir3D::kQueryWait), 0u);
}

TEST_F(MetalQuery, TimeQueriesAnswerWhenTheirBufferCompletes)
{
    std::unique_ptr<Vodir3DQuery> first = Query(4);
    std::unique_ptr<Vodir3DQuery> second = Query(4);
    std::unique_ptr<Vodir3DQuery> event = Query(1);
    ASSERT_NE(dynamic_cast<CMetalTimeQuery*>(first.get()), nullptr);
    EXPECT_EQ(first->GetDataSize(), 8u);
    EXPECT_EQ(event->GetDataSize(), 1u);
    // Types 0 and 3 report no data at all.
    EXPECT_EQ(Query(0)->GetDataSize(), 0u);
    EXPECT_EQ(Query(3)->GetDataSize(), 0u);

    // While the GPU is paused, buffers committed from here stay unfinished until ResumeGPU.
    MTLTestControls::PauseGPU();
    auto firstTarget = std::make_shared<Vodir3DAsyncQueryData>();
    first->End(firstTarget);
    second->End(nullptr);
    auto eventTarget = std::make_shared<Vodir3DAsyncQueryData>();
    event->End(eventTarget);
    event->BeginGetDataAsync(nullptr);

    uint8_t done = 0xAA;
    // The event query answers 1 byte before completion, writing 0 over the 0xAA marker. The time
    // query below returns 0 bytes instead.
    EXPECT_EQ(event->GetData(&done, 1, Vodir3D::kQueryDoNotFlush), 1u);
    EXPECT_EQ(done, 0);
    uint64_t stamp = 0;
    EXPECT_EQ(first->GetData(&stamp, 8, 0), 0u); // committed, but the GPU has not run it
    EXPECT_FALSE(firstTarget->IsReady());
    // A query that goes before its buffer completes is never stamped.
    std::unique_ptr<Vodir3DQuery> dropped = Query(4);
    // Destroying this query while its buffer is held must not disturb the later completion of the
    // other queries.
    dropped->End(nullptr);
    dropped.reset();

    MTLTestControls::ResumeGPU();
    uint64_t firstStamp = 0, secondStamp = 0;
    EXPECT_EQ(first->GetData(&firstStamp, 8, Vodir3D::kQueryWait), 8u);
    EXPECT_EQ(second->GetData(&secondStamp, 8, Vodir3D::kQueryWait), 8u);
    EXPECT_NE(firstStamp, 0u);
    // Both ended in the same buffer, so they receive the same stamp.
    EXPECT_EQ(firstStamp, secondStamp);
    ASSERT_TRUE(firstTarget->IsReady());
    uint64_t delivered = 0;
    firstTarget->GetData(&delivered, 8, 0);
    EXPECT_EQ(delivered, firstStamp);
    EXPECT_EQ(event->GetData(&done, 1, 0), 1u);
    EXPECT_EQ(done, 1);
    ASSERT_TRUE(eventTarget->IsReady());

    // A later frame's timestamp is no earlier.
    Queue().Flush(true, false, false);
    std::unique_ptr<Vodir3DQuery> late = Query(4);
    late->End(nullptr);
    Queue().Flush(true, false, false);
    // After the second flush the late query answers without a wait flag.
    EXPECT_EQ(late->GetData(&stamp, 8, 0), 8u);
    EXPECT_GE(stamp, firstStamp);
}
} // namespace MetalQueryTests
