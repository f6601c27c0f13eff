// The standard library's regex compiler trips a false maybe-uninitialized warning of this compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Marendo3/ShaderOverride.h"

#include "Marendo3/ShaderOverrideInternal.h"
#include "Direct3D/Shared/ShaderOverrideUtilities.h"
#include "Device/Vodir3DDevice.h"
#include "Direct3D/Shared/TvnD3DShaderTranslation.h"
#include "Game/CVodirGameProperties.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <regex>

namespace
{
using Match = ShaderOverrideUtilities::Match;
using ShaderOverrideText::Contains;
using ShaderOverrideText::InsertBefore;
using ShaderOverrideText::IsChecksum;
using ShaderOverrideText::kBool;
using ShaderOverrideText::kFloat;
using ShaderOverrideText::kInt;
using ShaderOverrideText::kWaterChecksums;
using ShaderOverrideText::Replace;

// Unbounded formatting: the captures are short, but nothing here relies on it.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The first vsnprintf runs on a copy of the argument list, because a va_list can be walked only
// once, and returns the needed length. The second writes into a string of that size; size + 1 lets
// vsnprintf put its terminator in the string's own trailing NUL. A negative length from a
// formatting error gives an empty string.
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// The regular expressions used by the rewrite steps, each matching a statement shape in the
// translated source.
struct Patterns
{
    // Captures 1 the result register, 2 the depth texture, 3 the sampler and 4 the
    // projected-coordinate expression; the \4 back-references require the same expression in the
    // xy, z and w parts.
    std::regex shadow{R"((r[0-9]+) = float4\( float3\((res[0-9]+)\.sample_compare\((s[0-9]+), \((.+[0-9]+)\)\.xy / \(\4\)\.w, \(\4\)\.z / \(\4\)\.w\)\), 1\.f\);)"};
    // Matches three log2 lines, a multiply by a constant, and three exp2 lines. It captures 1 the
    // source register, 2 to 4 its components, 5 the constant with its swizzle, 6 the destination
    // register and 7 to 9 its components.
    std::regex power{
        R"((?:r[0-9]+\.[xyzw]{1} = (r[0-9]+)\.([xyzw]{1}) != 0\.0 \? log2\(abs\(r[0-9]+\.[xyzw]{1}\)\) : -1E\+37;\s*))"
        R"((?:r[0-9]+\.[xyzw]{1} = r[0-9]+\.([xyzw]{1}) != 0\.0 \? log2\(abs\(r[0-9]+\.[xyzw]{1}\)\) : -1E\+37;\s*))"
        R"((?:r[0-9]+\.[xyzw]{1} = r[0-9]+\.([xyzw]{1}) != 0\.0 \? log2\(abs\(r[0-9]+\.[xyzw]{1}\)\) : -1E\+37;\s*))"
        R"(r[0-9]+\.[xyzw]{3} = r[0-9]+\.[xyzw]{3} \* (c[0-9]+\.[xyzw]{3});\s*)"
        R"((?:((?:output\.colo)?r[0-9]+)\.([xyzw]{1}) = exp2\(r[0-9]+\.[xyzw]{1}\);\s*))"
        R"((?:(?:output\.colo)?r[0-9]+\.([xyzw]{1}) = exp2\(r[0-9]+\.[xyzw]{1}\);\s*))"
        R"((?:(?:output\.colo)?r[0-9]+\.([xyzw]{1}) = exp2\(r[0-9]+\.[xyzw]{1}\);\s*))"};
    // Matches an assignment to r0 with no swizzle, or with a swizzle whose first letter is not x.
    std::regex influenceR0{R"(r0(?:\.[^x])? = .+)"};
    std::regex alphaTest{R"(if \(output\.color0\.a <= \(?[^)]+\)\)? discard_fragment\(\);)"};
    std::regex modifierConstant{R"(float4 c\[ *([^\]]+)\] ColorModifier)"};
    // Captures the leading part of the cmp call's second operand, which DepthShading uses as the
    // tint.
    std::regex modifierCmp{R"(output\.color0\.[wa] = cmp\([^,]+, ([^.^,]+\.?[^.^,]+\.?)[^,]+, [^,]+\);)"};
    std::regex alphaWrite{R"(output\.color0\.[wa] = [^;]+;)"};
    // Captures the vector dotted into a register's z, when the position x write (or rTemp.x)
    // follows within the next statement.
    std::regex heightVertex{
        R"(r[0-9]+\.z = dot\(r[0-9]+, ([^\)]+)\);\n(?:[^;]*;?[^;]*){1}(?:(?:output\.position\.x = )|(?:rTemp\.x = )))"};
};

const Patterns& GetPatterns()
{
    // Compiled once, on first use; the standard guarantees that static initialisation runs only
    // once even with concurrent callers.
    static const Patterns patterns;
    return patterns;
}

// Pixel shaders with these checksums get their height input declared flat in DepthShading.
constexpr std::array<const char*, 12> kFlatHeightChecksums = {
    "3367c49225b3e9c020737bea785448d8", "6a2c0fe636294c3d16d1c55c0293d257", "4ac57e225487771f261978450a4c823b",
    "023e3760c59a366e28586e61ce5293ea", "61d62be38829d1ce30ab4dc1d8dce360", "09490c8909c1aeccc65e41cafa61059c",
    "f1d4fd3b784bc381438e4e3f1d3ccf1d", "69294ad806a607408cacf4a3bc0965a0", "5c3b32c3bdf1c24c81deebd777e655b2",
    "98c32d609263266a36b44352d5d66949", "263c9d5f14c01a4651f7db00bd725485", "8924aee24663bc6be8874e1333e24d19"};

// The first entry gets the vertex replacement and the second the pixel replacement in
// Replacements.
constexpr std::array<const char*, 2> kBillboardChecksums = {"cf59cd97a1b7687d5787dddf14c04ae7",
                                                             "dc09918ed116fb8f346846c583dcd3f8"};

// A water pixel shader of the game's water effect: refraction from the render target's colour, depth-weighted
// mix with the deep-water colour, the architect-mode flat colour, and optionally a shadow-quality switch.
std::string WaterSource(const ShaderOverrideSwitches& names, const char* checksum, bool shadowed, bool horizon)
{
    // shadowed adds the shadow-quality function constant, which is 1 when left undefined, and a
    // depth texture in slot 1. horizon fixes depth and edge instead of reading texCoord3.x.
    const std::string& q = names.shadowQuality;
    std::string body = "// Name: water\n// Checksum: ";
    body += checksum;
    body += "\n#include <metal_stdlib>\n";
    if (shadowed)
        body += "constant int in_" + q + " [[function_constant(0)]];\nconstant int " + q +
                " = is_function_constant_defined(in_" + q + ") ? in_" + q + " : 1;\n\n";
    body += "using namespace metal;\n\n"
            "struct PInput\n{\n\tfloat4 position [[ position ]];\n"
            "\tfloat4 texCoord0 [[ user(texCoord0) ]];\n\tfloat4 texCoord1 [[ user(texCoord1) ]];\n"
            "\tfloat4 texCoord2 [[ user(texCoord2) ]];\n\tfloat4 texCoord3 [[ user(texCoord3) ]];\n};\n\n"
            "struct POutput\n{\n\tfloat4 color0 [[ color(0) ]];\n};\n\n"
            "fragment POutput fragment_main_";
    body += checksum;
    body += "(PInput input [[ stage_in ]],\n\tconstant float4* c [[ buffer(0) ]],\n"
            "\ttexture2d<float> res0 [[ texture(0) ]], sampler s0 [[ sampler(0) ]],\n";
    if (shadowed)
        body += "\tdepth2d<float> res1 [[ texture(1) ]],\n";
    body += "\tfloat4 currentColor [[ color(0) ]])\n{\n\tPOutput output;\n";
    // Outside horizon mode, edge ramps from 0 to 1 as depth goes from 0 to 0.5; for example, depth
    // 0.25 gives 0.5.
    body += horizon ? "\tfloat depth = 10.29f;\n\tfloat edge = 1.0f;\n"
                    : "\tfloat depth = input.texCoord3.x;\n\tfloat edge = clamp(depth * 2.0f, 0.0f, 1.0f);\n";
    body += "\tif (" + names.architectMode + ")\n\t{\n";
    body += horizon ? "\t\tfloat weight = 1.0f / (1.0f + 10.29f);\n"
                    : "\t\tfloat weight = powr(1.0f / (1.0f + depth), edge);\n";
    // Architect mode returns a mix of two fixed colours with alpha 1 and skips refraction and
    // shadow.
    body += "\t\toutput.color0 = float4(mix(float3(0x44, 0x75, 0x6f), float3(0x9e, 0xa8, 0x87), weight) / 255.0f, "
            "1.0f);\n\t\treturn output;\n\t}\n"
            "\tfloat3 refraction = powr(currentColor.xyz, 2.2f);\n"
            "\tfloat3 water = mix(c[0].xyz, refraction, powr(1.0f / (1.0f + depth), 1.8f * edge));\n"
            "\tfloat4 normal = res0.sample(s0, input.texCoord0.xy);\n"
            "\twater += c[1].xyz * powr(saturate(dot(normal.xyz, c[2].xyz)), c[1].w);\n";
    // Quality 0 leaves shadow at 1, quality 1 takes one compare sample, and any other value
    // averages four gathered compares; the colour is then scaled between 0.6 and 1.
    if (shadowed)
        body += "\tconstexpr sampler shadowSampler(s_address::repeat, t_address::repeat, filter::linear, "
                "compare_func::less_equal);\n"
                "\tfloat shadow = 1.0f;\n"
                "\tfloat3 p = input.texCoord2.xyz / input.texCoord2.w;\n"
                "\tswitch (" + q + ")\n\t{\n"
                "\tcase 0: break;\n"
                "\tcase 1: shadow = res1.sample_compare(shadowSampler, p.xy, p.z); break;\n"
                "\tdefault:\n\t{\n\t\tfloat4 g = res1.gather_compare(shadowSampler, p.xy, p.z);\n"
                "\t\tshadow = (g.x + g.y + g.z + g.w) * 0.25f;\n\t\tbreak;\n\t}\n\t}\n"
                "\twater *= mix(0.6f, 1.0f, shadow);\n";
    // The exponent 0.4545 undoes the 2.2 applied to the fetched colour.
    body += "\toutput.color0 = float4(powr(water, 0.4545f), 1.0f);\n\treturn output;\n}\n";
    return body;
}

// Each vertex is placed at a centre plus a corner along the two axes in c[4] and c[5], scaled by
// v1.z. The atlas cell is v1.w scaled by c[6].x, with c[6].y cells per row and c[6].zw the cell
// size. For example, cell 5 with 4 per row is column 1, row 1.
std::string BillboardVertexSource(const char* checksum)
{
    std::string body = "// Name: billboard\n// Checksum: ";
    body += checksum;
    body += "\n#include <metal_stdlib>\nusing namespace metal;\n\n"
            "struct VInput\n{\n\thalf4 v0 [[ attribute(0) ]];\n\thalf4 v1 [[ attribute(1) ]];\n"
            "\thalf4 v2 [[ attribute(2) ]];\n};\n\n"
            "struct VOutput\n{\n\tfloat4 position [[ position ]];\n\thalf4 texCoord0 [[ user(texCoord0) ]];\n"
            "\thalf4 vertexColor0 [[ user(vertexColor0) ]];\n};\n\n"
            "vertex VOutput vertex_main_";
    body += checksum;
    body += "(VInput input [[ stage_in ]], constant float4* c [[ buffer(0) ]])\n{\n\tVOutput output;\n"
            "\tfloat3 centre = float3(input.v0.xyz);\n"
            "\tfloat2 corner = float2(input.v1.xy);\n"
            "\tfloat3 offset = c[4].xyz * corner.x + c[5].xyz * corner.y;\n"
            "\tfloat4 world = float4(centre + offset * float(input.v1.z), 1.0f);\n"
            "\toutput.position = float4(dot(world, c[0]), dot(world, c[1]), dot(world, c[2]), dot(world, c[3]));\n"
            "\tfloat cell = floor(float(input.v1.w) * c[6].x);\n"
            "\tfloat2 atlas = float2(fmod(cell, c[6].y), floor(cell / c[6].y)) * c[6].zw;\n"
            "\toutput.texCoord0 = half4(half2(atlas + (corner * 0.5f + 0.5f) * c[6].zw), 0.0h, 1.0h);\n"
            "\toutput.vertexColor0 = input.v2;\n\treturn output;\n}\n";
    return body;
}

// Samples the texture, multiplies it by the vertex colour, and discards at or below the alpha
// reference in tvn_ff_constants_ps[1].x.
std::string BillboardPixelSource(const char* checksum)
{
    std::string body = "// Name: billboard\n// Checksum: ";
    body += checksum;
    body += "\n#include <metal_stdlib>\nusing namespace metal;\n\n"
            "struct PInput\n{\n\tfloat4 position [[ position ]];\n\thalf4 texCoord0 [[ user(texCoord0) ]];\n"
            "\thalf4 vertexColor0 [[ user(vertexColor0) ]];\n};\n\n"
            "struct POutput\n{\n\thalf4 color0 [[ color(0) ]];\n};\n\n"
            "fragment POutput fragment_main_";
    body += checksum;
    body += "(PInput input [[ stage_in ]], constant float4* tvn_ff_constants_ps [[ buffer(1) ]],\n"
            "\ttexture2d<half> res0 [[ texture(0) ]], sampler s0 [[ sampler(0) ]])\n{\n\tPOutput output;\n"
            "\thalf4 r0 = res0.sample(s0, float2(input.texCoord0.xy));\n"
            "\toutput.color0 = r0 * input.vertexColor0;\n"
            "\tif (output.color0.a <= half(tvn_ff_constants_ps[1].x)) discard_fragment();\n"
            "\treturn output;\n}\n";
    return body;
}

// Built once, with the constant names of the first caller.
const std::map<std::string, std::string>& Replacements(const ShaderOverrideSwitches& names)
{
    // There are six water variants: the first two with shadow, the next two with horizon, and the
    // last two with neither; each is stored under its own checksum.
    static const std::map<std::string, std::string> sources = [&names]
    {
        std::map<std::string, std::string> map;
        map[kWaterChecksums[0]] = WaterSource(names, kWaterChecksums[0], true, false);
        map[kWaterChecksums[1]] = WaterSource(names, kWaterChecksums[1], true, false);
        map[kWaterChecksums[2]] = WaterSource(names, kWaterChecksums[2], false, true);
        map[kWaterChecksums[3]] = WaterSource(names, kWaterChecksums[3], false, true);
        map[kWaterChecksums[4]] = WaterSource(names, kWaterChecksums[4], false, false);
        map[kWaterChecksums[5]] = WaterSource(names, kWaterChecksums[5], false, false);
        map[kBillboardChecksums[0]] = BillboardVertexSource(kBillboardChecksums[0]);
        map[kBillboardChecksums[1]] = BillboardPixelSource(kBillboardChecksums[1]);
        return map;
    }();
    return sources;
}

// Step 1.
bool RoadPatches(ShaderOverrideJob& job, const std::string& a, bool result)
{
    // Stage 0 declares the constant even when the replacement finds nothing, while stage 4
    // declares it only on success; any other stage returns false.
    if (job.stage == 0)
    {
        result = Replace(job.text, "= float4(0.300000012, 0, 0, 0);", "= float4(" + a + " ? 1000 : 0.300000012, 0, 0, 0);");
        job.declare(a, kBool, 1, "false");
        return result;
    }
    if (job.stage == 4)
    {
        result = Replace(job.text, "if (output.color0.a <= tvn_ff_constants_ps[1].x) discard_fragment();",
                         "if (output.color0.a <= (" + a + " ? 0.5f : tvn_ff_constants_ps[1].x)) discard_fragment();");
        if (result)
            job.declare(a, kBool, 1, "false");
        // The clamped sampler and the s0 redefinition are inserted whether or not the discard line
        // was found, and they do not change the return value.
        InsertBefore(job.text, "POutput output;",
                     "constexpr sampler s0_clamped(s_address::repeat, t_address::clamp_to_edge, filter::linear, "
                     "mip_filter::linear, max_anisotropy(16));\n\t#define s0 s0_clamped\n\t");
        return result;
    }
    return false;
}

// Step 2.
bool ShadowRewrite(ShaderOverrideJob& job, const ShaderOverrideSwitches& s)
{
    // Water shaders treat quality 3 the same as quality 2, a single four-sample gather; other
    // shaders get sixteen compares at quality 3.
    const bool water = Contains(job.name, "water");
    bool rewritten = false;
    ShaderOverrideUtilities::RegexReplace(
        job.text, GetPatterns().shadow,
        [&](const Match& m)
        {
            rewritten = true;
            // The four captures of the shadow pattern: result register, depth texture, sampler and
            // projected coordinate.
            const std::string r = m[1].str(), d = m[2].str(), smp = m[3].str(), p = m[4].str();
            const std::string g = "= " + d + ".gather_compare(" + smp + ", (" + p + ").xy / (" + p + ").w, (" + p +
                                  ").z / (" + p + ").w";
            const std::string sum = "(" + r + ".x + " + r + ".y + " + r + ".z + " + r + ".w)";
            std::string out = "switch (" + s.shadowQuality + ")\n{\n";
            out += "case 0:\n{\n" + r + " = 1.0f; break;\n}\n";
            // Quality 1 keeps the matched original statement unchanged.
            out += "case 1:\n{\n" + m[0].str() + " break;\n}\n";
            out += water ? "case 2:\ncase 3:\n{\n" : "case 2:\n{\n";
            out += r + " " + g + ");\n" + r + " = " + sum + " * 0.25f;\nbreak;\n}\n";
            if (!water)
            {
                // g begins with "= ", so " +" + g forms +=. The four offset gathers add their
                // sixteen compares into the register, and the sum is weighted by 1/16.
                out += "case 3:\n{\n" + r + " " + g + ", int2(1, 1));\n" + r + " +" + g + ", int2(-1, 1));\n" + r +
                       " +" + g + ", int2(1, -1));\n" + r + " +" + g + ", int2(-1, -1));\n" + r + " = " + sum +
                       " * 0.0625f;\nbreak;\n}";
            }
            out += "\n}\n";
            return out;
        });
    // Declared only when at least one site was rewritten; the default 1 selects the original
    // single sample.
    if (rewritten)
        job.declare(s.shadowQuality, kInt, 0, "1");
    return rewritten;
}

// Step 6.
bool InfluencePatches(ShaderOverrideJob& job, const ShaderOverrideSwitches& s, bool result)
{
    const std::string& a = s.architectMode;
    if (job.stage == 0)
    {
        // Each matching r0 assignment is followed by a copy of r0.z into texCoord0.z. The
        // texCoord0.zw write is narrowed to w so that z is kept. Only the second replacement
        // decides the return value.
        ShaderOverrideUtilities::RegexReplace(job.text, GetPatterns().influenceR0,
                                              [](const Match& m) { return m[0].str() + "\noutput.texCoord0.z = r0.z;"; });
        return Replace(job.text, "output.texCoord0.zw = float4(0.f, 0.f, 0.f, 1.f).zw;", "output.texCoord0.w = 1.f;");
    }
    // Stages other than 0 and 4 keep the incoming result.
    if (job.stage != 4)
        return result;
    // Draws a contour every 2 units of h. Line width is the screen-space gradient capped at 0.5,
    // and the brightening fades linearly with distance. For example, h = 4.1 gives contour 2 and d
    // = 0.1, so the pixel is lit when w > 0.1.
    result = Replace(job.text, "output.color0 = r0;",
                     "output.color0 = r0;\nif (" + a + " && " + s.shouldDrawContours +
                         ")\n{\n"
                         "\tfloat h = input.texCoord0.z;\n"
                         "\tfloat w = 1.0f * min(sqrt(dfdx(h) * dfdx(h) + dfdy(h) * dfdy(h)), 0.5f);\n"
                         "\tfloat contour = round(h / 2.0f);\n"
                         "\tfloat d = fabs(h - contour * 2.0f);\n"
                         "\tif (w > 0.0f && d < w)\n\t{\n"
                         "\t\toutput.color0.xyz += (1.0f - d / w) * float3(0.65f, 0.65f, 0.65f);\n"
                         "\t}\n}\n");
    // Both constants are declared even when the replacement fails.
    job.declare(a, kBool, 1, "false");
    job.declare(s.shouldDrawContours, kBool, 3, "false");
    if (s.disableBlendOverlayInArchitectMode)
    {
        // A failed replacement clears result even when the contour patch succeeded.
        if (!Replace(job.text, "if (output.color0.a <= tvn_ff_constants_ps[1].x) discard_fragment();",
                     " if (" + a + ") { output.color0.xyz *= " + s.overlayToneFactorName + "; }"))
            result = false;
        job.declare(a, kBool, 1, "false");
        job.declare(s.overlayToneFactorName, kFloat, 2, "1.0f");
    }
    return result;
}

// Step 8.
bool PowerRewrite(ShaderOverrideJob& job)
{
    const std::regex& power = GetPatterns().power;
    // Searched first so that a shader without the pattern returns false unchanged.
    if (!std::regex_search(job.text, power))
        return false;
    ShaderOverrideUtilities::RegexReplace(job.text, power,
                                          [](const Match& m)
                                          {
                                              // For example, destination output.color0 with
                                              // components x, y, z, source r1 with components x,
                                              // y, z, and constant c3.xyz produce
                                              // "output.color0.xyz = powr(r1.xyz, c3.xyz);".
                                              return Format("%s.%s%s%s = powr(%s.%s%s%s, %s);\n\t", m[6].str().c_str(),
                                                            m[7].str().c_str(), m[8].str().c_str(), m[9].str().c_str(),
                                                            m[1].str().c_str(), m[2].str().c_str(), m[3].str().c_str(),
                                                            m[4].str().c_str(), m[5].str().c_str());
                                          });
    return true;
}

// Step 9.
bool DepthShading(ShaderOverrideJob& job, const std::string& a, bool result)
{
    const Patterns& patterns = GetPatterns();
    // Every stage other than 0 takes the pixel path: it adds the height input and, after each
    // alpha write, returns a grey shade computed from height, optionally tinted and alpha-tested.
    if (job.stage != 0)
    {
        bool flat = false;
        for (const char* key : kFlatHeightChecksums)
            flat = flat || IsChecksum(job.checksum, key);
        const std::string input = flat ? "float  heightValue [[ user(heightValue), flat, function_constant(" + a + ") ]];\n"
                                       : "float  heightValue [[ user(heightValue), function_constant(" + a + ") ]];\n";
        // Without a PInput struct nothing is changed and the incoming result stands.
        if (!Replace(job.text, "struct PInput\n{\n", "struct PInput\n{\n\t" + input))
            return result;
        std::smatch m;
        std::string alphaTest;
        // The alpha test is copied into the inserted block so that its early return still
        // discards.
        if (std::regex_search(job.text, m, patterns.alphaTest))
            alphaTest = m[0].str();
        std::string modifier;
        // The tint is the ColorModifier constant first, then a cmp operand that does not start
        // with 'i', then the vertex colour halved; an empty tint leaves the shade untinted.
        if (std::regex_search(job.text, m, patterns.modifierConstant))
            modifier = "cf[" + m[1].str() + "].xyz";
        else if (std::regex_search(job.text, m, patterns.modifierCmp))
        {
            if (m[1].str().rfind('i', 0) != 0)
                modifier = m[1].str() + "xyz";
        }
        else if (Contains(job.text, "r0.xyz = r0.xyz * input.vertexColor1.xyz;"))
            modifier = "input.vertexColor1.xyz / 2";
        bool rewritten = false;
        ShaderOverrideUtilities::RegexReplace(
            job.text, patterns.alphaWrite,
            [&](const Match& match)
            {
                rewritten = true;
                std::string out = match[0].str() + "\nif (" + a + ")\n";
                // heightShade rises from 0.54 to 0.76 across a 75000000-wide range of height; for
                // example, height 21000000 gives 0.54 + 0.22 * 0.5 = 0.65.
                out += "{\n\tfloat heightShade = 0.54f + 0.22f * saturate((0.5f + ((input.heightValue - 21000000.0f) "
                       "/ 75000000.0f)));\n\t";
                out += modifier.empty()
                           ? "output.color0.xyz = float3(heightShade, heightShade, heightShade);\n\t"
                           : "output.color0.xyz = float3(heightShade, heightShade, heightShade) * saturate(" + modifier +
                                 ");\n\t";
                if (!alphaTest.empty())
                    out += alphaTest + "\n\t";
                out += "return output;\n}";
                return out;
            });
        // Declared even when no alpha write was found.
        job.declare(a, kBool, 1, "false");
        return rewritten ? true : result;
    }
    std::smatch m;
    if (!std::regex_search(job.text, m, patterns.heightVertex))
        return result;
    const std::string v = m[1].str();
    // The height line is inserted before the matched dot statement. It divides v0.z by the
    // captured vector's z, whose magnitude is raised to at least 0.0003 and keeps its sign.
    job.text.insert(size_t(m.position(0)), "if (" + a + ")\n{ output.heightValue = input.v0.z / (sign(" + v +
                                               ".z) * max(0.0003f, fabs(" + v + ".z)));}\n");
    InsertBefore(job.text, "float4 position [[ position ]];",
                 "float  heightValue [[ user(heightValue), function_constant(" + a + ") ]];\n");
    job.declare(a, kBool, 1, "false");
    return true;
}

// Guards only the stored switch source.
std::mutex sSourceLock;
// A function-local static, so the callable exists before anyone sets it.
std::function<ShaderOverrideSwitches()>& SwitchSource()
{
    static std::function<ShaderOverrideSwitches()> source;
    return source;
}
} // namespace

const std::string* ShaderOverrideReplacement(const std::string& checksum, const ShaderOverrideSwitches& names)
{
    // Only 32-character checksums are looked up; anything else returns null without building the
    // table.
    if (checksum.size() != 32)
        return nullptr;
    const auto& sources = Replacements(names);
    const auto found = sources.find(checksum);
    // Points into the static map, so it stays valid for the process.
    return found == sources.end() ? nullptr : &found->second;
}

// Applies the steps in a fixed order, each one working on the text left by the previous steps.
// Several steps assign result directly, so their false replaces an earlier true, while others only
// ever set it to true.
bool ShaderOverrideMetal(ShaderOverrideJob& job, const ShaderOverrideSwitches& s)
{
    const std::string& a = s.architectMode;
    bool result = false;
    if (Contains(job.name, "road"))
        result = RoadPatches(job, a, result);
    if (ShadowRewrite(job, s))
        result = true;
    if (s.useOptimizedRenderPath)
    {
        bool matched = false;
        // Only the first matching water checksum replaces the text.
        for (const char* key : kWaterChecksums)
            if (!matched && IsChecksum(job.checksum, key))
            {
                // The dereference requires every water checksum to be a 32-character key present
                // in the replacement table.
                job.text = *ShaderOverrideReplacement(job.checksum, s);
                matched = true;
            }
        if (matched)
        {
            job.declare(a, kBool, 1, "false");
            result = true;
        }
    }
    if (s.useOptimizedUIRendering && IsChecksum(job.checksum, "c2f7215a0a4266781ba9a9e94649daaa"))
    {
        // Adds a framebuffer-fetch input after res0 and blends r0 over the current colour by r0.w,
        // with alpha exactly 0 or 1 taking one side directly.
        result = Replace(job.text, "texture2d<float> res0 [[ texture(0) ]]",
                         "\n\ttexture2d<float> res0 [[ texture(0) ]],\n\tfloat4 currentColor [[ color(0) ]]\n\t\t\t");
        if (Replace(job.text, "output.color0 = r0;",
                    "\n\tif (r0.w == 0.0f)\n\t\toutput.color0.xyz = currentColor.xyz;\n\telse if (r0.w == 1.0f)\n"
                    "\t\toutput.color0.xyz = r0.xyz;\n\telse\n"
                    "\t\toutput.color0.xyz = r0.xyz * r0.w + currentColor.xyz * (1.0f - r0.w);\n\t"))
            result = true;
    }
    if (s.useOptimizedRenderPath && (IsChecksum(job.checksum, "870294ec62f842837b0dc2d1aa33eccf") ||
                                     IsChecksum(job.checksum, "ca476daecd6111b44302e9e626b1f85e")))
        result = Replace(job.text, "r0.x = imod_sat(r0.x * input.texCoord3.x);", "r0.x = 1.0f;");
    if (Contains(job.name, "RENDER_INFLUENCE"))
        result = InfluencePatches(job, s, result);
    // The billboard sources replace the whole text, so the steps after this one see only the
    // replacement.
    if (s.useAlternativeBillboardRendering)
        for (const char* key : kBillboardChecksums)
            if (IsChecksum(job.checksum, key))
            {
                job.text = *ShaderOverrideReplacement(job.checksum, s);
                result = true;
            }
    if (s.useOptimizedRenderPath && PowerRewrite(job))
        result = true;
    // Runs only for road and MeshShader names, and only when the registry switch read in
    // ShaderOverride is on.
    if ((Contains(job.name, "road") || Contains(job.name, "MeshShader")) && s.useDepthShadingInArchitectMode)
        result = DepthShading(job, a, result);
    if (IsChecksum(job.checksum, "b44c53e78b9e639858c224d994a99ddc"))
    {
        result = Replace(job.text, "const float4 c0 = float4(0.200000003, 0, 0, 0);",
                         "const float4 c0 = float4(0.25, 0.4, 0.5, 0);");
        if (Replace(job.text, "output.color0 = c0.xxxx;", "output.color0 = c0.xyzx;"))
            result = true;
    }
    return result;
}

void SetShaderOverrideSwitchSource(std::function<ShaderOverrideSwitches()> source)
{
    // Takes effect only if called before the first ShaderOverride, since the switches are read
    // once and kept.
    std::lock_guard<std::mutex> lock(sSourceLock);
    SwitchSource() = std::move(source);
}

bool ShaderOverride(TvnD3DShaderTranslation& translation)
{
    // Initialised once, on the first translation, and kept for all later ones.
    static const ShaderOverrideSwitches switches = []
    {
        // The source is called outside the lock: it is the program's, and may take locks of its own.
        std::function<ShaderOverrideSwitches()> source;
        {
            std::lock_guard<std::mutex> lock(sSourceLock);
            source = SwitchSource();
        }
        ShaderOverrideSwitches read = source ? source() : ShaderOverrideSwitches{};
        // The game's own registry value, read once for the life of the process.
        if (const CVodirGameProperties* properties = CVodirGameProperties::Get())
            read.useDepthShadingInArchitectMode = properties->GetRegistryBoolean("UseDepthShadingInArchitectMode");
        return read;
    }();
    // The declare callback forwards to AddSpecConstant on this translation and holds it by
    // reference, so the job must not outlive this call.
    ShaderOverrideJob job{translation.GetText(), translation.GetName(), unsigned(translation.GetStage()),
                          translation.GetChecksumString(),
                          [&translation](const std::string& name, unsigned type, unsigned index, const char* value)
                          {
                              ShaderOverrideUtilities::AddSpecConstant(translation, name.c_str(),
                                                                       Vodir3D::SpecConstantType(type), index, value);
                          }};
    // Language value 1 takes the GLSL path; every other value takes the Metal path.
    if (uint32_t(translation.GetK3DShaderLanguage()) == 1)
    {
        // The device layer reports no framebuffer fetch for a GLSL device in this build.
        ShaderOverrideGLSLDevice device;
        device.flavour = unsigned(translation.GetDevice().GetAPI());
        return ShaderOverrideGLSL(job, switches, device);
    }
    return ShaderOverrideMetal(job, switches);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
