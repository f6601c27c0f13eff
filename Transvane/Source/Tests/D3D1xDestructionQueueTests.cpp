// Deferred destruction of device children: batches, bindings, children found again, and the debug name of
// the object base.
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"
#include "TvnD3D11DeviceFixture.h"

#include <atomic>
#include <cstring>

namespace D3D1xDestructionQueueTests
{
// A child that tells when it dies and whether the immediate context binds it.
class Child : public TvnD3D1xDeviceChild
{
  public:
    Child(TvnD3D1xDevice& device, bool& destroyed) : TvnD3D1xDeviceChild(device, false, true), mDestroyed(destroyed)
    {
        mDestroyed = false;
    }
    ~Child() override { mDestroyed = true; }
    bool IsBound(TvnD3D1xDeviceContext*) const override { return bound; }

    bool bound = false;

  private:
    bool& mDestroyed;
};

// The immediate context's counts: never deleted by its releases.
class ContextCounts : public CBrixIUnknownMTNoCS
{
  public:
    void OnFinalRelease() override {}
};

class D3D1xDestructionQueue : public TvnD3D11DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        TvnD3D11DeviceFixture::Fixture::SetUp();
        device = MakeDevice();
        ASSERT_NE(device, nullptr);
        core = Front(device);
        // Stands in for the immediate context: referenced, counting batches.
        contextCounts.ExternalAddRef();
        core->SetImmediateContextBatch(&contextCounts, &batch);
    }
    void TearDown() override
    {
        if (core != nullptr)
        {
            core->SetImmediateContextBatch(nullptr, nullptr);
            core->ProcessDestructionQueue(nullptr);
        }
        if (device != nullptr)
        {
            EXPECT_EQ(device->Release(), 0u);
        }
        TvnD3D11DeviceFixture::Fixture::TearDown();
    }

    // Made and released once by the application.
    Child* Released(bool& destroyed)
    {
        auto* child = new Child(*core, destroyed);
        child->ExternalAddRef();
        child->ExternalRelease();
        return child;
    }

    ID3D11Device* device = nullptr;
    TvnD3D11Device* core = nullptr;
    ContextCounts contextCounts;
    std::atomic<uint64_t> batch{5};
};

TEST_F(D3D1xDestructionQueue, ChildDiesWhenItsBatchHasEnded)
{
    bool destroyed = false;
    Child* child = Released(destroyed);
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(child->IsQueued());
    EXPECT_EQ(child->GetBatch(), 5u);

    std::atomic<uint64_t> earlier{4};
    core->ProcessDestructionQueue(&earlier);
    EXPECT_FALSE(destroyed) << "batch 5 has not ended at 4";
    EXPECT_EQ(earlier.load(), 5u);

    core->ProcessDestructionQueue(&batch);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(batch.load(), 6u);
}

TEST_F(D3D1xDestructionQueue, BoundChildWaitsUntilUnbound)
{
    bool destroyed = false;
    Child* child = Released(destroyed);
    child->bound = true;
    core->ProcessDestructionQueue(&batch);
    EXPECT_FALSE(destroyed);
    child->bound = false;
    core->ProcessDestructionQueue(&batch);
    EXPECT_TRUE(destroyed);
}

TEST_F(D3D1xDestructionQueue, ChildReferencedAgainIsUnlinkedAndQueuedAnew)
{
    bool destroyed = false;
    Child* child = Released(destroyed);
    batch = 7;
    child->ExternalAddRef();
    EXPECT_EQ(child->GetReuseBatch(), 7u);
    core->ProcessDestructionQueue(&batch);
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(child->IsQueued()) << "a referenced child is unlinked, not deleted";

    child->ExternalRelease();
    EXPECT_TRUE(child->IsQueued());
    EXPECT_EQ(child->GetBatch(), 8u);
    // Its reuse batch 7 has ended, its new batch 8 not yet.
    batch = 7;
    core->ProcessDestructionQueue(&batch);
    EXPECT_FALSE(destroyed);
    core->ProcessDestructionQueue(&batch);
    EXPECT_TRUE(destroyed);
}

TEST_F(D3D1xDestructionQueue, WithoutBatchesChildrenDieAtOnce)
{
    bool first = false;
    bool second = false;
    Released(first);
    EXPECT_FALSE(first);

    // No counted batch (the context has no references): deleted inside the final release.
    contextCounts.ExternalRelease();
    Released(second);
    EXPECT_TRUE(second);
    contextCounts.ExternalAddRef();

    // Without a counter every unreferenced queued child goes, whatever its batch.
    core->ProcessDestructionQueue(nullptr);
    EXPECT_TRUE(first);
}

TEST_F(D3D1xDestructionQueue, LastDeviceReferenceHeldByAQueuedChild)
{
    bool destroyed = false;
    Child* child = Released(destroyed);
    child->ExternalAddRef();
    // The application lets go of the device; the child's internal reference keeps it.
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    child->ExternalRelease();
    // The pass deletes the child, which gives up the device's last reference after the pass.
    core->SetImmediateContextBatch(nullptr, nullptr);
    core->ProcessDestructionQueue(nullptr);
    EXPECT_TRUE(destroyed);
    core = nullptr;
}

TEST_F(D3D1xDestructionQueue, DebugNameFollowsPrivateData)
{
    bool destroyed = false;
    auto* child = new Child(*core, destroyed);
    child->ExternalAddRef();
    char buffer[16] = {};
    UINT size = sizeof(buffer);
    ASSERT_EQ(child->GetPrivateData(WKPDID_D3DDebugObjectName, &size, buffer), S_OK);
    EXPECT_EQ(std::string(buffer, size), "<unnamed>");
    EXPECT_EQ(child->SetPrivateData(WKPDID_D3DDebugObjectName, 5, "abcdefgh"), S_OK);
    EXPECT_EQ(child->GetName(), "abcde");
    size = sizeof(buffer);
    ASSERT_EQ(child->GetPrivateData(WKPDID_D3DDebugObjectName, &size, buffer), S_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(buffer, size), "abcde");
    child->ExternalRelease();
    core->ProcessDestructionQueue(&batch);
    EXPECT_TRUE(destroyed);
}
} // namespace D3D1xDestructionQueueTests
