/*
 * Defines the enums and fixed-layout descriptions for rasterizer, depth-stencil, blend, sampler
 * and vertex-input state. A static_assert pins each struct's size, so a field added or resized
 * without matching padding fails to compile instead of silently changing the cached byte keys.
 */
#pragma once

#include <cstdint>

// Plain descriptions of the immutable state objects. Front ends cache state objects by these as raw bytes,
// so the padding between fields is named and zero-initialised.
namespace Vodir3D
{
enum class FillMode : uint32_t
{
    Point = 0,
    Wireframe = 1,
    Solid = 2,
};

// Values count up from Zero, so OneMinusSource1Alpha is 18. Inserting a name in the middle
// renumbers every later value and changes the bytes a description is cached by.
enum class Blend : uint32_t
{
    Zero = 0,
    One,
    SourceColor,
    OneMinusSourceColor,
    SourceAlpha,
    OneMinusSourceAlpha,
    DestinationColor,
    OneMinusDestinationColor,
    DestinationAlpha,
    OneMinusDestinationAlpha,
    BlendColor,
    OneMinusBlendColor,
    BlendAlpha,
    OneMinusBlendAlpha,
    SourceAlphaSaturated,
    Source1Color,
    OneMinusSource1Color,
    Source1Alpha,
    OneMinusSource1Alpha,
};

enum class BlendOp : uint32_t
{
    Add = 0,
    Subtract,
    ReverseSubtract,
    Min,
    Max,
};

enum ColorWriteEnable : uint32_t
{
    kColorWriteRed = 0x1,
    kColorWriteGreen = 0x2,
    kColorWriteBlue = 0x4,
    kColorWriteAlpha = 0x8,
    // kColorWriteAll is the OR of the four channel bits: 1 | 2 | 4 | 8.
    kColorWriteAll = 0xF,
};

enum class Filter : uint32_t
{
    // A default sampler description has all three filters set to None.
    None = 0,
    Point = 1,
    Linear = 2,
};

enum class Address : uint32_t
{
    Wrap = 0,
    Clamp,
    Mirror,
    MirrorOnce,
    Border,
};

enum ShaderResourceAccess : uint32_t
{
    // These are bit flags combined with OR; a reflection access entry keeps only these low two
    // bits.
    kAccessRead = 0x1,
    kAccessWrite = 0x2,
};

// These are bit flags; the query result data tests kQueryWait to decide whether to wait.
enum QueryFlag : uint32_t
{
    kQueryDoNotFlush = 0x1,
    kQueryWait = 0x2,
};
} // namespace Vodir3D

struct Vodir3DRasterizerDesc
{
    uint8_t frontCounterClockwise = 0;
    uint8_t pad0[3] = {};
    // Defaults to Point (0), not Solid.
    Vodir3D::FillMode fillMode = Vodir3D::FillMode::Point;
    uint32_t cullMode = 0;
    uint8_t scissorEnable = 0;
    uint8_t pad1[3] = {};
    uint32_t depthClampEnable = 0;
    float depthBias = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    float depthBiasClamp = 0.0f;
    uint8_t multisampleEnable = 0;
    uint8_t antialiasedLineEnable = 0;
    uint8_t pad2[2] = {};
    uint32_t forcedSampleCount = 0;
};
// 40 bytes is ten four-byte groups, with each uint8 and its pad counted as one group.
static_assert(sizeof(Vodir3DRasterizerDesc) == 40);

struct Vodir3DStencilFaceDesc
{
    uint32_t stencilFailOp = 0;
    uint32_t depthStencilPassOp = 0;
    uint32_t depthFailOp = 0;
    uint32_t stencilCompare = 0;
    uint32_t readMask = 0;
    uint32_t writeMask = 0;
};

struct Vodir3DDepthStencilDesc
{
    uint8_t depthEnable = 0;
    uint8_t depthWriteEnable = 0;
    uint8_t pad0[2] = {};
    uint32_t depthCompare = 0;
    uint8_t depthBoundsEnable = 0;
    uint8_t stencilEnable = 0;
    uint8_t pad1[2] = {};
    Vodir3DStencilFaceDesc frontFace;
    Vodir3DStencilFaceDesc backFace;
};
// 60 = 4 + 4 + 4 + 2 x 24, where each stencil face is six uint32 fields with no padding.
static_assert(sizeof(Vodir3DDepthStencilDesc) == 60);

struct Vodir3DRenderTargetBlendDesc
{
    uint8_t blendEnable = 0;
    uint8_t pad0[3] = {};
    Vodir3D::Blend sourceColor = Vodir3D::Blend::Zero;
    Vodir3D::Blend destinationColor = Vodir3D::Blend::Zero;
    Vodir3D::BlendOp colorOp = Vodir3D::BlendOp::Add;
    Vodir3D::Blend sourceAlpha = Vodir3D::Blend::Zero;
    Vodir3D::Blend destinationAlpha = Vodir3D::Blend::Zero;
    Vodir3D::BlendOp alphaOp = Vodir3D::BlendOp::Add;
    uint32_t writeMask = 0; // Vodir3D::ColorWriteEnable bits
};

struct Vodir3DBlendDesc
{
    uint8_t alphaToCoverageEnable = 0;
    uint8_t pad0[3] = {};
    // One description per render target, each 32 bytes: a flag with its pad, then seven four-byte
    // fields.
    Vodir3DRenderTargetBlendDesc renderTargets[8];
    uint8_t logicOpEnable = 0;
    uint8_t pad1[3] = {};
    uint32_t logicOp = 0;
};
// 268 = 4 + 8 x 32 + 4 + 4.
static_assert(sizeof(Vodir3DBlendDesc) == 268);

struct Vodir3DSamplerDesc
{
    float borderColor[4] = {};
    Vodir3D::Filter minFilter = Vodir3D::Filter::None;
    Vodir3D::Filter mipFilter = Vodir3D::Filter::None;
    Vodir3D::Filter magFilter = Vodir3D::Filter::None;
    Vodir3D::Address addressU = Vodir3D::Address::Wrap;
    Vodir3D::Address addressV = Vodir3D::Address::Wrap;
    Vodir3D::Address addressW = Vodir3D::Address::Wrap;
    float minLOD = 0.0f;
    float maxLOD = 0.0f;
    float mipLODBias = 0.0f;
    uint8_t compareEnable = 0;
    uint8_t pad0[3] = {};
    uint32_t compareFunction = 0;
    float maxAnisotropy = 0.0f;
    uint8_t srgbTexture = 0;
    uint8_t pad1[3] = {};
};
// 68 = 16 for the border color plus 13 four-byte fields, counting each flag together with its pad.
static_assert(sizeof(Vodir3DSamplerDesc) == 68);

// One vertex attribute.
struct Vodir3DVertexInputDesc
{
    uint32_t attributeLocation = 0;
    uint16_t format = 0; // Vodir3D::Format
    uint8_t pad0[2] = {};
    uint32_t slot = 0; // vertex-buffer slot, 0 to 30
    uint32_t offset = 0;
    uint8_t elementFlag = 0;
    uint8_t pad1[3] = {};
};
// 20 = 4 + 2 + 2 + 4 + 4 + 4.
static_assert(sizeof(Vodir3DVertexInputDesc) == 20);
