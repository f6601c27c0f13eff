/*
 * Tests TvnD3DPrivateData, a GUID-keyed store that copies plain bytes in, reads them back with
 * their size, and holds COM interfaces by reference. The first test takes one store through size
 * queries, replacement and removal. The second tracks a Counted object's external reference count
 * through each set, replace, read and destroy step.
 */
#include "Direct3D/Shared/TvnD3DPrivateData.h"

#include "COM/CBrixIUnknown.h"

#include <gtest/gtest.h>

namespace private_data_tests
{
DEFINE_GUID(kFirst, 0x11111111, 0x1111, 0x1111, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11);
DEFINE_GUID(kSecond, 0x22222222, 0x2222, 0x2222, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22);

// A counted object that says when it dies.
class Counted : public IUnknown, public CBrixIUnknownST
{
  public:
    // Starts with one external reference, owned by whoever called new. The test's final Release
    // must bring the count to zero before mDied flips.
    explicit Counted(bool& died) : mDied(died) { ExternalAddRef(); }
    ~Counted() override { mDied = true; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }

  private:
    // Refers to a flag owned by the test, so the flag must outlive the object.
    bool& mDied;
};
} // namespace private_data_tests

using namespace private_data_tests;

TEST(PrivateData, DataIsCopiedReplacedAndReadBackWithItsSize)
{
    TvnD3DPrivateData store;
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = uint8_t(i);
    EXPECT_EQ(store.SetPrivateData(kFirst, 16, bytes), S_OK);

    uint8_t small[4] = {};
    UINT size = sizeof(small);
    // A 4-byte buffer is too small for the 16 stored bytes. The call fails, reports the 16 it
    // needs, and copies nothing; small[3] would read 3 if bytes had been copied.
    EXPECT_EQ(store.GetPrivateData(kFirst, &size, small), E_OUTOFMEMORY);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(small[3], 0);
    size = 0;
    EXPECT_EQ(store.GetPrivateData(kFirst, &size, nullptr), S_OK);
    EXPECT_EQ(size, 16u);
    uint8_t out[32] = {};
    size = sizeof(out);
    EXPECT_EQ(store.GetPrivateData(kFirst, &size, out), S_OK);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(out[15], 15);

    size = 8;
    // An unknown GUID is not an error: it answers S_OK with size 0.
    EXPECT_EQ(store.GetPrivateData(kSecond, &size, out), S_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(store.GetPrivateData(kFirst, nullptr, out), E_POINTER);

    // The second value replaces the first; null data removes it.
    const uint32_t word = 0xABCD;
    store.SetPrivateData(kFirst, 4, &word);
    size = sizeof(out);
    EXPECT_EQ(store.GetPrivateData(kFirst, &size, out), S_OK);
    EXPECT_EQ(size, 4u);
    // Null data deletes the entry, so later reads see size 0, as for an unknown GUID.
    EXPECT_EQ(store.SetPrivateData(kFirst, 4, nullptr), S_OK);
    size = sizeof(out);
    EXPECT_EQ(store.GetPrivateData(kFirst, &size, out), S_OK);
    EXPECT_EQ(size, 0u);
}

TEST(PrivateData, InterfacesAreHeldOnceAndReleasedWhenReplacedOrDestroyed)
{
    bool firstDied = false;
    bool secondDied = false;
    auto* first = new Counted(firstDied);
    auto* second = new Counted(secondDied);
    {
        TvnD3DPrivateData store;
        store.SetPrivateDataInterface(kFirst, first);
        // The store adds its own reference: 1 from construction plus 1 held by the store.
        EXPECT_EQ(first->GetExternalCountForTesting(), 2u);
        // The same GUID again releases the first interface.
        store.SetPrivateDataInterface(kFirst, second);
        EXPECT_EQ(first->GetExternalCountForTesting(), 1u);
        IUnknown* out = nullptr;
        UINT size = sizeof(out);
        EXPECT_EQ(store.GetPrivateData(kFirst, &size, &out), S_OK);
        EXPECT_EQ(size, UINT(sizeof(void*)));
        EXPECT_EQ(out, second);
        // Reading an interface back returns the pointer and adds a reference for the caller: 1 own
        // + 1 store + 1 out = 3. That is why out is released below.
        EXPECT_EQ(second->GetExternalCountForTesting(), 3u);
        out->Release();
        // Plain data in its place releases the interface.
        const uint8_t byte = 1;
        store.SetPrivateData(kFirst, 1, &byte);
        EXPECT_EQ(second->GetExternalCountForTesting(), 1u);
        // The store takes a fresh reference (count 2) and gives it back when it is destroyed at
        // the closing brace.
        store.SetPrivateDataInterface(kSecond, second);
    }
    EXPECT_EQ(second->GetExternalCountForTesting(), 1u); // the store dropped only its own reference
    EXPECT_FALSE(secondDied);
    first->Release();
    second->Release();
    EXPECT_TRUE(firstDied);
    EXPECT_TRUE(secondDied);
}
