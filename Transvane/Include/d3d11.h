/*
 * Declares, for a 64-bit build, the Direct3D 11 value types and COM-style interfaces shared by
 * callers and the library: flag and enum values, fixed-layout description structs, and chains of
 * abstract interfaces. Each interface is a struct of pure virtual methods, and their declaration
 * order is the vtable layout a caller binds against. Numbered successors such as ID3D11Device1 to
 * ID3D11Device5 derive from the previous level and only append methods. Description structs go by
 * pointer into Create methods and come back through GetDesc methods. Their static_asserts pin each
 * layout to the byte counts callers expect.
 */
#pragma once

// Direct3D 11 to 11.4 of the translation library: the device, its children and the state descriptions.
// What the translation layer never makes (class instances, counters, context states, fences, stream-output and
// tiling records) is declared by name only.

#include <d3dcommon.h>
#include <dxgi1_6.h>

#include <cstddef>

// Value that callers pass as the SDKVersion argument of D3D11CreateDevice and of
// CreateDeviceContextState, both declared below; it is compiled into callers, so both sides of the
// call must agree on it.
#define D3D11_SDK_VERSION 7

// Creation flags are single bits ORed into the Flags argument of D3D11CreateDevice. The values
// skip 0x10, so all five listed flags together make 1+2+4+8+0x20 = 0x2F, not 0x3F.
#define D3D11_CREATE_DEVICE_SINGLETHREADED 0x1
#define D3D11_CREATE_DEVICE_DEBUG 0x2
#define D3D11_CREATE_DEVICE_SWITCH_TO_REF 0x4
#define D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS 0x8
#define D3D11_CREATE_DEVICE_BGRA_SUPPORT 0x20

// Eight output-merger slots. The RenderTarget arrays of D3D11_BLEND_DESC and D3D11_BLEND_DESC1 use
// the literal 8, not this macro, so changing this value alone would not resize them, and their
// static_asserts would still require eight entries.
#define D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT 8
// Full 8-bit masks for the UINT8 StencilReadMask and StencilWriteMask fields of
// D3D11_DEPTH_STENCIL_DESC; 0xff passes every stencil bit, so a mask wider than 8 bits would be
// truncated when stored in those fields.
#define D3D11_DEFAULT_STENCIL_READ_MASK 0xff
#define D3D11_DEFAULT_STENCIL_WRITE_MASK 0xff
// Default for the MaxAnisotropy field of D3D11_SAMPLER_DESC, which only matters when Filter is one
// of the anisotropic values 0x55 or 0xd5.
#define D3D11_DEFAULT_MAX_ANISOTROPY 16
// Per-axis texel limits: 1D and 2D textures reach 16384, a 3D texture 2048 on each of width,
// height and depth, and a texture array up to 2048 slices in its ArraySize field.
#define D3D11_REQ_TEXTURE1D_U_DIMENSION 16384
#define D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION 16384
#define D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION 2048
#define D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION 2048

// Blend factors start at 1, so a zero-filled D3D11_RENDER_TARGET_BLEND_DESC holds no valid factor.
// The values also skip 12 and 13, so a table indexed directly by this value needs 20 entries (0 to
// 19) even though only 17 factors exist.
enum D3D11_BLEND
{
    D3D11_BLEND_ZERO = 1,
    D3D11_BLEND_ONE = 2,
    D3D11_BLEND_SRC_COLOR = 3,
    D3D11_BLEND_INV_SRC_COLOR = 4,
    D3D11_BLEND_SRC_ALPHA = 5,
    D3D11_BLEND_INV_SRC_ALPHA = 6,
    D3D11_BLEND_DEST_ALPHA = 7,
    D3D11_BLEND_INV_DEST_ALPHA = 8,
    D3D11_BLEND_DEST_COLOR = 9,
    D3D11_BLEND_INV_DEST_COLOR = 10,
    D3D11_BLEND_SRC_ALPHA_SAT = 11,
    D3D11_BLEND_BLEND_FACTOR = 14,
    D3D11_BLEND_INV_BLEND_FACTOR = 15,
    D3D11_BLEND_SRC1_COLOR = 16,
    D3D11_BLEND_INV_SRC1_COLOR = 17,
    D3D11_BLEND_SRC1_ALPHA = 18,
    D3D11_BLEND_INV_SRC1_ALPHA = 19,
};

// Operators also start at 1; a zeroed BlendOp or BlendOpAlpha is not one of them. MIN and MAX are
// the last two, at 4 and 5.
enum D3D11_BLEND_OP
{
    D3D11_BLEND_OP_ADD = 1,
    D3D11_BLEND_OP_SUBTRACT = 2,
    D3D11_BLEND_OP_REV_SUBTRACT = 3,
    D3D11_BLEND_OP_MIN = 4,
    D3D11_BLEND_OP_MAX = 5,
};

// Unlike the blend enums, logic ops start at 0 and run densely to 15, so a 16-entry table indexed
// by the value covers every entry. Only the LogicOp field of D3D11_RENDER_TARGET_BLEND_DESC1 uses
// this type, next to that struct's LogicOpEnable flag.
enum D3D11_LOGIC_OP
{
    D3D11_LOGIC_OP_CLEAR = 0,
    D3D11_LOGIC_OP_SET = 1,
    D3D11_LOGIC_OP_COPY = 2,
    D3D11_LOGIC_OP_COPY_INVERTED = 3,
    D3D11_LOGIC_OP_NOOP = 4,
    D3D11_LOGIC_OP_INVERT = 5,
    D3D11_LOGIC_OP_AND = 6,
    D3D11_LOGIC_OP_NAND = 7,
    D3D11_LOGIC_OP_OR = 8,
    D3D11_LOGIC_OP_NOR = 9,
    D3D11_LOGIC_OP_XOR = 10,
    D3D11_LOGIC_OP_EQUIV = 11,
    D3D11_LOGIC_OP_AND_REVERSE = 12,
    D3D11_LOGIC_OP_AND_INVERTED = 13,
    D3D11_LOGIC_OP_OR_REVERSE = 14,
    D3D11_LOGIC_OP_OR_INVERTED = 15,
};

// One bit per channel, stored in the UINT8 RenderTargetWriteMask. ALL is 1|2|4|8 = 15; a mask of
// RED|ALPHA = 9 selects only those two channels, and 0 selects none.
enum D3D11_COLOR_WRITE_ENABLE
{
    D3D11_COLOR_WRITE_ENABLE_RED = 1,
    D3D11_COLOR_WRITE_ENABLE_GREEN = 2,
    D3D11_COLOR_WRITE_ENABLE_BLUE = 4,
    D3D11_COLOR_WRITE_ENABLE_ALPHA = 8,
    D3D11_COLOR_WRITE_ENABLE_ALL = 15,
};

// Shared by the DepthFunc, StencilFunc and ComparisonFunc fields; values run 1 to 8, so 0 is not a
// valid function and zero-filled descriptions need these fields set explicitly.
enum D3D11_COMPARISON_FUNC
{
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
};

// Only two values exist, 0 and 1, so DepthWriteMask works as an on/off switch for depth writes,
// unlike the 8-bit stencil masks.
enum D3D11_DEPTH_WRITE_MASK
{
    D3D11_DEPTH_WRITE_MASK_ZERO = 0,
    D3D11_DEPTH_WRITE_MASK_ALL = 1,
};

// Applied per face through the three op fields of D3D11_DEPTH_STENCILOP_DESC; values run 1 to 8.
// The saturating pair INCR_SAT/DECR_SAT (4, 5) and the plain pair INCR/DECR (7, 8) differ in
// whether the 8-bit stencil value clamps or wraps at 0 and 255.
enum D3D11_STENCIL_OP
{
    D3D11_STENCIL_OP_KEEP = 1,
    D3D11_STENCIL_OP_ZERO = 2,
    D3D11_STENCIL_OP_REPLACE = 3,
    D3D11_STENCIL_OP_INCR_SAT = 4,
    D3D11_STENCIL_OP_DECR_SAT = 5,
    D3D11_STENCIL_OP_INVERT = 6,
    D3D11_STENCIL_OP_INCR = 7,
    D3D11_STENCIL_OP_DECR = 8,
};

// Fill modes start at 2; 0 and 1 are not fill modes, so a zero-filled D3D11_RASTERIZER_DESC
// carries an invalid FillMode until it is set.
enum D3D11_FILL_MODE
{
    D3D11_FILL_WIREFRAME = 2,
    D3D11_FILL_SOLID = 3,
};

// Values 1 to 3; as with FillMode, zero is not a cull mode.
enum D3D11_CULL_MODE
{
    D3D11_CULL_NONE = 1,
    D3D11_CULL_FRONT = 2,
    D3D11_CULL_BACK = 3,
};

// OFF is 0, so a zero-filled D3D11_RASTERIZER_DESC2 has conservative rasterization turned off.
enum D3D11_CONSERVATIVE_RASTERIZATION_MODE
{
    D3D11_CONSERVATIVE_RASTERIZATION_MODE_OFF = 0,
    D3D11_CONSERVATIVE_RASTERIZATION_MODE_ON = 1,
};

// The values are bit fields: 0x10 makes minification linear, 0x4 magnification and 0x1 mip
// selection, and 0x80 turns any combination into its comparison form. For example
// MIN_MAG_MIP_LINEAR is 0x10|0x4|0x1 = 0x15, its comparison twin is 0x80|0x15 = 0x95, and
// ANISOTROPIC is 0x15 with 0x40 added, 0x55.
enum D3D11_FILTER
{
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
    D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
    D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
    D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_ANISOTROPIC = 0x55,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
    D3D11_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR = 0x81,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x84,
    D3D11_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR = 0x85,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT = 0x90,
    D3D11_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x91,
    D3D11_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
    D3D11_FILTER_COMPARISON_ANISOTROPIC = 0xd5,
};

// Values 1 to 5 for AddressU, AddressV and AddressW of D3D11_SAMPLER_DESC; 0 is invalid. BORDER is
// the mode that reads the sampler's BorderColor.
enum D3D11_TEXTURE_ADDRESS_MODE
{
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
    D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};

// Bits ORed into OutFormatSupport of D3D11_FEATURE_DATA_FORMAT_SUPPORT and into the value
// CheckFormatSupport writes. For example a format usable both for shader sampling and as a render
// target reports 0x200|0x4000 = 0x4200.
enum D3D11_FORMAT_SUPPORT
{
    D3D11_FORMAT_SUPPORT_BUFFER = 0x1,
    D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200,
    D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000,
    D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000,
    D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000,
    D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000,
    D3D11_FORMAT_SUPPORT_MULTISAMPLE_LOAD = 0x400000,
    D3D11_FORMAT_SUPPORT_SHADER_GATHER = 0x800000,
    D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW = 0x2000000,
};

// Bits for OutFormatSupport2 of D3D11_FEATURE_DATA_FORMAT_SUPPORT2; a format allowing both typed
// UAV loads and stores reports 0x40|0x80 = 0xC0.
enum D3D11_FORMAT_SUPPORT2
{
    D3D11_FORMAT_SUPPORT2_UAV_TYPED_LOAD = 0x40,
    D3D11_FORMAT_SUPPORT2_UAV_TYPED_STORE = 0x80,
};

// Selects the struct CheckFeatureSupport works on through pFeatureSupportData, paired by name:
// THREADING with the 8-byte D3D11_FEATURE_DATA_THREADING, DOUBLES with the 4-byte DOUBLES struct,
// FORMAT_SUPPORT and FORMAT_SUPPORT2 with their 8-byte structs, D3D10_X_HARDWARE_OPTIONS with 4
// bytes and D3D11_OPTIONS with 56 bytes; FeatureSupportDataSize carries that size.
enum D3D11_FEATURE
{
    D3D11_FEATURE_THREADING = 0,
    D3D11_FEATURE_DOUBLES = 1,
    D3D11_FEATURE_FORMAT_SUPPORT = 2,
    D3D11_FEATURE_FORMAT_SUPPORT2 = 3,
    D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS = 4,
    D3D11_FEATURE_D3D11_OPTIONS = 5,
};

// Only the first device-dependent counter id is named; the LastDeviceDependentCounter field of
// D3D11_COUNTER_INFO has this type.
enum D3D11_COUNTER
{
    D3D11_COUNTER_DEVICE_DEPENDENT_0 = 0x40000000,
};

// Bits for the Flags field of D3D11_DEPTH_STENCIL_VIEW_DESC; marking both depth and stencil
// read-only gives 1|2 = 3.
enum D3D11_DSV_FLAG
{
    D3D11_DSV_READ_ONLY_DEPTH = 0x1,
    D3D11_DSV_READ_ONLY_STENCIL = 0x2,
};

// Blend setup for one render target: colour and alpha each get their own source factor,
// destination factor and operator, and RenderTargetWriteMask takes D3D11_COLOR_WRITE_ENABLE bits.
struct D3D11_RENDER_TARGET_BLEND_DESC
{
    BOOL BlendEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    UINT8 RenderTargetWriteMask;
};
// Seven four-byte fields make 28 bytes, the UINT8 mask brings it to 29, and padding to the 4-byte
// alignment gives 32.
static_assert(sizeof(D3D11_RENDER_TARGET_BLEND_DESC) == 32);

// Whole-output blend state; RenderTarget holds one entry per output slot, eight in all.
struct D3D11_BLEND_DESC
{
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
// Two BOOLs (8 bytes) plus 8 × 32-byte entries = 264.
static_assert(sizeof(D3D11_BLEND_DESC) == 264);

// Same per-target blend fields as D3D11_RENDER_TARGET_BLEND_DESC, with LogicOpEnable added after
// BlendEnable and LogicOp added before the mask, so the two layouts differ from the second field
// on and cannot be reinterpreted as each other.
struct D3D11_RENDER_TARGET_BLEND_DESC1
{
    BOOL BlendEnable;
    BOOL LogicOpEnable;
    D3D11_BLEND SrcBlend;
    D3D11_BLEND DestBlend;
    D3D11_BLEND_OP BlendOp;
    D3D11_BLEND SrcBlendAlpha;
    D3D11_BLEND DestBlendAlpha;
    D3D11_BLEND_OP BlendOpAlpha;
    D3D11_LOGIC_OP LogicOp;
    UINT8 RenderTargetWriteMask;
};
// Nine four-byte fields (36) plus the UINT8 mask make 37, padded to 40.
static_assert(sizeof(D3D11_RENDER_TARGET_BLEND_DESC1) == 40);

struct D3D11_BLEND_DESC1
{
    BOOL AlphaToCoverageEnable;
    BOOL IndependentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC1 RenderTarget[8];
};
// 8 bytes of BOOLs plus 8 × 40 = 328.
static_assert(sizeof(D3D11_BLEND_DESC1) == 328);

// Stencil behaviour for one face: what to do when the stencil test fails, when it passes but depth
// fails, and when both pass, plus the test function.
struct D3D11_DEPTH_STENCILOP_DESC
{
    D3D11_STENCIL_OP StencilFailOp;
    D3D11_STENCIL_OP StencilDepthFailOp;
    D3D11_STENCIL_OP StencilPassOp;
    D3D11_COMPARISON_FUNC StencilFunc;
};
// Four four-byte enums = 16.
static_assert(sizeof(D3D11_DEPTH_STENCILOP_DESC) == 16);

// StencilReadMask and StencilWriteMask are single bytes, matching the 0xff default mask macros
// near the top of the file; FrontFace and BackFace are configured separately.
struct D3D11_DEPTH_STENCIL_DESC
{
    BOOL DepthEnable;
    D3D11_DEPTH_WRITE_MASK DepthWriteMask;
    D3D11_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    UINT8 StencilReadMask;
    UINT8 StencilWriteMask;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};
// Four four-byte fields take bytes 0 to 15, the two UINT8 masks bytes 16 and 17, padding fills to
// 20, and the two 16-byte face structs follow: 20 + 32 = 52.
static_assert(sizeof(D3D11_DEPTH_STENCIL_DESC) == 52);

// DepthBias is a signed INT while DepthBiasClamp and SlopeScaledDepthBias are floats; the rest are
// enums and BOOL switches.
struct D3D11_RASTERIZER_DESC
{
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};
// Ten four-byte fields = 40.
static_assert(sizeof(D3D11_RASTERIZER_DESC) == 40);

// Repeats the ten fields of D3D11_RASTERIZER_DESC in the same order and appends ForcedSampleCount,
// so its first 40 bytes have the same layout as that struct.
struct D3D11_RASTERIZER_DESC1
{
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
    UINT ForcedSampleCount;
};
// 40 + 4 for ForcedSampleCount = 44.
static_assert(sizeof(D3D11_RASTERIZER_DESC1) == 44);

// Extends D3D11_RASTERIZER_DESC1 the same way, appending ConservativeRaster after
// ForcedSampleCount.
struct D3D11_RASTERIZER_DESC2
{
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
    UINT ForcedSampleCount;
    D3D11_CONSERVATIVE_RASTERIZATION_MODE ConservativeRaster;
};
// 44 + 4 = 48.
static_assert(sizeof(D3D11_RASTERIZER_DESC2) == 48);

// MinLOD and MaxLOD bound mip selection and MipLODBias shifts it; BorderColor is an RGBA float
// quadruple read only by the BORDER address mode.
struct D3D11_SAMPLER_DESC
{
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
};
// Filter and three address modes (16) + MipLODBias (20) + MaxAnisotropy (24) + ComparisonFunc (28)
// + four border floats (44) + MinLOD (48) + MaxLOD (52).
static_assert(sizeof(D3D11_SAMPLER_DESC) == 52);

// Answer structure for CheckCounterInfo; NumDetectableParallelUnits is only one byte.
struct D3D11_COUNTER_INFO
{
    D3D11_COUNTER LastDeviceDependentCounter;
    UINT NumSimultaneousCounters;
    UINT8 NumDetectableParallelUnits;
};
// 4 + 4 + 1 = 9 bytes, padded to 12 by the 4-byte alignment.
static_assert(sizeof(D3D11_COUNTER_INFO) == 12);

// Output of CheckFeatureSupport for D3D11_FEATURE_THREADING.
struct D3D11_FEATURE_DATA_THREADING
{
    BOOL DriverConcurrentCreates;
    BOOL DriverCommandLists;
};
static_assert(sizeof(D3D11_FEATURE_DATA_THREADING) == 8);

// Output for D3D11_FEATURE_DOUBLES; a single BOOL, 4 bytes, and the only feature struct here
// without a size assertion.
struct D3D11_FEATURE_DATA_DOUBLES
{
    BOOL DoublePrecisionFloatShaderOps;
};

// InFormat is filled by the caller before CheckFeatureSupport; OutFormatSupport comes back as
// D3D11_FORMAT_SUPPORT bits.
struct D3D11_FEATURE_DATA_FORMAT_SUPPORT
{
    DXGI_FORMAT InFormat;
    UINT OutFormatSupport;
};
// Two four-byte fields = 8.
static_assert(sizeof(D3D11_FEATURE_DATA_FORMAT_SUPPORT) == 8);

// Same in/out pattern as D3D11_FEATURE_DATA_FORMAT_SUPPORT, with D3D11_FORMAT_SUPPORT2 bits in the
// output.
struct D3D11_FEATURE_DATA_FORMAT_SUPPORT2
{
    DXGI_FORMAT InFormat;
    UINT OutFormatSupport2;
};
static_assert(sizeof(D3D11_FEATURE_DATA_FORMAT_SUPPORT2) == 8);

// Output for D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS; one BOOL.
struct D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS
{
    BOOL ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x;
};
static_assert(sizeof(D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS) == 4);

// Output for D3D11_FEATURE_D3D11_OPTIONS: fourteen independent BOOL capability switches.
struct D3D11_FEATURE_DATA_D3D11_OPTIONS
{
    BOOL OutputMergerLogicOp;
    BOOL UAVOnlyRenderingForcedSampleCount;
    BOOL DiscardAPIsSeenByDriver;
    BOOL FlagsForUpdateAndCopySeenByDriver;
    BOOL ClearView;
    BOOL CopyWithOverlap;
    BOOL ConstantBufferPartialUpdate;
    BOOL ConstantBufferOffsetting;
    BOOL MapNoOverwriteOnDynamicConstantBuffer;
    BOOL MapNoOverwriteOnDynamicBufferSRV;
    BOOL MultisampleRTVWithForcedSampleCountOne;
    BOOL SAD4ShaderInstructions;
    BOOL ExtendedDoublesShaderInstructions;
    BOOL ExtendedResourceSharing;
};
// 14 × 4 = 56; adding or removing a field breaks this assertion and the size callers pass in
// FeatureSupportDataSize.
static_assert(sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS) == 56);

// Descriptions and records of objects built elsewhere; used here through pointers only.
struct D3D11_BUFFER_DESC;
// Several of these are completed further down (D3D11_BUFFER_DESC, D3D11_SUBRESOURCE_DATA, the
// texture, view and input element descriptions, D3D11_QUERY_DESC and D3D11_BOX).
// D3D11_SO_DECLARATION_ENTRY, D3D11_COUNTER_DESC, D3D11_PACKED_MIP_DESC, D3D11_TILE_SHAPE and
// D3D11_SUBRESOURCE_TILING stay incomplete, so code including this header cannot read their fields
// or take their size.
struct D3D11_SUBRESOURCE_DATA;
struct D3D11_TEXTURE1D_DESC;
struct D3D11_TEXTURE2D_DESC;
struct D3D11_TEXTURE2D_DESC1;
struct D3D11_TEXTURE3D_DESC;
struct D3D11_TEXTURE3D_DESC1;
struct D3D11_SHADER_RESOURCE_VIEW_DESC;
struct D3D11_SHADER_RESOURCE_VIEW_DESC1;
struct D3D11_UNORDERED_ACCESS_VIEW_DESC;
struct D3D11_UNORDERED_ACCESS_VIEW_DESC1;
struct D3D11_RENDER_TARGET_VIEW_DESC;
struct D3D11_RENDER_TARGET_VIEW_DESC1;
struct D3D11_DEPTH_STENCIL_VIEW_DESC;
struct D3D11_INPUT_ELEMENT_DESC;
struct D3D11_SO_DECLARATION_ENTRY;
struct D3D11_QUERY_DESC;
struct D3D11_QUERY_DESC1;
struct D3D11_COUNTER_DESC;
struct D3D11_PACKED_MIP_DESC;
struct D3D11_TILE_SHAPE;
struct D3D11_SUBRESOURCE_TILING;
struct D3D11_BOX;
// Opaque enum declarations with a fixed int base are complete types, so CreateFence can take a
// D3D11_FENCE_FLAG by value even though no enumerator is listed; a value reaches it only through a
// cast from int.
enum D3D11_COUNTER_TYPE : int;
enum D3D11_FENCE_FLAG : int;

// Interfaces declared ahead because they refer to each other: ID3D11DeviceChild::GetDevice hands
// out an ID3D11Device defined later, and the device creates objects defined further down.
// ID3D11ClassInstance, ID3D11Counter, ID3DDeviceContextState and ID3D11Fence get no definition
// here, so they are only passed around by pointer.
struct ID3D11Device;
struct ID3D11Resource;
struct ID3D11Buffer;
struct ID3D11Texture1D;
struct ID3D11Texture2D;
struct ID3D11Texture2D1;
struct ID3D11Texture3D;
struct ID3D11Texture3D1;
struct ID3D11ShaderResourceView;
struct ID3D11ShaderResourceView1;
struct ID3D11UnorderedAccessView;
struct ID3D11UnorderedAccessView1;
struct ID3D11RenderTargetView;
struct ID3D11RenderTargetView1;
struct ID3D11DepthStencilView;
struct ID3D11InputLayout;
struct ID3D11VertexShader;
struct ID3D11GeometryShader;
struct ID3D11PixelShader;
struct ID3D11HullShader;
struct ID3D11DomainShader;
struct ID3D11ComputeShader;
struct ID3D11ClassInstance;
struct ID3D11Query;
struct ID3D11Query1;
struct ID3D11Predicate;
struct ID3D11Counter;
struct ID3D11DeviceContext;
struct ID3D11DeviceContext1;
struct ID3D11DeviceContext2;
struct ID3D11DeviceContext3;
struct ID3DDeviceContextState;
struct ID3D11Fence;

// Interface identifiers for QueryInterface and for REFIID parameters such as ReturnedInterface in
// OpenSharedResource; callers compare against the values they were built with, so none of these
// numbers may change.
DEFINE_GUID(IID_ID3D11DeviceChild, 0x1841e5c8, 0x16b0, 0x489b, 0xbc, 0xc8, 0x44, 0xcf, 0xb0, 0xd5, 0xde, 0xae);
DEFINE_GUID(IID_ID3D11BlendState, 0x75b68faa, 0x347d, 0x4159, 0x8f, 0x45, 0xa0, 0x64, 0x0f, 0x01, 0xcd, 0x9a);
DEFINE_GUID(IID_ID3D11BlendState1, 0xcc86fabe, 0xda55, 0x401d, 0x85, 0xe7, 0xe3, 0xc9, 0xde, 0x28, 0x77, 0xe9);
DEFINE_GUID(IID_ID3D11DepthStencilState, 0x03823efb, 0x8d8f, 0x4e1c, 0x9a, 0xa2, 0xf6, 0x4b, 0xb2, 0xcb, 0xfd,
            0xf1);
DEFINE_GUID(IID_ID3D11RasterizerState, 0x9bb4ab81, 0xab1a, 0x4d8f, 0xb5, 0x06, 0xfc, 0x04, 0x20, 0x0b, 0x6e, 0xe7);
DEFINE_GUID(IID_ID3D11RasterizerState1, 0x1217d7a6, 0x5039, 0x418c, 0xb0, 0x42, 0x9c, 0xbe, 0x25, 0x6a, 0xfd,
            0x6e);
DEFINE_GUID(IID_ID3D11RasterizerState2, 0x6fbd02fb, 0x209f, 0x46c4, 0xb0, 0x59, 0x2e, 0xd1, 0x55, 0x86, 0xa6,
            0xac);
DEFINE_GUID(IID_ID3D11SamplerState, 0xda6fea51, 0x564c, 0x4487, 0x98, 0x10, 0xf0, 0xd0, 0xf9, 0xb4, 0xe3, 0xa5);
DEFINE_GUID(IID_ID3D11ClassLinkage, 0xddf57cba, 0x9543, 0x46e4, 0xa1, 0x2b, 0xf2, 0x07, 0xa0, 0xfe, 0x7f, 0xed);
DEFINE_GUID(IID_ID3D11DeviceContext, 0xc0bfa96c, 0xe089, 0x44fb, 0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda);
DEFINE_GUID(IID_ID3D11Device, 0xdb6f6ddb, 0xac77, 0x4e88, 0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40);
DEFINE_GUID(IID_ID3D11Device1, 0xa04bfb29, 0x08ef, 0x43d6, 0xa4, 0x9c, 0xa9, 0xbd, 0xbd, 0xcb, 0xe6, 0x86);
DEFINE_GUID(IID_ID3D11Device2, 0x9d06dffa, 0xd1e5, 0x4d07, 0x83, 0xa8, 0x1b, 0xb1, 0x23, 0xf2, 0xf8, 0x41);
DEFINE_GUID(IID_ID3D11Device3, 0xa05c8c37, 0xd2c6, 0x4732, 0xb3, 0xa0, 0x9c, 0xe0, 0xb0, 0xdc, 0x9a, 0xe6);
DEFINE_GUID(IID_ID3D11Device4, 0x8992ab71, 0x02e6, 0x4b8d, 0xba, 0x48, 0xb0, 0x56, 0xdc, 0xda, 0x42, 0xc4);
DEFINE_GUID(IID_ID3D11Device5, 0x8ffde202, 0xa0e7, 0x45df, 0x9e, 0x01, 0xe8, 0x37, 0x80, 0x1b, 0x5e, 0xa0);
DEFINE_GUID(IID_ID3D11InfoQueue, 0x6543dbb6, 0x1b48, 0x42f5, 0xab, 0x82, 0xe9, 0x7e, 0xc7, 0x43, 0x26, 0xf6);
DEFINE_GUID(IID_ID3D11Debug, 0x79cf2233, 0x7536, 0x4948, 0x9d, 0x36, 0x1e, 0x46, 0x92, 0xdc, 0x57, 0x60);
DEFINE_GUID(IID_ID3D11SwitchToRef, 0x1ef337e3, 0x58e7, 0x4f83, 0xa6, 0x92, 0xdb, 0x22, 0x1f, 0x5e, 0xd4, 0x7e);

// Root of every object a device creates. On top of IUnknown it adds a route back to the creating
// device, returned through an out parameter, and a store of private data keyed by GUID, either as
// raw bytes with a size or as an interface pointer.
struct ID3D11DeviceChild : public IUnknown
{
    virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) = 0;
};

// GetDesc fills a caller-owned D3D11_BLEND_DESC rather than returning one, so the caller supplies
// the 264-byte storage.
struct ID3D11BlendState : public ID3D11DeviceChild
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* pDesc) = 0;
};

// GetDesc1 comes after the inherited GetDesc in the vtable, so a pointer to this interface also
// works wherever an ID3D11BlendState is expected.
struct ID3D11BlendState1 : public ID3D11BlendState
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D11_BLEND_DESC1* pDesc) = 0;
};

// Depth-stencil state object; GetDesc fills a caller-owned 52-byte D3D11_DEPTH_STENCIL_DESC.
struct ID3D11DepthStencilState : public ID3D11DeviceChild
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_DESC* pDesc) = 0;
};

// Base of a three-level chain; each level below adds one getter for the next wider description
// (40, 44 and 48 bytes).
struct ID3D11RasterizerState : public ID3D11DeviceChild
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* pDesc) = 0;
};

// Appends GetDesc1 after the inherited GetDesc, keeping the base vtable slots in place.
struct ID3D11RasterizerState1 : public ID3D11RasterizerState
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D11_RASTERIZER_DESC1* pDesc) = 0;
};

// Appends GetDesc2; an object of this type answers all three getters.
struct ID3D11RasterizerState2 : public ID3D11RasterizerState1
{
    virtual void STDMETHODCALLTYPE GetDesc2(D3D11_RASTERIZER_DESC2* pDesc) = 0;
};

// Sampler state; GetDesc fills a caller-owned 52-byte D3D11_SAMPLER_DESC.
struct ID3D11SamplerState : public ID3D11DeviceChild
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* pDesc) = 0;
};

// Sentinel for AlignedByteOffset: all bits set, so it cannot collide with a real byte offset. It
// asks for the element to be placed directly after the previous one in the same slot.
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffff
// Chooses whether an element advances per vertex or per instance; only PER_INSTANCE_DATA uses
// InstanceDataStepRate.
typedef enum D3D11_INPUT_CLASSIFICATION
{
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
} D3D11_INPUT_CLASSIFICATION;

// One vertex input element: SemanticName with SemanticIndex identify the shader input, InputSlot
// picks the vertex buffer, and AlignedByteOffset places the element inside that buffer's stride.
struct D3D11_INPUT_ELEMENT_DESC
{
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
};
// The 8-byte SemanticName pointer plus six four-byte fields make 32; with 4-byte pointers the
// struct would be 28 and this assertion would fail, which ties the header to 64-bit builds.
static_assert(sizeof(D3D11_INPUT_ELEMENT_DESC) == 32);

DEFINE_GUID(IID_ID3D11InputLayout, 0xe4819ddc, 0x4cf0, 0x4025, 0xbd, 0x26, 0x5d, 0xe8, 0x2a, 0x3e, 0x07, 0xb7);
// The input layout and the six shader interfaces add no methods; they exist as distinct types so
// that CreateInputLayout, the Create*Shader methods and the stage-specific setters such as
// PSSetShader only accept the matching kind of object.
struct ID3D11InputLayout : public ID3D11DeviceChild
{
};
struct ID3D11VertexShader : public ID3D11DeviceChild
{
};
struct ID3D11HullShader : public ID3D11DeviceChild
{
};
struct ID3D11DomainShader : public ID3D11DeviceChild
{
};
struct ID3D11GeometryShader : public ID3D11DeviceChild
{
};
struct ID3D11PixelShader : public ID3D11DeviceChild
{
};
struct ID3D11ComputeShader : public ID3D11DeviceChild
{
};

// Looks up or creates class instances by name; both return the instance through an out parameter,
// and ID3D11ClassInstance is only declared by name here.
struct ID3D11ClassLinkage : public ID3D11DeviceChild
{
    virtual HRESULT STDMETHODCALLTYPE GetClassInstance(LPCSTR pClassInstanceName, UINT InstanceIndex,
                                                       ID3D11ClassInstance** ppInstance) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateClassInstance(LPCSTR pClassTypeName, UINT ConstantBufferOffset,
                                                          UINT ConstantVectorOffset, UINT TextureOffset,
                                                          UINT SamplerOffset, ID3D11ClassInstance** ppInstance) = 0;
};

// The device creates every other object. Each Create method reads a description through a const
// pointer and returns the new object through a double pointer, with the result code as return
// value. The device derives straight from IUnknown, not from ID3D11DeviceChild, so it declares its
// own private data methods near the end of the vtable.
struct ID3D11Device : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                                   const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                   ID3D11Buffer** ppBuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D11_TEXTURE1D_DESC* pDesc,
                                                      const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                      ID3D11Texture1D** ppTexture1D) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                                      const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                      ID3D11Texture2D** ppTexture2D) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* pDesc,
                                                      const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                      ID3D11Texture3D** ppTexture3D) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* pResource,
                                                               const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                                               ID3D11ShaderResourceView** ppSRView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* pResource,
                                                                const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                                                ID3D11UnorderedAccessView** ppUAView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                             const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                             ID3D11RenderTargetView** ppRTView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* pResource,
                                                             const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                                             ID3D11DepthStencilView** ppDepthStencilView) = 0;
    // NumElements counts the entries of pInputElementDescs; the shader bytecode is given as
    // pointer plus length so the layout can be matched against the shader's input signature.
    virtual HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs,
                                                        UINT NumElements, const void* pShaderBytecodeWithInputSignature,
                                                        SIZE_T BytecodeLength, ID3D11InputLayout** ppInputLayout) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                         ID3D11ClassLinkage* pClassLinkage,
                                                         ID3D11VertexShader** ppVertexShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                           ID3D11ClassLinkage* pClassLinkage,
                                                           ID3D11GeometryShader** ppGeometryShader) = 0;
    // Extends CreateGeometryShader with a stream-output declaration: NumEntries counts
    // pSODeclaration, NumStrides counts pBufferStrides, and RasterizedStream picks which stream
    // goes on to rasterization.
    virtual HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(
        const void* pShaderBytecode, SIZE_T BytecodeLength, const D3D11_SO_DECLARATION_ENTRY* pSODeclaration,
        UINT NumEntries, const UINT* pBufferStrides, UINT NumStrides, UINT RasterizedStream,
        ID3D11ClassLinkage* pClassLinkage, ID3D11GeometryShader** ppGeometryShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                        ID3D11ClassLinkage* pClassLinkage,
                                                        ID3D11PixelShader** ppPixelShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateHullShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                       ID3D11ClassLinkage* pClassLinkage,
                                                       ID3D11HullShader** ppHullShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDomainShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                         ID3D11ClassLinkage* pClassLinkage,
                                                         ID3D11DomainShader** ppDomainShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                          ID3D11ClassLinkage* pClassLinkage,
                                                          ID3D11ComputeShader** ppComputeShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** ppLinkage) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* pBlendStateDesc,
                                                       ID3D11BlendState** ppBlendState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                                              ID3D11DepthStencilState** ppDepthStencilState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                                            ID3D11RasterizerState** ppRasterizerState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                         ID3D11SamplerState** ppSamplerState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* pQueryDesc, ID3D11Query** ppQuery) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePredicate(const D3D11_QUERY_DESC* pPredicateDesc,
                                                      ID3D11Predicate** ppPredicate) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCounter(const D3D11_COUNTER_DESC* pCounterDesc,
                                                    ID3D11Counter** ppCounter) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT ContextFlags,
                                                            ID3D11DeviceContext** ppDeferredContext) = 0;
    // Returns the opened resource as the interface named by ReturnedInterface, hence the untyped
    // void** out parameter.
    virtual HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE hResource, REFIID ReturnedInterface,
                                                         void** ppResource) = 0;
    // Reports D3D11_FORMAT_SUPPORT bits for one format; CheckFeatureSupport with
    // D3D11_FEATURE_FORMAT_SUPPORT answers the same question through the struct form.
    virtual HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount,
                                                                    UINT* pNumQualityLevels) = 0;
    // CheckCounter works with the name, units and description strings as buffer and length pairs.
    virtual void STDMETHODCALLTYPE CheckCounterInfo(D3D11_COUNTER_INFO* pCounterInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckCounter(const D3D11_COUNTER_DESC* pDesc, D3D11_COUNTER_TYPE* pType,
                                                   UINT* pActiveCounters, LPSTR szName, UINT* pNameLength,
                                                   LPSTR szUnits, UINT* pUnitsLength, LPSTR szDescription,
                                                   UINT* pDescriptionLength) = 0;
    // pFeatureSupportData is untyped; D3D11_FEATURE decides which struct it points to, and
    // FeatureSupportDataSize must carry that struct's size.
    virtual HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE Feature, void* pFeatureSupportData,
                                                          UINT FeatureSupportDataSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) = 0;
    // Getters for state fixed when the device was made: the chosen feature level and the
    // D3D11_CREATE_DEVICE flags.
    virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
    virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() = 0;
    // Hands back the immediate context through an out parameter; the numbered devices add
    // GetImmediateContext1 to 3, which return the same kind of object as wider interfaces.
    virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT RaiseFlags) = 0;
    virtual UINT STDMETHODCALLTYPE GetExceptionMode() = 0;
};

// First extension level; its methods start right after GetExceptionMode, the last slot of
// ID3D11Device.
struct ID3D11Device1 : public ID3D11Device
{
    virtual void STDMETHODCALLTYPE GetImmediateContext1(ID3D11DeviceContext1** ppImmediateContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDeferredContext1(UINT ContextFlags,
                                                             ID3D11DeviceContext1** ppDeferredContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBlendState1(const D3D11_BLEND_DESC1* pBlendStateDesc,
                                                        ID3D11BlendState1** ppBlendState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState1(const D3D11_RASTERIZER_DESC1* pRasterizerDesc,
                                                             ID3D11RasterizerState1** ppRasterizerState) = 0;
    // Creates a context state object for the requested feature levels; pChosenFeatureLevel
    // receives the level picked from pFeatureLevels, and FeatureLevels counts that array.
    virtual HRESULT STDMETHODCALLTYPE CreateDeviceContextState(UINT Flags, const D3D_FEATURE_LEVEL* pFeatureLevels,
                                                               UINT FeatureLevels, UINT SDKVersion,
                                                               REFIID EmulatedInterface,
                                                               D3D_FEATURE_LEVEL* pChosenFeatureLevel,
                                                               ID3DDeviceContextState** ppContextState) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenSharedResource1(HANDLE hResource, REFIID returnedInterface,
                                                          void** ppResource) = 0;
    // Opens by name instead of by handle, with dwDesiredAccess giving the requested access rights.
    virtual HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(LPCWSTR lpName, DWORD dwDesiredAccess,
                                                               REFIID returnedInterface, void** ppResource) = 0;
};

// Adds tiled-resource queries and a quality-level check with a Flags argument.
struct ID3D11Device2 : public ID3D11Device1
{
    virtual void STDMETHODCALLTYPE GetImmediateContext2(ID3D11DeviceContext2** ppImmediateContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDeferredContext2(UINT ContextFlags,
                                                             ID3D11DeviceContext2** ppDeferredContext) = 0;
    // Fills up to three outputs for a tiled resource; pNumSubresourceTilings is in and out, giving
    // how many records fit starting at FirstSubresourceTilingToGet.
    virtual void STDMETHODCALLTYPE GetResourceTiling(ID3D11Resource* pTiledResource, UINT* pNumTilesForEntireResource,
                                                     D3D11_PACKED_MIP_DESC* pPackedMipDesc,
                                                     D3D11_TILE_SHAPE* pStandardTileShapeForNonPackedMips,
                                                     UINT* pNumSubresourceTilings, UINT FirstSubresourceTilingToGet,
                                                     D3D11_SUBRESOURCE_TILING* pSubresourceTilingsForNonPackedMips) = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels1(DXGI_FORMAT Format, UINT SampleCount, UINT Flags,
                                                                     UINT* pNumQualityLevels) = 0;
};

// Adds the DESC1 creation forms for 2D and 3D textures, the rasterizer state and the three view
// kinds, plus direct CPU access to subresources.
struct ID3D11Device3 : public ID3D11Device2
{
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D1(const D3D11_TEXTURE2D_DESC1* pDesc1,
                                                       const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                       ID3D11Texture2D1** ppTexture2D) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTexture3D1(const D3D11_TEXTURE3D_DESC1* pDesc1,
                                                       const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                       ID3D11Texture3D1** ppTexture3D) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState2(const D3D11_RASTERIZER_DESC2* pRasterizerDesc,
                                                             ID3D11RasterizerState2** ppRasterizerState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView1(ID3D11Resource* pResource,
                                                                const D3D11_SHADER_RESOURCE_VIEW_DESC1* pDesc1,
                                                                ID3D11ShaderResourceView1** ppSRView1) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView1(ID3D11Resource* pResource,
                                                                 const D3D11_UNORDERED_ACCESS_VIEW_DESC1* pDesc1,
                                                                 ID3D11UnorderedAccessView1** ppUAView1) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView1(ID3D11Resource* pResource,
                                                              const D3D11_RENDER_TARGET_VIEW_DESC1* pDesc1,
                                                              ID3D11RenderTargetView1** ppRTView1) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateQuery1(const D3D11_QUERY_DESC1* pQueryDesc1, ID3D11Query1** ppQuery1) = 0;
    virtual void STDMETHODCALLTYPE GetImmediateContext3(ID3D11DeviceContext3** ppImmediateContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDeferredContext3(UINT ContextFlags,
                                                             ID3D11DeviceContext3** ppDeferredContext) = 0;
    // Writes CPU memory into a subresource, or reads it back with ReadFromSubresource; the row and
    // depth pitches give the byte distance between rows and between slices on the CPU side.
    virtual void STDMETHODCALLTYPE WriteToSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                      const D3D11_BOX* pDstBox, const void* pSrcData,
                                                      UINT SrcRowPitch, UINT SrcDepthPitch) = 0;
    virtual void STDMETHODCALLTYPE ReadFromSubresource(void* pDstData, UINT DstRowPitch, UINT DstDepthPitch,
                                                       ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                       const D3D11_BOX* pSrcBox) = 0;
};

// RegisterDeviceRemovedEvent writes a cookie that is later passed to UnregisterDeviceRemoved to
// undo that registration.
struct ID3D11Device4 : public ID3D11Device3
{
    virtual HRESULT STDMETHODCALLTYPE RegisterDeviceRemovedEvent(HANDLE hEvent, DWORD* pdwCookie) = 0;
    virtual void STDMETHODCALLTYPE UnregisterDeviceRemoved(DWORD dwCookie) = 0;
};

// Shared fences are opened by handle and new ones created with an initial value; both return the
// interface named by ReturnedInterface through void**.
struct ID3D11Device5 : public ID3D11Device4
{
    virtual HRESULT STDMETHODCALLTYPE OpenSharedFence(HANDLE hFence, REFIID ReturnedInterface, void** ppFence) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFence(UINT64 InitialValue, D3D11_FENCE_FLAG Flags, REFIID ReturnedInterface,
                                                  void** ppFence) = 0;
};

// C linkage keeps the entry point's name unmangled so it can be exported and looked up by that
// name.
extern "C"
{
    // Creates a device and its immediate context in one call; pFeatureLevels and FeatureLevels
    // give the levels to try, and the chosen level and both objects come back through the last
    // three out parameters.
    HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
                                     const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT SDKVersion,
                                     ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                                     ID3D11DeviceContext** ppImmediateContext);
}

// Resources and views.
enum D3D11_USAGE
{
    // DEFAULT is 0, so a zero-filled resource description gets default usage.
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
};

// Bind flags are ORed together: a buffer used for both vertices and indices has 1|2 = 3, and a
// texture that is sampled and also rendered to has 0x8|0x20 = 0x28.
enum D3D11_BIND_FLAG
{
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_STREAM_OUTPUT = 0x10,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
    D3D11_BIND_UNORDERED_ACCESS = 0x80,
};

// Kept at 0x10000 and 0x20000 in their own CPUAccessFlags field; read and write together make
// 0x30000.
enum D3D11_CPU_ACCESS_FLAG
{
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
};

// MiscFlags bits; 0x8 is skipped. STRUCTURED buffers take their element size from
// StructureByteStride, and ALLOW_RAW_VIEWS pairs with the RAW view flags further down.
enum D3D11_RESOURCE_MISC_FLAG
{
    D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
    D3D11_RESOURCE_MISC_SHARED = 0x2,
    D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
    D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10,
    D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS = 0x20,
    D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40,
};

// Values reported by ID3D11Resource::GetType; 0 stands for unknown, so a zero result names no
// buffer or texture kind.
enum D3D11_RESOURCE_DIMENSION
{
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

// Only the DESC1 texture descriptions carry a TextureLayout, and UNDEFINED is 0, so zero-filled
// DESC1 structs leave the layout unspecified.
enum D3D11_TEXTURE_LAYOUT
{
    D3D11_TEXTURE_LAYOUT_UNDEFINED = 0,
    D3D11_TEXTURE_LAYOUT_ROW_MAJOR = 1,
    D3D11_TEXTURE_LAYOUT_64K_STANDARD_SWIZZLE = 2,
};

using D3D11_SRV_DIMENSION = D3D_SRV_DIMENSION;
// The D3D11_ names are macros for the shared D3D_ enumerators, so both spellings have the same
// values and can be mixed in one switch.
#define D3D11_SRV_DIMENSION_UNKNOWN D3D_SRV_DIMENSION_UNKNOWN
#define D3D11_SRV_DIMENSION_BUFFER D3D_SRV_DIMENSION_BUFFER
#define D3D11_SRV_DIMENSION_TEXTURE1D D3D_SRV_DIMENSION_TEXTURE1D
#define D3D11_SRV_DIMENSION_TEXTURE1DARRAY D3D_SRV_DIMENSION_TEXTURE1DARRAY
#define D3D11_SRV_DIMENSION_TEXTURE2D D3D_SRV_DIMENSION_TEXTURE2D
#define D3D11_SRV_DIMENSION_TEXTURE2DARRAY D3D_SRV_DIMENSION_TEXTURE2DARRAY
#define D3D11_SRV_DIMENSION_TEXTURE2DMS D3D_SRV_DIMENSION_TEXTURE2DMS
#define D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY D3D_SRV_DIMENSION_TEXTURE2DMSARRAY
#define D3D11_SRV_DIMENSION_TEXTURE3D D3D_SRV_DIMENSION_TEXTURE3D
#define D3D11_SRV_DIMENSION_TEXTURECUBE D3D_SRV_DIMENSION_TEXTURECUBE
#define D3D11_SRV_DIMENSION_TEXTURECUBEARRAY D3D_SRV_DIMENSION_TEXTURECUBEARRAY
#define D3D11_SRV_DIMENSION_BUFFEREX D3D_SRV_DIMENSION_BUFFEREX

// RTV dimensions, starting with BUFFER at 1; TEXTURE3D is 8.
enum D3D11_RTV_DIMENSION
{
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_BUFFER = 1,
    D3D11_RTV_DIMENSION_TEXTURE1D = 2,
    D3D11_RTV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
    D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D11_RTV_DIMENSION_TEXTURE3D = 8,
};

// Depth-stencil views have no BUFFER case, so every value sits one lower than its render-target
// counterpart: TEXTURE2D is 3 here and 4 in D3D11_RTV_DIMENSION. Converting between the two enums
// by number is therefore wrong.
enum D3D11_DSV_DIMENSION
{
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE1D = 1,
    D3D11_DSV_DIMENSION_TEXTURE1DARRAY = 2,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
    D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
    D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
    D3D11_DSV_DIMENSION_TEXTURE2DMSARRAY = 6,
};

// Values 6 and 7 are skipped, so TEXTURE3D is 8 as in D3D11_RTV_DIMENSION, while the 1D and 2D
// values match the render-target ones too.
enum D3D11_UAV_DIMENSION
{
    D3D11_UAV_DIMENSION_UNKNOWN = 0,
    D3D11_UAV_DIMENSION_BUFFER = 1,
    D3D11_UAV_DIMENSION_TEXTURE1D = 2,
    D3D11_UAV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D11_UAV_DIMENSION_TEXTURE2D = 4,
    D3D11_UAV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_UAV_DIMENSION_TEXTURE3D = 8,
};

// Flag for D3D11_BUFFEREX_SRV::Flags that views the buffer as raw bytes.
enum D3D11_BUFFEREX_SRV_FLAG
{
    D3D11_BUFFEREX_SRV_FLAG_RAW = 0x1,
};

// Bits for D3D11_BUFFER_UAV::Flags; APPEND and COUNTER both give the view a hidden counter, and
// RAW views the buffer as bytes.
enum D3D11_BUFFER_UAV_FLAG
{
    D3D11_BUFFER_UAV_FLAG_RAW = 0x1,
    D3D11_BUFFER_UAV_FLAG_APPEND = 0x2,
    D3D11_BUFFER_UAV_FLAG_COUNTER = 0x4,
};

// ByteWidth is the total size in bytes; for a structured buffer StructureByteStride is the element
// size, so 64 elements of 16 bytes need ByteWidth 1024 and stride 16.
struct D3D11_BUFFER_DESC
{
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
};
// Six four-byte fields = 24.
static_assert(sizeof(D3D11_BUFFER_DESC) == 24);

// Initial data for one subresource: SysMemPitch is the byte distance between rows and
// SysMemSlicePitch the distance between depth slices; a 256-texel row of 4-byte texels has a pitch
// of 1024.
struct D3D11_SUBRESOURCE_DATA
{
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};
// 8-byte pointer plus two UINTs = 16, another layout that holds only with 8-byte pointers.
static_assert(sizeof(D3D11_SUBRESOURCE_DATA) == 16);

// Filled by Map: pData points at the mapped memory, and RowPitch and DepthPitch give its row and
// slice strides, which may exceed the tightly packed size.
struct D3D11_MAPPED_SUBRESOURCE
{
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
};
// Same shape as D3D11_SUBRESOURCE_DATA, 8 + 4 + 4 = 16.
static_assert(sizeof(D3D11_MAPPED_SUBRESOURCE) == 16);

// A region with inclusive left, top and front and exclusive right, bottom and back: left 0 and
// right 4 cover four texels, and left equal to right covers none.
struct D3D11_BOX
{
    UINT left;
    UINT top;
    UINT front;
    UINT right;
    UINT bottom;
    UINT back;
};
static_assert(sizeof(D3D11_BOX) == 24);

// Width, mip count and array size of a 1D texture, followed by the same format, usage and flag
// fields as the other texture descriptions.
struct D3D11_TEXTURE1D_DESC
{
    UINT Width;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
// Eight four-byte fields = 32.
static_assert(sizeof(D3D11_TEXTURE1D_DESC) == 32);

// SampleDesc sets the multisample count and quality; the other fields match the 1D description
// with Height added.
struct D3D11_TEXTURE2D_DESC
{
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
// Four UINTs and Format (20) + the two-UINT DXGI_SAMPLE_DESC (28) + four usage and flag fields =
// 44.
static_assert(sizeof(D3D11_TEXTURE2D_DESC) == 44);

// D3D11_TEXTURE2D_DESC with TextureLayout appended, so its first 44 bytes share that layout.
struct D3D11_TEXTURE2D_DESC1
{
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    D3D11_TEXTURE_LAYOUT TextureLayout;
};
// 44 + 4 = 48.
static_assert(sizeof(D3D11_TEXTURE2D_DESC1) == 48);

// 3D textures have Depth in place of ArraySize and no SampleDesc.
struct D3D11_TEXTURE3D_DESC
{
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};
// Nine four-byte fields = 36.
static_assert(sizeof(D3D11_TEXTURE3D_DESC) == 36);

// D3D11_TEXTURE3D_DESC with TextureLayout appended, 36 + 4 = 40.
struct D3D11_TEXTURE3D_DESC1
{
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    D3D11_TEXTURE_LAYOUT TextureLayout;
};
static_assert(sizeof(D3D11_TEXTURE3D_DESC1) == 40);

// Each anonymous union gives one four-byte field two names, so FirstElement and ElementOffset are
// the same storage, as are NumElements and ElementWidth; writing either name sets both.
struct D3D11_BUFFER_SRV
{
    union
    {
        UINT FirstElement;
        UINT ElementOffset;
    };
    union
    {
        UINT NumElements;
        UINT ElementWidth;
    };
};
// Extended buffer view; Flags takes D3D11_BUFFEREX_SRV_FLAG_RAW.
struct D3D11_BUFFEREX_SRV
{
    UINT FirstElement;
    UINT NumElements;
    UINT Flags;
};
// MostDetailedMip is the first mip the view exposes and MipLevels how many follow it. The aliases
// right after make the 2D, 3D and cube views this same type, so changing this struct changes all
// of them.
struct D3D11_TEX1D_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
};
// Adds a slice range to the mip range; the 2D array view is an alias of this type.
struct D3D11_TEX1D_ARRAY_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
};
using D3D11_TEX2D_SRV = D3D11_TEX1D_SRV;
using D3D11_TEX2D_ARRAY_SRV = D3D11_TEX1D_ARRAY_SRV;
using D3D11_TEX3D_SRV = D3D11_TEX1D_SRV;
using D3D11_TEXCUBE_SRV = D3D11_TEX1D_SRV;
// First2DArrayFace counts single faces, not cubes, and each cube spans six of them; a view whose
// first cube is cube 2 starts at face 12.
struct D3D11_TEXCUBE_ARRAY_SRV
{
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT First2DArrayFace;
    UINT NumCubes;
};
// The field only gives the struct a size of 4 bytes; multisampled 2D views have no parameters to
// set.
struct D3D11_TEX2DMS_SRV
{
    UINT UnusedField_NothingToDefine;
};
struct D3D11_TEX2DMS_ARRAY_SRV
{
    UINT FirstArraySlice;
    UINT ArraySize;
};
// Like the 2D view with a PlaneSlice added; it is a separate type, so changing it leaves
// D3D11_TEX1D_SRV unaffected.
struct D3D11_TEX2D_SRV1
{
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT PlaneSlice;
};
// The 2D array view with a trailing PlaneSlice, 20 bytes, the widest member of the DESC1 union.
struct D3D11_TEX2D_ARRAY_SRV1
{
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
    UINT PlaneSlice;
};

// ViewDimension selects which union member is meaningful; the others share the same bytes and hold
// whatever was last written.
struct D3D11_SHADER_RESOURCE_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union
    {
        D3D11_BUFFER_SRV Buffer;
        D3D11_TEX1D_SRV Texture1D;
        D3D11_TEX1D_ARRAY_SRV Texture1DArray;
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2D_ARRAY_SRV Texture2DArray;
        D3D11_TEX2DMS_SRV Texture2DMS;
        D3D11_TEX2DMS_ARRAY_SRV Texture2DMSArray;
        D3D11_TEX3D_SRV Texture3D;
        D3D11_TEXCUBE_SRV TextureCube;
        D3D11_TEXCUBE_ARRAY_SRV TextureCubeArray;
        D3D11_BUFFEREX_SRV BufferEx;
    };
};
// Format and ViewDimension (8) + a union as large as its 16-byte members (the 1D array and cube
// array views) = 24.
static_assert(sizeof(D3D11_SHADER_RESOURCE_VIEW_DESC) == 24);

// Same as D3D11_SHADER_RESOURCE_VIEW_DESC except that the 2D and 2D array members carry a
// PlaneSlice.
struct D3D11_SHADER_RESOURCE_VIEW_DESC1
{
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union
    {
        D3D11_BUFFER_SRV Buffer;
        D3D11_TEX1D_SRV Texture1D;
        D3D11_TEX1D_ARRAY_SRV Texture1DArray;
        D3D11_TEX2D_SRV1 Texture2D;
        D3D11_TEX2D_ARRAY_SRV1 Texture2DArray;
        D3D11_TEX2DMS_SRV Texture2DMS;
        D3D11_TEX2DMS_ARRAY_SRV Texture2DMSArray;
        D3D11_TEX3D_SRV Texture3D;
        D3D11_TEXCUBE_SRV TextureCube;
        D3D11_TEXCUBE_ARRAY_SRV TextureCubeArray;
        D3D11_BUFFEREX_SRV BufferEx;
    };
};
// 8 + the 20-byte D3D11_TEX2D_ARRAY_SRV1 = 28.
static_assert(sizeof(D3D11_SHADER_RESOURCE_VIEW_DESC1) == 28);

// Same two-name union pairs as D3D11_BUFFER_SRV.
struct D3D11_BUFFER_RTV
{
    union
    {
        UINT FirstElement;
        UINT ElementOffset;
    };
    union
    {
        UINT NumElements;
        UINT ElementWidth;
    };
};
// A render target view selects one mip level; the 2D forms are aliases of this type and of the 1D
// array view.
struct D3D11_TEX1D_RTV
{
    UINT MipSlice;
};
struct D3D11_TEX1D_ARRAY_RTV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
using D3D11_TEX2D_RTV = D3D11_TEX1D_RTV;
using D3D11_TEX2D_ARRAY_RTV = D3D11_TEX1D_ARRAY_RTV;
// Size-only field, as in the multisampled shader resource view.
struct D3D11_TEX2DMS_RTV
{
    UINT UnusedField_NothingToDefine;
};
struct D3D11_TEX2DMS_ARRAY_RTV
{
    UINT FirstArraySlice;
    UINT ArraySize;
};
// FirstWSlice and WSize select a range of depth slices inside one mip of a 3D texture.
struct D3D11_TEX3D_RTV
{
    UINT MipSlice;
    UINT FirstWSlice;
    UINT WSize;
};
// 2D render target view with a plane index; a separate type from D3D11_TEX1D_RTV.
struct D3D11_TEX2D_RTV1
{
    UINT MipSlice;
    UINT PlaneSlice;
};
struct D3D11_TEX2D_ARRAY_RTV1
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
    UINT PlaneSlice;
};

// ViewDimension, a D3D11_RTV_DIMENSION, selects the union member.
struct D3D11_RENDER_TARGET_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    union
    {
        D3D11_BUFFER_RTV Buffer;
        D3D11_TEX1D_RTV Texture1D;
        D3D11_TEX1D_ARRAY_RTV Texture1DArray;
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2D_ARRAY_RTV Texture2DArray;
        D3D11_TEX2DMS_RTV Texture2DMS;
        D3D11_TEX2DMS_ARRAY_RTV Texture2DMSArray;
        D3D11_TEX3D_RTV Texture3D;
    };
};
// 8 + a union of 12 (the 1D array and 3D views) = 20.
static_assert(sizeof(D3D11_RENDER_TARGET_VIEW_DESC) == 20);

// Render target description whose 2D members carry PlaneSlice.
struct D3D11_RENDER_TARGET_VIEW_DESC1
{
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    union
    {
        D3D11_BUFFER_RTV Buffer;
        D3D11_TEX1D_RTV Texture1D;
        D3D11_TEX1D_ARRAY_RTV Texture1DArray;
        D3D11_TEX2D_RTV1 Texture2D;
        D3D11_TEX2D_ARRAY_RTV1 Texture2DArray;
        D3D11_TEX2DMS_RTV Texture2DMS;
        D3D11_TEX2DMS_ARRAY_RTV Texture2DMSArray;
        D3D11_TEX3D_RTV Texture3D;
    };
};
// 8 + the 16-byte D3D11_TEX2D_ARRAY_RTV1 = 24.
static_assert(sizeof(D3D11_RENDER_TARGET_VIEW_DESC1) == 24);

// Depth-stencil views select a single mip level; the 2D forms alias this type and the array view.
struct D3D11_TEX1D_DSV
{
    UINT MipSlice;
};
struct D3D11_TEX1D_ARRAY_DSV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
using D3D11_TEX2D_DSV = D3D11_TEX1D_DSV;
using D3D11_TEX2D_ARRAY_DSV = D3D11_TEX1D_ARRAY_DSV;
struct D3D11_TEX2DMS_DSV
{
    UINT UnusedField_NothingToDefine;
};
// Slice range of a multisampled array; no mip selection.
struct D3D11_TEX2DMS_ARRAY_DSV
{
    UINT FirstArraySlice;
    UINT ArraySize;
};

// Flags takes D3D11_DSV_FLAG bits and sits before the union, so this layout differs from the
// render target description from the third field on.
struct D3D11_DEPTH_STENCIL_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    union
    {
        D3D11_TEX1D_DSV Texture1D;
        D3D11_TEX1D_ARRAY_DSV Texture1DArray;
        D3D11_TEX2D_DSV Texture2D;
        D3D11_TEX2D_ARRAY_DSV Texture2DArray;
        D3D11_TEX2DMS_DSV Texture2DMS;
        D3D11_TEX2DMS_ARRAY_DSV Texture2DMSArray;
    };
};
// Format, ViewDimension and Flags (12) + a 12-byte union = 24.
static_assert(sizeof(D3D11_DEPTH_STENCIL_VIEW_DESC) == 24);

// Element range of a buffer UAV; Flags takes D3D11_BUFFER_UAV_FLAG bits.
struct D3D11_BUFFER_UAV
{
    UINT FirstElement;
    UINT NumElements;
    UINT Flags;
};
struct D3D11_TEX1D_UAV
{
    UINT MipSlice;
};
struct D3D11_TEX1D_ARRAY_UAV
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
};
using D3D11_TEX2D_UAV = D3D11_TEX1D_UAV;
using D3D11_TEX2D_ARRAY_UAV = D3D11_TEX1D_ARRAY_UAV;
// Selects a range of depth slices in one mip, like D3D11_TEX3D_RTV.
struct D3D11_TEX3D_UAV
{
    UINT MipSlice;
    UINT FirstWSlice;
    UINT WSize;
};
// 2D UAV with a plane index.
struct D3D11_TEX2D_UAV1
{
    UINT MipSlice;
    UINT PlaneSlice;
};
struct D3D11_TEX2D_ARRAY_UAV1
{
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
    UINT PlaneSlice;
};

// ViewDimension, a D3D11_UAV_DIMENSION, selects the union member.
struct D3D11_UNORDERED_ACCESS_VIEW_DESC
{
    DXGI_FORMAT Format;
    D3D11_UAV_DIMENSION ViewDimension;
    union
    {
        D3D11_BUFFER_UAV Buffer;
        D3D11_TEX1D_UAV Texture1D;
        D3D11_TEX1D_ARRAY_UAV Texture1DArray;
        D3D11_TEX2D_UAV Texture2D;
        D3D11_TEX2D_ARRAY_UAV Texture2DArray;
        D3D11_TEX3D_UAV Texture3D;
    };
};
// 8 + a 12-byte union (buffer, 1D array and 3D members) = 20.
static_assert(sizeof(D3D11_UNORDERED_ACCESS_VIEW_DESC) == 20);

// UAV description whose 2D members carry PlaneSlice.
struct D3D11_UNORDERED_ACCESS_VIEW_DESC1
{
    DXGI_FORMAT Format;
    D3D11_UAV_DIMENSION ViewDimension;
    union
    {
        D3D11_BUFFER_UAV Buffer;
        D3D11_TEX1D_UAV Texture1D;
        D3D11_TEX1D_ARRAY_UAV Texture1DArray;
        D3D11_TEX2D_UAV1 Texture2D;
        D3D11_TEX2D_ARRAY_UAV1 Texture2DArray;
        D3D11_TEX3D_UAV Texture3D;
    };
};
// 8 + the 16-byte D3D11_TEX2D_ARRAY_UAV1 = 24.
static_assert(sizeof(D3D11_UNORDERED_ACCESS_VIEW_DESC1) == 24);

// Interface identifiers of the resource interfaces, again fixed for QueryInterface.
DEFINE_GUID(IID_ID3D11Resource, 0xdc8e63f3, 0xd12b, 0x4952, 0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d);
DEFINE_GUID(IID_ID3D11Buffer, 0x48570b85, 0xd1ee, 0x4fcd, 0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37);
DEFINE_GUID(IID_ID3D11Texture1D, 0xf8fb5c27, 0xc6b3, 0x4f75, 0xa4, 0xc8, 0x43, 0x9a, 0xf2, 0xef, 0x56, 0x4c);
DEFINE_GUID(IID_ID3D11Texture2D, 0x6f15aaf2, 0xd208, 0x4e89, 0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c);
DEFINE_GUID(IID_ID3D11Texture2D1, 0x51218251, 0x1e33, 0x4617, 0x9c, 0xcb, 0x4d, 0x3a, 0x43, 0x67, 0xe7, 0xbb);
DEFINE_GUID(IID_ID3D11Texture3D, 0x037e866e, 0xf56d, 0x4357, 0xa8, 0xaf, 0x9d, 0xab, 0xbe, 0x6e, 0x25, 0x0e);
DEFINE_GUID(IID_ID3D11Texture3D1, 0x0c711683, 0x2853, 0x4846, 0x9b, 0xb0, 0xf3, 0xe6, 0x06, 0x39, 0xe4, 0x6a);

// Common base of buffers and textures; GetType writes a D3D11_RESOURCE_DIMENSION that tells which
// concrete interface to ask for.
struct ID3D11Resource : public ID3D11DeviceChild
{
    virtual void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) = 0;
    virtual void STDMETHODCALLTYPE SetEvictionPriority(UINT EvictionPriority) = 0;
    virtual UINT STDMETHODCALLTYPE GetEvictionPriority() = 0;
};

// Buffer; GetDesc fills a caller-owned D3D11_BUFFER_DESC.
struct ID3D11Buffer : public ID3D11Resource
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* pDesc) = 0;
};

struct ID3D11Texture1D : public ID3D11Resource
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE1D_DESC* pDesc) = 0;
};

struct ID3D11Texture2D : public ID3D11Resource
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* pDesc) = 0;
};

// Appends GetDesc1 after the inherited GetDesc, the same pattern as the blend and rasterizer state
// chains.
struct ID3D11Texture2D1 : public ID3D11Texture2D
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D11_TEXTURE2D_DESC1* pDesc) = 0;
};

struct ID3D11Texture3D : public ID3D11Resource
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE3D_DESC* pDesc) = 0;
};

// Appends GetDesc1 for the DESC1 form carrying TextureLayout.
struct ID3D11Texture3D1 : public ID3D11Texture3D
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D11_TEXTURE3D_DESC1* pDesc) = 0;
};

// Common base of all four view kinds; GetResource hands back the viewed resource through an out
// parameter.
struct ID3D11View : public ID3D11DeviceChild
{
    virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) = 0;
};

// Each view interface adds a GetDesc for its own description; the numbered forms append GetDesc1
// for the PlaneSlice variants.
struct ID3D11ShaderResourceView : public ID3D11View
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) = 0;
};

struct ID3D11ShaderResourceView1 : public ID3D11ShaderResourceView
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D11_SHADER_RESOURCE_VIEW_DESC1* pDesc) = 0;
};

struct ID3D11RenderTargetView : public ID3D11View
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* pDesc) = 0;
};

struct ID3D11RenderTargetView1 : public ID3D11RenderTargetView
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D11_RENDER_TARGET_VIEW_DESC1* pDesc) = 0;
};

struct ID3D11DepthStencilView : public ID3D11View
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc) = 0;
};

struct ID3D11UnorderedAccessView : public ID3D11View
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc) = 0;
};

struct ID3D11UnorderedAccessView1 : public ID3D11UnorderedAccessView
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D11_UNORDERED_ACCESS_VIEW_DESC1* pDesc) = 0;
};

// The device context interfaces.
using D3D11_MAP = UINT;
using D3D11_RECT = RECT;
using D3D11_PRIMITIVE_TOPOLOGY = D3D_PRIMITIVE_TOPOLOGY;

// Values returned by ID3D11DeviceContext::GetType.
enum D3D11_DEVICE_CONTEXT_TYPE
{
    D3D11_DEVICE_CONTEXT_IMMEDIATE = 0,
    D3D11_DEVICE_CONTEXT_DEFERRED = 1,
};

// Used by the ContextType field of D3D11_QUERY_DESC1 and by Flush1; ALL is 0.
enum D3D11_CONTEXT_TYPE
{
    D3D11_CONTEXT_TYPE_ALL = 0,
    D3D11_CONTEXT_TYPE_3D = 1,
    D3D11_CONTEXT_TYPE_COMPUTE = 2,
    D3D11_CONTEXT_TYPE_COPY = 3,
    D3D11_CONTEXT_TYPE_VIDEO = 4,
};

// ClearFlags bits for ClearDepthStencilView; clearing both is 1|2 = 3.
enum D3D11_CLEAR_FLAG
{
    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,
};

// All-bits-set sentinels for the count arguments of OMSetRenderTargetsAndUnorderedAccessViews:
// passed as NumRTVs or NumUAVs they ask for the current bindings of that group to be kept.
constexpr UINT D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL = 0xFFFFFFFF;
constexpr UINT D3D11_KEEP_UNORDERED_ACCESS_VIEWS = 0xFFFFFFFF;
// Number of stream output buffer slots.
constexpr UINT D3D11_SO_BUFFER_SLOT_COUNT = 4;

// A viewport rectangle in floats plus the depth range it maps to.
struct D3D11_VIEWPORT
{
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};
// Six floats = 24.
static_assert(sizeof(D3D11_VIEWPORT) == 24);

// Tile coordinates inside one subresource, named by its index.
struct D3D11_TILED_RESOURCE_COORDINATE
{
    UINT X;
    UINT Y;
    UINT Z;
    UINT Subresource;
};
static_assert(sizeof(D3D11_TILED_RESOURCE_COORDINATE) == 16);

// With bUseBox false only NumTiles matters; with it true Width, Height and Depth give a box of
// tiles, and Height and Depth are only 16 bits wide.
struct D3D11_TILE_REGION_SIZE
{
    UINT NumTiles;
    BOOL bUseBox;
    UINT Width;
    UINT16 Height;
    UINT16 Depth;
};
// 4 + 4 + 4 + 2 + 2 = 16 with no padding.
static_assert(sizeof(D3D11_TILE_REGION_SIZE) == 16);

// Interface identifiers for the context levels, annotation and command lists.
DEFINE_GUID(IID_ID3D11DeviceContext1, 0xbb2c6faa, 0xb5fb, 0x4082, 0x8e, 0x6b, 0x38, 0x8b, 0x8c, 0xfa, 0x90, 0xe1);
DEFINE_GUID(IID_ID3D11DeviceContext2, 0x420d5b32, 0xb90c, 0x4da4, 0xbe, 0xf0, 0x35, 0x9f, 0x6a, 0x24, 0xa8, 0x3a);
DEFINE_GUID(IID_ID3D11DeviceContext3, 0xb4e3c01d, 0xe79e, 0x4637, 0x91, 0xb2, 0x51, 0x0e, 0x9f, 0x4c, 0x9b, 0x8f);
DEFINE_GUID(IID_ID3D11DeviceContext4, 0x917600da, 0xf58c, 0x4c33, 0x98, 0xd8, 0x3e, 0x15, 0xb3, 0x90, 0xfa, 0x24);
DEFINE_GUID(IID_ID3DUserDefinedAnnotation, 0xb2daad8b, 0x03d4, 0x4dbf, 0x95, 0xeb, 0x32, 0xab, 0x4b, 0x63, 0xd0,
            0xab);
DEFINE_GUID(IID_ID3D11CommandList, 0xa24bc4d1, 0x769e, 0x43f7, 0x80, 0x13, 0x98, 0xff, 0x56, 0x6c, 0x18, 0xe2);

// Base of queries and predicates; GetDataSize gives the byte count a caller must supply to
// GetData.
struct ID3D11Asynchronous : public ID3D11DeviceChild
{
    virtual UINT STDMETHODCALLTYPE GetDataSize() = 0;
};

struct ID3D11Query : public ID3D11Asynchronous
{
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_QUERY_DESC* pDesc) = 0;
};

// No methods of its own; being a separate type lets SetPredication accept only predicates.
struct ID3D11Predicate : public ID3D11Query
{
};

// Identifiers of the asynchronous interfaces.
DEFINE_GUID(IID_ID3D11Asynchronous, 0x4b35d0cd, 0x1e15, 0x4258, 0x9c, 0x98, 0x1b, 0x13, 0x33, 0xf6, 0xdd, 0x3b);
DEFINE_GUID(IID_ID3D11Query, 0xd6c00747, 0x87b7, 0x425e, 0xb8, 0x4d, 0x44, 0xd1, 0x08, 0x56, 0x0a, 0xfd);
DEFINE_GUID(IID_ID3D11Query1, 0x631b4766, 0x36dc, 0x461d, 0x8d, 0xb6, 0xc4, 0x7e, 0x13, 0xe6, 0x09, 0x16);
DEFINE_GUID(IID_ID3D11Predicate, 0x9eb576dd, 0x9f77, 0x4d86, 0x81, 0xaa, 0x8b, 0xab, 0x5f, 0xe4, 0x90, 0xe2);

// The per-stream kinds alternate statistics and overflow: stream n uses 8 + 2n and 9 + 2n, so
// stream 2 is 12 and 13 and stream 3 is 14 and 15.
enum D3D11_QUERY
{
    D3D11_QUERY_EVENT = 0,
    D3D11_QUERY_OCCLUSION = 1,
    D3D11_QUERY_TIMESTAMP = 2,
    D3D11_QUERY_TIMESTAMP_DISJOINT = 3,
    D3D11_QUERY_PIPELINE_STATISTICS = 4,
    D3D11_QUERY_OCCLUSION_PREDICATE = 5,
    D3D11_QUERY_SO_STATISTICS = 6,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE = 7,
    D3D11_QUERY_SO_STATISTICS_STREAM0 = 8,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM0 = 9,
    D3D11_QUERY_SO_STATISTICS_STREAM1 = 10,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM1 = 11,
    D3D11_QUERY_SO_STATISTICS_STREAM2 = 12,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM2 = 13,
    D3D11_QUERY_SO_STATISTICS_STREAM3 = 14,
    D3D11_QUERY_SO_OVERFLOW_PREDICATE_STREAM3 = 15,
};

// GetDataFlags bit for ID3D11DeviceContext::GetData.
constexpr UINT D3D11_ASYNC_GETDATA_DONOTFLUSH = 0x1;

// Query kind plus MiscFlags, passed to CreateQuery and CreatePredicate.
struct D3D11_QUERY_DESC
{
    D3D11_QUERY Query;
    UINT MiscFlags;
};
static_assert(sizeof(D3D11_QUERY_DESC) == 8);

// D3D11_QUERY_DESC with ContextType appended, for CreateQuery1.
struct D3D11_QUERY_DESC1
{
    D3D11_QUERY Query;
    UINT MiscFlags;
    D3D11_CONTEXT_TYPE ContextType;
};
static_assert(sizeof(D3D11_QUERY_DESC1) == 12);

// Result layout for D3D11_QUERY_TIMESTAMP_DISJOINT: a tick frequency and a flag.
struct D3D11_QUERY_DATA_TIMESTAMP_DISJOINT
{
    UINT64 Frequency;
    BOOL Disjoint;
};
// UINT64 (8) + BOOL (4) = 12, padded to 16 because the UINT64 gives the struct 8-byte alignment.
static_assert(sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT) == 16);

// Appends GetDesc1 after the inherited GetDesc.
struct ID3D11Query1 : public ID3D11Query
{
    virtual void STDMETHODCALLTYPE GetDesc1(D3D11_QUERY_DESC1* pDesc1) = 0;
};

// Result of FinishCommandList, replayed with ExecuteCommandList.
struct ID3D11CommandList : public ID3D11DeviceChild
{
    virtual UINT STDMETHODCALLTYPE GetContextFlags() = 0;
};

// Event markers: BeginEvent and EndEvent bracket named regions, and SetMarker places a single
// named point.
struct ID3DUserDefinedAnnotation : public IUnknown
{
    virtual INT STDMETHODCALLTYPE BeginEvent(LPCWSTR Name) = 0;
    virtual INT STDMETHODCALLTYPE EndEvent() = 0;
    virtual void STDMETHODCALLTYPE SetMarker(LPCWSTR Name) = 0;
    virtual BOOL STDMETHODCALLTYPE GetStatus() = 0;
};

// The binding methods of one shader stage, in the order the interface lists them.
struct ID3D11DeviceContext : public ID3D11DeviceChild
{
    // Stage methods are interleaved (VS, PS, draw, map, GS and so on) because the slot order of
    // this vtable is fixed; moving, adding or removing a method here shifts every later slot that
    // callers index.
    virtual void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader,
                                               ID3D11ClassInstance* const* ppClassInstances,
                                               UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState* const* ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader,
                                               ID3D11ClassInstance* const* ppClassInstances,
                                               UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) = 0;
    virtual void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) = 0;
    // Map fills D3D11_MAPPED_SUBRESOURCE for one subresource, and Unmap on the same resource and
    // subresource ends that mapping.
    virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                          UINT MapFlags, D3D11_MAPPED_SUBRESOURCE* pMappedResource) = 0;
    virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) = 0;
    virtual void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) = 0;
    // ppVertexBuffers, pStrides and pOffsets are parallel arrays of NumBuffers entries, bound to
    // slots from StartSlot upward.
    virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                      ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                                      const UINT* pOffsets) = 0;
    virtual void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) = 0;
    virtual void STDMETHODCALLTYPE DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount,
                                                        UINT StartIndexLocation, INT BaseVertexLocation,
                                                        UINT StartInstanceLocation) = 0;
    virtual void STDMETHODCALLTYPE DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount,
                                                 UINT StartVertexLocation, UINT StartInstanceLocation) = 0;
    virtual void STDMETHODCALLTYPE GSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE GSSetShader(ID3D11GeometryShader* pShader,
                                               ID3D11ClassInstance* const* ppClassInstances,
                                               UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) = 0;
    virtual void STDMETHODCALLTYPE VSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE VSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState* const* ppSamplers) = 0;
    // Begin and End bracket the commands a query measures; GetData then reads the result into a
    // buffer of DataSize bytes.
    virtual void STDMETHODCALLTYPE Begin(ID3D11Asynchronous* pAsync) = 0;
    virtual void STDMETHODCALLTYPE End(ID3D11Asynchronous* pAsync) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetData(ID3D11Asynchronous* pAsync, void* pData, UINT DataSize,
                                              UINT GetDataFlags) = 0;
    virtual void STDMETHODCALLTYPE SetPredication(ID3D11Predicate* pPredicate, BOOL PredicateValue) = 0;
    virtual void STDMETHODCALLTYPE GSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE GSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState* const* ppSamplers) = 0;
    // Binds NumViews render targets from slot 0 and one depth-stencil view together.
    virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                                      ID3D11DepthStencilView* pDepthStencilView) = 0;
    // Binds render targets and UAVs in one call; the UAVs start at UAVStartSlot, and
    // pUAVInitialCounts gives starting values for append and counter views.
    virtual void STDMETHODCALLTYPE OMSetRenderTargetsAndUnorderedAccessViews(
        UINT NumRTVs, ID3D11RenderTargetView* const* ppRenderTargetViews, ID3D11DepthStencilView* pDepthStencilView,
        UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
        const UINT* pUAVInitialCounts) = 0;
    // BlendFactor supplies the colour used by the BLEND_FACTOR factors, and SampleMask selects
    // which samples are written.
    virtual void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4],
                                                   UINT SampleMask) = 0;
    virtual void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* pDepthStencilState,
                                                          UINT StencilRef) = 0;
    virtual void STDMETHODCALLTYPE SOSetTargets(UINT NumBuffers, ID3D11Buffer* const* ppSOTargets,
                                                const UINT* pOffsets) = 0;
    virtual void STDMETHODCALLTYPE DrawAuto() = 0;
    virtual void STDMETHODCALLTYPE DrawIndexedInstancedIndirect(ID3D11Buffer* pBufferForArgs,
                                                                UINT AlignedByteOffsetForArgs) = 0;
    virtual void STDMETHODCALLTYPE DrawInstancedIndirect(ID3D11Buffer* pBufferForArgs,
                                                         UINT AlignedByteOffsetForArgs) = 0;
    virtual void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY,
                                            UINT ThreadGroupCountZ) = 0;
    virtual void STDMETHODCALLTYPE DispatchIndirect(ID3D11Buffer* pBufferForArgs, UINT AlignedByteOffsetForArgs) = 0;
    virtual void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) = 0;
    virtual void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) = 0;
    virtual void STDMETHODCALLTYPE RSSetScissorRects(UINT NumRects, const D3D11_RECT* pRects) = 0;
    // Copies the pSrcBox region of the source subresource to position DstX, DstY, DstZ of the
    // destination subresource.
    virtual void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                         UINT DstX, UINT DstY, UINT DstZ,
                                                         ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                         const D3D11_BOX* pSrcBox) = 0;
    virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) = 0;
    virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                     const D3D11_BOX* pDstBox, const void* pSrcData,
                                                     UINT SrcRowPitch, UINT SrcDepthPitch) = 0;
    virtual void STDMETHODCALLTYPE CopyStructureCount(ID3D11Buffer* pDstBuffer, UINT DstAlignedByteOffset,
                                                      ID3D11UnorderedAccessView* pSrcView) = 0;
    virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                         const FLOAT ColorRGBA[4]) = 0;
    virtual void STDMETHODCALLTYPE ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                                const UINT Values[4]) = 0;
    virtual void STDMETHODCALLTYPE ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* pUnorderedAccessView,
                                                                 const FLOAT Values[4]) = 0;
    // ClearFlags takes D3D11_CLEAR_FLAG bits, so Depth and Stencil are only applied where their
    // bit is set.
    virtual void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                                         FLOAT Depth, UINT8 Stencil) = 0;
    virtual void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* pShaderResourceView) = 0;
    virtual void STDMETHODCALLTYPE SetResourceMinLOD(ID3D11Resource* pResource, FLOAT MinLOD) = 0;
    virtual FLOAT STDMETHODCALLTYPE GetResourceMinLOD(ID3D11Resource* pResource) = 0;
    virtual void STDMETHODCALLTYPE ResolveSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                      ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                      DXGI_FORMAT Format) = 0;
    // RestoreContextState decides whether the context's own state is brought back after the
    // command list runs.
    virtual void STDMETHODCALLTYPE ExecuteCommandList(ID3D11CommandList* pCommandList, BOOL RestoreContextState) = 0;
    virtual void STDMETHODCALLTYPE HSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE HSSetShader(ID3D11HullShader* pHullShader,
                                               ID3D11ClassInstance* const* ppClassInstances,
                                               UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE HSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState* const* ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE HSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE DSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE DSSetShader(ID3D11DomainShader* pDomainShader,
                                               ID3D11ClassInstance* const* ppClassInstances,
                                               UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE DSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState* const* ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE DSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE CSSetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                             ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                                             const UINT* pUAVInitialCounts) = 0;
    virtual void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* pComputeShader,
                                               ID3D11ClassInstance* const* ppClassInstances,
                                               UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE CSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState* const* ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer* const* ppConstantBuffers) = 0;
    // Getters mirror the setters with non-const out arrays; slot ranges use the same StartSlot and
    // count convention.
    virtual void STDMETHODCALLTYPE VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer** ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE PSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE PSGetShader(ID3D11PixelShader** ppPixelShader,
                                               ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE PSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE VSGetShader(ID3D11VertexShader** ppVertexShader,
                                               ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE PSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer** ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout** ppInputLayout) = 0;
    virtual void STDMETHODCALLTYPE IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer** ppVertexBuffers,
                                                      UINT* pStrides, UINT* pOffsets) = 0;
    virtual void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D11Buffer** pIndexBuffer, DXGI_FORMAT* Format,
                                                    UINT* Offset) = 0;
    virtual void STDMETHODCALLTYPE GSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer** ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE GSGetShader(ID3D11GeometryShader** ppGeometryShader,
                                               ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* pTopology) = 0;
    virtual void STDMETHODCALLTYPE VSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE VSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE GetPredication(ID3D11Predicate** ppPredicate, BOOL* pPredicateValue) = 0;
    virtual void STDMETHODCALLTYPE GSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE GSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE OMGetRenderTargets(UINT NumViews, ID3D11RenderTargetView** ppRenderTargetViews,
                                                      ID3D11DepthStencilView** ppDepthStencilView) = 0;
    virtual void STDMETHODCALLTYPE OMGetRenderTargetsAndUnorderedAccessViews(
        UINT NumRTVs, ID3D11RenderTargetView** ppRenderTargetViews, ID3D11DepthStencilView** ppDepthStencilView,
        UINT UAVStartSlot, UINT NumUAVs, ID3D11UnorderedAccessView** ppUnorderedAccessViews) = 0;
    virtual void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4],
                                                   UINT* pSampleMask) = 0;
    virtual void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState** ppDepthStencilState,
                                                          UINT* pStencilRef) = 0;
    virtual void STDMETHODCALLTYPE SOGetTargets(UINT NumBuffers, ID3D11Buffer** ppSOTargets) = 0;
    virtual void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState** ppRasterizerState) = 0;
    // pNumViewports and pNumRects are in and out, giving the array capacity and receiving the
    // bound count.
    virtual void STDMETHODCALLTYPE RSGetViewports(UINT* pNumViewports, D3D11_VIEWPORT* pViewports) = 0;
    virtual void STDMETHODCALLTYPE RSGetScissorRects(UINT* pNumRects, D3D11_RECT* pRects) = 0;
    virtual void STDMETHODCALLTYPE HSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE HSGetShader(ID3D11HullShader** ppHullShader, ID3D11ClassInstance** ppClassInstances,
                                               UINT* pNumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE HSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE HSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer** ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE DSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE DSGetShader(ID3D11DomainShader** ppDomainShader,
                                               ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE DSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE DSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer** ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE CSGetShaderResources(UINT StartSlot, UINT NumViews,
                                                        ID3D11ShaderResourceView** ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE CSGetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                                             ID3D11UnorderedAccessView** ppUnorderedAccessViews) = 0;
    virtual void STDMETHODCALLTYPE CSGetShader(ID3D11ComputeShader** ppComputeShader,
                                               ID3D11ClassInstance** ppClassInstances, UINT* pNumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE CSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState** ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE CSGetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer** ppConstantBuffers) = 0;
    // ClearState resets bindings, Flush submits pending work, and FinishCommandList turns recorded
    // work into an ID3D11CommandList.
    virtual void STDMETHODCALLTYPE ClearState() = 0;
    virtual void STDMETHODCALLTYPE Flush() = 0;
    virtual D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() = 0;
    virtual UINT STDMETHODCALLTYPE GetContextFlags() = 0;
    virtual HRESULT STDMETHODCALLTYPE FinishCommandList(BOOL RestoreDeferredContextState,
                                                        ID3D11CommandList** ppCommandList) = 0;
};

// Level 1 appends its methods after FinishCommandList, the last slot of the base interface.
struct ID3D11DeviceContext1 : public ID3D11DeviceContext
{
    virtual void STDMETHODCALLTYPE CopySubresourceRegion1(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                          UINT DstX, UINT DstY, UINT DstZ,
                                                          ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                          const D3D11_BOX* pSrcBox, UINT CopyFlags) = 0;
    virtual void STDMETHODCALLTYPE UpdateSubresource1(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                      const D3D11_BOX* pDstBox, const void* pSrcData,
                                                      UINT SrcRowPitch, UINT SrcDepthPitch, UINT CopyFlags) = 0;
    virtual void STDMETHODCALLTYPE DiscardResource(ID3D11Resource* pResource) = 0;
    virtual void STDMETHODCALLTYPE DiscardView(ID3D11View* pResourceView) = 0;
    // pFirstConstant and pNumConstants are parallel to ppConstantBuffers and bind a window of each
    // buffer instead of the whole buffer.
    virtual void STDMETHODCALLTYPE VSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers,
                                                         const UINT* pFirstConstant, const UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE HSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers,
                                                         const UINT* pFirstConstant, const UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE DSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers,
                                                         const UINT* pFirstConstant, const UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE GSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers,
                                                         const UINT* pFirstConstant, const UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE PSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers,
                                                         const UINT* pFirstConstant, const UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE CSSetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer* const* ppConstantBuffers,
                                                         const UINT* pFirstConstant, const UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE VSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                         UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE HSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                         UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE DSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                         UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE GSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                         UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE PSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                         UINT* pNumConstants) = 0;
    virtual void STDMETHODCALLTYPE CSGetConstantBuffers1(UINT StartSlot, UINT NumBuffers,
                                                         ID3D11Buffer** ppConstantBuffers, UINT* pFirstConstant,
                                                         UINT* pNumConstants) = 0;
    // Swaps in pState and, through ppPreviousState, hands back the state that was active.
    virtual void STDMETHODCALLTYPE SwapDeviceContextState(ID3DDeviceContextState* pState,
                                                          ID3DDeviceContextState** ppPreviousState) = 0;
    // Clears pView to Color, limited to NumRects rectangles from pRect.
    virtual void STDMETHODCALLTYPE ClearView(ID3D11View* pView, const FLOAT Color[4], const D3D11_RECT* pRect,
                                             UINT NumRects) = 0;
    virtual void STDMETHODCALLTYPE DiscardView1(ID3D11View* pResourceView, const D3D11_RECT* pRects,
                                                UINT NumRects) = 0;
};

// Adds tile mapping and tile copy methods plus integer-tagged annotations.
struct ID3D11DeviceContext2 : public ID3D11DeviceContext1
{
    // The region arrays hold NumTiledResourceRegions entries, and the range arrays pRangeFlags,
    // pTilePoolStartOffsets and pRangeTileCounts hold NumRanges entries.
    virtual HRESULT STDMETHODCALLTYPE UpdateTileMappings(
        ID3D11Resource* pTiledResource, UINT NumTiledResourceRegions,
        const D3D11_TILED_RESOURCE_COORDINATE* pTiledResourceRegionStartCoordinates,
        const D3D11_TILE_REGION_SIZE* pTiledResourceRegionSizes, ID3D11Buffer* pTilePool, UINT NumRanges,
        const UINT* pRangeFlags, const UINT* pTilePoolStartOffsets, const UINT* pRangeTileCounts, UINT Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE CopyTileMappings(ID3D11Resource* pDestTiledResource,
                                                       const D3D11_TILED_RESOURCE_COORDINATE* pDestRegionStartCoordinate,
                                                       ID3D11Resource* pSourceTiledResource,
                                                       const D3D11_TILED_RESOURCE_COORDINATE* pSourceRegionStartCoordinate,
                                                       const D3D11_TILE_REGION_SIZE* pTileRegionSize, UINT Flags) = 0;
    virtual void STDMETHODCALLTYPE CopyTiles(ID3D11Resource* pTiledResource,
                                             const D3D11_TILED_RESOURCE_COORDINATE* pTileRegionStartCoordinate,
                                             const D3D11_TILE_REGION_SIZE* pTileRegionSize, ID3D11Buffer* pBuffer,
                                             UINT64 BufferStartOffsetInBytes, UINT Flags) = 0;
    virtual void STDMETHODCALLTYPE UpdateTiles(ID3D11Resource* pDestTiledResource,
                                               const D3D11_TILED_RESOURCE_COORDINATE* pDestTileRegionStartCoordinate,
                                               const D3D11_TILE_REGION_SIZE* pDestTileRegionSize,
                                               const void* pSourceTileData, UINT Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResizeTilePool(ID3D11Buffer* pTilePool, UINT64 NewSizeInBytes) = 0;
    virtual void STDMETHODCALLTYPE TiledResourceBarrier(ID3D11DeviceChild* pTiledResourceOrViewAccessBeforeBarrier,
                                                        ID3D11DeviceChild* pTiledResourceOrViewAccessAfterBarrier) = 0;
    virtual BOOL STDMETHODCALLTYPE IsAnnotationEnabled() = 0;
    virtual void STDMETHODCALLTYPE SetMarkerInt(LPCWSTR pLabel, INT Data) = 0;
    virtual void STDMETHODCALLTYPE BeginEventInt(LPCWSTR pLabel, INT Data) = 0;
    virtual void STDMETHODCALLTYPE EndEvent() = 0;
};

// Flush1 takes a context type and an event handle, and the protection getter reports through an
// out BOOL.
struct ID3D11DeviceContext3 : public ID3D11DeviceContext2
{
    virtual void STDMETHODCALLTYPE Flush1(D3D11_CONTEXT_TYPE ContextType, HANDLE hEvent) = 0;
    virtual void STDMETHODCALLTYPE SetHardwareProtectionState(BOOL HwProtectionEnable) = 0;
    virtual void STDMETHODCALLTYPE GetHardwareProtectionState(BOOL* pHwProtectionEnable) = 0;
};

// Signal and Wait take a fence and the 64-bit value to signal or wait for.
struct ID3D11DeviceContext4 : public ID3D11DeviceContext3
{
    virtual HRESULT STDMETHODCALLTYPE Signal(ID3D11Fence* pFence, UINT64 Value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Wait(ID3D11Fence* pFence, UINT64 Value) = 0;
};
