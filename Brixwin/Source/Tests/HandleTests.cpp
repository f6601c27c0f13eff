/*
 * Tests the handle layer behind the Windows handle calls. Handles are CHObject pointers:
 * CHObject::IsObject checks them through a cache, retain counts keep them alive, and named ones
 * are found per type with FindByName. The tests cover pseudo handles, closing and duplicating, and
 * creating and opening named events. They also cover two live objects that fall into the same
 * cache slot. A global test environment initialises the thread layer once before any test runs.
 */
#include "System/CHObject.h"
#include "Threads/CHEvent.h"
#include "Threads/CHThread.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
// The thread layer adopts the test's main thread as the main thread, as start-up does.
class ThreadsEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { BrixInitialiseThreads(); }
};

// AddGlobalTestEnvironment takes ownership of the environment and runs its SetUp before the first
// test; this global initialiser registers it when the program starts.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ThreadsEnvironment);
} // namespace

TEST(Handles, PseudoValuesAreNeverObjects)
{
    EXPECT_FALSE(CHObject::IsObject(nullptr));
    EXPECT_FALSE(CHObject::IsObject(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

TEST(Handles, CachedHandleIsInvalidAfterItsLastRelease)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CHObject::IsObject(event));
    EXPECT_TRUE(CHObject::IsObject(event)); // served from the cache this time
    EXPECT_TRUE(CloseHandle(event));
    // After the last release, the cache must not keep answering for the freed address.
    EXPECT_FALSE(CHObject::IsObject(event));
}

TEST(Handles, CloseAndDuplicateRejectUnknownHandles)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE duplicate = nullptr;
    // Duplicating within the same process returns the same pointer and adds one reference, even
    // when no target is given. Together with the creation that makes 3 references, and the three
    // closes give them back.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE, 0));
    EXPECT_EQ(duplicate, event);
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), nullptr, 0, FALSE, 0));
    EXPECT_EQ(static_cast<CHObject*>(event)->GetRetainCount(), 3);
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(event));
    EXPECT_TRUE(CloseHandle(event));

    // A double close or a stale handle fails instead of freeing the object again.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    int notAHandle = 0;
    SetLastError(0);
    // The address of a local int is not a known object, so DuplicateHandle rejects it.
    EXPECT_FALSE(DuplicateHandle(nullptr, &notAHandle, nullptr, &duplicate, 0, FALSE, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST(Handles, ReleaseOnCloseClearedKeepsTheObject)
{
    auto* event = new CHEvent(NString(), false, false);
    // With mReleaseOnClose cleared, CloseHandle succeeds but keeps the reference, so the test
    // releases the object itself.
    event->mReleaseOnClose = 0;
    EXPECT_TRUE(CloseHandle(event->AsHandle()));
    EXPECT_EQ(event->GetRetainCount(), 1);
    event->Release();
}

TEST(Handles, NamedObjectsAreFoundPerTypeAndFirstRegistrationWins)
{
    auto* first = new CHEvent(NString("Ready"), false, false);
    auto* second = new CHEvent(NString("Ready"), false, false);
    // Lookup is by type and name. The same name as a mutex finds nothing, and an empty name finds
    // nothing. The first event created keeps the name even though the second uses it too.
    EXPECT_EQ(CHObject::FindByName(kHandleTypeEvent, NString("Ready")), first);
    EXPECT_EQ(CHObject::FindByName(kHandleTypeMutex, NString("Ready")), nullptr);
    EXPECT_EQ(CHObject::FindByName(kHandleTypeEvent, NString()), nullptr);
    EXPECT_EQ(first->GetRetainCount(), 1); // finding takes no reference

    // Destroying the second, unregistered holder of the name must not drop the first from the table.
    second->Release();
    EXPECT_EQ(CHObject::FindByName(kHandleTypeEvent, NString("Ready")), first);
    first->Release();
    // Releasing the registered holder removes the name from the table.
    EXPECT_EQ(CHObject::FindByName(kHandleTypeEvent, NString("Ready")), nullptr);
}

TEST(Handles, NamedEventCreatedTwiceIsOneObject)
{
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"HandleTestsEvent");
    SetLastError(77);
    // A second create with the same name returns the existing event, reports ERROR_ALREADY_EXISTS
    // and keeps the first create's manual-reset setting.
    HANDLE b = CreateEventA(nullptr, FALSE, TRUE, "HandleTestsEvent");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(static_cast<CHEvent*>(a)->IsManualReset()); // the second create changes nothing
    HANDLE opened = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"HandleTestsEvent");
    EXPECT_EQ(opened, a);
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "NoSuchEvent"), nullptr);

    // Creating, creating again and opening took three references, so the event stays valid until
    // the third close.
    CloseHandle(opened);
    CloseHandle(b);
    EXPECT_TRUE(CHObject::IsObject(a));
    CloseHandle(a);
    EXPECT_FALSE(CHObject::IsObject(a));
    SetLastError(77);
    HANDLE fresh = CreateEventW(nullptr, FALSE, FALSE, u"HandleTestsEvent");
    EXPECT_EQ(GetLastError(), 77u); // a new event leaves the last error alone
    CloseHandle(fresh);
}

TEST(Handles, StdHandlesAndInformationAreFixed)
{
    // No standard output handle is set, and both the set call and the information call fail.
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), nullptr);
    EXPECT_FALSE(SetStdHandle(STD_OUTPUT_HANDLE, nullptr));
    EXPECT_FALSE(SetHandleInformation(nullptr, 0, 0));
}

TEST(Handles, ObjectsSharingACacheSlotBothValidate)
{
    // 510 live objects: at least two share one of the 509 cache slots.
    std::vector<CHEvent*> events;
    std::map<uintptr_t, CHEvent*> bySlot;
    CHEvent* a = nullptr;
    CHEvent* b = nullptr;
    // Objects are created until two addresses fall into the same slot modulo 509; with 509 slots,
    // 510 objects are always enough.
    while (a == nullptr)
    {
        auto* event = new CHEvent(NString(), false, false);
        events.push_back(event);
        auto [it, inserted] = bySlot.emplace(reinterpret_cast<uintptr_t>(event) % 509, event);
        if (!inserted)
        {
            a = it->second;
            b = event;
        }
    }
    // Validating a and b in turn makes each replace the other in the shared slot, and both must
    // still validate every time.
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_TRUE(CHObject::IsObject(a));
        EXPECT_TRUE(CHObject::IsObject(b));
    }
    // b holds the slot now; releasing a leaves it, releasing b clears it.
    EXPECT_TRUE(CHObject::IsObject(b));
    // Removing each object from events before releasing it keeps the final loop from releasing it
    // a second time.
    std::erase(events, a);
    a->Release();
    EXPECT_FALSE(CHObject::IsObject(a));
    EXPECT_TRUE(CHObject::IsObject(b));
    std::erase(events, b);
    b->Release();
    EXPECT_FALSE(CHObject::IsObject(b));
    for (CHEvent* event : events)
        event->Release();
}
