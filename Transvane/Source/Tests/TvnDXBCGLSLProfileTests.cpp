// Every shader of a set assembled from tokens, translated for every GLSL profile: the text compiles with the
// reference compiler for that profile, or the translation is marked failed and says why.
#include "TvnDXBCGLSLFixture.h"

#include <gtest/gtest.h>

namespace TvnDXBCGLSLProfileTests
{
using namespace TvnDXBCGLSLFixture;

// Shader-type codes handed to Translate and compared by the stage check in the profile test;
// kPixel and kVertex come from the fixture.
constexpr uint32_t kGeometry = 2, kHull = 3, kDomain = 4, kCompute = 5;
// The IEEE-754 single-precision bit pattern of 1.0, written into immediates wherever a shader
// needs a one.
constexpr uint32_t kFloatOne = 0x3F800000;

// One translation target: the API and GLSL version go to Translation and SetProfileCaps, and the
// name serves only trace messages.
struct Profile
{
    uint32_t api, version;
    const char* name;
};
// Every shader of ShaderSet is run against each of these nine profiles, in this order.
const Profile kProfiles[] = {{kGL, 410, "GL 4.10"},     {kGL, 420, "GL 4.20"},     {kGL, 430, "GL 4.30"},
                             {kGL, 440, "GL 4.40"},     {kGL, 450, "GL 4.50"},     {kGLES, 300, "ES 3.00"},
                             {kGLES, 310, "ES 3.10"},   {kGLES, 320, "ES 3.20"},   {kVulkan, 450, "Vulkan"}};

// The capabilities a device of the profile has.
void SetProfileCaps(GLSLDevice& device, const Profile& profile)
{
    // The list starts empty, so an OpenGL ES 3.00 device gets no caps at all.
    std::vector<unsigned> caps;
    if (profile.api == kGLES)
    {
        if (profile.version >= 310)
            caps = {35, 36, 37, 41, 42, 43, 44};
        // This appends to the 3.10 list rather than replacing it, so ES 3.20 ends with ten caps,
        // the seven of 3.10 plus 12, 34 and 48.
        if (profile.version >= 320)
            caps.insert(caps.end(), {12, 34, 48});
    }
    else
    {
        // Every desktop and Vulkan profile starts from these five; GL 4.10 keeps only them.
        caps = {12, 34, 35, 36, 48};
        // Vulkan takes this and the next group whatever its version, so it ends with the same
        // eleven caps as GL 4.30 and later.
        if (profile.version >= 420 || profile.api == kVulkan)
            caps.insert(caps.end(), {42, 44});
        if (profile.version >= 430 || profile.api == kVulkan)
            caps.insert(caps.end(), {17, 37, 41, 43});
    }
    // Each listed cap number is set on the device; numbers not listed stay unset, which the stage
    // check reads through GetCapBits.
    for (unsigned cap : caps)
        device.SetCap(cap);
}

// A shader of the set: its signatures, its token program and what each profile is expected to do
// with it.
struct Shader
{
    const char* name;
    // One of the stage codes, used both for Translate and to pick the stage cap in the profile
    // test.
    uint32_t type;
    // Copied onto the Translation before translating; only the hull and domain shaders give a
    // patch signature.
    std::vector<B::Element> inputs, outputs, patch;
    // The program handed unchanged to Translate, one entry per declaration or instruction.
    std::vector<B::Tokens> tokens;
    // Whether the profile must translate it (true), must refuse it (false), or may do either.
    std::function<int(const Profile&)> expect = [](const Profile&) { return 1; };
};

// A source operand of register `reg` of `type` that selects one component, `component` from 0 to
// 3, for instructions that read a scalar.
B::Tokens Src1(uint32_t type, uint32_t reg, uint32_t component)
{
    // The first operand-token argument is 2 here, while the swizzled reads in this file pass 1.
    return {B::OperandToken(2, 2, component, type, 1, {0}), reg};
}
// v[vertex][reg] of a geometry or hull input, read through a swizzle.
B::Tokens VertexInput(uint32_t vertex, uint32_t reg)
{
    // Both indices are immediates, the vertex first and the register second.
    return {B::OperandToken(2, 1, 0xE4, B::kInput, 2, {0, 0}), vertex, reg};
}
// v[vertex + r<index>.x][reg].
B::Tokens VertexInputRelative(uint32_t vertex, uint32_t index, uint32_t reg)
{
    // The vertex index is an immediate plus component 0 of r<index>; VertexInputRelative(0, 0, 0)
    // on a position comes out as v0(0 + r0.x).
    return {B::OperandToken(2, 1, 0xE4, B::kInput, 2, {3, 0}), vertex, B::OperandToken(2, 2, 0, B::kTemp, 1, {0}),
            index, reg};
}
// Declares register `reg` as an array of `vertices` vertices, all four components.
B::Tokens VertexInputDeclaration(uint32_t vertices, uint32_t reg)
{
    return {B::OperandToken(2, 0, 0xF, B::kInput, 2, {0, 0}), vertices, reg};
}
B::Tokens Resource(uint32_t slot, uint32_t dimension, uint32_t returnType = 5)
{
    // The return type is repeated in each of the four nibbles: the default 5 gives 0x5555, one per
    // component.
    return Ins(88, {B::Reg(B::kResource, slot), {returnType * 0x1111}}, dimension);
}

// The triangle's three edge factors and its inside factor.
std::vector<B::Element> TessFactors()
{
    // The patch signature shared by the hull and domain shaders: one-component edge factors at
    // registers 0 to 2 and the inside factor at register 3, the registers the hull fork phase
    // writes.
    std::vector<B::Element> factors;
    for (uint32_t i = 0; i < 3; ++i)
        factors.push_back({"SV_TessFactor", i, 13, 3, i, 0x1, 0x1});
    factors.push_back({"SV_InsideTessFactor", 0, 14, 3, 3, 0x1, 0x1});
    return factors;
}

// A new set is built on each call, and Find calls it once per lookup; the profile test keeps the
// order of this list.
std::vector<Shader> ShaderSet()
{
    // Profiles of OpenGL ES below `version` refuse the shader.
    const auto es = [](uint32_t version)
    { return [version](const Profile& p) { return p.api == kGLES && p.version < version ? 0 : 1; }; };
    // The fifteen shaders pushed below give the profile test 135 runs. The `es` helper above maps
    // es(310) to 0 on ES 3.00 and to 1 on ES 3.10, ES 3.20, every desktop profile and Vulkan.
    std::vector<Shader> set;

    // Half conversions under write masks and a one-component source read at four components.
    set.push_back({"half conversions and select-1", kPixel,
                   {Element("TEXCOORD", 0, 0xF), Element("INDEX", 1, 0x3, 1)},
                   {Element("SV_Target", 0, 0xF)},
                   {},
                   {In(98, 0, 0xF, 2), In(98, 1, 0x3, 1), Out(0), Temps(2),
                    Ins(130, {R(0, 0xC), B::Src(B::kInput, 0, 0x40)}),
                    Ins(131, {R(1, 0x6), S(0, 0xF8)}),
                    Ins(54, {R(0, 0x3), B::Src(B::kInput, 1, 0x44)}),
                    Ins(55, {B::Dest(B::kOutput, 0), C(0, 0), B::Imm32({kFloatOne, 0, 0, kFloatOne}),
                             B::Imm32({0, 0, kFloatOne, kFloatOne})}),
                    Ret()}});

    // Vertex outputs of every interpolation a pixel input can take, read back by the pixel stage.
    set.push_back({"vertex varyings", kVertex,
                   {Element("POSITION", 0, 0xF), Element("INDEX", 1, 0x1, 1)},
                   {Element("SV_Position", 0, 0xF, 3, 1), Element("TEXCOORD", 1, 0xF), Element("INDEX", 2, 0x1, 1)},
                   {},
                   {In(95, 0, 0xF), In(95, 1, 0x1), OutSiv(0, 1), Out(1), Out(2, 0x1),
                    Ins(54, {B::Dest(B::kOutput, 0), B::Src(B::kInput, 0)}),
                    Ins(54, {B::Dest(B::kOutput, 1), B::Src(B::kInput, 0, 0x1B)}),
                    Ins(54, {B::Dest(B::kOutput, 2, 0x1), Src1(B::kInput, 1, 0)}), Ret()}});
    // Its input signature is the vertex shader's output signature, so the ES 3.00 test can check
    // that both sides declare each varying alike.
    set.push_back({"pixel varyings", kPixel,
                   {Element("SV_Position", 0, 0xF, 3, 1), Element("TEXCOORD", 1, 0xF), Element("INDEX", 2, 0x1, 1)},
                   {Element("SV_Target", 0, 0xF)},
                   {},
                   {Ins(100, {B::Dest(B::kInput, 0, 0xF), {1}}, 4), In(98, 1, 0xF, 2), In(98, 2, 0x1, 1), Out(0),
                    Temps(1), Ins(86, {R(0, 0x1), Src1(B::kInput, 2, 0)}),
                    Ins(50, {B::Dest(B::kOutput, 0), B::Src(B::kInput, 1), C(0, 0), B::Src(B::kInput, 0)}), Ret()}});

    // A geometry shader reading the position of each vertex through its macro and a texture coordinate by
    // register, with constant and relative vertices.
    {
        // Register 0 is declared with a system value and register 1 without one, which is why the
        // translation reads v0 through a macro and v1 as an array; r0.x is set to 0 for the
        // relative reads.
        std::vector<B::Tokens> tokens = {Ins(93, {}, 3), Ins(92, {}, 5), Ins(94, {{3}}),
                                         Ins(97, {VertexInputDeclaration(3, 0), {1}}),
                                         Ins(95, {VertexInputDeclaration(3, 1)}), OutSiv(0, 1), Out(1), Temps(1),
                                         Ins(54, {R(0, 0x1), B::Imm32({0})})};
        // For vertex 0, 1 and 2 this writes lines such as gl_Position = v0(2); and o1.v =
        // v1[2].v;, which the geometry test looks for.
        for (uint32_t vertex = 0; vertex < 3; ++vertex)
        {
            // Register 0 feeds output 0 and register 1 feeds output 1 for the same vertex.
            tokens.push_back(Ins(54, {B::Dest(B::kOutput, 0), VertexInput(vertex, 0)}));
            tokens.push_back(Ins(54, {B::Dest(B::kOutput, 1), VertexInput(vertex, 1)}));
            // Ins(19) closes the writes of each constant vertex.
            tokens.push_back(Ins(19, {}));
        }
        // The relative reads come after the three constant ones: vertex 0 + r0.x for the position
        // and vertex 1 + r0.x for register 1, expected as v0(0 + r0.x) and v1[1 + r0.x].v.
        tokens.push_back(Ins(54, {B::Dest(B::kOutput, 0), VertexInputRelative(0, 0, 0)}));
        tokens.push_back(Ins(54, {B::Dest(B::kOutput, 1), VertexInputRelative(1, 0, 1)}));
        // Ins(20) follows the relative writes, once, where each constant vertex ended with
        // Ins(19).
        tokens.push_back(Ins(20, {}));
        tokens.push_back(Ret());
        // The input and output signatures are the same two elements.
        set.push_back({"geometry inputs", kGeometry,
                       {Element("SV_Position", 0, 0xF, 3, 1), Element("TEXCOORD", 1, 0xF)},
                       {Element("SV_Position", 0, 0xF, 3, 1), Element("TEXCOORD", 1, 0xF)},
                       {},
                       tokens});
    }

    // Clip distances of each vertex, which OpenGL ES does not have.
    set.push_back({"geometry clip distances", kGeometry,
                   {Element("SV_Position", 0, 0xF, 3, 1), Element("SV_ClipDistance", 1, 0xF, 3, 2)},
                   {Element("SV_Position", 0, 0xF, 3, 1)},
                   {},
                   {Ins(93, {}, 3), Ins(92, {}, 5), Ins(94, {{1}}), Ins(97, {VertexInputDeclaration(3, 0), {1}}),
                    Ins(97, {VertexInputDeclaration(3, 1), {2}}), OutSiv(0, 1), Temps(1),
                    Ins(0, {R(0), VertexInput(0, 1), VertexInput(2, 1)}),
                    Ins(56, {B::Dest(B::kOutput, 0), VertexInput(1, 0), S(0)}), Ins(19, {}), Ret()},
                   [](const Profile& p) { return p.api == kGLES ? 0 : 1; }});

    // A hull shader whose control-point phase copies its inputs by a computed control point, and whose fork
    // phase writes the tessellation factors.
    for (const bool position : {false, true})
    {
        // The two variants differ only in whether input 0 carries a system value: without it the
        // translation reads v0[0 + r0.x].v, with it v0(0 + r0.x). The part after the first Ret()
        // writes 1.0 to the four factor registers of TessFactors.
        set.push_back({position ? "hull control points with position" : "hull control points", kHull,
                       {Element(position ? "SV_Position" : "POSITION", 0, 0xF, 3, position ? 1 : 0),
                        Element("TEXCOORD", 1, 0xF)},
                       {Element("POSITION", 0, 0xF), Element("TEXCOORD", 1, 0xF)},
                       TessFactors(),
                       {Ins(113, {}), Ins(147, {}, 3), Ins(148, {}, 3), Ins(149, {}, 2), Ins(150, {}, 1),
                        Ins(151, {}, 3), Ins(152, {{0x41800000}}),
                        Ins(114, {}), Ins(95, {{B::OperandToken(0, 0, 0, 22, 0)}}),
                        Ins(95, {VertexInputDeclaration(3, 0)}), Ins(95, {VertexInputDeclaration(3, 1)}),
                        Out(0), Out(1), Temps(1),
                        Ins(54, {R(0, 0x1), {B::OperandToken(1, 0, 0, 22, 0)}}),
                        Ins(54, {B::Dest(B::kOutput, 0), VertexInputRelative(0, 0, 0)}),
                        Ins(54, {B::Dest(B::kOutput, 1), VertexInput(1, 1)}), Ret(),
                        Ins(115, {}), Ins(103, {B::Dest(B::kOutput, 0, 0x1), {17}}),
                        Ins(103, {B::Dest(B::kOutput, 1, 0x1), {18}}), Ins(103, {B::Dest(B::kOutput, 2, 0x1), {19}}),
                        Ins(103, {B::Dest(B::kOutput, 3, 0x1), {20}}),
                        Ins(54, {B::Dest(B::kOutput, 0, 0x1), B::Imm32({kFloatOne})}),
                        Ins(54, {B::Dest(B::kOutput, 1, 0x1), B::Imm32({kFloatOne})}),
                        Ins(54, {B::Dest(B::kOutput, 2, 0x1), B::Imm32({kFloatOne})}),
                        Ins(54, {B::Dest(B::kOutput, 3, 0x1), B::Imm32({kFloatOne})}), Ret()}});
    }

    // A domain shader interpolating its control points.
    set.push_back({"domain", kDomain,
                   {Element("POSITION", 0, 0xF)},
                   {Element("SV_Position", 0, 0xF, 3, 1)},
                   TessFactors(),
                   {Ins(149, {}, 2), Ins(147, {}, 3), Ins(95, {{B::OperandToken(2, 0, 0x7, 28, 0)}}),
                    Ins(95, {{B::OperandToken(2, 0, 0xF, 25, 2, {0, 0}), 3, 0}}), OutSiv(0, 1), Temps(1),
                    Ins(56, {R(0), {B::OperandToken(2, 1, 0xE4, 25, 2, {0, 0}), 0, 0},
                             {B::OperandToken(2, 2, 0, 28, 0)}}),
                    Ins(50, {R(0), {B::OperandToken(2, 1, 0xE4, 25, 2, {0, 0}), 1, 0},
                             {B::OperandToken(2, 2, 1, 28, 0)}, S(0)}),
                    Ins(54, {B::Dest(B::kOutput, 0), S(0)}), Ret()}});

    // Integer products with their high halves, in a pixel shader.
    set.push_back({"umul and imul with the high half", kPixel,
                   {Element("INDEX", 0, 0xF, 1)},
                   {Element("SV_Target", 0, 0xF, 1)},
                   {},
                   {In(98, 0, 0xF, 1), Out(0), Temps(2),
                    Ins(81, {R(0), R(1), B::Src(B::kInput, 0), B::Src(B::kInput, 0, 0x1B)}),
                    Ins(38, {R(1, 0x3), Null(), S(0), S(1)}),
                    Ins(38, {R(0, 0x3), R(1, 0x3), S(0, 0x4E), S(1)}),
                    Ins(60, {B::Dest(B::kOutput, 0), S(0), S(1)}), Ret()},
                   es(310)});

    // The integer bit-field instructions with shifts, a low-only product and a division with both results.
    set.push_back({"integer bit fields", kPixel,
                   {Element("INDEX", 0, 0xF, 1)},
                   {Element("SV_Target", 0, 0xF, 1)},
                   {},
                   {In(98, 0, 0xF, 1), Out(0), Temps(4),
                    Ins(138, {R(0), B::Src(B::kInput, 0), B::Src(B::kInput, 0, 0x1B), B::Src(B::kInput, 0)}),
                    Ins(139, {R(1, 0x3), S(0), B::Src(B::kInput, 0), S(0, 0x4E)}),
                    Ins(140, {R(2), S(0), S(1), B::Src(B::kInput, 0), S(0)}),
                    Ins(134, {R(3, 0x1), C(2, 0)}),
                    Ins(136, {R(3, 0x2), C(2, 1)}),
                    Ins(135, {R(3, 0x4), C(2, 2)}),
                    Ins(137, {R(3, 0x8), C(2, 3)}),
                    Ins(141, {R(1, 0xC), S(3)}),
                    Ins(85, {R(0, 0x3), S(0), S(1)}),
                    Ins(42, {R(1, 0x3), S(1), S(0)}),
                    Ins(38, {Null(), R(2, 0x3), S(0), S(1)}),
                    Ins(78, {R(0, 0x3), R(2, 0xC), S(2), S(3)}),
                    Ins(60, {B::Dest(B::kOutput, 0), S(0), S(1)}),
                    Ins(87, {B::Dest(B::kOutput, 0), B::Src(B::kOutput, 0), S(2)}),
                    Ins(30, {B::Dest(B::kOutput, 0), B::Src(B::kOutput, 0), S(3)}), Ret()},
                   es(310)});

    // Raw, structured and typed buffer resources read by a pixel shader: texture buffers outside Vulkan.
    set.push_back({"buffer resources", kPixel,
                   {Element("INDEX", 0, 0x1, 1)},
                   {Element("SV_Target", 0, 0xF)},
                   {},
                   {Resource(0, 1), Ins(161, {B::Reg(B::kResource, 1)}), Ins(162, {B::Reg(B::kResource, 2), {16}}),
                    In(98, 0, 0x1, 1), Out(0), Temps(2),
                    Ins(45, {R(0), Src1(B::kInput, 0, 0), B::Src(B::kResource, 0)}),
                    Ins(165, {R(1, 0x3), Src1(B::kInput, 0, 0), B::Src(B::kResource, 1)}),
                    Ins(167, {R(1, 0xC), Src1(B::kInput, 0, 0), B::Imm32({4}), B::Src(B::kResource, 2, 0x4E)}),
                    Ins(0, {B::Dest(B::kOutput, 0), S(0), S(1)}), Ret()},
                   es(320)});

    // Sampling, gathering, level of detail and sizes of a 2D texture.
    set.push_back({"sampling", kPixel,
                   {Element("TEXCOORD", 0, 0x3)},
                   {Element("SV_Target", 0, 0xF)},
                   {},
                   {Resource(0, 3), Ins(90, {B::Reg(B::kSampler, 0)}), Ins(90, {B::Reg(B::kSampler, 1)}, 1),
                    In(98, 0, 0x3, 2), Out(0), Temps(3),
                    Ins(69, {R(0), B::Src(B::kInput, 0), B::Src(B::kResource, 0), B::Reg(B::kSampler, 0)}),
                    Ins(72, {R(1), B::Src(B::kInput, 0), B::Src(B::kResource, 0), B::Reg(B::kSampler, 0),
                             B::Imm32({0})}),
                    Ins(70, {R(2, 0x1), B::Src(B::kInput, 0), B::Src(B::kResource, 0, 0), B::Reg(B::kSampler, 1),
                             Src1(B::kTemp, 0, 3)}),
                    Ins(61, {R(2, 0x6), B::Imm32({0}), B::Src(B::kResource, 0, 0x1B)}),
                    Ins(109, {R(0), B::Src(B::kInput, 0), B::Src(B::kResource, 0), Src1(B::kSampler, 0, 0)}),
                    Ins(0, {B::Dest(B::kOutput, 0), S(0), S(1)}), Ret()},
                   es(310)});
    // Comparisons on cubes and cube arrays, which have no explicit level and take the reference apart.
    set.push_back({"cube comparisons", kPixel,
                   {Element("TEXCOORD", 0, 0xF)},
                   {Element("SV_Target", 0, 0xF)},
                   {},
                   {Resource(0, 6), Resource(1, 10), Ins(90, {B::Reg(B::kSampler, 0)}, 1), In(98, 0, 0xF, 2), Out(0),
                    Temps(1),
                    Ins(71, {R(0, 0x1), B::Src(B::kInput, 0), B::Src(B::kResource, 0, 0), B::Reg(B::kSampler, 0),
                             Src1(B::kInput, 0, 3)}),
                    Ins(70, {R(0, 0x2), B::Src(B::kInput, 0), B::Src(B::kResource, 1, 0), B::Reg(B::kSampler, 0),
                             Src1(B::kInput, 0, 3)}),
                    Ins(54, {B::Dest(B::kOutput, 0), S(0)}), Ret()},
                   es(320)});
    set.push_back({"level of detail", kPixel,
                   {Element("TEXCOORD", 0, 0x3)},
                   {Element("SV_Target", 0, 0xF)},
                   {},
                   {Resource(0, 3), Ins(90, {B::Reg(B::kSampler, 0)}), In(98, 0, 0x3, 2), Out(0),
                    Ins(108, {B::Dest(B::kOutput, 0), B::Src(B::kInput, 0), B::Src(B::kResource, 0, 0),
                              B::Reg(B::kSampler, 0)}),
                    Ret()},
                   [](const Profile& p) { return p.api == kGLES ? 0 : 1; }});

    // A compute shader over views and shared memory.
    set.push_back({"compute", kCompute,
                   {},
                   {},
                   {},
                   {Ins(157, {B::Reg(B::kUAV, 0)}), Ins(158, {B::Reg(B::kUAV, 1), {16}}), Ins(155, {{8}, {8}, {1}}),
                    Ins(159, {B::Reg(31, 0), {256}}), Temps(2),
                    Ins(95, {{B::OperandToken(2, 0, 0x7, 32, 0)}}),
                    Ins(165, {R(0, 0x3), Src1(32, 0, 0), B::Src(B::kUAV, 0)}),
                    Ins(166, {B::Dest(31, 0, 0x1), Src1(32, 0, 1), C(0, 0)}),
                    Ins(190, {}, 0x3),
                    Ins(165, {R(1, 0x1), Src1(32, 0, 1), B::Src(31, 0)}),
                    Ins(168, {B::Dest(B::kUAV, 1, 0x3), Src1(32, 0, 0), B::Imm32({0}), S(0)}),
                    Ins(166, {B::Dest(B::kUAV, 0, 0x1), Src1(32, 0, 2), C(1, 0)}), Ret()},
                   es(310)});
    // Shaders whose `expect` is not given keep the default, which demands a translation on every
    // profile.
    return set;
}

// A refused translation must carry one of these two markers, the ones the tests below look for in
// failure text.
bool HasReason(const std::string& text)
{
    return text.find("Untranslated") != std::string::npos || text.find("GL FEATURE UNAVAILABLE") != std::string::npos;
}

// Every shader on every profile is translated first and the texts are validated in one batch;
// results[i] is read as the verdict on runs[i].
TEST(GLSLProfiles, EveryShaderCompilesForEveryProfileOrFailsWithAReason)
{
    // Without the reference compiler no text can be checked, so the test is skipped rather than
    // failed.
    if (!HasValidator())
        GTEST_SKIP() << "glslangValidator is not on PATH (Debian package glslang-tools, installed by scripts/setup)";
    struct Run
    {
        std::string shader;
        const Profile* profile;
        // 1 means the text must translate and 0 means it must be refused; this is forced to 0 when
        // the device lacks the stage.
        int expect;
        // Whether the device has the stage's cap; when false, a refusal must leave the text empty.
        bool stage;
        bool failed;
        std::string text;
    };
    // runs and texts grow together, one entry per shader-profile pair, so an index means the same
    // pair in both.
    std::vector<Run> runs;
    std::vector<ValidationItem> texts;
    for (const Shader& shader : ShaderSet())
        for (const Profile& profile : kProfiles)
        {
            // A new Translation per pair keeps caps and signatures from leaking between runs.
            Translation run(profile.api, profile.version);
            SetProfileCaps(run.device, profile);
            run.inputs = shader.inputs;
            run.outputs = shader.outputs;
            run.patch = shader.patch;
            run.Translate(shader.type, shader.tokens);
            // A stage the device does not run is refused before any text is written.
            const unsigned stageCap = shader.type == kGeometry ? 35 : shader.type == kHull || shader.type == kDomain ? 36
                                      : shader.type == kCompute                                              ? 37
                                                                                                             : 0;
            // Vertex and pixel shaders have stageCap 0 and always pass. A geometry shader on ES
            // 3.00 finds bit 35 unset, since that profile has no caps, so the run must be refused
            // with empty text; on ES 3.10 the bit is set.
            const bool stage = stageCap == 0 || run.device.GetCapBits()[stageCap];
            // A missing stage overrides the shader's own expectation with 0.
            runs.push_back({shader.name, &profile, stage ? shader.expect(profile) : 0, stage, run.Failed(), run.Text()});
            // A failed run sends an empty text, and its verdict is never read; the last field asks
            // for Vulkan rather than OpenGL validation.
            texts.push_back({run.Failed() ? std::string() : run.Text(), shader.type, profile.api == kVulkan});
        }
    // One result string per text, in the order the texts were pushed.
    const std::vector<std::string> results = ValidateBatch(texts);
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const Run& run = runs[i];
        // Names the shader and profile in any failure reported below.
        SCOPED_TRACE(testing::Message() << run.shader << ", " << run.profile->name);
        if (run.failed)
        {
            // A refusal is wrong only where the shader must translate.
            EXPECT_NE(run.expect, 1) << run.text;
            // A refused stage leaves no text; any other refusal must explain itself with a marker.
            EXPECT_TRUE(run.stage ? HasReason(run.text) : run.text.empty()) << run.text;
            continue;
        }
        // A successful translation is wrong where the shader must be refused; otherwise the
        // validator must return an empty string.
        EXPECT_NE(run.expect, 0) << run.text;
        EXPECT_EQ(results[i], "");
    }
}
} // namespace TvnDXBCGLSLProfileTests

namespace TvnDXBCGLSLProfileTests
{
// Returns a copy of the named shader from a fresh set, or a value-initialized Shader, with a null
// name and no tokens, when no name matches.
Shader Find(const char* name)
{
    for (Shader& shader : ShaderSet())
        if (std::string(shader.name) == name)
            return shader;
    return {};
}

// Repeats the profile test's setup for one shader and one profile, and hands the caller the
// Translation to query with Has and Text.
std::unique_ptr<Translation> TranslateFor(const Shader& shader, const Profile& profile)
{
    auto run = std::make_unique<Translation>(profile.api, profile.version);
    SetProfileCaps(run->device, profile);
    run->inputs = shader.inputs;
    run->outputs = shader.outputs;
    run->patch = shader.patch;
    run->Translate(shader.type, shader.tokens);
    return run;
}

// Stand-alone profiles for the tests below, equal to entries of kProfiles.
const Profile kGL450 = {kGL, 450, "GL 4.50"};
const Profile kGL410 = {kGL, 410, "GL 4.10"};

TEST(GLSLProfiles, OneSelectedComponentIsRepeatedAndHalfConversionsFollowTheMask)
{
    // On GL 4.50, which has caps 42 and 44, the half conversions use the pack and unpack forms.
    auto run = TranslateFor(Find("half conversions and select-1"), kGL450);
    EXPECT_FALSE(run->Failed()) << run->Text();
    // No `?` may appear anywhere in the text, so the selection must not become a conditional
    // expression.
    EXPECT_FALSE(run->Has("?"));
    // r0.x read at four components.
    EXPECT_TRUE(run->Has("movc(uvec4(r0.xxxx), ")) << run->Text();
    // r0.zw of v0.xxxy reads x, then y; r1.yz of r0.xzww reads z, then w; neither masks its constructor.
    EXPECT_TRUE(run->Has("r0.zw = ivec2(uvec2(packHalf2x16(vec2(v0.v.x, 0.0)), packHalf2x16(vec2(v0.v.y, 0.0))));"))
        << run->Text();
    // unpackHalf2x16 is applied per component, taking .x of each call, and the pair is
    // reinterpreted as integers for the temp.
    EXPECT_TRUE(run->Has("r1.yz = floatBitsToInt(vec2(unpackHalf2x16(uint(r0.z)).x, unpackHalf2x16(uint(r0.w)).x));"));

    // A source written as a mask selects too few components to be read at four.
    Translation masked(kGL, 450);
    // R(1, 0x1) as a source is a mask selecting one component, read here at four, so the move must
    // be refused rather than guessed.
    masked.Translate(kPixel, {Temps(2), Ins(54, {R(0), R(1, 0x1)}), Ret()});
    EXPECT_TRUE(masked.Failed());
    // The refusal names the instruction and the reason inside an Untranslated comment.
    EXPECT_TRUE(masked.Has("/* Untranslated: mov: an operand read at components it does not select */"))
        << masked.Text();

    // Before 4.20 the helpers take the source through the mask.
    auto old = TranslateFor(Find("half conversions and select-1"), kGL410);
    // GL 4.10 lacks caps 42 and 44, and its helpers take the masked source whole.
    EXPECT_TRUE(old->Has("f32tof16(v0.v.xy)")) << old->Text();
    EXPECT_TRUE(old->Has("f16tof32(uvec2(r0.zw))"));
}

TEST(GLSLProfiles, GeometryAndHullInputsAreNamedByRegisterAndIndexedByVertex)
{
    // Checks the lines produced by the constant and relative vertex reads of the geometry inputs
    // shader.
    auto gs = TranslateFor(Find("geometry inputs"), kGL450);
    EXPECT_FALSE(gs->Failed()) << gs->Text();
    // The position through its macro, the other register by name, each for its own vertex.
    auto clip = TranslateFor(Find("geometry clip distances"), kGL450);
    // A clip-distance input becomes a macro that gathers four array elements of the given vertex
    // into a vec4.
    EXPECT_TRUE(clip->Has("#define v1(x) vec4(gl_in[x].gl_ClipDistance[0], gl_in[x].gl_ClipDistance[1], "
                          "gl_in[x].gl_ClipDistance[2], gl_in[x].gl_ClipDistance[3])"))
        << clip->Text();
    // The macro is used with each vertex index directly.
    EXPECT_TRUE(clip->Has("r0 = floatBitsToInt(v1(0) + v1(2));"));
    // The last line checks that the register without a system value is an unsized array of a
    // struct holding v.
    for (const char* line : {"gl_Position = v0(0);", "gl_Position = v0(2);", "o1.v = v1[1].v;", "o1.v = v1[2].v;",
                             "gl_Position = v0(0 + r0.x);", "o1.v = v1[1 + r0.x].v;", "in struct tvn_Varying1 { vec4 v; } v1[];"})
        EXPECT_TRUE(gs->Has(line)) << line << "\n" << gs->Text();

    auto hs = TranslateFor(Find("hull control points"), kGL450);
    EXPECT_FALSE(hs->Failed()) << hs->Text();
    // The control-point phase writes its output for gl_InvocationID, reading the vertex chosen by
    // r0.x.
    EXPECT_TRUE(hs->Has("vControlPoint0[gl_InvocationID] = v0[0 + r0.x].v;")) << hs->Text();
    EXPECT_TRUE(hs->Has("vControlPoint1[gl_InvocationID] = v1[1].v;"));
    // With a system value on input 0 the read goes through the macro, here checked on Vulkan.
    auto position = TranslateFor(Find("hull control points with position"), {kVulkan, 450, "Vulkan"});
    EXPECT_TRUE(position->Has("vControlPoint0[gl_InvocationID] = v0(0 + r0.x);")) << position->Text();
}

TEST(GLSLProfiles, OpenGLES300VaryingsHaveNoLocationAndLinkByName)
{
    // ES 3.00 has no caps set and no locations on varyings, so the stages must link by name.
    const Profile es300 = {kGLES, 300, "ES 3.00"};
    auto vs = TranslateFor(Find("vertex varyings"), es300);
    auto ps = TranslateFor(Find("pixel varyings"), es300);
    EXPECT_FALSE(vs->Failed()) << vs->Text();
    EXPECT_FALSE(ps->Failed()) << ps->Text();
    for (const auto* run : {vs.get(), ps.get()})
    {
        // Neither stage may declare the built-in block or a location for its varyings 1 and 2.
        EXPECT_FALSE(run->Has("gl_PerVertex")) << run->Text();
        EXPECT_FALSE(run->Has("layout(location = 1)")) << run->Text();
        EXPECT_FALSE(run->Has("layout(location = 2)"));
    }
    // Fragment outputs keep theirs: OpenGL ES binds them by location only.
    EXPECT_TRUE(ps->Has("layout(location = 0) out highp vec4 tvn_FragData0;"));
    // The two stages declare each varying alike.
    EXPECT_TRUE(vs->Has("out struct tvn_Varying1 { highp vec4 v; } tvn_vary1;")) << vs->Text();
    // The varying struct and instance names must match exactly across the stages for the link by
    // name.
    EXPECT_TRUE(ps->Has("in struct tvn_Varying1 { highp vec4 v; } tvn_vary1;")) << ps->Text();
    // The integer varying is flat on both sides.
    EXPECT_TRUE(vs->Has("flat out struct tvn_Varying2 { uvec4 v; } tvn_vary2;"));
    EXPECT_TRUE(ps->Has("flat in struct tvn_Varying2 { uvec4 v; } tvn_vary2;"));

    // OpenGL ES has no noperspective qualifier: only its emulation translates, under one name on both sides.
    for (const bool emulated : {false, true})
    {
        // Each pass builds both stages, with SetDriverBug(14) set on both only in the emulated
        // pass.
        Translation pixel(kGLES, 300);
        Translation vertex(kGLES, 300);
        if (emulated)
        {
            pixel.device.SetDriverBug(14);
            vertex.device.SetDriverBug(14);
        }
        pixel.inputs = {Element("TEXCOORD", 1, 0xF)};
        pixel.outputs = {Element("SV_Target", 0, 0xF)};
        pixel.Translate(kPixel, {In(98, 1, 0xF, 4), Out(0), Ins(54, {B::Dest(B::kOutput, 0), B::Src(B::kInput, 1)}), Ret()});
        // The vertex stage learns the pixel input's interpolation through its key, which is what
        // decides the emulation on its side.
        vertex.key.SetPixelInputInterpolation(1, D3D_INTERPOLATION_LINEAR_NOPERSPECTIVE);
        vertex.outputs = {Element("SV_Position", 0, 0xF, 3, 1), Element("TEXCOORD", 1, 0xF)};
        vertex.Translate(kVertex, {OutSiv(0, 1), Out(1), Ins(54, {B::Dest(B::kOutput, 1), B::Imm32({0, 0, 0, 0})}), Ret()});
        // Without emulation both stages are refused; with it both translate.
        EXPECT_EQ(pixel.Failed(), !emulated) << pixel.Text();
        EXPECT_EQ(vertex.Failed(), !emulated) << vertex.Text();
        if (!emulated)
        {
            // Only the pixel side's reason is checked.
            EXPECT_TRUE(pixel.Has("GL FEATURE UNAVAILABLE: noperspective interpolation"));
            continue;
        }
        // Under emulation both stages rename the varying alike, so the link by name still holds.
        EXPECT_TRUE(pixel.Has("in struct tvn_Varying1 { highp vec4 v; } real_tvn_vary1;")) << pixel.Text();
        EXPECT_TRUE(vertex.Has("out struct tvn_Varying1 { highp vec4 v; } real_tvn_vary1;")) << vertex.Text();
        // The vertex stage scales the varying by tvn_PositionW.
        EXPECT_TRUE(vertex.Has("	real_tvn_vary1.v *= tvn_PositionW;"));
        // Each emulated stage must pass the ES validator on its own.
        EXPECT_EQ(Validate(pixel.Text(), kPixel, false), "");
        EXPECT_EQ(Validate(vertex.Text(), kVertex, false), "");
    }

    // 3.10 locates them and still passes no interface block.
    auto located = TranslateFor(Find("pixel varyings"), {kGLES, 310, "ES 3.10"});
    // From 3.10 varyings get a location, and the instance takes the register name v2 instead of
    // tvn_vary2.
    EXPECT_TRUE(located->Has("layout(location = 2) flat in struct tvn_Varying2 { uvec4 v; } v2;")) << located->Text();
}

TEST(GLSLProfiles, OutOfRangeDeclarationsAreRefused)
{
    // Each reason is both the text the refusal must contain and the key that picks the stage
    // below.
    const std::vector<std::pair<const char*, std::vector<B::Tokens>>> programs = {
        {"cb3 of 4294967295 vectors", {ConstantBuffer(3, 0xFFFFFFFF), Out(0), Ret()}},
        {"cb3 of 0 vectors", {ConstantBuffer(3, 0), Out(0), Ret()}},
        {"thread group 0, 0, 0", {Ins(155, {{0}, {0}, {0}}), Ret()}},
        {"thread group 1025, 1, 1", {Ins(155, {{1025}, {1}, {1}}), Ret()}},
        {"render target 2147483647", {Out(2147483647), Ret()}},
        {"input register 40", {In(98, 40, 0xF, 2), Out(0), Ret()}},
        {"icb[900] outside the 1 vectors", {{53 | 3u << 11, 6, 1, 2, 3, 4}, Temps(1),
                                            Ins(54, {R(0), {B::OperandToken(2, 1, 0xE4, 9, 1, {0}), 900}}), Ret()}},
        {"0 bytes", {Ins(159, {B::Reg(31, 0), {0}}), Ret()}},
        {"0 vertices", {Ins(94, {{0}}), Ret()}},
    };
    for (const auto& [reason, tokens] : programs)
    {
        SCOPED_TRACE(reason);
        // A reason starting with "thread" or containing "bytes" runs as compute, one containing
        // "vertices" as geometry, and any other as pixel; "0 bytes" goes to compute, "render
        // target 2147483647" to pixel.
        const bool compute = std::string(reason).find("thread") == 0 || std::string(reason).find("bytes") != std::string::npos;
        const bool geometry = std::string(reason).find("vertices") != std::string::npos;
        // The same refusal is required on desktop, Vulkan and OpenGL ES.
        for (const Profile& profile : {kGL450, Profile{kVulkan, 450, "Vulkan"}, Profile{kGLES, 320, "ES 3.20"}})
        {
            Translation run(profile.api, profile.version);
            SetProfileCaps(run.device, profile);
            // Every case gets one render-target output, the compute and geometry ones included.
            run.outputs = {Element("SV_Target", 0, 0xF)};
            run.Translate(compute ? kCompute : geometry ? kGeometry : kPixel, tokens);
            EXPECT_TRUE(run.Failed()) << run.Text();
            // The reason must sit in an Untranslated comment, not only appear somewhere in the
            // text.
            EXPECT_TRUE(run.Has("/* Untranslated: ")) << run.Text();
            EXPECT_TRUE(run.Has(reason)) << run.Text();
        }
    }
    // An output past the varyings of a vertex shader.
    Translation vs(kGL, 450);
    // A vertex output register this large is refused too, with the instruction and register named.
    vs.Translate(kVertex, {Out(2147483647), Ret()});
    EXPECT_TRUE(vs.Failed());
    EXPECT_TRUE(vs.Has("/* Untranslated: dcl_output: output register 2147483647 */")) << vs.Text();
}

TEST(GLSLProfiles, ProfileLimitsAreMarkedUnavailable)
{
    struct Case
    {
        const char* shader;
        Profile profile;
        const char* feature;
    };
    // Each case pairs a shader with a profile that must refuse it, and a phrase the refusal must
    // contain.
    const Case cases[] = {
        {"umul and imul with the high half", {kGLES, 300, "ES 3.00"}, "umulExtended needs GLSL ES 3.10"},
        {"buffer resources", {kGLES, 310, "ES 3.10"}, "GL FEATURE UNAVAILABLE: samplerBuffer"},
        {"level of detail", {kGLES, 320, "ES 3.20"}, "GL FEATURE UNAVAILABLE: textureQueryLod"},
        {"sampling", {kGLES, 300, "ES 3.00"}, "GL FEATURE UNAVAILABLE: textureGather"},
    };
    for (const Case& c : cases)
    {
        // The shaders are translated with the profile's caps, as in the profile test.
        auto run = TranslateFor(Find(c.shader), c.profile);
        EXPECT_TRUE(run->Failed()) << c.shader;
        EXPECT_TRUE(run->Has(c.feature)) << c.shader << "\n" << run->Text();
    }
    // Cube comparisons sample level 0 as plain comparisons; a cube array's reference is an argument of its own.
    auto cubes = TranslateFor(Find("cube comparisons"), kGL450);
    // The cube comparison takes one vec4 of coordinates and reference together.
    EXPECT_TRUE(cubes->Has("r0.x = floatBitsToInt(texture(resourceSamplerPair_0_ps, vec4(v0.v.xyz, v0.v.w)));"))
        << cubes->Text();
    // The cube-array comparison passes the full coordinate and the reference as separate
    // arguments.
    EXPECT_TRUE(cubes->Has("r0.y = floatBitsToInt(texture(resourceSamplerPair_1_ps, v0.v, v0.v.w));"));
    // ES 3.10 lacks cap 12, and there the cube-array comparison is refused.
    auto emulated = TranslateFor(Find("cube comparisons"), {kGLES, 310, "ES 3.10"});
    EXPECT_TRUE(emulated->Has("GL FEATURE UNAVAILABLE: comparison of an emulated cube array")) << emulated->Text();

    // 3.10 has the extended products.
    auto es310 = TranslateFor(Find("umul and imul with the high half"), {kGLES, 310, "ES 3.10"});
    // The profile that refused the high-half products above translates them here.
    EXPECT_FALSE(es310->Failed()) << es310->Text();
    EXPECT_TRUE(es310->Has("umulExtended("));
}
} // namespace TvnDXBCGLSLProfileTests
