/*
 * Declares the Direct3D 7 records, error codes, identifiers and pure-virtual COM interfaces that
 * the translation library's Direct3D objects implement and that programs call through. Each
 * interface derives from IUnknown, so QueryInterface, AddRef and Release take the first three
 * vtable slots, and the declared methods follow in exactly the listed order. IDirect3D7 creates an
 * IDirect3DDevice7 on a surface, chosen by one of the device GUIDs, and creates
 * IDirect3DVertexBuffer7 objects that the device draws from through DrawPrimitiveVB and
 * DrawIndexedPrimitiveVB. The static_asserts pin the byte size of the records that cross these
 * interfaces by pointer, so a size change fails to compile.
 */
#pragma once

// The Direct3D 7 interfaces of the translation library (and the older Direct3D object faces, whose methods
// it does not provide), laid out as on 64-bit Windows. Enumerations shared with Direct3D 9 (primitive types,
// render and texture-stage states, transforms, clear flags, FVF codes) come from its headers.

#include <objbase.h>
#include <windows.h>

#include "d3d9caps.h"
#include "d3d9types.h"
#include "ddraw.h"

#include <cstddef>

// Direct3D calls report success with the same value as any COM call, so SUCCEEDED and FAILED test
// their results unchanged.
#define D3D_OK S_OK
// These failures are built with DirectDraw's MAKE_DDHRESULT macro, so they share one code space
// with the DirectDraw errors from ddraw.h; a new code here must not reuse a number already taken
// there, or the two errors become indistinguishable.
#define D3DERR_VERTEXBUFFERUNLOCKFAILED MAKE_DDHRESULT(2063)
#define D3DERR_ZBUFFER_NOTPRESENT MAKE_DDHRESULT(2070)
#define D3DERR_STENCILBUFFER_NOTPRESENT MAKE_DDHRESULT(2071)
#define D3DERR_INVALIDSTATEBLOCK MAKE_DDHRESULT(2100)

// DEFINE_GUID only declares an extern GUID unless INITGUID is defined before the include, as
// initguid.h does; at least one translation unit of the library must do so, or references to these
// identifiers fail to link.
DEFINE_GUID(IID_IDirect3D, 0x3BBA0080, 0x2421, 0x11CF, 0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56);
DEFINE_GUID(IID_IDirect3D2, 0x6AAE1EC1, 0x662A, 0x11D0, 0x88, 0x9D, 0x00, 0xAA, 0x00, 0xBB, 0xB7, 0x6A);
DEFINE_GUID(IID_IDirect3D3, 0xBB223240, 0xE72B, 0x11D0, 0xA9, 0xB4, 0x00, 0xAA, 0x00, 0xC0, 0x99, 0x3E);
DEFINE_GUID(IID_IDirect3D7, 0xF5049E77, 0x4861, 0x11D2, 0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8);
// The device GUIDs are what IDirect3D2, IDirect3D3 and IDirect3D7 CreateDevice and
// EnumZBufferFormats take as their REFCLSID to choose a device type.
DEFINE_GUID(IID_IDirect3DRampDevice, 0xF2086B20, 0x259F, 0x11CF, 0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33,
            0x56);
DEFINE_GUID(IID_IDirect3DRGBDevice, 0xA4665C60, 0x2673, 0x11CF, 0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33,
            0x56);
DEFINE_GUID(IID_IDirect3DHALDevice, 0x84E63DE0, 0x46AA, 0x11CF, 0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15,
            0x6E);
DEFINE_GUID(IID_IDirect3DRefDevice, 0x50936643, 0x13E9, 0x11D1, 0x89, 0xAA, 0x00, 0xA0, 0xC9, 0x05, 0x41,
            0x29);
DEFINE_GUID(IID_IDirect3DTnLHalDevice, 0xF5049E78, 0x4861, 0x11D2, 0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29,
            0xA8);
// Identifiers for QueryInterface on the device and vertex-buffer interfaces declared at the end of
// this header.
DEFINE_GUID(IID_IDirect3DDevice7, 0xF5049E79, 0x4861, 0x11D2, 0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8);
DEFINE_GUID(IID_IDirect3DVertexBuffer7, 0xF5049E7D, 0x4861, 0x11D2, 0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29,
            0xA8);

// Enumeration callbacks return one of these to continue or stop; aliasing DirectDraw's values lets
// a callback written for either API return the same constants.
#define D3DENUMRET_CANCEL DDENUMRET_CANCEL
#define D3DENUMRET_OK DDENUMRET_OK
// Single-bit flags, tested with a bitwise AND against a texture-blend caps word; being distinct
// bits (8 and 2), both can be set at once.
#define D3DPTBLENDCAPS_MODULATE 0x00000008
#define D3DPTBLENDCAPS_MODULATEALPHA 0x00000002

using D3DVALUE = float;

// Fourteen DWORDs with no padding: 14 × 4 = 56 bytes, as the assertion below checks.
// D3DDEVICEDESC7 embeds two of these, one for lines and one for triangles.
struct D3DPRIMCAPS
{
    DWORD dwSize;
    DWORD dwMiscCaps;
    DWORD dwRasterCaps;
    DWORD dwZCmpCaps;
    DWORD dwSrcBlendCaps;
    DWORD dwDestBlendCaps;
    DWORD dwAlphaCmpCaps;
    DWORD dwShadeCaps;
    DWORD dwTextureCaps;
    DWORD dwTextureFilterCaps;
    DWORD dwTextureBlendCaps;
    DWORD dwTextureAddressCaps;
    DWORD dwStippleWidth;
    DWORD dwStippleHeight;
};
static_assert(sizeof(D3DPRIMCAPS) == 56);

// Size worked through: 4 for dwDevCaps, 2 × 56 for the two D3DPRIMCAPS, 9 × 4 for the texture and
// depth limits, 5 × 4 for the guard-band floats, 3 × 4 for the caps words, 2 × 2 for the WORD
// pair, 4 + 4, 16 for the GUID, 2 × 2 for the next WORD pair, 4, and 4 × 4 reserved: 236. Every
// field falls on its natural alignment, so no padding is inserted.
struct D3DDEVICEDESC7
{
    DWORD dwDevCaps;
    D3DPRIMCAPS dpcLineCaps;
    D3DPRIMCAPS dpcTriCaps;
    DWORD dwDeviceRenderBitDepth;
    DWORD dwDeviceZBufferBitDepth;
    DWORD dwMinTextureWidth;
    DWORD dwMinTextureHeight;
    DWORD dwMaxTextureWidth;
    DWORD dwMaxTextureHeight;
    DWORD dwMaxTextureRepeat;
    DWORD dwMaxTextureAspectRatio;
    DWORD dwMaxAnisotropy;
    D3DVALUE dvGuardBandLeft;
    D3DVALUE dvGuardBandTop;
    D3DVALUE dvGuardBandRight;
    D3DVALUE dvGuardBandBottom;
    D3DVALUE dvExtentsAdjust;
    DWORD dwStencilCaps;
    DWORD dwFVFCaps;
    DWORD dwTextureOpCaps;
    // Each WORD pair fills exactly one four-byte unit, which keeps the following DWORDs aligned
    // without padding; widening either field shifts every later field and the total size.
    WORD wMaxTextureBlendStages;
    WORD wMaxSimultaneousTextures;
    DWORD dwMaxActiveLights;
    D3DVALUE dvMaxVertexW;
    GUID deviceGUID;
    WORD wMaxUserClipPlanes;
    WORD wMaxVertexBlendMatrices;
    DWORD dwVertexProcessingCaps;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwReserved3;
    DWORD dwReserved4;
};
static_assert(sizeof(D3DDEVICEDESC7) == 236);

// Four DWORDs, 16 bytes; the record CreateVertexBuffer and GetVertexBufferDesc both take by
// pointer.
struct D3DVERTEXBUFFERDESC
{
    DWORD dwSize;
    DWORD dwCaps;
    // An FVF code from the Direct3D 9 headers; it fixes the size of one vertex, and with
    // dwNumVertices the size of the whole buffer.
    DWORD dwFVF;
    DWORD dwNumVertices;
};
static_assert(sizeof(D3DVERTEXBUFFERDESC) == 16);

// The Direct3D 7 viewport, material and light: the Direct3D 9 layouts under their Direct3D 7 names.
struct D3DVIEWPORT7
{
    DWORD dwX;
    DWORD dwY;
    DWORD dwWidth;
    DWORD dwHeight;
    D3DVALUE dvMinZ;
    D3DVALUE dvMaxZ;
};
// These assertions check total size only, so reordering or retyping fields of the same width would
// still compile while breaking the correspondence with the Direct3D 9 record.
static_assert(sizeof(D3DVIEWPORT7) == sizeof(D3DVIEWPORT9));

struct D3DMATERIAL7
{
    D3DCOLORVALUE dcvDiffuse;
    D3DCOLORVALUE dcvAmbient;
    D3DCOLORVALUE dcvSpecular;
    D3DCOLORVALUE dcvEmissive;
    D3DVALUE dvPower;
};
static_assert(sizeof(D3DMATERIAL7) == sizeof(D3DMATERIAL9));

// dltType uses D3DLIGHTTYPE and the vectors D3DVECTOR from d3d9types.h, so the light takes its
// field types, not only its layout, from Direct3D 9.
struct D3DLIGHT7
{
    D3DLIGHTTYPE dltType;
    D3DCOLORVALUE dcvDiffuse;
    D3DCOLORVALUE dcvSpecular;
    D3DCOLORVALUE dcvAmbient;
    D3DVECTOR dvPosition;
    D3DVECTOR dvDirection;
    D3DVALUE dvRange;
    D3DVALUE dvFalloff;
    D3DVALUE dvAttenuation0;
    D3DVALUE dvAttenuation1;
    D3DVALUE dvAttenuation2;
    D3DVALUE dvTheta;
    D3DVALUE dvPhi;
};
static_assert(sizeof(D3DLIGHT7) == sizeof(D3DLIGHT9));

// Two DWORDs and six floats make 32 bytes; the extents are stored as min/max pairs per axis (x,
// then y, then z), not as a min corner followed by a max corner.
struct D3DCLIPSTATUS
{
    DWORD dwFlags;
    DWORD dwStatus;
    float minx;
    float maxx;
    float miny;
    float maxy;
    float minz;
    float maxz;
};
static_assert(sizeof(D3DCLIPSTATUS) == 32);

// Declared but not defined here: these types can be named only through pointers, which is all the
// method signatures below need.
struct D3DDRAWPRIMITIVESTRIDEDDATA;
struct D3DFINDDEVICESEARCH;
struct D3DFINDDEVICERESULT;
struct IDirect3DLight;
struct IDirect3DMaterial;
struct IDirect3DMaterial2;
struct IDirect3DMaterial3;
struct IDirect3DViewport;
struct IDirect3DViewport2;
struct IDirect3DViewport3;
struct IDirect3DDevice2;
struct IDirect3DDevice3;
struct IDirect3DVertexBuffer;
struct IDirect3DDevice7;
struct IDirect3DVertexBuffer7;

using LPD3DENUMPIXELFORMATSCALLBACK = HRESULT(WINAPI*)(DDPIXELFORMAT*, void*);
using LPD3DENUMDEVICESCALLBACK7 = HRESULT(WINAPI*)(LPSTR, LPSTR, D3DDEVICEDESC7*, void*);
// The older device enumeration's callback; its records are not provided here.
using LPD3DENUMDEVICESCALLBACK = HRESULT(WINAPI*)(GUID*, LPSTR, LPSTR, void*, void*, void*);

// As with every interface here, the order of the pure virtual methods is the vtable layout.
// Initialize appears only in this oldest face, so EnumDevices sits in slot 4 here but slot 3 in
// IDirect3D2 and IDirect3D3; the same method name does not mean the same slot across versions.
struct IDirect3D : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Initialize(REFCLSID riid) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateLight(IDirect3DLight** light, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateMaterial(IDirect3DMaterial** material, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateViewport(IDirect3DViewport** viewport, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindDevice(D3DFINDDEVICESEARCH* search,
                                                 D3DFINDDEVICERESULT* result) = 0;
};

struct IDirect3D2 : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateLight(IDirect3DLight** light, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateMaterial(IDirect3DMaterial2** material, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateViewport(IDirect3DViewport2** viewport, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindDevice(D3DFINDDEVICESEARCH* search,
                                                 D3DFINDDEVICERESULT* result) = 0;
    // Each version's CreateDevice takes the surface interface of its own generation
    // (IDirectDrawSurface, IDirectDrawSurface4, IDirectDrawSurface7), so one generation's surface
    // cannot be passed to another's without a cast.
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFCLSID rclsid, IDirectDrawSurface* surface,
                                                   IDirect3DDevice2** device) = 0;
};

struct IDirect3D3 : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(LPD3DENUMDEVICESCALLBACK callback, void* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateLight(IDirect3DLight** light, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateMaterial(IDirect3DMaterial3** material, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateViewport(IDirect3DViewport3** viewport, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindDevice(D3DFINDDEVICESEARCH* search,
                                                 D3DFINDDEVICERESULT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFCLSID rclsid, IDirectDrawSurface4* surface,
                                                   IDirect3DDevice3** device, IUnknown* outer) = 0;
    // IDirect3D3 keeps the aggregation parameter outer on its creation methods; IDirect3D7 drops
    // it, so the two CreateVertexBuffer signatures differ by a trailing IUnknown*.
    virtual HRESULT STDMETHODCALLTYPE CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc,
                                                         IDirect3DVertexBuffer** buffer, DWORD flags,
                                                         IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumZBufferFormats(REFCLSID device,
                                                         LPD3DENUMPIXELFORMATSCALLBACK callback,
                                                         void* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE EvictManagedTextures() = 0;
};

// The Direct3D 7 face keeps only device and vertex-buffer creation, enumeration and texture
// eviction; lights, materials and viewports move onto IDirect3DDevice7 as SetLight, SetMaterial
// and SetViewport.
struct IDirect3D7 : public IUnknown
{
    // The callback receives the caller's context as its last argument, the void* passed here next
    // to it; the same pairing holds for EnumZBufferFormats and EnumTextureFormats with their
    // pixel-format callback.
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFCLSID rclsid, IDirectDrawSurface7* surface,
                                                   IDirect3DDevice7** device) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc,
                                                         IDirect3DVertexBuffer7** buffer, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumZBufferFormats(REFCLSID device,
                                                         LPD3DENUMPIXELFORMATSCALLBACK callback,
                                                         void* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE EvictManagedTextures() = 0;
};

// The device's methods cover scene bracketing, render targets, transforms, lighting, state blocks,
// draw calls and texture stages, but their slots follow this listing rather than those groups, so
// a new method can only be appended without moving existing slots.
struct IDirect3DDevice7 : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetCaps(D3DDEVICEDESC7* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback,
                                                         void* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE BeginScene() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndScene() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D7** direct3d) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRenderTarget(IDirectDrawSurface7* surface, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirectDrawSurface7** surface) = 0;
    // count and rects describe an array of D3DRECT; color, z and stencil are the fill values for
    // whichever buffers flags names.
    virtual HRESULT STDMETHODCALLTYPE Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color,
                                            D3DVALUE z, DWORD stencil) = 0;
    // Setters and getters alike take non-const pointers, so const data must be cast before it is
    // passed; MultiplyTransform sits between SetViewport and GetViewport in slot order, not beside
    // the other transform methods.
    virtual HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetViewport(D3DVIEWPORT7* viewport) = 0;
    virtual HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT7* viewport) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMaterial(D3DMATERIAL7* material) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL7* material) = 0;
    // Lights are addressed by a DWORD index, the same index LightEnable and GetLightEnable take
    // further down.
    virtual HRESULT STDMETHODCALLTYPE SetLight(DWORD index, D3DLIGHT7* light) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT7* light) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    // BeginStateBlock and EndStateBlock bracket the state to record and return a DWORD handle;
    // that handle, or one from CreateStateBlock, is what ApplyStateBlock, CaptureStateBlock and
    // DeleteStateBlock take.
    virtual HRESULT STDMETHODCALLTYPE BeginStateBlock() = 0;
    virtual HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD* handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE PreLoad(IDirectDrawSurface7* surface) = 0;
    // vertices points at vertexCount vertices laid out as fvf describes; the pointer is untyped,
    // so the stride is known only from the FVF code.
    virtual HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices,
                                                    DWORD vertexCount, DWORD flags) = 0;
    // Indices are 16-bit WORDs, so one call can reach at most vertices 0 to 65535 of the array.
    virtual HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices,
                                                           DWORD vertexCount, WORD* indices, DWORD indexCount,
                                                           DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetClipStatus(D3DCLIPSTATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS* status) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrawPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf,
                                                           D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                                           DWORD vertexCount, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE type, DWORD fvf,
                                                                  D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                                                  DWORD vertexCount, WORD* indices,
                                                                  DWORD indexCount, DWORD flags) = 0;
    // The VB draws read vertices from an IDirect3DVertexBuffer7 starting at startVertex, so no FVF
    // parameter is needed: the buffer's own D3DVERTEXBUFFERDESC carries it.
    virtual HRESULT STDMETHODCALLTYPE DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer,
                                                      DWORD startVertex, DWORD vertexCount, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type,
                                                             IDirect3DVertexBuffer7* buffer,
                                                             DWORD startVertex, DWORD vertexCount,
                                                             WORD* indices, DWORD indexCount,
                                                             DWORD flags) = 0;
    // centers and radii are parallel arrays of count entries, and results receives one DWORD per
    // sphere.
    virtual HRESULT STDMETHODCALLTYPE ComputeSphereVisibility(D3DVECTOR* centers, D3DVALUE* radii,
                                                              DWORD count, DWORD flags, DWORD* results) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirectDrawSurface7** texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirectDrawSurface7* texture) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                           DWORD* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                           DWORD value) = 0;
    virtual HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) = 0;
    virtual HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* handle) = 0;
    virtual HRESULT STDMETHODCALLTYPE Load(IDirectDrawSurface7* destination, POINT* point,
                                           IDirectDrawSurface7* source, RECT* rect, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, D3DVALUE* plane) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, D3DVALUE* plane) = 0;
    // info is an untyped buffer of size bytes, so the caller must size it for the record that id
    // selects.
    virtual HRESULT STDMETHODCALLTYPE GetInfo(DWORD id, void* info, DWORD size) = 0;
};

// A vertex buffer created by IDirect3D7::CreateVertexBuffer; a device consumes it in the VB draw
// calls and in ProcessVertices.
struct IDirect3DVertexBuffer7 : public IUnknown
{
    // Lock returns the vertex memory and its byte size through data and size; Unlock ends that
    // access, and D3DERR_VERTEXBUFFERUNLOCKFAILED at the top of this header is the code named for
    // its failure.
    virtual HRESULT STDMETHODCALLTYPE Lock(DWORD flags, void** data, DWORD* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;
    // ProcessVertices fills count vertices of this buffer from destinationIndex on, reading source
    // from sourceIndex with device supplying the transform state; the strided form reads component
    // arrays with an explicit fvf instead of a source buffer.
    virtual HRESULT STDMETHODCALLTYPE ProcessVertices(DWORD operation, DWORD destinationIndex, DWORD count,
                                                      IDirect3DVertexBuffer7* source, DWORD sourceIndex,
                                                      IDirect3DDevice7* device, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVertexBufferDesc(D3DVERTEXBUFFERDESC* desc) = 0;
    virtual HRESULT STDMETHODCALLTYPE Optimize(IDirect3DDevice7* device, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessVerticesStrided(DWORD operation, DWORD destinationIndex,
                                                             DWORD count, D3DDRAWPRIMITIVESTRIDEDDATA* data,
                                                             DWORD fvf, IDirect3DDevice7* device,
                                                             DWORD flags) = 0;
};
