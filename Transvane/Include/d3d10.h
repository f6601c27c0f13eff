/*
 * Declares the Direct3D 10 and 10.1 enumerations, descriptor records, identifiers and pure-virtual
 * COM interfaces, plus the D3D10CreateDevice entry point, as the translation library exposes them.
 * Programs fill descriptor records and pass them to the ID3D10Device Create methods, which return
 * state objects, resources, views, shaders and queries that all derive from ID3D10DeviceChild;
 * those objects are then bound through the device's Set methods before a draw. Each interface's
 * method order is its vtable layout, and the static_asserts fix the 64-bit size of the records
 * that cross the interfaces by pointer. Shared enumerations such as shader-resource dimensions and
 * topologies are aliased from d3dcommon.h rather than redefined.
 */
#pragma once

// Direct3D 10 and 10.1 of the translation library: the records, the enumerations and the interfaces a
// Direct3D 10.1 program uses.

#include <d3dcommon.h>
#include <dxgi.h>

#define D3D10_SDK_VERSION 29
#define D3D10_1_SDK_VERSION 0x20

// These identifiers go to QueryInterface to move between the interfaces below; as with any
// DEFINE_GUID, storage for them is emitted only in a translation unit that defines INITGUID before
// including this header.
DEFINE_GUID(IID_ID3D10DeviceChild, 0x9b7e4c00, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89,
            0xf0);
DEFINE_GUID(IID_ID3D10Resource, 0x9b7e4c01, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10Buffer, 0x9b7e4c02, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10Texture1D, 0x9b7e4c03, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10Texture2D, 0x9b7e4c04, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10Texture3D, 0x9b7e4c05, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10View, 0xc902b03f, 0x60a7, 0x49ba, 0x99, 0x36, 0x2a, 0x3a, 0xb3, 0x7a, 0x7e, 0x33);
DEFINE_GUID(IID_ID3D10ShaderResourceView, 0x9b7e4c07, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6,
            0x89, 0xf0);
DEFINE_GUID(IID_ID3D10ShaderResourceView1, 0x9b7e4c87, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6,
            0x89, 0xf0);
DEFINE_GUID(IID_ID3D10RenderTargetView, 0x9b7e4c08, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89,
            0xf0);
DEFINE_GUID(IID_ID3D10DepthStencilView, 0x9b7e4c09, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89,
            0xf0);
DEFINE_GUID(IID_ID3D10VertexShader, 0x9b7e4c0a, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89,
            0xf0);
DEFINE_GUID(IID_ID3D10GeometryShader, 0x6316be88, 0x54cd, 0x4040, 0xab, 0x44, 0x20, 0x46, 0x1b, 0xc8, 0x1f,
            0x68);
DEFINE_GUID(IID_ID3D10PixelShader, 0x4968b601, 0x9d00, 0x4cde, 0x83, 0x46, 0x8e, 0x7f, 0x67, 0x58, 0x19,
            0xb6);
DEFINE_GUID(IID_ID3D10InputLayout, 0x9b7e4c0b, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89,
            0xf0);
DEFINE_GUID(IID_ID3D10SamplerState, 0x9b7e4c0c, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89,
            0xf0);
DEFINE_GUID(IID_ID3D10BlendState, 0xedad8d19, 0x8a35, 0x4d6d, 0x85, 0x66, 0x2e, 0xa2, 0x76, 0xcd, 0xe1, 0x61);
DEFINE_GUID(IID_ID3D10BlendState1, 0xedad8d99, 0x8a35, 0x4d6d, 0x85, 0x66, 0x2e, 0xa2, 0x76, 0xcd, 0xe1,
            0x61);
DEFINE_GUID(IID_ID3D10DepthStencilState, 0x2b4b1cc8, 0xa4ad, 0x41f8, 0x83, 0x22, 0xca, 0x86, 0xfc, 0x3e, 0xc6,
            0x75);
DEFINE_GUID(IID_ID3D10RasterizerState, 0xa2a07292, 0x89af, 0x4345, 0xbe, 0x2e, 0xc5, 0x3d, 0x9f, 0xbb, 0x6e,
            0x9f);
DEFINE_GUID(IID_ID3D10Asynchronous, 0x9b7e4c0d, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89,
            0xf0);
DEFINE_GUID(IID_ID3D10Query, 0x9b7e4c0e, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10Predicate, 0x9b7e4c10, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10Counter, 0x9b7e4c11, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10Device, 0x9b7e4c0f, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10Device1, 0x9b7e4c8f, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0);
DEFINE_GUID(IID_ID3D10SwitchToRef, 0x9b7e4e02, 0x342c, 0x4106, 0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89,
            0xf0);
DEFINE_GUID(IID_ID3D10InfoQueue, 0x1b940b17, 0x2642, 0x4d1f, 0xab, 0x1f, 0xb9, 0x9b, 0xad, 0x0c, 0x39, 0x5f);

// The numbering skips 4, so these values are not a dense range and cannot index a table directly.
enum D3D10_DRIVER_TYPE
{
    D3D10_DRIVER_TYPE_HARDWARE = 0,
    D3D10_DRIVER_TYPE_REFERENCE = 1,
    D3D10_DRIVER_TYPE_NULL = 2,
    D3D10_DRIVER_TYPE_SOFTWARE = 3,
    D3D10_DRIVER_TYPE_WARP = 5,
};

// Listed out of numeric order, but the values ascend with the level: 0x9100 < 0x9200 < 0x9300 <
// 0xa000 < 0xa100, so two levels compare correctly with <.
enum D3D10_FEATURE_LEVEL1
{
    D3D10_FEATURE_LEVEL_10_0 = 0xa000,
    D3D10_FEATURE_LEVEL_10_1 = 0xa100,
    D3D10_FEATURE_LEVEL_9_1 = 0x9100,
    D3D10_FEATURE_LEVEL_9_2 = 0x9200,
    D3D10_FEATURE_LEVEL_9_3 = 0x9300,
};

// Single-bit flags combined with | into D3D10CreateDevice's UINT Flags.
enum D3D10_CREATE_DEVICE_FLAG
{
    D3D10_CREATE_DEVICE_SINGLETHREADED = 0x1,
    D3D10_CREATE_DEVICE_DEBUG = 0x2,
    D3D10_CREATE_DEVICE_BGRA_SUPPORT = 0x20,
};

// Plain values, not bits: a descriptor's Usage holds exactly one, and DEFAULT is 0, so a
// zero-filled descriptor asks for default usage.
enum D3D10_USAGE
{
    D3D10_USAGE_DEFAULT = 0,
    D3D10_USAGE_IMMUTABLE = 1,
    D3D10_USAGE_DYNAMIC = 2,
    D3D10_USAGE_STAGING = 3,
};

// Bit flags OR-ed into the UINT BindFlags fields of the resource descriptors; those fields are
// UINT rather than this enum so combined bits need no cast. Example: a vertex buffer also written
// by stream output uses 0x1 | 0x10 = 0x11.
enum D3D10_BIND_FLAG
{
    D3D10_BIND_VERTEX_BUFFER = 0x1,
    D3D10_BIND_INDEX_BUFFER = 0x2,
    D3D10_BIND_CONSTANT_BUFFER = 0x4,
    D3D10_BIND_SHADER_RESOURCE = 0x8,
    D3D10_BIND_STREAM_OUTPUT = 0x10,
    D3D10_BIND_RENDER_TARGET = 0x20,
    D3D10_BIND_DEPTH_STENCIL = 0x40,
};

// These bits start at 0x10000, clear of every bind flag above, and go in the separate
// CPUAccessFlags field; WRITE | READ = 0x30000 asks for both.
enum D3D10_CPU_ACCESS_FLAG
{
    D3D10_CPU_ACCESS_WRITE = 0x10000,
    D3D10_CPU_ACCESS_READ = 0x20000,
};

// Bits for the MiscFlags field of the resource descriptors; 0 means none.
enum D3D10_RESOURCE_MISC_FLAG
{
    D3D10_RESOURCE_MISC_GENERATE_MIPS = 0x1,
    D3D10_RESOURCE_MISC_SHARED = 0x2,
    D3D10_RESOURCE_MISC_TEXTURECUBE = 0x4,
};

// One mode per Map call, passed as MapType; unlike the bind and access values these are
// consecutive and must not be OR-ed: READ | WRITE happens to equal READ_WRITE (3), but WRITE |
// WRITE_DISCARD gives 6, which names no mode.
enum D3D10_MAP
{
    D3D10_MAP_READ = 1,
    D3D10_MAP_WRITE = 2,
    D3D10_MAP_READ_WRITE = 3,
    D3D10_MAP_WRITE_DISCARD = 4,
    D3D10_MAP_WRITE_NO_OVERWRITE = 5,
};

// The only bit for Map's separate MapFlags parameter, kept apart from MapType.
enum D3D10_MAP_FLAG
{
    D3D10_MAP_FLAG_DO_NOT_WAIT = 0x100000,
};

// What ID3D10Resource::GetType writes; the values agree with the render-target dimensions only up
// to TEXTURE1D (TEXTURE2D is 3 here, 4 there), so one must not be cast to the other.
enum D3D10_RESOURCE_DIMENSION
{
    D3D10_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D10_RESOURCE_DIMENSION_BUFFER = 1,
    D3D10_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D10_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D10_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

using D3D10_SRV_DIMENSION = D3D_SRV_DIMENSION;
using D3D10_SRV_DIMENSION1 = D3D_SRV_DIMENSION;
// The Direct3D 10 names map onto d3dcommon.h values, and D3D10_SRV_DIMENSION1 is the same type, so
// the 10.1 cube-array value fits the ViewDimension field of both shader-resource descriptors.
#define D3D10_SRV_DIMENSION_UNKNOWN D3D_SRV_DIMENSION_UNKNOWN
#define D3D10_SRV_DIMENSION_BUFFER D3D_SRV_DIMENSION_BUFFER
#define D3D10_SRV_DIMENSION_TEXTURE1D D3D_SRV_DIMENSION_TEXTURE1D
#define D3D10_SRV_DIMENSION_TEXTURE1DARRAY D3D_SRV_DIMENSION_TEXTURE1DARRAY
#define D3D10_SRV_DIMENSION_TEXTURE2D D3D_SRV_DIMENSION_TEXTURE2D
#define D3D10_SRV_DIMENSION_TEXTURE2DARRAY D3D_SRV_DIMENSION_TEXTURE2DARRAY
#define D3D10_SRV_DIMENSION_TEXTURE2DMS D3D_SRV_DIMENSION_TEXTURE2DMS
#define D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY D3D_SRV_DIMENSION_TEXTURE2DMSARRAY
#define D3D10_SRV_DIMENSION_TEXTURE3D D3D_SRV_DIMENSION_TEXTURE3D
#define D3D10_SRV_DIMENSION_TEXTURECUBE D3D_SRV_DIMENSION_TEXTURECUBE
#define D3D10_1_SRV_DIMENSION_TEXTURECUBEARRAY D3D_SRV_DIMENSION_TEXTURECUBEARRAY

// Render-target dimensions carry a BUFFER entry at 1 and the depth-stencil dimensions below have
// none, so the same texture kind gets a different number in each (TEXTURE2D is 4 here and 3
// there).
enum D3D10_RTV_DIMENSION
{
    D3D10_RTV_DIMENSION_UNKNOWN = 0,
    D3D10_RTV_DIMENSION_BUFFER = 1,
    D3D10_RTV_DIMENSION_TEXTURE1D = 2,
    D3D10_RTV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D10_RTV_DIMENSION_TEXTURE2D = 4,
    D3D10_RTV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D10_RTV_DIMENSION_TEXTURE2DMS = 6,
    D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D10_RTV_DIMENSION_TEXTURE3D = 8,
};

enum D3D10_DSV_DIMENSION
{
    D3D10_DSV_DIMENSION_UNKNOWN = 0,
    D3D10_DSV_DIMENSION_TEXTURE1D = 1,
    D3D10_DSV_DIMENSION_TEXTURE1DARRAY = 2,
    D3D10_DSV_DIMENSION_TEXTURE2D = 3,
    D3D10_DSV_DIMENSION_TEXTURE2DARRAY = 4,
    D3D10_DSV_DIMENSION_TEXTURE2DMS = 5,
    D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY = 6,
};

// Chosen per input element in InputSlotClass; with PER_INSTANCE_DATA, InstanceDataStepRate gives
// how many instances share one value.
enum D3D10_INPUT_CLASSIFICATION
{
    D3D10_INPUT_PER_VERTEX_DATA = 0,
    D3D10_INPUT_PER_INSTANCE_DATA = 1,
};

// A value for AlignedByteOffset meaning the element follows the previous one in the same slot; at
// 0xffffffff it cannot collide with a real offset.
#define D3D10_APPEND_ALIGNED_ELEMENT 0xffffffff

// Values start at 1 and skip 12 and 13, so a zero-filled blend descriptor holds no valid blend
// factor and every factor field must be set.
enum D3D10_BLEND
{
    D3D10_BLEND_ZERO = 1,
    D3D10_BLEND_ONE = 2,
    D3D10_BLEND_SRC_COLOR = 3,
    D3D10_BLEND_INV_SRC_COLOR = 4,
    D3D10_BLEND_SRC_ALPHA = 5,
    D3D10_BLEND_INV_SRC_ALPHA = 6,
    D3D10_BLEND_DEST_ALPHA = 7,
    D3D10_BLEND_INV_DEST_ALPHA = 8,
    D3D10_BLEND_DEST_COLOR = 9,
    D3D10_BLEND_INV_DEST_COLOR = 10,
    D3D10_BLEND_SRC_ALPHA_SAT = 11,
    D3D10_BLEND_BLEND_FACTOR = 14,
    D3D10_BLEND_INV_BLEND_FACTOR = 15,
    D3D10_BLEND_SRC1_COLOR = 16,
    D3D10_BLEND_INV_SRC1_COLOR = 17,
    D3D10_BLEND_SRC1_ALPHA = 18,
    D3D10_BLEND_INV_SRC1_ALPHA = 19,
};

// Also 1-based, so a zeroed BlendOp is not ADD.
enum D3D10_BLEND_OP
{
    D3D10_BLEND_OP_ADD = 1,
    D3D10_BLEND_OP_SUBTRACT = 2,
    D3D10_BLEND_OP_REV_SUBTRACT = 3,
    D3D10_BLEND_OP_MIN = 4,
    D3D10_BLEND_OP_MAX = 5,
};

// 15 sets all four low bits and fits the UINT8 RenderTargetWriteMask fields.
enum D3D10_COLOR_WRITE_ENABLE
{
    D3D10_COLOR_WRITE_ENABLE_ALL = 15,
};

// The eight tests run 1 to 8, so zero is not a valid DepthFunc, StencilFunc or ComparisonFunc.
enum D3D10_COMPARISON_FUNC
{
    D3D10_COMPARISON_NEVER = 1,
    D3D10_COMPARISON_LESS = 2,
    D3D10_COMPARISON_EQUAL = 3,
    D3D10_COMPARISON_LESS_EQUAL = 4,
    D3D10_COMPARISON_GREATER = 5,
    D3D10_COMPARISON_NOT_EQUAL = 6,
    D3D10_COMPARISON_GREATER_EQUAL = 7,
    D3D10_COMPARISON_ALWAYS = 8,
};

// Unlike most enumerations here this one starts at 0, so a zero-filled depth-stencil descriptor
// turns depth writes off rather than holding an invalid value.
enum D3D10_DEPTH_WRITE_MASK
{
    D3D10_DEPTH_WRITE_MASK_ZERO = 0,
    D3D10_DEPTH_WRITE_MASK_ALL = 1,
};

// Eight operations numbered 1 to 8; the SAT pair clamps at the ends of the stencil range while
// plain INCR and DECR wrap.
enum D3D10_STENCIL_OP
{
    D3D10_STENCIL_OP_KEEP = 1,
    D3D10_STENCIL_OP_ZERO = 2,
    D3D10_STENCIL_OP_REPLACE = 3,
    D3D10_STENCIL_OP_INCR_SAT = 4,
    D3D10_STENCIL_OP_DECR_SAT = 5,
    D3D10_STENCIL_OP_INVERT = 6,
    D3D10_STENCIL_OP_INCR = 7,
    D3D10_STENCIL_OP_DECR = 8,
};

// Only 2 and 3 are valid, so both 0 and 1 are invalid FillMode values and a zero-filled rasterizer
// descriptor must have FillMode set.
enum D3D10_FILL_MODE
{
    D3D10_FILL_WIREFRAME = 2,
    D3D10_FILL_SOLID = 3,
};

// NONE is 1, so zero is not a cull mode either.
enum D3D10_CULL_MODE
{
    D3D10_CULL_NONE = 1,
    D3D10_CULL_FRONT = 2,
    D3D10_CULL_BACK = 3,
};

// Only four filters are named and their values are not consecutive, so code must compare against
// the names rather than range-check them.
enum D3D10_FILTER
{
    D3D10_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D10_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D10_FILTER_ANISOTROPIC = 0x55,
    D3D10_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
};

// Five modes numbered 1 to 5, chosen independently for AddressU, AddressV and AddressW.
enum D3D10_TEXTURE_ADDRESS_MODE
{
    D3D10_TEXTURE_ADDRESS_WRAP = 1,
    D3D10_TEXTURE_ADDRESS_MIRROR = 2,
    D3D10_TEXTURE_ADDRESS_CLAMP = 3,
    D3D10_TEXTURE_ADDRESS_BORDER = 4,
    D3D10_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};

// Bits for ClearDepthStencilView's ClearFlags; 0x1 | 0x2 = 3 clears both.
enum D3D10_CLEAR_FLAG
{
    D3D10_CLEAR_DEPTH = 0x1,
    D3D10_CLEAR_STENCIL = 0x2,
};

// Chosen in the Query field of D3D10_QUERY_DESC; the same record describes predicates passed to
// CreatePredicate.
enum D3D10_QUERY
{
    D3D10_QUERY_EVENT = 0,
    D3D10_QUERY_OCCLUSION = 1,
    D3D10_QUERY_TIMESTAMP = 2,
    D3D10_QUERY_TIMESTAMP_DISJOINT = 3,
    D3D10_QUERY_PIPELINE_STATISTICS = 4,
    D3D10_QUERY_OCCLUSION_PREDICATE = 5,
    D3D10_QUERY_SO_STATISTICS = 6,
    D3D10_QUERY_SO_OVERFLOW_PREDICATE = 7,
};

// The only flag for ID3D10Asynchronous::GetData's GetDataFlags; 0 requests none.
enum D3D10_ASYNC_GETDATA_FLAG
{
    D3D10_ASYNC_GETDATA_DONOTFLUSH = 0x1,
};

// Declared with an explicit int underlying type, so the enumeration is four bytes in
// D3D10_COUNTER_DESC and D3D10_COUNTER_INFO whatever the compiler's default.
enum D3D10_COUNTER : int
{
    D3D10_COUNTER_GPU_IDLE = 0,
};

// The type CheckCounter reports through pType, naming the width of a counter's value: 32-bit
// float, or 16-, 32- or 64-bit unsigned.
enum D3D10_COUNTER_TYPE : int
{
    D3D10_COUNTER_TYPE_FLOAT32 = 0,
    D3D10_COUNTER_TYPE_UINT16 = 1,
    D3D10_COUNTER_TYPE_UINT32 = 2,
    D3D10_COUNTER_TYPE_UINT64 = 3,
};

using D3D10_PRIMITIVE_TOPOLOGY = D3D_PRIMITIVE_TOPOLOGY;
// Only these topologies get Direct3D 10 names; D3D10_PRIMITIVE_TOPOLOGY is the d3dcommon type, so
// any of its values can be passed to IASetPrimitiveTopology.
#define D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED D3D_PRIMITIVE_TOPOLOGY_UNDEFINED
#define D3D10_PRIMITIVE_TOPOLOGY_POINTLIST D3D_PRIMITIVE_TOPOLOGY_POINTLIST
#define D3D10_PRIMITIVE_TOPOLOGY_LINELIST D3D_PRIMITIVE_TOPOLOGY_LINELIST
#define D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP D3D_PRIMITIVE_TOPOLOGY_LINESTRIP
#define D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST
#define D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP

// Five four-byte fields, 20 bytes; ByteWidth is the whole size in bytes, not an element count.
struct D3D10_BUFFER_DESC
{
    UINT ByteWidth;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
static_assert(sizeof(D3D10_BUFFER_DESC) == 20);

// On 64-bit Windows the pointer takes 8 bytes and the two pitches 4 each, 16 in all; the Create
// methods read one of these per subresource.
struct D3D10_SUBRESOURCE_DATA
{
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};
static_assert(sizeof(D3D10_SUBRESOURCE_DATA) == 16);

// Eight four-byte fields, 32 bytes.
struct D3D10_TEXTURE1D_DESC
{
    UINT Width;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
static_assert(sizeof(D3D10_TEXTURE1D_DESC) == 32);

// Width, Height, MipLevels, ArraySize and Format take 20 bytes, the embedded DXGI_SAMPLE_DESC
// (Count and Quality) 8, and the four usage fields 16: 44.
struct D3D10_TEXTURE2D_DESC
{
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
static_assert(sizeof(D3D10_TEXTURE2D_DESC) == 44);

// Nine four-byte fields, 36 bytes; a 3D texture has Depth in place of ArraySize and no sample
// description.
struct D3D10_TEXTURE3D_DESC
{
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
static_assert(sizeof(D3D10_TEXTURE3D_DESC) == 36);

// An 8-byte pointer and a 4-byte RowPitch give 12, rounded to 16 by the pointer's 8-byte
// alignment; rows must be stepped by RowPitch, which can exceed the width times the texel size.
struct D3D10_MAPPED_TEXTURE2D
{
    void* pData;
    UINT RowPitch;
};
static_assert(sizeof(D3D10_MAPPED_TEXTURE2D) == 16);

// DepthPitch fills the four bytes that are padding in the 2D record, so both mapped records are 16
// bytes; depth slices are stepped by it.
struct D3D10_MAPPED_TEXTURE3D
{
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};
static_assert(sizeof(D3D10_MAPPED_TEXTURE3D) == 16);

// Fields run left, top, front, then right, bottom, back: the start corner comes first and the end
// corner second, not a pair per axis.
struct D3D10_BOX
{
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};
static_assert(sizeof(D3D10_BOX) == 24);

using D3D10_RECT = RECT;

// TopLeftX and TopLeftY are signed and the size unsigned; with two floats for the depth range the
// record is 24 bytes.
struct D3D10_VIEWPORT
{
    INT TopLeftX;
    INT TopLeftY;
    UINT Width;
    UINT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};
static_assert(sizeof(D3D10_VIEWPORT) == 24);

// The 8-byte SemanticName pointer plus six four-byte fields make 32 bytes; CreateInputLayout takes
// an array of these with its count.
struct D3D10_INPUT_ELEMENT_DESC
{
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D10_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};
static_assert(sizeof(D3D10_INPUT_ELEMENT_DESC) == 32);

// Pointer 8, SemanticIndex 4 and three bytes make 15, padded to 16; StartComponent and
// ComponentCount select which components of the semantic are written.
struct D3D10_SO_DECLARATION_ENTRY
{
    LPCSTR SemanticName;
    UINT SemanticIndex;
    BYTE StartComponent;
    BYTE ComponentCount;
    BYTE OutputSlot;
};
static_assert(sizeof(D3D10_SO_DECLARATION_ENTRY) == 16);

// 4 for AlphaToCoverageEnable, 8 × 4 for BlendEnable, 6 × 4 for the factors and ops, 8 × 1 for the
// write masks: 68. One set of factors and ops serves every target, while enable and write mask are
// per target.
struct D3D10_BLEND_DESC
{
    BOOL AlphaToCoverageEnable;
    BOOL BlendEnable[8];
    D3D10_BLEND SrcBlend;
    D3D10_BLEND DestBlend;
    D3D10_BLEND_OP BlendOp;
    D3D10_BLEND SrcBlendAlpha;
    D3D10_BLEND DestBlendAlpha;
    D3D10_BLEND_OP BlendOpAlpha;
    UINT8 RenderTargetWriteMask[8];
};
static_assert(sizeof(D3D10_BLEND_DESC) == 68);

// Seven four-byte fields and a UINT8 make 29, padded to 32.
struct D3D10_RENDER_TARGET_BLEND_DESC1
{
    BOOL BlendEnable;
    D3D10_BLEND SrcBlend;
    D3D10_BLEND DestBlend;
    D3D10_BLEND_OP BlendOp;
    D3D10_BLEND SrcBlendAlpha;
    D3D10_BLEND DestBlendAlpha;
    D3D10_BLEND_OP BlendOpAlpha;
    UINT8 RenderTargetWriteMask;
};
static_assert(sizeof(D3D10_RENDER_TARGET_BLEND_DESC1) == 32);

// Two BOOLs and eight 32-byte target records give 8 + 256 = 264; unlike D3D10_BLEND_DESC each
// target carries its own factors and ops, and IndependentBlendEnable selects whether entries after
// RenderTarget[0] are used.
struct D3D10_BLEND_DESC1
{
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D10_RENDER_TARGET_BLEND_DESC1 RenderTarget[8];
};
static_assert(sizeof(D3D10_BLEND_DESC1) == 264);

// Four four-byte enums, 16 bytes; the depth-stencil descriptor holds one for front faces and one
// for back faces.
struct D3D10_DEPTH_STENCILOP_DESC
{
    D3D10_STENCIL_OP StencilFailOp;
    D3D10_STENCIL_OP StencilDepthFailOp;
    D3D10_STENCIL_OP StencilPassOp;
    D3D10_COMPARISON_FUNC StencilFunc;
};
static_assert(sizeof(D3D10_DEPTH_STENCILOP_DESC) == 16);

// Four four-byte fields make 16, the two UINT8 masks 2, then 2 bytes of padding to realign, then
// two 16-byte face records: 52.
struct D3D10_DEPTH_STENCIL_DESC
{
    BOOL DepthEnable;
    D3D10_DEPTH_WRITE_MASK DepthWriteMask;
    D3D10_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D10_DEPTH_STENCILOP_DESC FrontFace;
    D3D10_DEPTH_STENCILOP_DESC BackFace;
};
static_assert(sizeof(D3D10_DEPTH_STENCIL_DESC) == 52);

// Ten four-byte fields, 40 bytes; DepthBias is an INT while the other two bias terms are floats.
struct D3D10_RASTERIZER_DESC
{
    D3D10_FILL_MODE FillMode;
    D3D10_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};
static_assert(sizeof(D3D10_RASTERIZER_DESC) == 40);

// Filter and the three address modes take 16 bytes, MipLODBias, MaxAnisotropy and ComparisonFunc
// 12, BorderColor 16, MinLOD and MaxLOD 8: 52.
struct D3D10_SAMPLER_DESC
{
    D3D10_FILTER Filter;
    D3D10_TEXTURE_ADDRESS_MODE AddressU;
    D3D10_TEXTURE_ADDRESS_MODE AddressV;
    D3D10_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D10_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
};
static_assert(sizeof(D3D10_SAMPLER_DESC) == 52);

// Eight bytes, the query kind and its flags; CreateQuery and CreatePredicate both take it.
struct D3D10_QUERY_DESC
{
    D3D10_QUERY Query;
    UINT MiscFlags;
};
static_assert(sizeof(D3D10_QUERY_DESC) == 8);

// A UINT64 then a BOOL give 12 bytes of data, padded to 16 by the 8-byte alignment of Frequency,
// so sizeof is 16, not 12.
struct D3D10_QUERY_DATA_TIMESTAMP_DISJOINT
{
    UINT64 Frequency;
    BOOL Disjoint;
};
static_assert(sizeof(D3D10_QUERY_DATA_TIMESTAMP_DISJOINT) == 16);

struct D3D10_COUNTER_DESC
{
    D3D10_COUNTER Counter;
    UINT MiscFlags;
};
static_assert(sizeof(D3D10_COUNTER_DESC) == 8);

// Two four-byte fields and a UINT8 give 9, padded to 12 by the four-byte alignment.
struct D3D10_COUNTER_INFO
{
    D3D10_COUNTER LastDeviceDependentCounter;
    UINT NumSimultaneousCounters;
    UINT8 NumDetectableParallelUnits;
};
static_assert(sizeof(D3D10_COUNTER_INFO) == 12);

// The per-dimension records below fill the unions of the view descriptors; which one holds meaning
// is decided by ViewDimension alone, since a union keeps no tag of its own.
struct D3D10_BUFFER_SRV
{
    UINT FirstElement;
    UINT NumElements;
};
struct D3D10_TEX1D_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D10_TEX1D_ARRAY_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D10_TEX2D_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D10_TEX2D_ARRAY_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
};
// Holds nothing meaningful; it gives the multisample case a four-byte member of its own in each
// union.
struct D3D10_TEX2DMS_SRV
{
    UINT UnusedField_NothingToDefine;
};
struct D3D10_TEX2DMS_ARRAY_SRV
{
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D10_TEX3D_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
};
struct D3D10_TEXCUBE_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
};
// Only D3D10_SHADER_RESOURCE_VIEW_DESC1 can hold this record; at four UINTs it is no larger than
// the array records, so it does not grow that union.
struct D3D10_TEXCUBE_ARRAY_SRV1
{
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT First2DArrayFace;
    UINT NumCubes;
};

// Format and ViewDimension take 8 bytes and the union its largest member, four UINTs (16): 24.
struct D3D10_SHADER_RESOURCE_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D10_SRV_DIMENSION ViewDimension;
    union
    {
        D3D10_BUFFER_SRV Buffer;
        D3D10_TEX1D_SRV Texture1D;
        D3D10_TEX1D_ARRAY_SRV Texture1DArray;
        D3D10_TEX2D_SRV Texture2D;
        D3D10_TEX2D_ARRAY_SRV Texture2DArray;
        D3D10_TEX2DMS_SRV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_SRV Texture2DMSArray;
        D3D10_TEX3D_SRV Texture3D;
        D3D10_TEXCUBE_SRV TextureCube;
    };
};
static_assert(sizeof(D3D10_SHADER_RESOURCE_VIEW_DESC) == 24);

// The same layout as D3D10_SHADER_RESOURCE_VIEW_DESC with TextureCubeArray added to the union; the
// size stays 24, so both records mean the same bytes for every dimension they share.
struct D3D10_SHADER_RESOURCE_VIEW_DESC1
{
    DXGI_FORMAT Format;
    D3D10_SRV_DIMENSION1 ViewDimension;
    union
    {
        D3D10_BUFFER_SRV Buffer;
        D3D10_TEX1D_SRV Texture1D;
        D3D10_TEX1D_ARRAY_SRV Texture1DArray;
        D3D10_TEX2D_SRV Texture2D;
        D3D10_TEX2D_ARRAY_SRV Texture2DArray;
        D3D10_TEX2DMS_SRV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_SRV Texture2DMSArray;
        D3D10_TEX3D_SRV Texture3D;
        D3D10_TEXCUBE_SRV TextureCube;
        D3D10_TEXCUBE_ARRAY_SRV1 TextureCubeArray;
    };
};
static_assert(sizeof(D3D10_SHADER_RESOURCE_VIEW_DESC1) == 24);

struct D3D10_BUFFER_RTV
{
    UINT FirstElement;
    UINT NumElements;
};
struct D3D10_TEX1D_RTV
{
    UINT MipSlice;
};
struct D3D10_TEX1D_ARRAY_RTV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D10_TEX2D_RTV
{
    UINT MipSlice;
};
struct D3D10_TEX2D_ARRAY_RTV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D10_TEX2DMS_RTV
{
    UINT UnusedField_NothingToDefine;
};
struct D3D10_TEX2DMS_ARRAY_RTV
{
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D10_TEX3D_RTV
{
    UINT MipSlice;
    UINT FirstWSlice;
    UINT WSize;
};

// The largest union members here have three UINTs (12 bytes), so the descriptor is 8 + 12 = 20.
struct D3D10_RENDER_TARGET_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D10_RTV_DIMENSION ViewDimension;
    union
    {
        D3D10_BUFFER_RTV Buffer;
        D3D10_TEX1D_RTV Texture1D;
        D3D10_TEX1D_ARRAY_RTV Texture1DArray;
        D3D10_TEX2D_RTV Texture2D;
        D3D10_TEX2D_ARRAY_RTV Texture2DArray;
        D3D10_TEX2DMS_RTV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_RTV Texture2DMSArray;
        D3D10_TEX3D_RTV Texture3D;
    };
};
static_assert(sizeof(D3D10_RENDER_TARGET_VIEW_DESC) == 20);

// Depth-stencil views have no buffer or 3D case, matching the depth-stencil dimension list.
struct D3D10_TEX1D_DSV
{
    UINT MipSlice;
};
struct D3D10_TEX1D_ARRAY_DSV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D10_TEX2D_DSV
{
    UINT MipSlice;
};
struct D3D10_TEX2D_ARRAY_DSV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
struct D3D10_TEX2DMS_DSV
{
    UINT UnusedField_NothingToDefine;
};
struct D3D10_TEX2DMS_ARRAY_DSV
{
    UINT FirstArraySlice;
    UINT ArraySize;
};

// Again 8 bytes of header plus a 12-byte union: 20.
struct D3D10_DEPTH_STENCIL_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D10_DSV_DIMENSION ViewDimension;
    union
    {
        D3D10_TEX1D_DSV Texture1D;
        D3D10_TEX1D_ARRAY_DSV Texture1DArray;
        D3D10_TEX2D_DSV Texture2D;
        D3D10_TEX2D_ARRAY_DSV Texture2DArray;
        D3D10_TEX2DMS_DSV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_DSV Texture2DMSArray;
    };
};
static_assert(sizeof(D3D10_DEPTH_STENCIL_VIEW_DESC) == 20);

// Forward-declared so ID3D10DeviceChild::GetDevice can name the device type before its interface
// is declared.
struct ID3D10Device;

// Base of every object a device creates: GetDevice returns the creating device through an out
// parameter, and the private-data methods attach bytes or an interface under a GUID. Its four
// methods fill slots 3 to 6 after IUnknown's three, so derived interfaces start at slot 7.
struct ID3D10DeviceChild : public IUnknown
{
    virtual void STDMETHODCALLTYPE GetDevice(ID3D10Device** ppDevice) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) = 0;
};

// Each state object adds one GetDesc slot filling the same descriptor type it is created from.
struct ID3D10DepthStencilState : public ID3D10DeviceChild
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_DEPTH_STENCIL_DESC* pDesc) = 0;
};

struct ID3D10BlendState : public ID3D10DeviceChild
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_BLEND_DESC* pDesc) = 0;
};

// GetDesc1 follows GetDesc in slot order, so an ID3D10BlendState1 works wherever an
// ID3D10BlendState is expected.
struct ID3D10BlendState1 : public ID3D10BlendState
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D10_BLEND_DESC1* pDesc) = 0;
};

struct ID3D10RasterizerState : public ID3D10DeviceChild
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_RASTERIZER_DESC* pDesc) = 0;
};

struct ID3D10SamplerState : public ID3D10DeviceChild
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_SAMPLER_DESC* pDesc) = 0;
};

// GetType writes a D3D10_RESOURCE_DIMENSION, which tells a caller holding only ID3D10Resource
// which derived interface to query for.
struct ID3D10Resource : public ID3D10DeviceChild
{
    virtual void STDMETHODCALLTYPE GetType(D3D10_RESOURCE_DIMENSION* rType) = 0;
    virtual void STDMETHODCALLTYPE SetEvictionPriority(UINT EvictionPriority) = 0;
    virtual UINT STDMETHODCALLTYPE GetEvictionPriority() = 0;
};

// A buffer has a single subresource, so its Map and Unmap take no index and Map returns a bare
// pointer.
struct ID3D10Buffer : public ID3D10Resource
{
    virtual HRESULT STDMETHODCALLTYPE Map(D3D10_MAP MapType, UINT MapFlags, void** ppData) = 0;
    virtual void STDMETHODCALLTYPE Unmap() = 0;
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_BUFFER_DESC* pDesc) = 0;
};

// Textures name a subresource on both Map and Unmap; the 1D form returns only a pointer, as one
// row needs no pitch.
struct ID3D10Texture1D : public ID3D10Resource
{
    virtual HRESULT STDMETHODCALLTYPE Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags,
                                          void** ppData) = 0;
    virtual void STDMETHODCALLTYPE Unmap(UINT Subresource) = 0;
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE1D_DESC* pDesc) = 0;
};

// The 2D form returns pointer and row pitch in D3D10_MAPPED_TEXTURE2D; the 3D form below adds the
// depth pitch.
struct ID3D10Texture2D : public ID3D10Resource
{
    virtual HRESULT STDMETHODCALLTYPE Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags,
                                          D3D10_MAPPED_TEXTURE2D* pMappedTex2D) = 0;
    virtual void STDMETHODCALLTYPE Unmap(UINT Subresource) = 0;
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE2D_DESC* pDesc) = 0;
};

struct ID3D10Texture3D : public ID3D10Resource
{
    virtual HRESULT STDMETHODCALLTYPE Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags,
                                          D3D10_MAPPED_TEXTURE3D* pMappedTex3D) = 0;
    virtual void STDMETHODCALLTYPE Unmap(UINT Subresource) = 0;
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_TEXTURE3D_DESC* pDesc) = 0;
};

// GetResource returns the resource a view was created on; each of the three view kinds adds a
// GetDesc for its own descriptor.
struct ID3D10View : public ID3D10DeviceChild
{
    virtual void STDMETHODCALLTYPE GetResource(ID3D10Resource** ppResource) = 0;
};

struct ID3D10ShaderResourceView : public ID3D10View
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc) = 0;
};

// GetDesc1 fills the 10.1 descriptor, the only one with room for a cube-array dimension.
struct ID3D10ShaderResourceView1 : public ID3D10ShaderResourceView
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D10_SHADER_RESOURCE_VIEW_DESC1* pDesc) = 0;
};

struct ID3D10RenderTargetView : public ID3D10View
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* pDesc) = 0;
};

struct ID3D10DepthStencilView : public ID3D10View
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc) = 0;
};

// The shader and input-layout interfaces add no methods beyond ID3D10DeviceChild; they differ only
// in type and identifier, which stops a pixel shader from being passed where a vertex shader is
// expected at compile time.
struct ID3D10VertexShader : public ID3D10DeviceChild
{
};

struct ID3D10GeometryShader : public ID3D10DeviceChild
{
};

struct ID3D10PixelShader : public ID3D10DeviceChild
{
};

struct ID3D10InputLayout : public ID3D10DeviceChild
{
};

// Begin and End bracket the work to measure, and GetData copies up to DataSize bytes of the result
// into pData; GetDataSize gives the byte count a result needs, so pData can be sized from it.
struct ID3D10Asynchronous : public ID3D10DeviceChild
{
    virtual void STDMETHODCALLTYPE Begin() = 0;
    virtual void STDMETHODCALLTYPE End() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetData(void* pData, UINT DataSize, UINT GetDataFlags) = 0;
    virtual UINT STDMETHODCALLTYPE GetDataSize() = 0;
};

struct ID3D10Query : public ID3D10Asynchronous
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_QUERY_DESC* pDesc) = 0;
};

// A predicate adds no methods to a query; the device's SetPredication and GetPredication take it
// by this type.
struct ID3D10Predicate : public ID3D10Query
{
};

// Counters share the asynchronous methods but describe themselves with D3D10_COUNTER_DESC instead
// of D3D10_QUERY_DESC.
struct ID3D10Counter : public ID3D10Asynchronous
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D10_COUNTER_DESC* pDesc) = 0;
};

// Derives from IUnknown rather than ID3D10DeviceChild, so it has no GetDevice, and both methods
// return BOOL rather than HRESULT.
struct ID3D10SwitchToRef : public IUnknown
{
    virtual BOOL STDMETHODCALLTYPE SetUseRef(BOOL UseRef) = 0;
    virtual BOOL STDMETHODCALLTYPE GetUseRef() = 0;
};

// The device derives straight from IUnknown. Its slots interleave pipeline stages (VS, PS, IA, GS,
// OM, RS) instead of grouping them, then list the getters, then the Create and Check methods; the
// order must be kept exactly, since compiled callers index the vtable by position.
struct ID3D10Device : public IUnknown
{
    // A stage's slot setters take a StartSlot and a count and read that many entries from the
    // array, so binding slots 2 and 3 is StartSlot 2, NumBuffers 2 and a two-element array.
    virtual void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D10Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE PSSetShaderResources(
        UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE PSSetShader(ID3D10PixelShader* pPixelShader) = 0;
    virtual void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D10SamplerState* const* ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE VSSetShader(ID3D10VertexShader* pVertexShader) = 0;
    // BaseVertexLocation is signed, so it can shift fetched vertex indices down as well as up;
    // StartIndexLocation counts indices, not bytes.
    virtual void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation,
                                               INT BaseVertexLocation) = 0;
    virtual void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) = 0;
    virtual void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D10Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D10InputLayout* pInputLayout) = 0;
    // pStrides and pOffsets run parallel to ppVertexBuffers, one byte stride and one byte offset
    // per buffer.
    virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                      ID3D10Buffer* const* ppVertexBuffers,
                                                      const UINT* pStrides, const UINT* pOffsets) = 0;
    // Format gives the index width and Offset is in bytes from the start of pIndexBuffer.
    virtual void STDMETHODCALLTYPE IASetIndexBuffer(ID3D10Buffer* pIndexBuffer, DXGI_FORMAT Format,
                                                    UINT Offset) = 0;
    virtual void STDMETHODCALLTYPE DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                                        UINT StartIndexLocation, INT BaseVertexLocation,
                                                        UINT StartInstanceLocation) = 0;
    virtual void STDMETHODCALLTYPE DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount,
                                                 UINT StartVertexLocation, UINT StartInstanceLocation) = 0;
    virtual void STDMETHODCALLTYPE GSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D10Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE GSSetShader(ID3D10GeometryShader* pShader) = 0;
    virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY Topology) = 0;
    virtual void STDMETHODCALLTYPE VSSetShaderResources(
        UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE VSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D10SamplerState* const* ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE SetPredication(ID3D10Predicate* pPredicate, BOOL PredicateValue) = 0;
    virtual void STDMETHODCALLTYPE GSSetShaderResources(
        UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE GSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D10SamplerState* const* ppSamplers) = 0;
    // NumViews render-target views are bound together with at most one depth-stencil view.
    virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews,
                                                      ID3D10RenderTargetView* const* ppRenderTargetViews,
                                                      ID3D10DepthStencilView* pDepthStencilView) = 0;
    // The FLOAT[4] parameters decay to pointers, so the compiler does not check that four floats
    // are passed.
    virtual void STDMETHODCALLTYPE OMSetBlendState(ID3D10BlendState* pBlendState, const FLOAT BlendFactor[4],
                                                   UINT SampleMask) = 0;
    virtual void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D10DepthStencilState* pDepthStencilState,
                                                          UINT StencilRef) = 0;
    virtual void STDMETHODCALLTYPE SOSetTargets(UINT NumBuffers, ID3D10Buffer* const* ppSOTargets,
                                                const UINT* pOffsets) = 0;
    virtual void STDMETHODCALLTYPE DrawAuto() = 0;
    virtual void STDMETHODCALLTYPE RSSetState(ID3D10RasterizerState* pRasterizerState) = 0;
    virtual void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D10_VIEWPORT* pViewports) = 0;
    virtual void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D10_RECT* pRects) = 0;
    virtual void STDMETHODCALLTYPE CopySubresourceRegion(ID3D10Resource* pDstResource, UINT DstSubresource,
                                                         UINT DstX, UINT DstY, UINT DstZ,
                                                         ID3D10Resource* pSrcResource, UINT SrcSubresource,
                                                         const D3D10_BOX* pSrcBox) = 0;
    virtual void STDMETHODCALLTYPE CopyResource(ID3D10Resource* pDstResource,
                                                ID3D10Resource* pSrcResource) = 0;
    virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D10Resource* pDstResource, UINT DstSubresource,
                                                     const D3D10_BOX* pDstBox, const void* pSrcData,
                                                     UINT SrcRowPitch, UINT SrcDepthPitch) = 0;
    virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D10RenderTargetView* pRenderTargetView,
                                                         const FLOAT ColorRGBA[4]) = 0;
    virtual void STDMETHODCALLTYPE ClearDepthStencilView(ID3D10DepthStencilView* pDepthStencilView,
                                                         UINT ClearFlags, FLOAT Depth, UINT8 Stencil) = 0;
    virtual void STDMETHODCALLTYPE GenerateMips(ID3D10ShaderResourceView* pShaderResourceView) = 0;
    virtual void STDMETHODCALLTYPE ResolveSubresource(ID3D10Resource* pDstResource, UINT DstSubresource,
                                                      ID3D10Resource* pSrcResource, UINT SrcSubresource,
                                                      DXGI_FORMAT Format) = 0;
    // The getters mirror the setters with non-const arrays the caller provides, covering the same
    // StartSlot and count.
    virtual void STDMETHODCALLTYPE VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D10Buffer** ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE PSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D10ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE PSGetShader(ID3D10PixelShader** ppPixelShader) = 0;
    virtual void STDMETHODCALLTYPE PSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D10SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE VSGetShader(ID3D10VertexShader** ppVertexShader) = 0;
    virtual void STDMETHODCALLTYPE PSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D10Buffer** ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE IAGetInputLayout(ID3D10InputLayout** ppInputLayout) = 0;
    virtual void STDMETHODCALLTYPE IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                      ID3D10Buffer** ppVertexBuffers, UINT* pStrides,
                                                      UINT* pOffsets) = 0;
    virtual void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D10Buffer** pIndexBuffer, DXGI_FORMAT* Format,
                                                    UINT* Offset) = 0;
    virtual void STDMETHODCALLTYPE GSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D10Buffer** ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE GSGetShader(ID3D10GeometryShader** ppGeometryShader) = 0;
    virtual void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY* pTopology) = 0;
    virtual void STDMETHODCALLTYPE VSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D10ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE VSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D10SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE GetPredication(ID3D10Predicate** ppPredicate, BOOL* pPredicateValue) = 0;
    virtual void STDMETHODCALLTYPE GSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D10ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE GSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D10SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE OMGetRenderTargets(UINT NumViews,
                                                      ID3D10RenderTargetView** ppRenderTargetViews,
                                                      ID3D10DepthStencilView** ppDepthStencilView) = 0;
    virtual void STDMETHODCALLTYPE OMGetBlendState(ID3D10BlendState** ppBlendState, FLOAT BlendFactor[4],
                                                   UINT* pSampleMask) = 0;
    virtual void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D10DepthStencilState** ppDepthStencilState,
                                                          UINT* pStencilRef) = 0;
    virtual void STDMETHODCALLTYPE SOGetTargets(UINT NumBuffers, ID3D10Buffer** ppSOTargets,
                                                UINT* pOffsets) = 0;
    virtual void STDMETHODCALLTYPE RSGetState(ID3D10RasterizerState** ppRasterizerState) = 0;
    // These two take the count by pointer, unlike the other getters, so it carries the capacity of
    // the caller's array in and the number of entries out.
    virtual void STDMETHODCALLTYPE RSGetViewports(UINT* NumViewports, D3D10_VIEWPORT* pViewports) = 0;
    virtual void STDMETHODCALLTYPE RSGetScissorRects(UINT* NumRects, D3D10_RECT* pRects) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT RaiseFlags) = 0;
    virtual UINT STDMETHODCALLTYPE GetExceptionMode() = 0;
    // The device carries its own private-data methods because it is not an ID3D10DeviceChild.
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) = 0;
    virtual void STDMETHODCALLTYPE ClearState() = 0;
    virtual void STDMETHODCALLTYPE Flush() = 0;
    // Each Create method takes a const descriptor, and for resources optional initial data, and
    // returns the new object through a double pointer; these return HRESULT while the Set and Get
    // methods return void.
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D10_BUFFER_DESC* pDesc,
                                                   const D3D10_SUBRESOURCE_DATA* pInitialData,
                                                   ID3D10Buffer** ppBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D10_TEXTURE1D_DESC* pDesc,
                                                      const D3D10_SUBRESOURCE_DATA* pInitialData,
                                                      ID3D10Texture1D** ppTexture1D) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D10_TEXTURE2D_DESC* pDesc,
                                                      const D3D10_SUBRESOURCE_DATA* pInitialData,
                                                      ID3D10Texture2D** ppTexture2D) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D10_TEXTURE3D_DESC* pDesc,
                                                      const D3D10_SUBRESOURCE_DATA* pInitialData,
                                                      ID3D10Texture3D** ppTexture3D) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D10Resource* pResource,
                                                               const D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                               ID3D10ShaderResourceView** ppSRView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D10Resource* pResource,
                                                             const D3D10_RENDER_TARGET_VIEW_DESC* pDesc,
                                                             ID3D10RenderTargetView** ppRTView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D10Resource* pResource,
                                                             const D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                             ID3D10DepthStencilView** ppDepthStencilView) = 0;
    // Takes NumElements element records plus the bytecode and length of a shader whose input
    // signature the layout is matched to.
    virtual HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* pInputElementDescs,
                                                        UINT NumElements,
                                                        const void* pShaderBytecodeWithInputSignature,
                                                        SIZE_T BytecodeLength,
                                                        ID3D10InputLayout** ppInputLayout) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                         ID3D10VertexShader** ppVertexShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                           ID3D10GeometryShader** ppGeometryShader) = 0;
    // NumEntries declaration entries and one OutputStreamStride describe how the geometry shader's
    // output is written to the buffers bound with SOSetTargets.
    virtual HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(
        const void* pShaderBytecode, SIZE_T BytecodeLength, const D3D10_SO_DECLARATION_ENTRY* pSODeclaration,
        UINT NumEntries, UINT OutputStreamStride, ID3D10GeometryShader** ppGeometryShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                        ID3D10PixelShader** ppPixelShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D10_BLEND_DESC* pBlendStateDesc,
                                                       ID3D10BlendState** ppBlendState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilState(
        const D3D10_DEPTH_STENCIL_DESC* pDepthStencilDesc, ID3D10DepthStencilState** ppDepthStencilState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D10_RASTERIZER_DESC* pRasterizerDesc,
                                                            ID3D10RasterizerState** ppRasterizerState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D10_SAMPLER_DESC* pSamplerDesc,
                                                         ID3D10SamplerState** ppSamplerState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQuery(const D3D10_QUERY_DESC* pQueryDesc,
                                                  ID3D10Query** ppQuery) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePredicate(const D3D10_QUERY_DESC* pPredicateDesc,
                                                      ID3D10Predicate** ppPredicate) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCounter(const D3D10_COUNTER_DESC* pCounterDesc,
                                                    ID3D10Counter** ppCounter) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount,
                                                                    UINT* pNumQualityLevels) = 0;
    virtual void STDMETHODCALLTYPE CheckCounterInfo(D3D10_COUNTER_INFO* pCounterInfo) = 0;
    // Each of the three strings comes with its own length pointer, so name, units and description
    // each need a buffer and a size.
    virtual HRESULT STDMETHODCALLTYPE CheckCounter(const D3D10_COUNTER_DESC* pDesc, D3D10_COUNTER_TYPE* pType,
                                                   UINT* pActiveCounters, LPSTR szName, UINT* pNameLength,
                                                   LPSTR szUnits, UINT* pUnitsLength, LPSTR szDescription,
                                                   UINT* pDescriptionLength) = 0;
    virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;
    // Returns the opened resource as whichever interface ReturnedInterface names, through an
    // untyped void**.
    virtual HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE hResource, REFIID ReturnedInterface,
                                                         void** ppResource) = 0;
    virtual void STDMETHODCALLTYPE SetTextFilterSize(UINT Width, UINT Height) = 0;
    virtual void STDMETHODCALLTYPE GetTextFilterSize(UINT* pWidth, UINT* pHeight) = 0;
};

// The 10.1 device appends three slots after the Direct3D 10 ones, so a pointer to it works
// unchanged as an ID3D10Device.
struct ID3D10Device1 : public ID3D10Device
{
    virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView1(ID3D10Resource* pResource,
                                                                const D3D10_SHADER_RESOURCE_VIEW_DESC1* pDesc,
                                                                ID3D10ShaderResourceView1** ppSRView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBlendState1(const D3D10_BLEND_DESC1* pBlendStateDesc,
                                                        ID3D10BlendState1** ppBlendState) = 0;
    // Returns the level directly rather than through an HRESULT and out parameter.
    virtual D3D10_FEATURE_LEVEL1 STDMETHODCALLTYPE GetFeatureLevel() = 0;
};

// Declared extern "C" so the export is found by its unmangled name; it returns an ID3D10Device, so
// a program wanting ID3D10Device1 must call QueryInterface with IID_ID3D10Device1.
extern "C" HRESULT WINAPI D3D10CreateDevice(IDXGIAdapter* pAdapter, D3D10_DRIVER_TYPE DriverType,
                                            HMODULE Software, UINT Flags, UINT SDKVersion,
                                            ID3D10Device** ppDevice);
