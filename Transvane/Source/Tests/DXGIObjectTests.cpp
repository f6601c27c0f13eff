// The DXGI factory, adapter and device: creation, enumeration, linked counts, parents and descriptions.
#include <d3d10.h>
#include <dxgi1_6.h>

#include "TvnD3D11DeviceFixture.h"

namespace DXGIObjectTests
{
// Every test starts with a fresh factory and its adapter 0, each holding one reference that
// TearDown gives back; a test that releases either itself must null the field so TearDown does not
// release it twice.
class DXGIObjects : public TvnD3D11DeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        TvnD3D11DeviceFixture::Fixture::SetUp();
        // SetUp asserts rather than expects, so a test body never runs with a null factory or
        // adapter.
        ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
        // EnumAdapters hands back an IDXGIAdapter; the cast to IDXGIAdapter4 relies on the
        // returned object carrying the whole adapter chain at one address.
        ASSERT_EQ(factory->EnumAdapters(0, reinterpret_cast<IDXGIAdapter**>(&adapter)), S_OK);
    }
    void TearDown() override
    {
        if (adapter != nullptr)
            adapter->Release();
        if (factory != nullptr)
            factory->Release();
        TvnD3D11DeviceFixture::Fixture::TearDown();
    }

    IDXGIFactory1* factory = nullptr;
    IDXGIAdapter4* adapter = nullptr;
};

TEST_F(DXGIObjects, FactoryInterfacesAndEnumeration)
{
    // A sentinel of 1 shows whether a failing call writes its out pointer; here it must stay 1.
    void* kept = reinterpret_cast<void*>(1);
    // CreateDXGIFactory refuses IID_IDXGIFactory6, while CreateDXGIFactory2 below and
    // QueryInterface on an existing factory accept later factory interfaces.
    EXPECT_EQ(CreateDXGIFactory(IID_IDXGIFactory6, &kept), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(kept, reinterpret_cast<void*>(1));
    IDXGIFactory7* factory7 = nullptr;
    // The flags value 1 given at creation comes back unchanged from GetCreationFlags, and asking
    // for IDXGIFactory5 still yields an object usable as IDXGIFactory7.
    ASSERT_EQ(CreateDXGIFactory2(1, IID_IDXGIFactory5, reinterpret_cast<void**>(&factory7)), S_OK);
    EXPECT_EQ(factory7->GetCreationFlags(), 1u);
    // A count of 0 proves the new factory held no other reference.
    EXPECT_EQ(factory7->Release(), 0u);

    IDXGIAdapter* out = reinterpret_cast<IDXGIAdapter*>(1);
    // A null out pointer is refused before the index is checked, so index 1 gives INVALID_CALL
    // rather than NOT_FOUND.
    EXPECT_EQ(factory->EnumAdapters(0, nullptr), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(factory->EnumAdapters(1, nullptr), DXGI_ERROR_INVALID_CALL);
    // Only one adapter exists: index 1 is not found and the out pointer keeps its sentinel.
    EXPECT_EQ(factory->EnumAdapters(1, &out), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(out, reinterpret_cast<IDXGIAdapter*>(1));
    IDXGIOutput* output = nullptr;
    // For outputs a null out pointer is answered with NOT_FOUND, not INVALID_CALL, even at index
    // 0, which exists.
    EXPECT_EQ(adapter->EnumOutputs(0, nullptr), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(adapter->EnumOutputs(1, &output), DXGI_ERROR_NOT_FOUND);
    ASSERT_EQ(adapter->EnumOutputs(0, &output), S_OK);
    output->Release();

    // The factory answers every factory interface up to 7.
    void* asked = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_IDXGIFactory6, &asked), S_OK);
    // The returned pointer equals the factory cast down to IDXGIFactory and up to IDXGIFactory7,
    // so every factory interface shares one object address.
    EXPECT_EQ(asked, static_cast<void*>(static_cast<IDXGIFactory7*>(static_cast<IDXGIFactory*>(factory))));
    static_cast<IUnknown*>(asked)->Release();
    // 7 is a sentinel that a refused feature query must leave untouched.
    BOOL tearing = 7;
    auto* factory5 = static_cast<IDXGIFactory5*>(static_cast<IDXGIFactory*>(factory));
    // Passing 4 bytes, the size of a BOOL, rules out a size mismatch as the reason for the
    // refusal.
    EXPECT_EQ(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, 4), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(tearing, 7);
}

TEST_F(DXGIObjects, AdapterKeepsItsFactoryAlive)
{
    // Only the adapter is held: the factory stays and is still its parent.
    EXPECT_EQ(factory->Release(), 0u);
    // Nulling the field keeps TearDown from releasing the factory a second time.
    factory = nullptr;
    IDXGIFactory* parent = nullptr;
    // GetParent adds a reference, released below; the factory is still alive after the test's own
    // reference went because the adapter holds one.
    ASSERT_EQ(adapter->GetParent(IID_IDXGIFactory, reinterpret_cast<void**>(&parent)), S_OK);
    ASSERT_NE(parent, nullptr);
    IDXGIAdapter* again = nullptr;
    ASSERT_EQ(parent->EnumAdapters(0, &again), S_OK);
    // Enumerating from the parent returns the same adapter object, not a new one.
    EXPECT_EQ(again, static_cast<IDXGIAdapter*>(adapter));
    again->Release();
    parent->Release();

    void* refused = reinterpret_cast<void*>(1);
    // Unlike the factory's QueryInterface, GetParent refuses IID_IDXGIFactory6 here, and on
    // refusal it writes null.
    EXPECT_EQ(adapter->GetParent(IID_IDXGIFactory6, &refused), E_NOINTERFACE);
    EXPECT_EQ(refused, nullptr);
    // A null out pointer gives E_INVALIDARG here, not the INVALID_CALL that EnumAdapters uses.
    EXPECT_EQ(adapter->GetParent(IID_IDXGIFactory, nullptr), E_INVALIDARG);

    // IDXGIObject adds one reference, which Release gives back.
    void* object = nullptr;
    ASSERT_EQ(adapter->QueryInterface(IID_IDXGIObject, &object), S_OK);
    // Release returning 1 leaves only the fixture's reference, which TearDown drops.
    EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 1u);
}

TEST_F(DXGIObjects, AdapterDescribesTheCurrentGPU)
{
    // The GPU record is shared by all tests; its fields are overwritten so the description can be
    // checked against known values.
    CVodirGPU& gpu = TvnTestEnvironment::MetalGPU();
    const uint32_t vram = gpu.vramMegabytes;
    gpu.vramMegabytes = 768;
    gpu.pciVendorId = 0x106B;
    gpu.subsystemId = 0x22;
    gpu.revision = 0x11;

    EXPECT_EQ(adapter->GetDesc(nullptr), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(adapter->GetDesc3(nullptr), DXGI_ERROR_UNSUPPORTED);
    DXGI_ADAPTER_DESC desc{};
    ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
    // 768 megabytes × 1,048,576 bytes = 805,306,368, so dedicated memory is reported in bytes from
    // the megabyte field.
    EXPECT_EQ(desc.DedicatedVideoMemory, SIZE_T(805306368));
    EXPECT_EQ(desc.VendorId, 0x106Bu);
    EXPECT_EQ(desc.SubSysId, 0x22u);
    EXPECT_EQ(desc.Revision, 0x11u);
    EXPECT_EQ(std::u16string(desc.Description), u"Test GPU");
    DXGI_ADAPTER_DESC3 desc3{};
    // Flags is preset to 5 to prove GetDesc3 overwrites it with 0 rather than leaving it as it
    // was.
    desc3.Flags = DXGI_ADAPTER_FLAG3(5);
    ASSERT_EQ(adapter->GetDesc3(&desc3), S_OK);
    EXPECT_EQ(desc3.Flags, 0);
    gpu.vramMegabytes = vram;

    LARGE_INTEGER version{};
    EXPECT_EQ(adapter->CheckInterfaceSupport(IID_ID3D11Device, &version), DXGI_ERROR_UNSUPPORTED);
    // A null version pointer is accepted: support is answered without writing a version.
    EXPECT_EQ(adapter->CheckInterfaceSupport(IID_ID3D10Device, nullptr), S_OK);
    EXPECT_EQ(adapter->CheckInterfaceSupport(IID_ID3D10Device, &version), S_OK);
    // The version is compared as one whole 64-bit value.
    EXPECT_EQ(version.QuadPart, 0x0001000000000000LL);

    // Memory information: nothing to ask without a device; the devices do not answer it.
    DXGI_QUERY_VIDEO_MEMORY_INFO info{};
    // With no live device on the adapter the query is unsupported; while one lives, the query
    // reaches the device, which answers E_NOTIMPL.
    EXPECT_EQ(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info), DXGI_ERROR_UNSUPPORTED);
    ID3D11Device* device = nullptr;
    ASSERT_EQ(createDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, 7, &device, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info), E_NOTIMPL);
    device->Release();
    // After the device's last release the answer is UNSUPPORTED again, so the adapter notices when
    // its device goes away.
    EXPECT_EQ(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info), DXGI_ERROR_UNSUPPORTED);
}

TEST_F(DXGIObjects, DXGIDeviceOfADirect3DDevice)
{
    // The device must reach a count of 0 at the end, so each interface taken from it here is
    // released first.
    ID3D11Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    IDXGIDevice* dxgiDevice = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)), S_OK);
    IDXGIDevice4* dxgiDevice4 = nullptr;
    ASSERT_EQ(dxgiDevice->QueryInterface(IID_IDXGIDevice4, reinterpret_cast<void**>(&dxgiDevice4)), S_OK);
    // IDXGIDevice4 comes back as the same pointer as IDXGIDevice: one object carries the whole
    // DXGI device chain.
    EXPECT_EQ(static_cast<IDXGIDevice*>(dxgiDevice4), dxgiDevice);

    UINT latency = 0;
    EXPECT_EQ(dxgiDevice4->GetMaximumFrameLatency(&latency), S_OK);
    // The default maximum frame latency is 3.
    EXPECT_EQ(latency, 3u);
    EXPECT_EQ(dxgiDevice4->SetMaximumFrameLatency(40), S_OK);
    EXPECT_EQ(dxgiDevice4->GetMaximumFrameLatency(&latency), S_OK);
    EXPECT_EQ(latency, 40u);
    // Setting 0 restores the default of 3 rather than storing 0.
    EXPECT_EQ(dxgiDevice4->SetMaximumFrameLatency(0), S_OK);
    EXPECT_EQ(dxgiDevice4->GetMaximumFrameLatency(&latency), S_OK);
    EXPECT_EQ(latency, 3u);
    EXPECT_EQ(dxgiDevice4->GetMaximumFrameLatency(nullptr), DXGI_ERROR_INVALID_CALL);
    // 9 is a sentinel that the unsupported call must leave untouched.
    INT priority = 9;
    EXPECT_EQ(dxgiDevice4->GetGPUThreadPriority(&priority), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(priority, 9);

    // The parent is the adapter for the first four adapter interfaces; each call adds a reference.
    IDXGIAdapter* first = nullptr;
    IDXGIAdapter* second = nullptr;
    ASSERT_EQ(dxgiDevice->GetAdapter(&first), S_OK);
    ASSERT_EQ(dxgiDevice->GetAdapter(&second), S_OK);
    // Both calls return the same adapter object.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->Release(), 2u) << "the DXGI device's own reference and the second call's";
    second->Release();
    // On refusal the sentinel is overwritten with null.
    void* parent = reinterpret_cast<void*>(1);
    EXPECT_EQ(dxgiDevice->GetParent(IID_IDXGIAdapter4, &parent), E_NOINTERFACE);
    EXPECT_EQ(parent, nullptr);

    // A DXGI device does not answer the Direct3D device interfaces.
    void* d3d = reinterpret_cast<void*>(1);
    EXPECT_EQ(dxgiDevice->QueryInterface(IID_ID3D11Device, &d3d), E_NOINTERFACE);
    EXPECT_EQ(d3d, nullptr);

    // Swap chains refuse what is not a device (and wait for the swap-chain object otherwise).
    IDXGISwapChain* chain = reinterpret_cast<IDXGISwapChain*>(1);
    DXGI_SWAP_CHAIN_DESC desc{};
    // The adapter is passed where a device belongs: the call fails and clears the out pointer.
    EXPECT_EQ(factory->CreateSwapChain(adapter, &desc, &chain), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(chain, nullptr);
    // A null description or a null out pointer is refused before any swap chain is made.
    EXPECT_EQ(factory->CreateSwapChain(device, nullptr, &chain), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(factory->CreateSwapChain(device, &desc, nullptr), DXGI_ERROR_INVALID_CALL);

    dxgiDevice4->Release();
    dxgiDevice->Release();
    // A count of 0 proves that the DXGI device interfaces kept no extra references after their
    // releases.
    EXPECT_EQ(device->Release(), 0u);
}
} // namespace DXGIObjectTests
