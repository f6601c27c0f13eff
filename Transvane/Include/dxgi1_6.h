/*
 * Extends the dxgi.h interfaces with later factory, adapter, device, output and swap chain levels,
 * each deriving from the previous level and appending slots after its base's. A caller creates a
 * factory with CreateDXGIFactory2, which takes creation flags, and reaches higher levels through
 * QueryInterface with the IIDs defined here. Swap chains are built from a DXGI_SWAP_CHAIN_DESC1
 * through IDXGIFactory2 and come back as IDXGISwapChain1. Outputs and swap chains are defined in
 * the second half, since the factory methods only need pointers to them. Several structures carry
 * static assertions that pin their sizes.
 */
#pragma once

// DXGI 1.2 to 1.6: the later factory, adapter and device interfaces of the translation library.

#include <dxgi.h>

// Values for DXGI_SWAP_CHAIN_DESC1::Scaling; a separate type from the mode-level DXGI_MODE_SCALING
// used in the fullscreen description.
enum DXGI_SCALING
{
    DXGI_SCALING_STRETCH = 0,
    DXGI_SCALING_NONE = 1,
    DXGI_SCALING_ASPECT_RATIO_STRETCH = 2,
};

// Values for DXGI_SWAP_CHAIN_DESC1::AlphaMode.
enum DXGI_ALPHA_MODE
{
    DXGI_ALPHA_MODE_UNSPECIFIED = 0,
    DXGI_ALPHA_MODE_PREMULTIPLIED = 1,
    DXGI_ALPHA_MODE_STRAIGHT = 2,
    DXGI_ALPHA_MODE_IGNORE = 3,
};

// Unlike DXGI_SWAP_CHAIN_DESC it holds no window handle, refresh rate or windowed flag;
// CreateSwapChainForHwnd takes the window and a DXGI_SWAP_CHAIN_FULLSCREEN_DESC as separate
// arguments.
struct DXGI_SWAP_CHAIN_DESC1
{
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    BOOL Stereo;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    DXGI_SCALING Scaling;
    DXGI_SWAP_EFFECT SwapEffect;
    DXGI_ALPHA_MODE AlphaMode;
    UINT Flags;
};
// Four 4-byte fields (16), the 8-byte sample description (24), then six 4-byte fields: 24 + 24 =
// 48, with no padding.
static_assert(sizeof(DXGI_SWAP_CHAIN_DESC1) == 48);

// The fullscreen half of a window swap chain's settings, given to CreateSwapChainForHwnd and read
// back by GetFullscreenDesc.
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC
{
    DXGI_RATIONAL RefreshRate;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
    BOOL Windowed;
};
// 8 + 4 + 4 + 4 = 20.
static_assert(sizeof(DXGI_SWAP_CHAIN_FULLSCREEN_DESC) == 20);

// Reported in DXGI_ADAPTER_DESC2 and DXGI_ADAPTER_DESC3, numbered 0 to 4 in the order listed.
enum DXGI_GRAPHICS_PREEMPTION_GRANULARITY
{
    DXGI_GRAPHICS_PREEMPTION_DMA_BUFFER_BOUNDARY = 0,
    DXGI_GRAPHICS_PREEMPTION_PRIMITIVE_BOUNDARY = 1,
    DXGI_GRAPHICS_PREEMPTION_TRIANGLE_BOUNDARY = 2,
    DXGI_GRAPHICS_PREEMPTION_PIXEL_BOUNDARY = 3,
    DXGI_GRAPHICS_PREEMPTION_INSTRUCTION_BOUNDARY = 4,
};

enum DXGI_COMPUTE_PREEMPTION_GRANULARITY
{
    DXGI_COMPUTE_PREEMPTION_DMA_BUFFER_BOUNDARY = 0,
    DXGI_COMPUTE_PREEMPTION_DISPATCH_BOUNDARY = 1,
    DXGI_COMPUTE_PREEMPTION_THREAD_GROUP_BOUNDARY = 2,
    DXGI_COMPUTE_PREEMPTION_THREAD_BOUNDARY = 3,
    DXGI_COMPUTE_PREEMPTION_INSTRUCTION_BOUNDARY = 4,
};

// Keeps DXGI_ADAPTER_DESC1's fields in the same order and appends the two preemption fields, so
// the first 308 bytes line up.
struct DXGI_ADAPTER_DESC2
{
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
    UINT Flags;
    DXGI_GRAPHICS_PREEMPTION_GRANULARITY GraphicsPreemptionGranularity;
    DXGI_COMPUTE_PREEMPTION_GRANULARITY ComputePreemptionGranularity;
};
// 308 bytes through Flags, two 4-byte enums to 316, padded to 320 for 8-byte alignment.
static_assert(sizeof(DXGI_ADAPTER_DESC2) == 320);

// Same values as DXGI_ADAPTER_FLAG, typed for DXGI_ADAPTER_DESC3::Flags.
enum DXGI_ADAPTER_FLAG3
{
    DXGI_ADAPTER_FLAG3_NONE = 0,
    DXGI_ADAPTER_FLAG3_REMOTE = 1,
    DXGI_ADAPTER_FLAG3_SOFTWARE = 2,
};

struct DXGI_ADAPTER_DESC3
{
    WCHAR Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT SubSysId;
    UINT Revision;
    SIZE_T DedicatedVideoMemory;
    SIZE_T DedicatedSystemMemory;
    SIZE_T SharedSystemMemory;
    LUID AdapterLuid;
    // An enum in place of DXGI_ADAPTER_DESC2's UINT, the only difference between the two
    // descriptions.
    DXGI_ADAPTER_FLAG3 Flags;
    DXGI_GRAPHICS_PREEMPTION_GRANULARITY GraphicsPreemptionGranularity;
    DXGI_COMPUTE_PREEMPTION_GRANULARITY ComputePreemptionGranularity;
};
// Equal to DXGI_ADAPTER_DESC2's 320 because the enum Flags takes 4 bytes like the UINT it
// replaces.
static_assert(sizeof(DXGI_ADAPTER_DESC3) == 320);

// Chooses the memory pool that IDXGIAdapter3::QueryVideoMemoryInfo and SetVideoMemoryReservation
// act on.
enum DXGI_MEMORY_SEGMENT_GROUP
{
    DXGI_MEMORY_SEGMENT_GROUP_LOCAL = 0,
    DXGI_MEMORY_SEGMENT_GROUP_NON_LOCAL = 1,
};

struct DXGI_QUERY_VIDEO_MEMORY_INFO
{
    UINT64 Budget;
    UINT64 CurrentUsage;
    UINT64 AvailableForReservation;
    UINT64 CurrentReservation;
};
// Four 8-byte counters, 32 bytes, written by QueryVideoMemoryInfo.
static_assert(sizeof(DXGI_QUERY_VIDEO_MEMORY_INFO) == 32);

// Priority for IDXGIDevice2::OfferResources and OfferResources1; numbering starts at 1, not 0.
enum DXGI_OFFER_RESOURCE_PRIORITY
{
    DXGI_OFFER_RESOURCE_PRIORITY_LOW = 1,
    DXGI_OFFER_RESOURCE_PRIORITY_NORMAL = 2,
    DXGI_OFFER_RESOURCE_PRIORITY_HIGH = 3,
};

// One per resource, written into the array ReclaimResources1 fills.
enum DXGI_RECLAIM_RESOURCE_RESULTS
{
    DXGI_RECLAIM_RESOURCE_RESULT_OK = 0,
    DXGI_RECLAIM_RESOURCE_RESULT_DISCARDED = 1,
    DXGI_RECLAIM_RESOURCE_RESULT_NOT_COMMITTED = 2,
};

// Passed to IDXGIFactory5::CheckFeatureSupport along with a caller buffer and its size in bytes.
enum DXGI_FEATURE
{
    DXGI_FEATURE_PRESENT_ALLOW_TEARING = 0,
};

// The ordering IDXGIFactory6::EnumAdapterByGpuPreference applies to its adapter list.
enum DXGI_GPU_PREFERENCE
{
    DXGI_GPU_PREFERENCE_UNSPECIFIED = 0,
    DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1,
    DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2,
};

// Bit for CreateDXGIFactory2's Flags; 0 asks for none.
#define DXGI_CREATE_FACTORY_DEBUG 0x1

// Defined or declared under the same INITGUID rule as every DEFINE_GUID.
DEFINE_GUID(IID_IDXGIFactory2, 0x50c83a1c, 0xe072, 0x4c48, 0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0);
DEFINE_GUID(IID_IDXGIAdapter2, 0x0aa1ae0a, 0xfa0e, 0x4b84, 0x86, 0x44, 0xe0, 0x5f, 0xf8, 0xe5, 0xac, 0xb5);
DEFINE_GUID(IID_IDXGIDevice2, 0x05008617, 0xfbfd, 0x4051, 0xa7, 0x90, 0x14, 0x48, 0x84, 0xb4, 0xf6, 0xa9);
DEFINE_GUID(IID_IDXGIFactory3, 0x25483823, 0xcd46, 0x4c7d, 0x86, 0xca, 0x47, 0xaa, 0x95, 0xb8, 0x37, 0xbd);
DEFINE_GUID(IID_IDXGIDevice3, 0x6007896c, 0x3244, 0x4afd, 0xbf, 0x18, 0xa6, 0xd3, 0xbe, 0xda, 0x50, 0x23);
DEFINE_GUID(IID_IDXGIFactory4, 0x1bc6ea02, 0xef36, 0x464f, 0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a);
DEFINE_GUID(IID_IDXGIAdapter3, 0x645967a4, 0x1392, 0x4310, 0xa7, 0x98, 0x80, 0x53, 0xce, 0x3e, 0x93, 0xfd);
DEFINE_GUID(IID_IDXGIFactory5, 0x7632e1f5, 0xee65, 0x4dca, 0x87, 0xfd, 0x84, 0xcd, 0x75, 0xf8, 0x83, 0x8d);
DEFINE_GUID(IID_IDXGIDevice4, 0x95b4f95f, 0xd8da, 0x4ca4, 0x9e, 0xe6, 0x3b, 0x76, 0xd5, 0x96, 0x8a, 0x10);
DEFINE_GUID(IID_IDXGIAdapter4, 0x3c8d99d1, 0x4fbf, 0x4181, 0xa8, 0x2c, 0xaf, 0x66, 0xbf, 0x7b, 0xd2, 0x4e);
DEFINE_GUID(IID_IDXGIFactory6, 0xc1b6694f, 0xff09, 0x44a9, 0xb0, 0x3c, 0x77, 0x90, 0x0a, 0x0a, 0x1d, 0x17);
DEFINE_GUID(IID_IDXGIFactory7, 0xa4966eed, 0x76db, 0x44da, 0x84, 0xc1, 0xee, 0x9a, 0x7a, 0xfb, 0x20, 0xa8);

// Named ahead so IDXGIFactory2's creation methods can return it; the definition follows
// IDXGISwapChain further down.
struct IDXGISwapChain1;

// All three CreateSwapChainFor methods take a const DXGI_SWAP_CHAIN_DESC1 and write an
// IDXGISwapChain1; pRestrictToOutput may name an output to limit presentation to.
struct IDXGIFactory2 : public IDXGIFactory1
{
    virtual BOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd,
                                                             const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                             const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                                             IDXGIOutput* pRestrictToOutput,
                                                             IDXGISwapChain1** ppSwapChain) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForCoreWindow(IUnknown* pDevice, IUnknown* pWindow,
                                                                   const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                                   IDXGIOutput* pRestrictToOutput,
                                                                   IDXGISwapChain1** ppSwapChain) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSharedResourceAdapterLuid(HANDLE hResource, LUID* pLuid) = 0;
    // Each Register method hands out a cookie through pdwCookie that the matching Unregister
    // method takes back; stereo and occlusion status go either to a window as message wMsg or to
    // an event that is signalled.
    virtual HRESULT STDMETHODCALLTYPE RegisterStereoStatusWindow(HWND WindowHandle, UINT wMsg, DWORD* pdwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterStereoStatusEvent(HANDLE hEvent, DWORD* pdwCookie) = 0;
    virtual void STDMETHODCALLTYPE UnregisterStereoStatus(DWORD dwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusWindow(HWND WindowHandle, UINT wMsg,
                                                                    DWORD* pdwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusEvent(HANDLE hEvent, DWORD* pdwCookie) = 0;
    virtual void STDMETHODCALLTYPE UnregisterOcclusionStatus(DWORD dwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForComposition(IUnknown* pDevice,
                                                                    const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                                    IDXGIOutput* pRestrictToOutput,
                                                                    IDXGISwapChain1** ppSwapChain) = 0;
};

struct IDXGIFactory3 : public IDXGIFactory2
{
    // Returns the Flags the factory was created with, such as DXGI_CREATE_FACTORY_DEBUG.
    virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;
};

struct IDXGIFactory4 : public IDXGIFactory3
{
    // EnumAdapterByLuid finds an adapter by the LUID in an adapter description's AdapterLuid;
    // EnumWarpAdapter returns the software adapter. Both write an interface matching riid.
    virtual HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID AdapterLuid, REFIID riid, void** ppvAdapter) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumWarpAdapter(REFIID riid, void** ppvAdapter) = 0;
};

struct IDXGIFactory5 : public IDXGIFactory4
{
    // pFeatureSupportData is a caller buffer of FeatureSupportDataSize bytes that receives the
    // answer; for DXGI_FEATURE_PRESENT_ALLOW_TEARING it holds a BOOL.
    virtual HRESULT STDMETHODCALLTYPE CheckFeatureSupport(DXGI_FEATURE Feature, void* pFeatureSupportData,
                                                          UINT FeatureSupportDataSize) = 0;
};

struct IDXGIFactory6 : public IDXGIFactory5
{
    // Adapter is a zero-based index into the list ordered by GpuPreference; past the end the call
    // fails like the other enumerations.
    virtual HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT Adapter, DXGI_GPU_PREFERENCE GpuPreference,
                                                                 REFIID riid, void** ppvAdapter) = 0;
};

struct IDXGIFactory7 : public IDXGIFactory6
{
    // RegisterAdaptersChangedEvent signals hEvent when adapters change; its Unregister partner
    // returns an HRESULT, unlike the void Unregister methods of IDXGIFactory2 and IDXGIAdapter3.
    virtual HRESULT STDMETHODCALLTYPE RegisterAdaptersChangedEvent(HANDLE hEvent, DWORD* pdwCookie) = 0;
    virtual HRESULT STDMETHODCALLTYPE UnregisterAdaptersChangedEvent(DWORD dwCookie) = 0;
};

struct IDXGIAdapter2 : public IDXGIAdapter1
{
    // Fills the DXGI_ADAPTER_DESC2 layout.
    virtual HRESULT STDMETHODCALLTYPE GetDesc2(DXGI_ADAPTER_DESC2* pDesc) = 0;
};

struct IDXGIAdapter3 : public IDXGIAdapter2
{
    // The teardown and budget-change notifications use the same event and cookie pairing as the
    // factory's registrations.
    virtual HRESULT STDMETHODCALLTYPE RegisterHardwareContentProtectionTeardownStatusEvent(HANDLE hEvent,
                                                                                           DWORD* pdwCookie) = 0;
    virtual void STDMETHODCALLTYPE UnregisterHardwareContentProtectionTeardownStatus(DWORD dwCookie) = 0;
    // NodeIndex picks the adapter node and MemorySegmentGroup picks local or non-local memory;
    // SetVideoMemoryReservation takes the same pair.
    virtual HRESULT STDMETHODCALLTYPE QueryVideoMemoryInfo(UINT NodeIndex, DXGI_MEMORY_SEGMENT_GROUP MemorySegmentGroup,
                                                           DXGI_QUERY_VIDEO_MEMORY_INFO* pVideoMemoryInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoMemoryReservation(UINT NodeIndex,
                                                                DXGI_MEMORY_SEGMENT_GROUP MemorySegmentGroup,
                                                                UINT64 Reservation) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterVideoMemoryBudgetChangeNotificationEvent(HANDLE hEvent,
                                                                                       DWORD* pdwCookie) = 0;
    virtual void STDMETHODCALLTYPE UnregisterVideoMemoryBudgetChangeNotification(DWORD dwCookie) = 0;
};

struct IDXGIAdapter4 : public IDXGIAdapter3
{
    // Fills the DXGI_ADAPTER_DESC3 layout.
    virtual HRESULT STDMETHODCALLTYPE GetDesc3(DXGI_ADAPTER_DESC3* pDesc) = 0;
};

struct IDXGIDevice2 : public IDXGIDevice1
{
    // ppResources holds NumResources pointers; ReclaimResources writes one BOOL per resource into
    // pDiscarded.
    virtual HRESULT STDMETHODCALLTYPE OfferResources(UINT NumResources, IDXGIResource* const* ppResources,
                                                     DXGI_OFFER_RESOURCE_PRIORITY Priority) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReclaimResources(UINT NumResources, IDXGIResource* const* ppResources,
                                                       BOOL* pDiscarded) = 0;
    // Signals hEvent once the work submitted before the call has finished.
    virtual HRESULT STDMETHODCALLTYPE EnqueueSetEvent(HANDLE hEvent) = 0;
};

struct IDXGIDevice3 : public IDXGIDevice2
{
    virtual void STDMETHODCALLTYPE Trim() = 0;
};

struct IDXGIDevice4 : public IDXGIDevice3
{
    // The 1 variants add a Flags argument to offers and report a three-state
    // DXGI_RECLAIM_RESOURCE_RESULTS per resource instead of a BOOL.
    virtual HRESULT STDMETHODCALLTYPE OfferResources1(UINT NumResources, IDXGIResource* const* ppResources,
                                                      DXGI_OFFER_RESOURCE_PRIORITY Priority, UINT Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE ReclaimResources1(UINT NumResources, IDXGIResource* const* ppResources,
                                                        DXGI_RECLAIM_RESOURCE_RESULTS* pResults) = 0;
};


// Outputs and swap chains.
enum DXGI_MODE_ROTATION
{
    // UNSPECIFIED takes 0, so IDENTITY is 1 rather than 0, and the three turns follow at 2 to 4.
    DXGI_MODE_ROTATION_UNSPECIFIED = 0,
    DXGI_MODE_ROTATION_IDENTITY = 1,
    DXGI_MODE_ROTATION_ROTATE90 = 2,
    DXGI_MODE_ROTATION_ROTATE180 = 3,
    DXGI_MODE_ROTATION_ROTATE270 = 4,
};

// Only four members are listed and their values are not consecutive, so each must keep the number
// written here rather than one taken from its position.
enum DXGI_COLOR_SPACE_TYPE
{
    DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709 = 0,
    DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709 = 1,
    DXGI_COLOR_SPACE_RGB_STUDIO_G22_NONE_P709 = 2,
    DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020 = 12,
};

// Bits written into the pColorSpaceSupport value by IDXGISwapChain3::CheckColorSpaceSupport,
// tested with AND.
enum DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG
{
    DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT = 0x1,
    DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_OVERLAY_PRESENT = 0x2,
};

// Tells IDXGISwapChain4::SetHDRMetaData how to read its buffer; DXGI_HDR_METADATA_HDR10 below is
// the layout that goes with the HDR10 value.
enum DXGI_HDR_METADATA_TYPE
{
    DXGI_HDR_METADATA_TYPE_NONE = 0,
    DXGI_HDR_METADATA_TYPE_HDR10 = 1,
    DXGI_HDR_METADATA_TYPE_HDR10PLUS = 2,
};

// DXGI_PRESENT_TEST goes in Present's Flags; the two ENUM_MODES bits go in GetDisplayModeList's
// Flags.
#define DXGI_PRESENT_TEST 0x00000001UL
#define DXGI_ENUM_MODES_INTERLACED 1UL
#define DXGI_ENUM_MODES_SCALING 2UL

// Returned by IDXGIOutput::GetDesc; DXGI_OUTPUT_DESC1 repeats these five fields in the same order
// before its colour fields.
struct DXGI_OUTPUT_DESC
{
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    DXGI_MODE_ROTATION Rotation;
    HMONITOR Monitor;
};

struct DXGI_OUTPUT_DESC1
{
    WCHAR DeviceName[32];
    RECT DesktopCoordinates;
    BOOL AttachedToDesktop;
    DXGI_MODE_ROTATION Rotation;
    HMONITOR Monitor;
    // Colour fields appended by IDXGIOutput6::GetDesc1; each primary and the white point are an x,
    // y pair.
    UINT BitsPerColor;
    DXGI_COLOR_SPACE_TYPE ColorSpace;
    FLOAT RedPrimary[2];
    FLOAT GreenPrimary[2];
    FLOAT BluePrimary[2];
    FLOAT WhitePoint[2];
    FLOAT MinLuminance;
    FLOAT MaxLuminance;
    FLOAT MaxFullFrameLuminance;
};

struct DXGI_RGB
{
    float Red;
    float Green;
    float Blue;
};

struct DXGI_RGBA
{
    float r;
    float g;
    float b;
    float a;
};

struct DXGI_GAMMA_CONTROL
{
    DXGI_RGB Scale;
    DXGI_RGB Offset;
    DXGI_RGB GammaCurve[1025];
};
// Scale, Offset and a 1025-point curve are 1027 DXGI_RGB values of 12 bytes each, so there is no
// padding.
static_assert(sizeof(DXGI_GAMMA_CONTROL) == 12 * 1027);

struct DXGI_GAMMA_CONTROL_CAPABILITIES
{
    BOOL ScaleAndOffsetSupported;
    float MaxConvertedValue;
    float MinConvertedValue;
    // NumGammaControlPoints tells how many leading entries of ControlPointPositions are in use.
    UINT NumGammaControlPoints;
    float ControlPointPositions[1025];
};
// Four 4-byte fields then 1025 floats: 16 + 4100 = 4116 bytes.
static_assert(sizeof(DXGI_GAMMA_CONTROL_CAPABILITIES) == 16 + 4 * 1025);

struct DXGI_FRAME_STATISTICS
{
    UINT PresentCount;
    UINT PresentRefreshCount;
    UINT SyncRefreshCount;
    // The three UINTs end at 12; LARGE_INTEGER's 8-byte alignment moves SyncQPCTime to offset 16,
    // so the struct is 32 bytes.
    LARGE_INTEGER SyncQPCTime;
    LARGE_INTEGER SyncGPUTime;
};

// DXGI_MODE_DESC with Stereo appended, used by the 1-suffixed mode methods of IDXGIOutput1.
struct DXGI_MODE_DESC1
{
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
    BOOL Stereo;
};

struct DXGI_MATRIX_3X2_F
{
    // Row-major 3x2 matrix for IDXGISwapChain2::SetMatrixTransform; _31 and _32 hold the
    // translation.
    FLOAT _11, _12, _21, _22, _31, _32;
};

struct DXGI_HDR_METADATA_HDR10
{
    UINT16 RedPrimary[2];
    UINT16 GreenPrimary[2];
    UINT16 BluePrimary[2];
    UINT16 WhitePoint[2];
    UINT MaxMasteringLuminance;
    UINT MinMasteringLuminance;
    UINT16 MaxContentLightLevel;
    UINT16 MaxFrameAverageLightLevel;
};
// Eight UINT16s (16), two UINTs (8) and two UINT16s (4) give 28 with no padding; passed to
// SetHDRMetaData with the HDR10 type.
static_assert(sizeof(DXGI_HDR_METADATA_HDR10) == 28);

// Named ahead for the pointer parameters of IDXGIOutput1 and later.
struct IDXGIOutputDuplication;
struct IDXGISurface1;

DEFINE_GUID(IID_IDXGIOutput1, 0x00cddea8, 0x939b, 0x4b83, 0xa3, 0x40, 0xa6, 0x85, 0x22, 0x66, 0x66, 0xcc);
DEFINE_GUID(IID_IDXGIOutput2, 0x595e39d1, 0x2724, 0x4663, 0x99, 0xb1, 0xda, 0x96, 0x9d, 0xe2, 0x83, 0x64);
DEFINE_GUID(IID_IDXGIOutput3, 0x8a6bb301, 0x7e7e, 0x41f4, 0xa8, 0xe0, 0x5b, 0x32, 0xf7, 0xf9, 0x9b, 0x18);
DEFINE_GUID(IID_IDXGIOutput4, 0xdc7dca35, 0x2196, 0x414d, 0x9f, 0x53, 0x61, 0x78, 0x84, 0x03, 0x2a, 0x60);
DEFINE_GUID(IID_IDXGIOutput5, 0x80a07424, 0xab52, 0x42eb, 0x83, 0x3c, 0x0c, 0x42, 0xfd, 0x28, 0x2d, 0x98);
DEFINE_GUID(IID_IDXGIOutput6, 0x068346e8, 0xaaec, 0x4b84, 0xad, 0xd7, 0x13, 0x7f, 0x51, 0x3f, 0x77, 0xa1);
DEFINE_GUID(IID_IDXGISwapChain1, 0x790a45f7, 0x0d42, 0x4876, 0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa);
DEFINE_GUID(IID_IDXGISwapChain2, 0xa8be2ac4, 0x199f, 0x4946, 0xb3, 0x31, 0x79, 0x59, 0x9f, 0xb9, 0x8d, 0xe7);
DEFINE_GUID(IID_IDXGISwapChain3, 0x94d99bdb, 0xf1f8, 0x4ab0, 0xb2, 0x36, 0x7d, 0xa0, 0x17, 0x0e, 0xda, 0xb1);
DEFINE_GUID(IID_IDXGISwapChain4, 0x3d585d5a, 0xbd4a, 0x489e, 0xb1, 0xf4, 0x3d, 0xbc, 0xb6, 0x45, 0x2f, 0xfb);

// Derives straight from IDXGIObject, not IDXGIDeviceSubObject, so GetDesc is the first slot after
// GetParent.
struct IDXGIOutput : public IDXGIObject
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* pDesc) = 0;
    // Called twice in the usual pattern: first with pDesc null to read the count into pNumModes,
    // then with an array of that many entries.
    virtual HRESULT STDMETHODCALLTYPE GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT Flags, UINT* pNumModes,
                                                         DXGI_MODE_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindClosestMatchingMode(const DXGI_MODE_DESC* pModeToMatch,
                                                              DXGI_MODE_DESC* pClosestMatch,
                                                              IUnknown* pConcernedDevice) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForVBlank() = 0;
    // TakeOwnership and ReleaseOwnership come in pairs; ReleaseOwnership returns nothing.
    virtual HRESULT STDMETHODCALLTYPE TakeOwnership(IUnknown* pDevice, BOOL Exclusive) = 0;
    virtual void STDMETHODCALLTYPE ReleaseOwnership() = 0;
    // Reports which curve points and ranges SetGammaControl accepts.
    virtual HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities(DXGI_GAMMA_CONTROL_CAPABILITIES* pGammaCaps) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGammaControl(const DXGI_GAMMA_CONTROL* pArray) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGammaControl(DXGI_GAMMA_CONTROL* pArray) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDisplaySurface(IDXGISurface* pScanoutSurface) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData(IDXGISurface* pDestination) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* pStats) = 0;
};

// The 1 variants take DXGI_MODE_DESC1 so stereo modes can be listed and matched; DuplicateOutput
// writes an IDXGIOutputDuplication.
struct IDXGIOutput1 : public IDXGIOutput
{
    virtual HRESULT STDMETHODCALLTYPE GetDisplayModeList1(DXGI_FORMAT EnumFormat, UINT Flags, UINT* pNumModes,
                                                          DXGI_MODE_DESC1* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindClosestMatchingMode1(const DXGI_MODE_DESC1* pModeToMatch,
                                                               DXGI_MODE_DESC1* pClosestMatch,
                                                               IUnknown* pConcernedDevice) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData1(IDXGIResource* pDestination) = 0;
    virtual HRESULT STDMETHODCALLTYPE DuplicateOutput(IUnknown* pDevice, IDXGIOutputDuplication** ppOutput) = 0;
};

struct IDXGIOutput2 : public IDXGIOutput1
{
    // Answers with a BOOL directly instead of an HRESULT.
    virtual BOOL STDMETHODCALLTYPE SupportsOverlays() = 0;
};

struct IDXGIOutput3 : public IDXGIOutput2
{
    virtual HRESULT STDMETHODCALLTYPE CheckOverlaySupport(DXGI_FORMAT EnumFormat, IUnknown* pConcernedDevice,
                                                          UINT* pFlags) = 0;
};

struct IDXGIOutput4 : public IDXGIOutput3
{
    virtual HRESULT STDMETHODCALLTYPE CheckOverlayColorSpaceSupport(DXGI_FORMAT Format, DXGI_COLOR_SPACE_TYPE ColorSpace,
                                                                    IUnknown* pConcernedDevice, UINT* pFlags) = 0;
};

struct IDXGIOutput5 : public IDXGIOutput4
{
    // Reads SupportedFormatsCount formats from pSupportedFormats.
    virtual HRESULT STDMETHODCALLTYPE DuplicateOutput1(IUnknown* pDevice, UINT Flags, UINT SupportedFormatsCount,
                                                       const DXGI_FORMAT* pSupportedFormats,
                                                       IDXGIOutputDuplication** ppOutputDuplication) = 0;
};

struct IDXGIOutput6 : public IDXGIOutput5
{
    // Fills the DXGI_OUTPUT_DESC1 layout including its colour fields.
    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_OUTPUT_DESC1* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckHardwareCompositionSupport(UINT* pFlags) = 0;
};

// Derives from IDXGIDeviceSubObject, so GetDevice sits before Present in its vtable.
struct IDXGISwapChain : public IDXGIDeviceSubObject
{
    // SyncInterval is the number of vertical blanks to wait, 0 presenting at once; Flags takes
    // values such as DXGI_PRESENT_TEST.
    virtual HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) = 0;
    // Buffer is a zero-based back buffer index; the result matches riid.
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL Fullscreen, IDXGIOutput* pTarget) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* pFullscreen, IDXGIOutput** ppTarget) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) = 0;
    // A BufferCount of 0 keeps the current count, a Width or Height of 0 takes the window's size,
    // and DXGI_FORMAT_UNKNOWN keeps the current format.
    virtual HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat,
                                                    UINT SwapChainFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* pNewTargetParameters) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** ppOutput) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* pStats) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* pLastPresentCount) = 0;
};

struct IDXGISwapChain1 : public IDXGISwapChain
{
    // GetDesc1 and GetFullscreenDesc return the two descriptions given at creation through
    // IDXGIFactory2.
    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHwnd(HWND* pHwnd) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID refiid, void** ppUnk) = 0;
    // Present1 adds DXGI_PRESENT_PARAMETERS, whose dirty and scroll rectangles describe which
    // parts of the frame changed.
    virtual HRESULT STDMETHODCALLTYPE Present1(UINT SyncInterval, UINT PresentFlags,
                                               const DXGI_PRESENT_PARAMETERS* pPresentParameters) = 0;
    virtual BOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput** ppRestrictToOutput) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA* pColor) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA* pColor) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRotation(DXGI_MODE_ROTATION Rotation) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRotation(DXGI_MODE_ROTATION* pRotation) = 0;
};

struct IDXGISwapChain2 : public IDXGISwapChain1
{
    virtual HRESULT STDMETHODCALLTYPE SetSourceSize(UINT Width, UINT Height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSourceSize(UINT* pWidth, UINT* pHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT MaxLatency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* pMaxLatency) = 0;
    // Returns a HANDLE, not an HRESULT; waiting on it paces frames to the latency set by
    // SetMaximumFrameLatency.
    virtual HANDLE STDMETHODCALLTYPE GetFrameLatencyWaitableObject() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMatrixTransform(const DXGI_MATRIX_3X2_F* pMatrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMatrixTransform(DXGI_MATRIX_3X2_F* pMatrix) = 0;
};

struct IDXGISwapChain3 : public IDXGISwapChain2
{
    // Returns the index to pass to GetBuffer for the buffer drawn next.
    virtual UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE ColorSpace,
                                                             UINT* pColorSpaceSupport) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetColorSpace1(DXGI_COLOR_SPACE_TYPE ColorSpace) = 0;
    // pCreationNodeMask and ppPresentQueue each hold BufferCount entries, one per back buffer.
    virtual HRESULT STDMETHODCALLTYPE ResizeBuffers1(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT Format,
                                                     UINT SwapChainFlags, const UINT* pCreationNodeMask,
                                                     IUnknown* const* ppPresentQueue) = 0;
};

struct IDXGISwapChain4 : public IDXGISwapChain3
{
    // Type selects how the Size bytes at pMetaData are read, for example as
    // DXGI_HDR_METADATA_HDR10.
    virtual HRESULT STDMETHODCALLTYPE SetHDRMetaData(DXGI_HDR_METADATA_TYPE Type, UINT Size, void* pMetaData) = 0;
};

extern "C"
{
    // C linkage; Flags takes DXGI_CREATE_FACTORY_DEBUG or 0, and the factory written through
    // ppFactory matches riid.
    HRESULT WINAPI CreateDXGIFactory2(UINT Flags, REFIID riid, void** ppFactory);
}
