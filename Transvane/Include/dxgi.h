/*
 * Declares the graphics infrastructure core: result codes, usage bits, mode, swap chain, adapter
 * and surface descriptions, and the interfaces from IDXGIObject up to IDXGIFactory1, IDXGIAdapter1
 * and IDXGIDevice1. A caller gets a factory from CreateDXGIFactory or CreateDXGIFactory1,
 * enumerates adapters from it by index, and builds swap chains from a device and a
 * DXGI_SWAP_CHAIN_DESC. Each interface extends its base by appending slots, so the order of
 * declarations is the vtable layout. The static assertions fix structure sizes, and one field
 * offset, for builds with 8-byte pointers.
 */
#pragma once

// DXGI 1.0 and 1.1: the object, device, adapter and factory interfaces of the translation library.

#include <objbase.h>
#include <windows.h>

#include <dxgiformat.h>

#include <cstddef>

// Negative HRESULTs, so FAILED catches each; DXGI_ERROR_NOT_FOUND is what an enumeration by index
// returns once the index passes the last item, ending an EnumAdapters or EnumOutputs loop.
#define DXGI_ERROR_INVALID_CALL ((HRESULT)0x887A0001L)
#define DXGI_ERROR_NOT_FOUND ((HRESULT)0x887A0002L)
#define DXGI_ERROR_MORE_DATA ((HRESULT)0x887A0003L)
#define DXGI_ERROR_UNSUPPORTED ((HRESULT)0x887A0004L)
#define DXGI_ERROR_DEVICE_REMOVED ((HRESULT)0x887A0005L)
#define DXGI_ERROR_WAS_STILL_DRAWING ((HRESULT)0x887A000AL)

using DXGI_USAGE = UINT;
// Each usage value is a distinct bit, so they combine with OR in
// DXGI_SWAP_CHAIN_DESC::BufferUsage.
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL
#define DXGI_USAGE_BACK_BUFFER 0x00000040UL
#define DXGI_USAGE_SHARED 0x00000080UL
#define DXGI_USAGE_READ_ONLY 0x00000100UL
#define DXGI_USAGE_DISCARD_ON_PRESENT 0x00000200UL
#define DXGI_USAGE_UNORDERED_ACCESS 0x00000400UL

// Bits for IDXGIFactory::MakeWindowAssociation's Flags, combined with OR.
#define DXGI_MWA_NO_WINDOW_CHANGES 0x1
#define DXGI_MWA_NO_ALT_ENTER 0x2
#define DXGI_MWA_NO_PRINT_SCREEN 0x4

// A rate as Numerator/Denominator; 60000/1001 gives about 59.94.
struct DXGI_RATIONAL
{
    UINT Numerator;
    UINT Denominator;
};
static_assert(sizeof(DXGI_RATIONAL) == 8);

// Count samples per pixel at quality level Quality; Count 1 with Quality 0 means no multisampling.
struct DXGI_SAMPLE_DESC
{
    UINT Count;
    UINT Quality;
};
static_assert(sizeof(DXGI_SAMPLE_DESC) == 8);

enum DXGI_MODE_SCANLINE_ORDER
{
    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
    DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
    DXGI_MODE_SCANLINE_ORDER_UPPER_FIELD_FIRST = 2,
    DXGI_MODE_SCANLINE_ORDER_LOWER_FIELD_FIRST = 3,
};

enum DXGI_MODE_SCALING
{
    DXGI_MODE_SCALING_UNSPECIFIED = 0,
    DXGI_MODE_SCALING_CENTERED = 1,
    DXGI_MODE_SCALING_STRETCHED = 2,
};

struct DXGI_MODE_DESC
{
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
};
// 4 + 4 + 8 (two-UINT rational) + 4 + 4 + 4 = 28 bytes with no padding.
static_assert(sizeof(DXGI_MODE_DESC) == 28);

enum DXGI_SWAP_EFFECT
{
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
    DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
    DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};

// Passed to IDXGIFactory::CreateSwapChain and returned by IDXGISwapChain::GetDesc.
struct DXGI_SWAP_CHAIN_DESC
{
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
};
static_assert(sizeof(DXGI_SWAP_CHAIN_DESC) == 72);
// The 28-byte mode, 8-byte sample description and two UINTs end at 44; four padding bytes put
// OutputWindow at 48, the pointer and three 4-byte fields reach 68, and the struct pads to 72, a
// multiple of its 8-byte alignment.
static_assert(offsetof(DXGI_SWAP_CHAIN_DESC, OutputWindow) == 48);

struct DXGI_ADAPTER_DESC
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
};
// 256 bytes of WCHAR description, four UINTs to 272, three 8-byte SIZE_Ts to 296, and the 8-byte
// LUID end exactly at 304.
static_assert(sizeof(DXGI_ADAPTER_DESC) == 304);

// Bit values read from DXGI_ADAPTER_DESC1::Flags.
enum DXGI_ADAPTER_FLAG
{
    DXGI_ADAPTER_FLAG_NONE = 0,
    DXGI_ADAPTER_FLAG_REMOTE = 1,
    DXGI_ADAPTER_FLAG_SOFTWARE = 2,
};

struct DXGI_ADAPTER_DESC1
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
};
// Flags brings the total to 308, padded to 312 for the SIZE_T alignment.
static_assert(sizeof(DXGI_ADAPTER_DESC1) == 312);

struct DXGI_SURFACE_DESC
{
    UINT Width;
    UINT Height;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
};
static_assert(sizeof(DXGI_SURFACE_DESC) == 20);

// Handed to IDXGIDevice::CreateSurface when the surface comes from a shared resource.
struct DXGI_SHARED_RESOURCE
{
    HANDLE Handle;
};

enum DXGI_RESIDENCY
{
    DXGI_RESIDENCY_FULLY_RESIDENT = 1,
    DXGI_RESIDENCY_RESIDENT_IN_SHARED_MEMORY = 2,
    DXGI_RESIDENCY_EVICTED_TO_DISK = 3,
};

struct DXGI_PRESENT_PARAMETERS
{
    UINT DirtyRectsCount;
    RECT* pDirtyRects;
    RECT* pScrollRect;
    POINT* pScrollOffset;
};
// DirtyRectsCount is padded to 8 so the three 8-byte pointers follow, 8 + 24 = 32; pDirtyRects
// points at DirtyRectsCount rectangles.
static_assert(sizeof(DXGI_PRESENT_PARAMETERS) == 32);

// Defined or declared under the same INITGUID rule as every DEFINE_GUID.
DEFINE_GUID(IID_IDXGIObject, 0xaec22fb8, 0x76f3, 0x4639, 0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e);
DEFINE_GUID(IID_IDXGIDeviceSubObject, 0x3d3e0379, 0xf9de, 0x4d58, 0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92, 0xf1, 0xa6);
DEFINE_GUID(IID_IDXGIResource, 0x035f3ab4, 0x482e, 0x4e50, 0xb4, 0x1f, 0x8a, 0x7f, 0x8b, 0xd8, 0x96, 0x0b);
DEFINE_GUID(IID_IDXGISurface, 0xcafcb56c, 0x6ac3, 0x4889, 0xbf, 0x47, 0x9e, 0x23, 0xbb, 0xd2, 0x60, 0xec);
DEFINE_GUID(IID_IDXGIAdapter, 0x2411e7e1, 0x12ac, 0x4ccf, 0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0);
DEFINE_GUID(IID_IDXGIOutput, 0xae02eedb, 0xc735, 0x4690, 0x8d, 0x52, 0x5a, 0x8d, 0xc2, 0x02, 0x13, 0xaa);
DEFINE_GUID(IID_IDXGISwapChain, 0x310d36a0, 0xd2e7, 0x4c0a, 0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a);
DEFINE_GUID(IID_IDXGIFactory, 0x7b7166ec, 0x21c7, 0x44ae, 0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69);
DEFINE_GUID(IID_IDXGIDevice, 0x54ec77fa, 0x1377, 0x44e6, 0x8c, 0x32, 0x88, 0xfd, 0x5f, 0x44, 0xc8, 0x4c);
DEFINE_GUID(IID_IDXGIFactory1, 0x770aae78, 0xf26f, 0x4dba, 0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87);
DEFINE_GUID(IID_IDXGIAdapter1, 0x29038f61, 0x3839, 0x4626, 0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05);
DEFINE_GUID(IID_IDXGIDevice1, 0x77db970f, 0x6276, 0x48ba, 0xba, 0x28, 0x07, 0x01, 0x43, 0xb4, 0x39, 0x2c);

// Swap chains and outputs are declared where they are built.
struct IDXGIOutput;
struct IDXGISwapChain;
// Named ahead so pointer parameters compile; IDXGIAdapter1 is defined below IDXGIFactory1, whose
// EnumAdapters1 needs it.
struct IDXGISurface;
struct IDXGIResource;
struct IDXGIAdapter1;

struct IDXGIObject : public IUnknown
{
    // The private-data methods attach a blob or an interface to the object under a GUID key and
    // read it back by the same key.
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID Name, UINT DataSize, const void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID Name, const IUnknown* pUnknown) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID Name, UINT* pDataSize, void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) = 0;
};

struct IDXGIDeviceSubObject : public IDXGIObject
{
    virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** ppDevice) = 0;
};

// EnumOutputs, like the factory's EnumAdapters, takes a zero-based index.
struct IDXGIAdapter : public IDXGIObject
{
    virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT Output, IDXGIOutput** ppOutput) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion) = 0;
};

struct IDXGIFactory : public IDXGIObject
{
    virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) = 0;
    // MakeWindowAssociation takes the DXGI_MWA_ bits defined above.
    virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND WindowHandle, UINT Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* pWindowHandle) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc,
                                                      IDXGISwapChain** ppSwapChain) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(HMODULE Module, IDXGIAdapter** ppAdapter) = 0;
};

struct IDXGIDevice : public IDXGIObject
{
    virtual HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** pAdapter) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSurface(const DXGI_SURFACE_DESC* pDesc, UINT NumSurfaces, DXGI_USAGE Usage,
                                                    const DXGI_SHARED_RESOURCE* pSharedResource,
                                                    IDXGISurface** ppSurface) = 0;
    // ppResources and pResidencyStatus are parallel arrays of NumResources entries each.
    virtual HRESULT STDMETHODCALLTYPE QueryResourceResidency(IUnknown* const* ppResources,
                                                             DXGI_RESIDENCY* pResidencyStatus, UINT NumResources) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGPUThreadPriority(INT Priority) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGPUThreadPriority(INT* pPriority) = 0;
};

struct IDXGIFactory1 : public IDXGIFactory
{
    virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) = 0;
    // IsCurrent answers with a BOOL directly instead of an HRESULT; FALSE means the adapters have
    // changed since this factory was created.
    virtual BOOL STDMETHODCALLTYPE IsCurrent() = 0;
};

struct IDXGIAdapter1 : public IDXGIAdapter
{
    virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* pDesc) = 0;
};

struct IDXGIDevice1 : public IDXGIDevice
{
    virtual HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT MaxLatency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* pMaxLatency) = 0;
};

extern "C"
{
    // C linkage keeps the names unmangled; each writes a factory matching riid through ppFactory.
    HRESULT WINAPI CreateDXGIFactory(REFIID riid, void** ppFactory);
    HRESULT WINAPI CreateDXGIFactory1(REFIID riid, void** ppFactory);
}
