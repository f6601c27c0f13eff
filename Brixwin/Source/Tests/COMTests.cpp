/*
 * Tests the COM emulation layer: class registration and CoCreateInstance lookup, the built-in
 * registrations CoInitialize performs, the separate internal and external reference counts of the
 * CBrixIUnknown bases, and assorted COM helper functions. CountedObject wraps either base in
 * IUnknown and sets a caller-owned flag when deleted, so a test can see exactly which release
 * destroyed an object. COMRuntime tests reset the registry before and after, because registrations
 * outlive CoUninitialize. Outputs are preset to non-null values to show that failures write null.
 */
#include "COM/BrixCOMRegistry.h"
#include "COM/CBrixIUnknown.h"

#include <netlistmgr.h>
#include <objbase.h>
#include <wbemidl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace COMTests
{
// A COM object that records its own deletion.
template <class Base>
class CountedObject : public IUnknown, public Base
{
  public:
    // mDeleted must outlive the object, since the destructor writes through it.
    explicit CountedObject(bool* deleted) : mDeleted(deleted) {}
    ~CountedObject() override { *mDeleted = true; }
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        // QueryInterface goes to the base's internal lookup, while AddRef and Release move only
        // the external count.
        return this->InternalQueryInterface(riid, ppvObject);
    }
    ULONG AddRef() override { return this->ExternalAddRef(); }
    ULONG Release() override { return this->ExternalRelease(); }
    // Counts how often the base calls its first-reference hook.
    void OnInitialAddRef() override { ++initialAddRefs; }

    int initialAddRefs = 0;

  private:
    bool* mDeleted;
};

// Two ids differing only in their last byte, one registered as a class and one as an interface.
DEFINE_GUID(kTestClass, 0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB);
DEFINE_GUID(kTestInterface, 0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBC);

// Globals, because the factories are plain functions taking only a GUID; each factory returns its
// object already holding one reference, which the caller's Release drops.
bool gFirstDeleted = false;
bool gSecondDeleted = false;
IUnknown* CreateFirst(const GUID&)
{
    auto* object = new CountedObject<CBrixIUnknownST>(&gFirstDeleted);
    object->AddRef();
    return object;
}
IUnknown* CreateSecond(const GUID&)
{
    auto* object = new CountedObject<CBrixIUnknownST>(&gSecondDeleted);
    object->AddRef();
    return object;
}

class COMRuntime : public ::testing::Test
{
  protected:
    void SetUp() override { Brixwin::BrixCoResetForTesting(); }
    void TearDown() override { Brixwin::BrixCoResetForTesting(); }
};

TEST_F(COMRuntime, TheLocatorExistsOnlyAfterCoInitialize)
{
    // Preset to non-null to show the failing call writes null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); // a second call is S_OK too
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator, &out), S_OK);
    auto* locator = static_cast<IWbemLocator*>(out);
    ASSERT_NE(locator, nullptr);
    // AddRef returning 2 shows the locator arrives with one reference; two releases bring it to 0.
    EXPECT_EQ(locator->AddRef(), 2u); // created with one reference
    EXPECT_EQ(locator->Release(), 1u);
    EXPECT_EQ(locator->Release(), 0u);

    CoUninitialize(); // registrations stay
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_ALL, IID_IUnknown, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
}

TEST_F(COMRuntime, RegistrationKeepsTheFirstFunctionAndInterfacesComeFirst)
{
    // The second registration for the same class is ignored: the object made and deleted is the
    // first factory's.
    Brixwin::BrixwinCoRegisterClass(&CreateFirst, kTestClass);
    Brixwin::BrixwinCoRegisterClass(&CreateSecond, kTestClass);
    gFirstDeleted = gSecondDeleted = false;
    void* out = nullptr;
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_TRUE(gFirstDeleted);
    EXPECT_FALSE(gSecondDeleted);

    // A null interface entry is passed over; a real one wins over the class.
    Brixwin::CoRegister(nullptr, kTestInterface);
    // The null interface entry is skipped, so the class factory runs again and the second
    // factory's object is never made.
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kTestInterface, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_FALSE(gSecondDeleted);
    // After the reset only the interface entry exists, so success shows lookup by interface id
    // works without the class.
    Brixwin::BrixCoResetForTesting();
    Brixwin::CoRegister(&CreateSecond, kTestInterface);
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, kTestInterface, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_TRUE(gSecondDeleted);
}

TEST_F(COMRuntime, TheBuiltInSlotsRunInOrder)
{
    // Static so the lambdas can use it without capturing; cleared because a static keeps values
    // across runs.
    static std::vector<int> order;
    order.clear();
    // The real network-list slot is saved so it can be put back.
    const Brixwin::BrixCoRegistration networkList = Brixwin::gBrixCoRegisterNetworkListManager;
    Brixwin::gBrixCoRegisterNetworkListManager = [] {
        void* out = nullptr;
        // The locator is not registered yet when the network list goes first.
        EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_ALL, IID_IUnknown, &out), E_NOINTERFACE);
        order.push_back(1);
    };
    Brixwin::gBrixCoRegisterWICImagingFactory = [] {
        void* out = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_ALL, IID_IUnknown, &out), S_OK);
        static_cast<IUnknown*>(out)->Release();
        order.push_back(3);
    };
    // The second CoInitialize runs no slot again, so order holds one 1 and one 3.
    CoInitialize(nullptr);
    CoInitialize(nullptr);
    Brixwin::gBrixCoRegisterNetworkListManager = networkList;
    Brixwin::gBrixCoRegisterWICImagingFactory = nullptr;
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST_F(COMRuntime, TheNetworkListManagerExistsAfterCoInitialize)
{
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager, &out),
              E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    CoInitialize(nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager, &out), S_OK);
    auto* manager = static_cast<INetworkListManager*>(out);
    // Preset to 7 to show get_IsConnected writes a value.
    VARIANT_BOOL connected = 7;
    EXPECT_EQ(manager->get_IsConnected(&connected), S_OK);
    EXPECT_NE(connected, 7);
    manager->Release();
}

TEST(COMCounts, SingleThreadedCountsStayApart)
{
    bool deleted = false;
    auto* object = new CountedObject<CBrixIUnknownST>(&deleted);
    // Each count returns its own value, and the first-reference hook fires once; releasing the
    // external count to 0 does not delete while the internal reference remains, and the internal
    // release to 0 does.
    EXPECT_EQ(object->ExternalAddRef(), 1u);
    EXPECT_EQ(object->InternalAddRef(), 1u);
    EXPECT_EQ(object->initialAddRefs, 1);
    EXPECT_EQ(object->ExternalRelease(), 0u);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(object->GetInternalCountForTesting(), 1u);
    EXPECT_EQ(object->InternalRelease(), 0u);
    EXPECT_TRUE(deleted);
}

TEST(COMCounts, AtomicCountsStayApartAndOneReleaseDeletes)
{
    bool deleted = false;
    auto* object = new CountedObject<CBrixIUnknownMTNoCS>(&deleted);
    EXPECT_EQ(object->InternalAddRef(), 1u);
    EXPECT_EQ(object->ExternalAddRef(), 1u);
    EXPECT_EQ(object->ExternalAddRef(), 2u);
    // Both counts share one 64-bit word, internal in the upper 32 bits and external in the lower:
    // internal 1 and external 2 give (1 << 32) | 2.
    EXPECT_EQ(object->GetCountWordForTesting(), (uint64_t(1) << 32) | 2);
    EXPECT_EQ(object->ExternalRelease(), 1u);
    EXPECT_EQ(object->ExternalRelease(), 0u);
    EXPECT_FALSE(deleted);

    // Four threads each run 2000 balanced rounds; the external count may fall back to 0 many
    // times, but the internal reference taken above keeps the object alive until the final
    // InternalRelease.
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < kRounds; ++i)
            {
                object->AddRef();
                object->InternalAddRef();
                object->Release();
                object->InternalRelease();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(object->InternalRelease(), 0u);
    EXPECT_TRUE(deleted);
}

TEST(COMCounts, QueryInterfaceAnswersIUnknownOnly)
{
    bool deleted = false;
    auto* object = new CountedObject<CBrixIUnknownST>(&deleted);
    object->AddRef();
    void* out = reinterpret_cast<void*>(1);
    // Another interface id gives E_NOINTERFACE with a null output, a null output pointer gives
    // E_POINTER, and success adds a reference, so two Releases are needed.
    EXPECT_EQ(object->QueryInterface(IID_IWbemLocator, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(object));
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(deleted);
}

TEST(COMFunctions, TextMemoryVariantsAndPlaceholders)
{
    LPOLESTR text = nullptr;
    // A null output pointer is refused; the string form uses lowercase hex inside braces.
    EXPECT_EQ(StringFromCLSID(IID_IUnknown, nullptr), E_INVALIDARG);
    ASSERT_EQ(StringFromCLSID(IID_IUnknown, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{00000000-0000-0000-c000-000000000046}");
    CoTaskMemFree(text);
    EXPECT_EQ(class_uuidof<IUnknown>::__IID, IID_IUnknown);

    GUID a{}, b{};
    EXPECT_EQ(CoCreateGuid(&a), S_OK);
    EXPECT_EQ(CoCreateGuid(&b), S_OK);
    EXPECT_FALSE(a == b);

    void* block = CoTaskMemAlloc(8);
    // The reallocation returns null, so the original block stays owned and is freed.
    EXPECT_EQ(CoTaskMemRealloc(block, 64), nullptr);
    CoTaskMemFree(block);

    PROPVARIANT variant{};
    variant.vt = VT_I4;
    variant.lVal = 7;
    // A VT_I4 variant is left as it is, a VT_UI1 one is cleared to VT_EMPTY with its value zeroed,
    // and a null pointer is accepted.
    EXPECT_EQ(PropVariantClear(&variant), S_OK);
    EXPECT_EQ(variant.vt, VT_I4);
    EXPECT_EQ(variant.lVal, 7);
    variant.vt = VT_UI1;
    EXPECT_EQ(PropVariantClear(&variant), S_OK);
    EXPECT_EQ(variant.vt, VT_EMPTY);
    EXPECT_EQ(variant.lVal, 0);
    EXPECT_EQ(PropVariantClear(nullptr), S_OK);

    // No class registry and no stream: an error and a null output, never success without one.
    CLSID clsid;
    // Prefilled so clearing to the zero GUID is visible.
    std::memset(&clsid, 0xAB, sizeof(clsid));
    EXPECT_EQ(CLSIDFromProgID(u"Some.Class", &clsid), E_NOTIMPL);
    EXPECT_EQ(clsid, GUID{});
    LPSTREAM stream = reinterpret_cast<LPSTREAM>(1);
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), E_NOTIMPL);
    EXPECT_EQ(stream, nullptr);

    LPDATAOBJECT data = reinterpret_cast<LPDATAOBJECT>(1);
    // The clipboard answers S_OK with no data object, and nothing counts as current.
    EXPECT_EQ(OleGetClipboard(&data), S_OK);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(OleIsCurrentClipboard(nullptr), S_FALSE);
}
} // namespace COMTests
