// Queued render-thread changes: the double buffer, busy uploads, ownership of the source bytes.
#include "qvDeviceFixture.h"
#include "qvPlainRenderObj.h"

#include "reBufferLists.h"
#include "reDelayedOps.h"
#include "reRenderObj.h"
#include "World/zekGameObject.h"

#include <map>

namespace reDelayedOpsTests
{

// Logs each target call in order so a test can compare the whole sequence. Name prints the pointer
// value divided by 8: 0x80 → "16", 0x40 → "8".
class RecordingTarget : public QV::DelayedOpsTarget
{
  public:
    void KeepRenderObject(ZEK::GameObject* o) override { log.push_back("keep " + Name(o)); }
    void PrecacheRenderObj(ZEK::GameObject* o) override { log.push_back("precache " + Name(o)); }
    void SetMaterial(QV::IRenderObj*, QV::Material*) override { log.push_back("material"); }
    void SetRenderFlags(QV::IRenderObj*, unsigned flags) override { log.push_back("flags " + std::to_string(flags)); }
    void UpdateTransform(QV::IRenderObj*) override { log.push_back("transform"); }

    std::string Name(ZEK::GameObject* o) { return std::to_string(reinterpret_cast<uintptr_t>(o) / 8); }
    std::vector<std::string> log;
};

// A buffer reports busy for its remaining count of tries.
std::map<const void*, int> g_busyTries;
// Counts every probe call, so a test can tell how many upload passes asked before giving up.
int g_busyAsked = 0;
// Keyed by the VertexBuffer's address. A listed buffer reports busy while its tries remain,
// spending one per call; an unlisted or spent buffer is idle.
bool BusyProbe(const void* buffer)
{
    ++g_busyAsked;
    auto found = g_busyTries.find(buffer);
    if (found == g_busyTries.end() || found->second == 0)
        return false;
    --found->second;
    return true;
}

using Plain = qvTests::PlainRenderObj;

// Installs the recording target, the queue and the busy probe, then makes a range of 4 vertices
// with stride 8, which is 32 bytes.
class DelayedOpsTest : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
        QV::SetDelayedOpsTarget(&target);
        QV::SetDelayedRenderOps(&QV::GetDelayedRenderOpsQueue());
        QV::SetBufferBusyProbe(&BusyProbe);
        g_busyTries.clear();
        g_busyAsked = 0;
        ASSERT_TRUE(list.CreateVb(vb, 4, 8, 0));
    }
    void TearDown() override
    {
        // Pending operations are released first, while the target and probe are still installed
        // for them to reach. The range is freed before its list lets go of the chunk.
        QV::ReleaseDelayedRenderOperations();
        QV::SetBufferBusyProbe(nullptr);
        QV::SetDelayedOpsTarget(nullptr);
        QV::SetDelayedRenderOps(nullptr);
        vb.Free();
        list.Flush();
        Fixture::TearDown();
    }
    // Reads all 32 bytes (4 vertices × stride 8) through a no-overwrite lock.
    std::vector<uint8_t> Contents()
    {
        auto* bytes = static_cast<uint8_t*>(vb.Lock(0, 4, QV::LockNoOverwrite));
        std::vector<uint8_t> out(bytes, bytes + 32);
        vb.Unlock();
        return out;
    }
    // Runs the render half's start: the previous build's operations.
    void Flip() { QV::ExecDelayedRenderOperations(); }

    RecordingTarget target;
    QV::VertexBufferChunkedList list{1024, "delayed"};
    QV::VertexBuffer vb;
};

TEST_F(DelayedOpsTest, BusyUploadIsForcedOnTheEleventhTry)
{
    std::vector<uint8_t> data(32);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i + 1);
    g_busyTries[&vb] = 1000; // never idle
    // Queued as a copy and not forced, so nothing is written until the flip.
    ASSERT_TRUE(QV::DelayLock(&vb, QV::LockDiscard, data.data(), QV::DelayLockCopy, false));
    data.assign(32, 0); // queued as a copy: the caller's bytes may change
    EXPECT_TRUE(QV::IsThereDelayedRenderOperations());
    Flip();
    // The buffer never goes idle. After ten asking passes the eleventh writes without asking, so
    // the probe count stops at 10.
    EXPECT_EQ(g_busyAsked, 10) << "ten passes without force";
    std::vector<uint8_t> expected(32);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = uint8_t(i + 1);
    EXPECT_EQ(Contents(), expected);
    EXPECT_FALSE(QV::IsThereDelayedRenderOperations());
}

TEST_F(DelayedOpsTest, ReleaseStillUploadsAndRevertDropsOwnedCopies)
{
    uint8_t* given = new uint8_t[16];
    std::memset(given, 0xAB, 16);
    // Vertices 2 and 3 are bytes 16 to 31. With DelayLockGive the queue takes ownership of the
    // array, so the test does not delete it.
    ASSERT_TRUE(QV::DelayLock(&vb, 2, 2, QV::LockNoOverwrite, given, QV::DelayLockGive, false));
    const size_t mark = QV::DelayGetNumLocks();
    uint8_t other[16] = {};
    ASSERT_TRUE(QV::DelayLock(&vb, 0, 2, QV::LockNoOverwrite, other, QV::DelayLockCopy, false));
    // Reverting to the current count leaves every lock queued.
    QV::DelayRevertLocks(QV::DelayGetNumLocks()); // nothing
    EXPECT_EQ(QV::DelayGetNumLocks(), mark + 1);
    QV::DelayRevertLocks(mark); // the copy is freed (ASan sees a leak otherwise)
    EXPECT_EQ(QV::DelayGetNumLocks(), mark);

    g_busyTries[&vb] = 1000;
    // The buffer stays busy, yet the release still writes the given bytes and leaves no lock
    // behind.
    QV::ReleaseDelayedRenderOperations();
    const auto bytes = Contents();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), std::vector<uint8_t>(16, 0xAB));
    EXPECT_EQ(QV::DelayGetNumLocks(), 0u);
}

TEST_F(DelayedOpsTest, ImmediateCopyUsesTheCallersBytesAndBadRangesAreRefused)
{
    uint8_t data[32];
    std::memset(data, 0x5C, sizeof(data));
    g_busyTries[&vb] = 1000;
    // Immediate: the caller's array is written at once and stays the caller's, so nothing is
    // queued.
    EXPECT_TRUE(QV::DelayLock(&vb, QV::LockDiscard, data, QV::DelayLockCopy, true)); // forced, not deleted
    EXPECT_EQ(Contents(), std::vector<uint8_t>(32, 0x5C));
    EXPECT_EQ(QV::DelayGetNumLocks(), 0u);

    // The range holds 4 vertices, so each of these is refused: start 3 plus 2 runs past the end, a
    // negative start, a negative count, and a start of 4.
    EXPECT_FALSE(QV::DelayLock(&vb, 3, 2, QV::LockNoOverwrite, data, QV::DelayLockKeep, false));
    EXPECT_FALSE(QV::DelayLock(&vb, -1, 1, QV::LockNoOverwrite, data, QV::DelayLockKeep, false));
    EXPECT_FALSE(QV::DelayLock(&vb, 0, -4, QV::LockNoOverwrite, data, QV::DelayLockCopy, false));
    EXPECT_FALSE(QV::DelayLock(&vb, 4, 1, QV::LockNoOverwrite, new uint8_t[8], QV::DelayLockGive, false));
    EXPECT_EQ(QV::DelayGetNumLocks(), 0u);
}

TEST_F(DelayedOpsTest, OperationsRunAfterTheFlipPrecacheOnceInAddressOrder)
{
    // Fake addresses that are never dereferenced: the recording target only prints their value.
    auto* a = reinterpret_cast<ZEK::GameObject*>(uintptr_t(0x80));
    auto* b = reinterpret_cast<ZEK::GameObject*>(uintptr_t(0x40));
    auto* obj = reinterpret_cast<QV::IRenderObj*>(uintptr_t(0x100));
    Plain moved;
    QV::DelayPrecacheRenderObject(a);
    QV::DelayPrecacheRenderObject(b);
    QV::DelayPrecacheRenderObject(a);
    QV::DelaySetRenderFlags(obj, 3);
    QV::DelaySetMaterial(obj, nullptr);
    QV::DelayUpdateTransform(&moved);
    QV::DelayKeepRenderObj(a);
    // Keeping an object does not mark a recreate of it as delayed.
    EXPECT_FALSE(QV::IsRecreateRenderObjDelayed(a));

    // The flip runs the queue by kind, not by call order: keep first, then precaches, then
    // material, then flags, then transforms. Material runs before flags even though flags were
    // queued first. The two precaches of a collapse into one, and the lower address runs first.
    Flip();
    EXPECT_EQ(target.log, (std::vector<std::string>{"keep 16", "precache 8", "precache 16", "material", "flags 3",
                                                    "transform"}));
    // What is queued during the next build waits for the next flip.
    target.log.clear();
    // Queued after the flip, so it stays in the queue until the next one.
    QV::DelaySetRenderFlags(obj, 5);
    EXPECT_TRUE(target.log.empty());
    Flip();
    EXPECT_EQ(target.log, std::vector<std::string>{"flags 5"});
}

// A game object destroyed while its precache waits in the queue is never handed to the target.
TEST_F(DelayedOpsTest, DestroyedGameObjectLeavesTheQueue)
{
    // This target reads through the object. Only the kept object may reach it, and its log must
    // hold exactly that one call.
    struct ReadingTarget : RecordingTarget
    {
        void PrecacheRenderObj(ZEK::GameObject* o) override
        {
            log.push_back(o->GetClass() == nullptr ? "precache" : "precache classed");
        }
    } reading;
    QV::SetDelayedOpsTarget(&reading);
    auto kept = std::make_unique<ZEK::GameObject>();
    auto dying = std::make_unique<ZEK::GameObject>();
    QV::DelayPrecacheRenderObject(dying.get());
    QV::DelayPrecacheRenderObject(kept.get());
    // Destroyed after being queued but before the flip.
    dying.reset();
    Flip();
    EXPECT_EQ(reading.log, std::vector<std::string>{"precache"});
    QV::SetDelayedOpsTarget(&target);
}

// The plain target gives a queued object the world matrix of its frame; an object deleted before the flip leaves
// the queue.
TEST_F(DelayedOpsTest, QueuedTransformsTakeTheFrameAtTheFlip)
{
    // With no target installed, the plain behaviour in the comment above applies.
    QV::SetDelayedOpsTarget(nullptr);
    Plain moved;
    auto dying = std::make_unique<Plain>();
    moved.GetFrame().SetPos(D3DXVECTOR3(3, 4, 5));
    // The object is queued twice and the doomed one once in between; after the flip none of the
    // three entries may remain.
    QV::DelayUpdateTransform(&moved);
    QV::DelayUpdateTransform(dying.get());
    QV::DelayUpdateTransform(&moved);
    EXPECT_EQ(moved.GetWorldMatrix()._41, 0.0f) << "drawn where it was until the render half takes it";
    dying.reset();
    Flip();
    EXPECT_EQ(D3DXVECTOR3(moved.GetWorldMatrix()._41, moved.GetWorldMatrix()._42, moved.GetWorldMatrix()._43),
              D3DXVECTOR3(3, 4, 5));
    // The object's own count of queued updates returns to zero once the flip has applied them.
    EXPECT_EQ(moved.QueuedTransforms(), 0u);
    EXPECT_FALSE(QV::IsThereDelayedRenderOperations());
    QV::SetDelayedOpsTarget(&target);
}

} // namespace reDelayedOpsTests
