// Device creation through the d3d11.dll export: feature levels, adapters, unique mode, and the device's
// capability queries.
#include "Core/Vodir3DHints.h"
#include "Direct3D/Shared/TvnD3DFeatureLevel.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "TvnD3D11DeviceFixture.h"
#include "TvnDXBCTranslatorFixture.h"

#include <dxgi1_6.h>

#include <vector>

namespace D3D11DeviceCreationTests
{
class D3D11DeviceCreation : public TvnD3D11DeviceFixture::Fixture
{
};

// Zero is not one of the D3D_FEATURE_LEVEL enumerators, so it works as a sentinel. The failing
// cases below expect 9_1 in its place, which shows that createDevice writes the level even when it
// returns an error.
constexpr D3D_FEATURE_LEVEL kNoLevel = D3D_FEATURE_LEVEL(0);

// A non-null entry in the d3d11 export table means the D3D11CreateDevice record has been filled.
// The dxgi and d3dcompiler names are resolved through the real loader with GetProcAddress.
TEST_F(D3D11DeviceCreation, ExportsAnswerOncePendingRecordsAreFilled)
{
    EXPECT_NE(Getd3d11_dllExportInfo()["D3D11CreateDevice"], nullptr);
    for (const char* name : {"CreateDXGIFactory", "CreateDXGIFactory1", "CreateDXGIFactory2"})
        EXPECT_NE(GetProcAddress(LoadLibraryA("dxgi.dll"), name), nullptr) << name;
    for (const char* module : {"d3dcompiler.dll", "d3dcompiler_47.dll"})
    {
        EXPECT_NE(GetProcAddress(LoadLibraryA(module), "D3DCompile"), nullptr) << module;
        EXPECT_NE(GetProcAddress(LoadLibraryA(module), "D3DCompileFromFile"), nullptr) << module;
    }
}

TEST_F(D3D11DeviceCreation, FeatureLevelsAreNegotiatedFromTheRequestedList)
{
    const D3D_FEATURE_LEVEL only12[] = {D3D_FEATURE_LEVEL_12_0};
    const D3D_FEATURE_LEVEL only111[] = {D3D_FEATURE_LEVEL_11_1};
    const D3D_FEATURE_LEVEL only93[] = {D3D_FEATURE_LEVEL_9_3};
    // One negotiation scenario: the feature-set mask and AllowSM5 switch to install, the requested
    // level list and count, and the HRESULT and level that createDevice must report.
    struct Case
    {
        const char* what;
        // This mask is handed unchanged to TvnTestEnvironment::UseFeatureSets. The cases set a
        // wide mask (0x1FFFF) against the narrower 0x7 to separate capable GPUs from early ones.
        uint32_t featureSets;
        bool allowSM5;
        const D3D_FEATURE_LEVEL* levels;
        UINT count;
        HRESULT result;
        D3D_FEATURE_LEVEL level;
    };
    // Traced results: with no list a capable GPU stops at 11_0, yet an explicit 11.1 request is
    // granted. 12.0 alone is refused, and so is a non-null list with count 0. The 0x7 mask caps
    // the default at 10_0 unless AllowSM5 lifts it to 11_0.
    const Case cases[] = {
        {"no list, capable GPU", 0x1FFFF, false, nullptr, 0, S_OK, D3D_FEATURE_LEVEL_11_0},
        {"only 12.0", 0x1FFFF, false, only12, 1, E_INVALIDARG, D3D_FEATURE_LEVEL_9_1},
        {"only 11.1", 0x1FFFF, false, only111, 1, S_OK, D3D_FEATURE_LEVEL_11_1},
        {"only 9.3", 0x1FFFF, false, only93, 1, S_OK, D3D_FEATURE_LEVEL_9_3},
        {"list with count 0", 0x1FFFF, false, only111, 0, E_INVALIDARG, D3D_FEATURE_LEVEL_9_1},
        {"no list, early GPU", 0x7, false, nullptr, 0, S_OK, D3D_FEATURE_LEVEL_10_0},
        {"no list, early GPU, AllowSM5", 0x7, true, nullptr, 0, S_OK, D3D_FEATURE_LEVEL_11_0},
    };
    for (const Case& c : cases)
    {
        // Both the feature sets and the AllowSM5 switch are set on every pass, so no case inherits
        // the previous case's configuration.
        TvnTestEnvironment::UseFeatureSets(c.featureSets);
        SetBool("AllowSM5", c.allowSM5);
        // Non-null junk pointers let the failing cases prove that createDevice clears both out
        // pointers to null rather than leaving them alone.
        ID3D11Device* device = reinterpret_cast<ID3D11Device*>(1);
        ID3D11DeviceContext* context = reinterpret_cast<ID3D11DeviceContext*>(1);
        D3D_FEATURE_LEVEL level = kNoLevel;
        EXPECT_EQ(createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, c.levels, c.count, D3D11_SDK_VERSION,
                               &device, &level, &context),
                  c.result)
            << c.what;
        EXPECT_EQ(level, c.level) << c.what;
        if (c.result == S_OK)
        {
            // The immediate context holds a device reference of its own.
            ASSERT_NE(context, nullptr) << c.what;
            // The context is released first so that its hold on the device is gone before the
            // device's own Release, which must then reach zero.
            EXPECT_EQ(context->Release(), 0u) << c.what;
            ASSERT_NE(device, nullptr) << c.what;
            EXPECT_EQ(device->GetFeatureLevel(), c.level) << c.what;
            // The internal flag must agree with the enum ordering. For example, 9_3 (0x9300) gives
            // false, while 10_0 (0xa000) and above give true.
            EXPECT_EQ(Front(device)->GetVodir3DDevice()->IsFeatureLevelAbove9_3(), c.level > D3D_FEATURE_LEVEL_9_3)
                << c.what;
            EXPECT_EQ(device->Release(), 0u) << c.what;
        }
        else
        {
            // Failure clears both out pointers, overwriting the junk values set above.
            EXPECT_EQ(device, nullptr) << c.what;
            EXPECT_EQ(context, nullptr) << c.what;
        }
    }
}

// The same translator-fixture device is negotiated again after each batch of SetCap calls, so each
// expectation reflects every flag added so far.
TEST_F(D3D11DeviceCreation, FeatureLevelRulesFollowTheCapabilityFlags)
{
    TvnDXBCTranslatorFixture::Device device;
    // A null list with count 0 makes DetermineFeatureLevel run its default negotiation against
    // whatever capability flags the device holds at that moment.
    const auto level = [&]
    {
        D3D_FEATURE_LEVEL out = kNoLevel;
        TvnD3D::DetermineFeatureLevel(device, nullptr, 0, &out);
        return out;
    };
    // With no flags set at all, the device still reaches 9_3.
    EXPECT_EQ(level(), D3D_FEATURE_LEVEL_9_3);
    // These four flags together are what lift the result from 9_3 to 10_0.
    for (unsigned flag : {33, 35, 39, 40})
        device.SetCap(flag);
    EXPECT_EQ(level(), D3D_FEATURE_LEVEL_10_0);
    // Flags 30 and 12, added on top of the four above, raise the result one step to 10_1.
    device.SetCap(30);
    device.SetCap(12);
    EXPECT_EQ(level(), D3D_FEATURE_LEVEL_10_1);
    // These three flags alone do not reach 11_0; the check that follows shows 41 is also needed.
    for (unsigned flag : {34, 36, 37})
        device.SetCap(flag);
    EXPECT_EQ(level(), D3D_FEATURE_LEVEL_10_1) << "storage buffers (41) are still missing";
    device.SetCap(41);
    EXPECT_EQ(level(), D3D_FEATURE_LEVEL_11_0);

    // "AllowSM41" opens 10.x whatever the flags; 11.0 still needs its own four.
    TvnDXBCTranslatorFixture::Device bare;
    SetBool("AllowSM41", true);
    EXPECT_TRUE(TvnD3D::IsFeatureLevelSupported(bare, D3D_FEATURE_LEVEL_10_1));
    EXPECT_FALSE(TvnD3D::IsFeatureLevelSupported(bare, D3D_FEATURE_LEVEL_11_0));
    // Even with AllowSM41 set, 12_0 is refused on a device that has no flags.
    EXPECT_FALSE(TvnD3D::IsFeatureLevelSupported(bare, D3D_FEATURE_LEVEL_12_0));
    EXPECT_STREQ(TvnD3D::GetFeatureLevelString(D3D_FEATURE_LEVEL_10_1), "10.1");
    EXPECT_STREQ(TvnD3D::GetFeatureLevelString(D3D_FEATURE_LEVEL(0x9400)), "???");
}

TEST_F(D3D11DeviceCreation, AdaptersAndDriverTypes)
{
    // An explicit adapter takes only D3D_DRIVER_TYPE_UNKNOWN.
    IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)), S_OK);
    IDXGIAdapter* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
    ID3D11Device* device = reinterpret_cast<ID3D11Device*>(1);
    // An explicit adapter combined with D3D_DRIVER_TYPE_HARDWARE is refused, and the out pointer
    // preset to 1 is cleared.
    EXPECT_EQ(createDevice(adapter, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7, &device, nullptr, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(device, nullptr);
    ASSERT_EQ(createDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, 7, &device, nullptr, nullptr),
              S_OK);
    // The device's DXGI device names that adapter as its parent.
    IDXGIDevice* dxgiDevice = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_IDXGIDevice, reinterpret_cast<void**>(&dxgiDevice)), S_OK);
    IDXGIAdapter* parent = nullptr;
    ASSERT_EQ(dxgiDevice->GetAdapter(&parent), S_OK);
    // GetAdapter returns the very adapter object that was passed in. It also adds a reference,
    // which is why parent is released next.
    EXPECT_EQ(parent, adapter);
    parent->Release();
    dxgiDevice->Release();
    // The DXGI device's reference is dropped first, so the device's final Release reaches zero
    // here.
    EXPECT_EQ(device->Release(), 0u);
    adapter->Release();
    factory->Release();

    // Without an adapter, WARP and NULL are made like hardware.
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_NULL, D3D_DRIVER_TYPE_REFERENCE})
    {
        ID3D11Device* made = nullptr;
        D3D_FEATURE_LEVEL level = kNoLevel;
        ASSERT_EQ(createDevice(nullptr, type, nullptr, 0, nullptr, 0, 7, &made, &level, nullptr), S_OK) << type;
        EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
        EXPECT_EQ(made->Release(), 0u);
    }
    // No out pointer: the device is made, negotiated and given back.
    EXPECT_EQ(createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7, nullptr, nullptr, nullptr),
              S_OK);
}

TEST_F(D3D11DeviceCreation, ThreadedSwitchDropsTheSingleThreadedFlag)
{
    ID3D11Device* device = MakeDevice(D3D11_CREATE_DEVICE_SINGLETHREADED | D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    ASSERT_NE(device, nullptr);
    // With the threaded switch off, the creation flags are reported exactly as they were passed.
    EXPECT_EQ(device->GetCreationFlags(), UINT(D3D11_CREATE_DEVICE_SINGLETHREADED | D3D11_CREATE_DEVICE_BGRA_SUPPORT));
    ID3D11DeviceContext* deferred = nullptr;
    // A single-threaded device refuses deferred contexts with DXGI_ERROR_INVALID_CALL. Nonzero
    // context flags still give E_INVALIDARG on this same device, so the flags argument is checked
    // before the single-thread refusal.
    EXPECT_EQ(device->CreateDeferredContext(0, &deferred), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(device->CreateDeferredContext(1, &deferred), E_INVALIDARG);
    device->Release();

    // When EnableTvnD3D11Threaded is on, SINGLETHREADED is stripped from the creation flags,
    // leaving 0, and the front device reports itself as threaded.
    SetBool("EnableTvnD3D11Threaded", true);
    device = MakeDevice(D3D11_CREATE_DEVICE_SINGLETHREADED);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetCreationFlags(), 0u);
    EXPECT_TRUE(Front(device)->IsThreaded());
    device->Release();
}

TEST_F(D3D11DeviceCreation, UniqueModeHandsOutOneDeviceAndRenegotiates)
{
    SetBool("ForceUniqueTvnD3D11Device", true);
    const D3D_FEATURE_LEVEL only101[] = {D3D_FEATURE_LEVEL_10_1};
    ID3D11Device* first = nullptr;
    ID3D11Device* second = nullptr;
    D3D_FEATURE_LEVEL level = kNoLevel;
    // The first call creates the shared device and negotiates the default list to 11_0.
    ASSERT_EQ(createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, 7, &first, &level, nullptr), S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    // The second call asks only for 10_1 and passes SINGLETHREADED. It gets back the same object,
    // now set to 10_1.
    ASSERT_EQ(createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, only101, 1,
                           7, &second, &level, nullptr),
              S_OK);
    EXPECT_EQ(second, first);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_1);
    EXPECT_EQ(first->GetFeatureLevel(), D3D_FEATURE_LEVEL_10_1) << "each call sets the shared device's level";
    EXPECT_EQ(first->GetCreationFlags(), 0u) << "flags of later calls are ignored";
    // One reference per call on top of the device's own and the two its kept immediate context holds.
    EXPECT_EQ(first->AddRef(), 6u);
    EXPECT_EQ(first->Release(), 5u);

    // A failed negotiation gives back its reference but keeps the device.
    const D3D_FEATURE_LEVEL only12[] = {D3D_FEATURE_LEVEL_12_0};
    ID3D11Device* third = nullptr;
    // Asking only for 12.0 fails. The third pointer stays null and the count stays at 5, so the
    // failed call keeps no reference.
    EXPECT_EQ(createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, only12, 1, 7, &third, &level, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(third, nullptr);
    // Releasing the references from the two successful calls leaves 3: the device's own plus the
    // immediate context's two.
    EXPECT_EQ(first->Release(), 4u);
    EXPECT_EQ(second->Release(), 3u);
}

TEST_F(D3D11DeviceCreation, FormatAndMultisampleQueries)
{
    // MaxMSAASample is set before MakeDevice and caps the sample counts the device accepts, so 4
    // samples fail while 2 succeed.
    SetInt("MaxMSAASample", 2);
    ID3D11Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);

    UINT support = 0;
    EXPECT_EQ(device->CheckFormatSupport(DXGI_FORMAT_BC1_UNORM, &support), S_OK);
    EXPECT_EQ(support, 0x9213e0u) << "compressed formats keep the table's bits";
    // A null out pointer is rejected with E_INVALIDARG.
    EXPECT_EQ(device->CheckFormatSupport(DXGI_FORMAT_R8G8B8A8_UNORM, nullptr), E_INVALIDARG);
    EXPECT_EQ(device->CheckFormatSupport(DXGI_FORMAT_UNKNOWN, &support), S_OK);
    // A format value with no entry in the table gives E_FAIL, whereas DXGI_FORMAT_UNKNOWN
    // succeeds.
    EXPECT_EQ(device->CheckFormatSupport(DXGI_FORMAT(200), &support), E_FAIL);
    // A depth format reports depth-stencil support but not render-target support.
    ASSERT_EQ(device->CheckFormatSupport(DXGI_FORMAT_D32_FLOAT, &support), S_OK);
    EXPECT_NE(support & D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, 0u);
    EXPECT_EQ(support & D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0u);

    struct Case
    {
        DXGI_FORMAT format;
        UINT samples;
        HRESULT result;
        UINT levels;
    };
    // A sample count of 0 succeeds with 0 levels. A typeless format is answered like its typed
    // form, and BC1 refuses multisampling.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, 4, E_FAIL, 0}, // above "MaxMSAASample"
        {DXGI_FORMAT_R8G8B8A8_UNORM, 2, S_OK, 1},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 0, S_OK, 0},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS, 2, S_OK, 1},
        {DXGI_FORMAT_BC1_UNORM, 2, E_FAIL, 0},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 64, E_FAIL, 0}, // above the device's largest count
    };
    for (const Case& c : cases)
    {
        // The 99 sentinel shows that levels is overwritten on every path, and is set to 0 on
        // failure.
        UINT levels = 99;
        EXPECT_EQ(device->CheckMultisampleQualityLevels(c.format, c.samples, &levels), c.result)
            << c.format << " x" << c.samples;
        EXPECT_EQ(levels, c.levels) << c.format << " x" << c.samples;
    }

    // This switch is set after the device exists yet still changes the answer, so it is read on
    // each query. Even a 1-sample R16G16B16A16_FLOAT query fails, while R8G8B8A8_UNORM still
    // succeeds.
    SetBool("DisableARGBFloatMSAA", true);
    UINT levels = 99;
    EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R16G16B16A16_FLOAT, 1, &levels), E_FAIL);
    EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 1, &levels), S_OK);
    device->Release();
}

TEST_F(D3D11DeviceCreation, FeatureSupportAnswers)
{
    ID3D11Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    D3D11_FEATURE_DATA_THREADING threading{};
    // By default both threading answers are TRUE.
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof(threading)), S_OK);
    EXPECT_EQ(threading.DriverConcurrentCreates, TRUE);
    EXPECT_EQ(threading.DriverCommandLists, TRUE);
    // A size other than the record's size is refused with E_INVALIDARG.
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, 4), E_INVALIDARG);
    D3D11_FEATURE_DATA_DOUBLES doubles{};
    // D3D11_FEATURE_DOUBLES is refused with E_INVALIDARG even when the size is correct.
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_DOUBLES, &doubles, sizeof(doubles)), E_INVALIDARG);
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE(6), &doubles, sizeof(doubles)), E_NOTIMPL);
    D3D11_FEATURE_DATA_FORMAT_SUPPORT format{DXGI_FORMAT_R32_FLOAT, 0};
    // A null record for D3D11_FEATURE_FORMAT_SUPPORT gives E_NOTIMPL, not E_INVALIDARG.
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT, nullptr, sizeof(format)), E_NOTIMPL);
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT, &format, sizeof(format)), S_OK);
    EXPECT_NE(format.OutFormatSupport & D3D11_FORMAT_SUPPORT_SHADER_SAMPLE, 0u);
    D3D11_FEATURE_DATA_FORMAT_SUPPORT2 format2{DXGI_FORMAT_R32_FLOAT, 0};
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT2, &format2, sizeof(format2)), S_OK);
    EXPECT_NE(format2.OutFormatSupport2 & D3D11_FORMAT_SUPPORT2_UAV_TYPED_LOAD, 0u);
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT2, &format2, 4), E_INVALIDARG);
    D3D11_FEATURE_DATA_D3D11_OPTIONS options{};
    // The record is required and is 56 bytes.
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, 4), E_INVALIDARG);
    // A size larger than the record is also refused, so only the exact size is accepted.
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof(options) + 4), E_INVALIDARG);
    // The refused calls left the zero-initialised record untouched.
    EXPECT_EQ(options.OutputMergerLogicOp, FALSE);
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof(options)), S_OK);
    EXPECT_EQ(options.ConstantBufferOffsetting, TRUE);
    EXPECT_EQ(options.CopyWithOverlap, FALSE);
    // Every member is written.
    std::memset(&options, 0x5A, sizeof(options));
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof(options)), S_OK);
    EXPECT_EQ(options.ClearView, FALSE);
    EXPECT_EQ(options.ExtendedResourceSharing, FALSE);

    // The device answers its DXGI device for the first three DXGI device interfaces only.
    void* out = reinterpret_cast<void*>(1);
    // For IDXGIDevice3, a refusal also nulls the out pointer.
    EXPECT_EQ(device->QueryInterface(IID_IDXGIDevice3, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    // For ID3D11Debug, a refusal leaves the out pointer as it was, so the junk value 1 survives.
    EXPECT_EQ(device->QueryInterface(IID_ID3D11Debug, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));
    EXPECT_EQ(device->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(device->QueryInterface(IID_IUnknown, &out), S_OK);
    // IUnknown returns the device pointer itself and adds a reference. That is why the device is
    // released twice, with the second Release reaching zero.
    EXPECT_EQ(out, static_cast<void*>(device));
    device->Release();
    EXPECT_EQ(device->Release(), 0u);

    // "EnableD3D11DeferredContexts" off: no command lists, and deferred contexts are refused.
    SetBool("EnableD3D11DeferredContexts", false);
    device = MakeDevice();
    ASSERT_NE(device, nullptr);
    // With deferred contexts disabled, DriverCommandLists reads FALSE and CreateDeferredContext(0)
    // is refused.
    EXPECT_EQ(device->CheckFeatureSupport(D3D11_FEATURE_THREADING, &threading, sizeof(threading)), S_OK);
    EXPECT_EQ(threading.DriverCommandLists, FALSE);
    ID3D11DeviceContext* deferred = nullptr;
    EXPECT_EQ(device->CreateDeferredContext(0, &deferred), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(D3D11DeviceCreation, CreationLimitsAndOutPointers)
{
    ID3D11Device* device = MakeDevice();
    ASSERT_NE(device, nullptr);
    ID3D11Texture1D* texture1D = nullptr;
    ID3D11Texture2D* texture2D = nullptr;
    ID3D11Texture3D* texture3D = nullptr;
    struct Case2D
    {
        UINT width, height, arraySize;
        HRESULT expected;
    };
    // The first three cases each exceed a single limit: 16385 in width or height, or 2049 array
    // slices. The last case uses the largest legal extents: 16384*4 texels of 4 bytes across 2048
    // slices is 512 MiB, which is answered with E_OUTOFMEMORY rather than E_INVALIDARG.
    for (const Case2D& c : {Case2D{16385, 4, 1, E_INVALIDARG}, Case2D{4, 16385, 1, E_INVALIDARG},
                            Case2D{4, 4, 2049, E_INVALIDARG}, Case2D{16384, 4, 2048, E_OUTOFMEMORY}})
    {
        D3D11_TEXTURE2D_DESC desc{c.width, c.height, 1, c.arraySize, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                                  D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
        // A null out-pointer validates and makes nothing.
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, nullptr), c.expected) << c.width << " " << c.arraySize;
    }
    D3D11_TEXTURE1D_DESC desc1D{16385, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                                0, 0};
    // A 1D width of 16385 is refused, and so is an array size of 2049.
    EXPECT_EQ(device->CreateTexture1D(&desc1D, nullptr, &texture1D), E_INVALIDARG);
    desc1D.Width = 16;
    desc1D.ArraySize = 2049;
    EXPECT_EQ(device->CreateTexture1D(&desc1D, nullptr, &texture1D), E_INVALIDARG);
    D3D11_TEXTURE3D_DESC desc3D{4, 4, 2049, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // For 3D textures, a depth of 2049 is refused, and so is a width of 2049.
    EXPECT_EQ(device->CreateTexture3D(&desc3D, nullptr, &texture3D), E_INVALIDARG);
    desc3D.Depth = 4;
    desc3D.Width = 2049;
    EXPECT_EQ(device->CreateTexture3D(&desc3D, nullptr, &texture3D), E_INVALIDARG);
    // None of the refused calls wrote to its out pointer.
    EXPECT_EQ(texture1D, nullptr);
    EXPECT_EQ(texture2D, nullptr);
    EXPECT_EQ(texture3D, nullptr);

    // An immutable texture needs data, unless the thread asked for a black one, once.
    D3D11_TEXTURE2D_DESC immutable{8, 4, 0, 2, DXGI_FORMAT_BC1_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE,
                                   D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // An immutable texture without initial data is refused. The black-texture hint lets exactly
    // one such creation through; the hint is cleared afterwards, so the next identical call is
    // refused again.
    EXPECT_EQ(device->CreateTexture2D(&immutable, nullptr, &texture2D), E_INVALIDARG);
    Vodir3DHints::SetInitialiseTexture2DToBlack(true);
    ASSERT_EQ(device->CreateTexture2D(&immutable, nullptr, &texture2D), S_OK);
    EXPECT_FALSE(Vodir3DHints::GetInitialiseTexture2DToBlack());
    texture2D->Release();
    EXPECT_EQ(device->CreateTexture2D(&immutable, nullptr, &texture2D), E_INVALIDARG);

    D3D11_BUFFER_DESC bufferDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    // With a null out pointer, CreateBuffer validates the description and answers S_FALSE.
    EXPECT_EQ(device->CreateBuffer(&bufferDesc, nullptr, nullptr), S_FALSE);
    ID3D11Buffer* buffer = nullptr;
    bufferDesc.BindFlags = D3D11_BIND_RENDER_TARGET;
    // A buffer with only the render-target bind flag can be created.
    ASSERT_EQ(device->CreateBuffer(&bufferDesc, nullptr, &buffer), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    // A render-target view over that buffer fails with E_OUTOFMEMORY and leaves the view null,
    // while a null resource gives E_INVALIDARG.
    EXPECT_EQ(device->CreateRenderTargetView(buffer, nullptr, &view), E_OUTOFMEMORY);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(device->CreateRenderTargetView(nullptr, nullptr, &view), E_INVALIDARG);
    buffer->Release();

    // A device that allows deferred contexts makes them; each holds the device.
    ID3D11DeviceContext* deferred = nullptr;
    // Nonzero context flags are refused even on this device, which does allow deferred contexts.
    EXPECT_EQ(device->CreateDeferredContext(1, &deferred), E_INVALIDARG);
    ASSERT_EQ(device->CreateDeferredContext(0, &deferred), S_OK);
    EXPECT_EQ(deferred->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
    // Because the deferred context holds a reference to the device, releasing the device here does
    // not bring it to zero.
    EXPECT_NE(device->Release(), 0u);
    EXPECT_EQ(deferred->Release(), 0u);

    // Hull, domain and compute shaders need level 11.0.
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_10_1;
    // The device variable is reused for a new device restricted to 10_1.
    ASSERT_EQ(createDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, &device,
                           nullptr, nullptr),
              S_OK);
    const uint8_t bytes[4] = {};
    ID3D11HullShader* hull = nullptr;
    EXPECT_EQ(device->CreateHullShader(bytes, sizeof(bytes), nullptr, &hull), E_FAIL);
    // Null bytecode of length 0 also gives E_FAIL, the same answer as the four zero bytes.
    EXPECT_EQ(device->CreateHullShader(nullptr, 0, nullptr, &hull), E_FAIL);
    EXPECT_EQ(device->Release(), 0u);
}
} // namespace D3D11DeviceCreationTests
