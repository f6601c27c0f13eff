#pragma once

#include <cstdint>
#include <type_traits>

// Small enumerations and records shared by the whole 3D layer.
namespace Vodir3D
{
// Shader stages; the five render stages come first.
enum class ShaderType : uint32_t
{
    Vertex = 0,
    Hull = 1,
    Domain = 2,
    Geometry = 3,
    Pixel = 4,
    Compute = 5,
};
inline constexpr unsigned kRenderStageCount = 5;
inline constexpr unsigned kStageCount = 6;

// Language of translated shader source.
enum class ShaderLanguage : uint32_t
{
    Unknown = 0,
    GLSL = 1,
    Metal = 3,
};

// One bit per graphics API; 0 asks for the GPU's preferred API. Bits 2 and 32 only occur in GPU descriptions.
enum class API : uint32_t
{
    None = 0,
    OpenGL = 1,
    OpenGLAlternate = 2,
    Metal = 4,
    Vulkan = 8,
    NVN = 16,
    Extra32 = 32,
};

enum class Primitive : uint32_t
{
    None = 0,
    PointList = 1,
    LineList = 2,
    LineListAdjacency = 3,
    LineStrip = 4,
    LineStripAdjacency = 5,
    TriangleList = 6,
    TriangleListAdjacency = 7,
    TriangleStrip = 8,
    TriangleStripAdjacency = 9,
    TriangleFan = 10,
    PatchList = 11,
};

enum class Index : uint32_t
{
    None = 0,
    UInt16 = 1,
    UInt32 = 2,
};

// 0 to 7 are colour targets, 8 the depth-stencil target.
enum class Attachment : uint32_t
{
    Color0 = 0,
    Color1,
    Color2,
    Color3,
    Color4,
    Color5,
    Color6,
    Color7,
    DepthStencil = 8,
};
inline constexpr unsigned kColorAttachmentCount = 8;
inline constexpr unsigned kAttachmentCount = 9;

enum class QueryType : uint32_t
{
    TimestampDisjoint = 0,
    Event = 1,
    Occlusion = 2,
    Timestamp = 4,
    TimestampFrequency = 5,
};

enum class SpecConstantType : uint32_t
{
    Bool = 0,
    Float = 1,
    Int = 2,
};

// The two pipelines that have unordered-access-view slots.
enum class PipelineType : uint32_t
{
    Render = 0,
    Compute = 1,
};
inline constexpr unsigned kPipelineTypeCount = 2;

enum class HDRMode : uint32_t
{
    SDR = 0,
    // The ST 2084 curve over BT.2020 primaries.
    HDR10 = 3,
};

// Mastering metadata of an HDR mode; the base device takes it and ignores it.
struct HDRMetadata
{
    // CIE 1931 x, y of each primary and of the white point.
    float redPrimary[2] = {};
    float greenPrimary[2] = {};
    float bluePrimary[2] = {};
    float whitePoint[2] = {};
    // In nits.
    float maxMasteringLuminance = 0.0f;
    float minMasteringLuminance = 0.0f;
    float maxContentLightLevel = 0.0f;
    float maxFrameAverageLightLevel = 0.0f;
};
static_assert(sizeof(HDRMetadata) == 48);

struct Viewport
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

// Pixels; the backend clamps each edge to the render target.
struct Rect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A clear request: the kind byte, then the value. Depth and stencil kinds are bit flags.
// The kind of a copy drawn with shaders.
enum class CopyDrawShaderMode : uint32_t
{
    Colour = 0,        // colour to colour
    DepthToColour = 1, // a depth texture into a colour target
    ColourToDepth = 2, // a colour texture into a depth target
};

struct ClearData
{
    enum Kind : uint8_t
    {
        kColorFloat = 1,
        kColorUInt = 2,
        kDepth = 8,
        kStencil = 16,
        kDepthStencil = 24,
    };

    uint8_t kind = 0;
    union
    {
        float color[4];
        uint32_t colorUInt[4];
        struct
        {
            float depth;
            uint8_t stencil; // at the position of the second float word
        } depthStencil;
    };

    ClearData() : color{0.0f, 0.0f, 0.0f, 0.0f} {}
    static ClearData Color(float r, float g, float b, float a)
    {
        ClearData data;
        data.kind = kColorFloat;
        data.color[0] = r;
        data.color[1] = g;
        data.color[2] = b;
        data.color[3] = a;
        return data;
    }
    static ClearData DepthStencil(uint8_t kind, float depth, uint8_t stencil)
    {
        ClearData data;
        data.kind = kind;
        data.depthStencil.depth = depth;
        data.depthStencil.stencil = stencil;
        return data;
    }
};
static_assert(sizeof(ClearData) == 20);

template <typename E> constexpr auto ToIndex(E value)
{
    return static_cast<std::underlying_type_t<E>>(value);
}
} // namespace Vodir3D
