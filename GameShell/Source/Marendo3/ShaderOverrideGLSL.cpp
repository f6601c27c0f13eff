// The standard library's regex compiler trips a false maybe-uninitialized warning of this compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Marendo3/ShaderOverride.h"

#include "Marendo3/ShaderOverrideInternal.h"
#include "Direct3D/Shared/ShaderOverrideUtilities.h"

#include "NNumber.h"

#include <array>
#include <map>
#include <regex>

namespace
{
using Match = ShaderOverrideUtilities::Match;
using ShaderOverrideText::Contains;
using ShaderOverrideText::InsertBefore;
using ShaderOverrideText::IsChecksum;
using ShaderOverrideText::kBool;
using ShaderOverrideText::kWaterChecksums;
using ShaderOverrideText::Replace;

// The exact output declaration the translator writes; Water and InterfaceBlend find it verbatim
// and swap in kInoutOutput under the EXT fetch, so tvn_FragData0 starts out holding the render
// target's current colour.
constexpr const char* kOutput = "layout(location = 0) out vec4 tvn_FragData0";
constexpr const char* kInoutOutput = "layout(location = 0) inout vec4 tvn_FragData0";
// Placeholder line of the optimised water text; Water fills in the device's extension name, or
// removes the line with its newline when the device offers no fetch.
constexpr const char* kFetchExtensionLine = "#extension <SHADER_FRAMEBUFFER_FETCH_EXTENSION> : enable";

// The game's water pixel shader in GLSL: plain (no render-target read) or optimised (framebuffer fetch,
// through the two placeholders).
std::string GLSLWaterSource(const ShaderOverrideSwitches& names, bool optimised, bool horizon)
{
    const std::string& a = names.architectMode;
    std::string body = "#version 320 es\n";
    // The optimised text carries the fetch placeholder; the plain text enables the clip/cull
    // extension instead.
    body += optimised ? std::string(kFetchExtensionLine) + "\n" : "#extension GL_EXT_clip_cull_distance : enable\n";
    body += "precision highp float;\n"
            "uniform vec4 c_ps[4];\n"
            "uniform highp sampler2D s0;\n"
            "in vec4 tvn_texCoord0;\n"
            "in vec4 tvn_texCoord3;\n";
    body += kOutput;
    body += ";\n\nvoid main(void)\n{\n\tvec4 r0;\n";
    // Horizon variants use a fixed depth and a full edge, so their architect-mode weight is
    // constant.
    body += horizon ? "\tfloat depth = 10.29;\n\tfloat edge = 1.0;\n"
                    : "\tfloat depth = tvn_texCoord3.x;\n\tfloat edge = clamp(depth * 2.0, 0.0, 1.0);\n";
    body += "\tif (" + a + " != 0u)\n\t{\n";
    // Architect mode blends two fixed colours by weight; e.g. depth 0.25 gives edge 0.5 and weight
    // (1/1.25)^0.5 ≈ 0.89, close to the second colour.
    body += horizon ? "\t\tfloat weight = 1.0 / (1.0 + 10.29);\n" : "\t\tfloat weight = pow(1.0 / (1.0 + depth), edge);\n";
    body += "\t\ttvn_FragData0 = vec4(mix(vec3(68.0, 117.0, 111.0), vec3(158.0, 168.0, 135.0), weight) / 255.0, 1.0);\n"
            "\t\treturn;\n\t}\n";
    // The optimised text reads the existing colour through the placeholder and raises it to 2.2
    // before mixing. The plain text mixes c_ps[0] with itself, so there depth changes only the
    // edge term's exponent and not the colour.
    body += optimised ? "\tr0 = <FRAMEBUFFER_FETCH>;\n\tvec3 refraction = pow(max(r0.xyz, vec3(0.0)), vec3(2.2));\n"
                      : "\tvec3 refraction = c_ps[0].xyz;\n";
    body += "\tvec3 water = mix(c_ps[0].xyz, refraction, pow(1.0 / (1.0 + depth), 1.8 * edge));\n"
            "\tvec4 normal = texture(s0, tvn_texCoord0.xy);\n"
            "\twater += c_ps[1].xyz * pow(clamp(dot(normal.xyz, c_ps[2].xyz), 0.0, 1.0), c_ps[1].w);\n"
            "\ttvn_FragData0 = vec4(pow(max(water, vec3(0.0)), vec3(0.4545)), 1.0);\n}\n";
    return body;
}

const std::map<std::string, std::string>& GLSLReplacements(const ShaderOverrideSwitches& names)
{
    // Built on the first call only. Names passed by later calls are ignored, so every text carries
    // the first caller's architect-mode constant name.
    static const std::map<std::string, std::string> sources = [&names]
    {
        std::map<std::string, std::string> map;
        for (size_t i = 0; i < kWaterChecksums.size(); ++i)
        {
            // Entries 2 and 3 of kWaterChecksums get the horizon body. Each checksum gets its
            // plain key and a key with "_optimised" appended, twelve entries in all.
            const bool horizon = i == 2 || i == 3;
            map[kWaterChecksums[i]] = GLSLWaterSource(names, false, horizon);
            map[std::string(kWaterChecksums[i]) + "_optimised"] = GLSLWaterSource(names, true, horizon);
        }
        return map;
    }();
    return sources;
}

// Compiled once, through the static in GetGlslPatterns, and shared by every job.
struct GlslPatterns
{
    // Matches the translated alpha discard with or without parentheses around the threshold;
    // DepthShading repeats it inside its early-return block.
    std::regex alphaTest{R"(if \(tvn_FragData0\.a <= \(?[^)]+\)\)? discard\(\);)"};
    std::regex modifierConstant{R"(float4 c\[ *([^\]]+)\] ColorModifier)"};
    std::regex modifierCmp{R"(tvn_FragData0\.[wa] = cmp\([^,]+, ([^.^,]+\.?[^.^,]+\.?)[^,]+, [^,]+\);)"};
    std::regex alphaWrite{R"(tvn_FragData0\.[wa] = [^;]+;)"};
    // A dot product into some rN.z, one more statement, then the start of the gl_Position.x or
    // rTemp.x write. Capture 1 is the dot's second operand, whose .z becomes the divisor.
    std::regex heightVertex{
        R"(r[0-9]+\.z = dot\(r[0-9]+, ([^\)]+)\);\n(?:[^;]*;?[^;]*){1}(?:(?:gl_Position\.x = )|(?:rTemp\.x = )))"};
    // An assignment to the whole of r0, or to a swizzle that does not start with x.
    std::regex influenceR0{R"(r0(?:\.[^x])? = .+)"};
};

const GlslPatterns& GetGlslPatterns()
{
    static const GlslPatterns patterns;
    return patterns;
}

// The tone factor as the foundation kit writes a number, once per process.
const std::string& ToneFactorText(float value)
{
    // Static: the text is formed from the first value passed, and later calls get that same text
    // whatever value they pass.
    static const std::string text = NNumber(value).GetString().GetStdString();
    return text;
}

// Step 1. Returns whether a water checksum matched.
bool Water(ShaderOverrideJob& job, const ShaderOverrideSwitches& s, const ShaderOverrideGLSLDevice& device,
           bool& result, bool& declareA)
{
    // The first checksum in table order that matches wins.
    const char* key = nullptr;
    for (const char* candidate : kWaterChecksums)
        if (key == nullptr && IsChecksum(job.checksum, candidate))
            key = candidate;
    if (key == nullptr)
        return false;
    const bool uniforms = device.flavour == 1 || device.flavour == 2;
    // Another flavour cannot fill the fetch placeholders: it gets the plain text.
    if (!s.useOptimizedWaterRendering || !uniforms)
    {
        job.text = *ShaderOverrideGLSLReplacement(job.checksum, false, s);
        result = true;
        declareA = true;
        return true;
    }
    // Each fetch kind fills the placeholders its own way; result is set only when at least one
    // placeholder was actually replaced.
    job.text = *ShaderOverrideGLSLReplacement(job.checksum, true, s);
    bool filled = false;
    if (device.extFetch)
    {
        filled = Replace(job.text, "<SHADER_FRAMEBUFFER_FETCH_EXTENSION>", "GL_EXT_shader_framebuffer_fetch");
        // The EXT fetch reads through the output itself, so the output must be inout. The ARM
        // branch reads gl_LastFragColorARM and keeps the plain out declaration.
        Replace(job.text, kOutput, kInoutOutput);
        filled = Replace(job.text, "<FRAMEBUFFER_FETCH>", "tvn_FragData0") || filled;
        declareA = true;
    }
    else if (device.armFetch)
    {
        filled = Replace(job.text, "<SHADER_FRAMEBUFFER_FETCH_EXTENSION>", "GL_ARM_shader_framebuffer_fetch");
        filled = Replace(job.text, "<FRAMEBUFFER_FETCH>", "gl_LastFragColorARM") || filled;
        declareA = true;
    }
    else
    {
        // With no fetch, the extension line is removed and the refraction source becomes zero.
        filled = Replace(job.text, std::string(kFetchExtensionLine) + "\n", "");
        filled = Replace(job.text, "<FRAMEBUFFER_FETCH>", "vec4(0.0f,0.0f,0.0f,0.0f)") || filled;
        Replace(job.text, "vec4 r0;", "vec4 r0; uint " + s.architectMode + " = 1u; ");
    }
    if (filled)
        result = true;
    return true;
}

// Step 3.
void InterfaceBlend(ShaderOverrideJob& job, const ShaderOverrideGLSLDevice& device, bool& result)
{
    // Needs a flavour that takes uniforms and one of the two fetch extensions; otherwise text and
    // result stay as they were.
    if ((device.flavour != 1 && device.flavour != 2) || (!device.extFetch && !device.armFetch))
        return;
    const size_t version = job.text.find("#version");
    if (version == std::string::npos)
        return;
    const size_t lineEnd = job.text.find('\n', version);
    // Inserts just after the #version line, since GLSL requires #version to come before any
    // #extension.
    const size_t at = lineEnd == std::string::npos ? job.text.size() : lineEnd + 1;
    if (lineEnd == std::string::npos)
        job.text += '\n';
    if (device.extFetch)
    {
        job.text.insert(at, "#extension GL_EXT_shader_framebuffer_fetch : enable\n");
        Replace(job.text, kOutput, kInoutOutput);
        // Blends in the shader: r0 weighted by its alpha over the framebuffer colour, with alpha
        // forced to 1. E.g. r0.a 0.25 keeps 25% of r0 and 75% of r1. result records only whether
        // this line was found.
        result = Replace(job.text, "tvn_FragData0 = r0;",
                         "r1 = tvn_FragData0;\ntvn_FragData0 = r0*r0.a + r1 * (1.0f - r0.a);\ntvn_FragData0.w = 1.0f;");
    }
    else
    {
        job.text.insert(at, "#extension GL_ARM_shader_framebuffer_fetch : enable\n");
        result = Replace(job.text, "tvn_FragData0 = r0;",
                         "r1 = gl_LastFragColorARM;\ntvn_FragData0 = r0*r0.a + r1 * (1.0f - r0.a);\ntvn_FragData0.w = 1.0f;");
    }
}

// Step 4.
void Road(ShaderOverrideJob& job, const std::string& a, bool& result, bool& declareA)
{
    if (job.stage == 0)
    {
        const std::string constant = "vec4(0.300000012, 0, 0, 0)";
        const size_t at = job.text.find(constant);
        if (at == std::string::npos)
            return;
        const size_t main = job.text.find("void main(void)");
        const size_t brace = main == std::string::npos ? std::string::npos : job.text.find('{', main);
        // Goes on only when the constant lies before main's opening brace, that is, at global
        // scope.
        if (brace == std::string::npos || brace < at)
            return;
        const size_t lineStart = job.text.rfind('\n', at) == std::string::npos ? 0 : job.text.rfind('\n', at) + 1;
        size_t lineEnd = job.text.find('\n', at);
        lineEnd = lineEnd == std::string::npos ? job.text.size() : lineEnd;
        // Keeps the text before the constant on its line, e.g. "const vec4 c1 = ", and appends the
        // conditional vector; anything after the constant on that line is dropped.
        std::string line = job.text.substr(lineStart, at - lineStart) + "vec4((" + a +
                           "!=0u ) ? 1000.0f : 0.300000012, 0, 0, 0);";
        // The initialiser now reads the flag, and a const global needs a constant expression, so
        // the first "const" goes.
        const size_t constWord = line.find("const");
        if (constWord != std::string::npos)
            line.erase(constWord, 5);
        const size_t cutEnd = lineEnd < job.text.size() ? lineEnd + 1 : lineEnd;
        // The cut lies before the brace, so the brace's index shifts back by the cut's length; the
        // line returns just after it, as main's first statement.
        const size_t braceAfterCut = brace - (cutEnd - lineStart);
        job.text.erase(lineStart, cutEnd - lineStart);
        job.text.insert(braceAfterCut + 1, "\n" + line);
        // The vertex branch declares the flag directly, with "0", instead of going through
        // declareA.
        job.declare(a, kBool, 0, "0");
        result = true;
        return;
    }
    // Pixel stage: in architect mode the discard threshold becomes 0.5. No match sets result
    // false, overriding what earlier steps set.
    if (Replace(job.text, "if (tvn_FragData0.a <= tvn_ff_constants_ps[1].x) discard;",
                "if (tvn_FragData0.a <= ((" + a + " != 0u) ? 0.5f : tvn_ff_constants_ps[1].x)) discard;"))
    {
        result = true;
        declareA = true;
    }
    else
        result = false;
}

// Step 5.
void DepthShading(ShaderOverrideJob& job, const std::string& a, bool& result, bool& declareA)
{
    const GlslPatterns& patterns = GetGlslPatterns();
    if (job.stage != 0)
    {
        // Without the main signature no worldPosition input can be added, so the job is left
        // alone.
        if (!InsertBefore(job.text, "void main(void)", "in vec3 worldPosition;\n"))
            return;
        std::smatch m;
        std::string alphaTest;
        if (std::regex_search(job.text, m, patterns.alphaTest))
            alphaTest = m[0].str();
        std::string modifier;
        // Modifier lookup order: the named ColorModifier constant, then the cmp capture, then half
        // the vertex colour. If none is found, modifier stays empty and the shade is not scaled.
        if (std::regex_search(job.text, m, patterns.modifierConstant))
            modifier = "c_ps[" + m[1].str() + "].xyz";
        else if (std::regex_search(job.text, m, patterns.modifierCmp))
        {
            // Captures beginning with 'i' give no modifier.
            if (m[1].str().rfind('i', 0) != 0)
                modifier = m[1].str() + "xyz";
        }
        else if (Contains(job.text, "r0.xyz = r0.xyz * tvn_vertexColor1.xyz;"))
            modifier = "tvn_vertexColor1.xyz / 2";
        bool rewritten = false;
        ShaderOverrideUtilities::RegexReplace(
            job.text, patterns.alphaWrite,
            [&](const Match& match)
            {
                rewritten = true;
                std::string out = match[0].str() + "\nif (" + a + " != 0u)\n";
                // heightShade ranges from 0.54 to 0.76; e.g. z of 21000000 puts 0.5 inside the
                // clamp and gives 0.65.
                out += "{\n\tfloat heightShade = 0.54f + 0.22f * clamp((0.5f + ((worldPosition.z - 21000000.0f) / "
                       "75000000.0f)), 0.0f,1.0f);\n\t";
                // normalShade compares height change with horizontal change per pixel: flat ground
                // gives 0.8, a ratio of 1 or more gives 0.2, and the 1e-20 floor keeps the divisor
                // above zero.
                out += "float gz = dFdx(worldPosition.z) * dFdx(worldPosition.z) + dFdy(worldPosition.z) * "
                       "dFdy(worldPosition.z);\n\t"
                       "float gxy = dFdx(worldPosition.x) * dFdx(worldPosition.x) + dFdy(worldPosition.x) * "
                       "dFdy(worldPosition.x) + dFdx(worldPosition.y) * dFdx(worldPosition.y) + "
                       "dFdy(worldPosition.y) * dFdy(worldPosition.y);\n\t"
                       "float normalShade = 0.8f - 0.6f * clamp(gz / max(gxy, 1e-20f), 0.0f, 1.0f);\n\t";
                out += modifier.empty() ? "tvn_FragData0.xyz = vec3(heightShade, heightShade, heightShade)*normalShade;\n\t"
                                        : "tvn_FragData0.xyz = vec3(heightShade, heightShade, heightShade)*normalShade * "
                                          "clamp(" + modifier + ", 0.0, 1.0);\n\t";
                // The return leaves the rest of main unrun, so the captured alpha test is repeated
                // before it.
                if (!alphaTest.empty())
                    out += alphaTest + "\n\t";
                out += " return;\n}";
                return out;
            });
        if (rewritten)
        {
            result = true;
            declareA = true;
        }
        return;
    }
    std::smatch m;
    if (!std::regex_search(job.text, m, patterns.heightVertex))
        return;
    const std::string v = m[1].str();
    // Inserted before the matched statements, so worldPosition is set ahead of the position write.
    // The divisor's size is floored at 0.0003 and keeps its sign; e.g. v.z −0.0001 divides by
    // −0.0003.
    job.text.insert(size_t(m.position(0)), "if (" + a + " != 0u)\n{ worldPosition = v0.xyz / (sign(" + v +
                                               ".z) * max(0.0003f, abs(" + v + ".z)));}\n");
    // The matching output for the pixel stage's worldPosition input.
    InsertBefore(job.text, "void main(void)", "out vec3 worldPosition;\n");
    result = true;
    declareA = true;
}

// Step 6.
void Influence(ShaderOverrideJob& job, const ShaderOverrideSwitches& s, bool& result)
{
    const std::string& a = s.architectMode;
    const std::string& c = s.shouldDrawContours;
    if (job.stage == 0)
    {
        // Copies r0.z into tvn_texCoord0.z after each matched assignment. The next line stops the
        // zw write from overwriting z, and result reflects only that line.
        ShaderOverrideUtilities::RegexReplace(job.text, GetGlslPatterns().influenceR0,
                                              [](const Match& m)
                                              { return m[0].str() + "\ntvn_texCoord0.z = r0.z;"; });
        result = Replace(job.text, "tvn_texCoord0.zw = vec4(0.f, 0.f, 0.f, 1.f).zw;", "tvn_texCoord0.w = 1.f;");
        return;
    }
    // Draws contour lines every 2 units of h, with w the screen-space gradient capped at 0.5. E.g.
    // h 4.1 and w 0.2 give contour 2 and d 0.1, adding 0.5 × 0.65 ≈ 0.33 to each channel.
    result = Replace(job.text, "tvn_FragData0 = r0;",
                     "tvn_FragData0 = r0;\nif (" + a + " != 0u && " + c +
                         " != 0u)\n{\n"
                         "\tfloat h = tvn_texCoord0.z;\n"
                         "\tfloat w = 1.0f * min(sqrt(dFdx(h) * dFdx(h) + dFdy(h) * dFdy(h)), 0.5f);\n"
                         "\tfloat contour = round(h / 2.0f);\n"
                         "\tfloat d = abs(h - contour * 2.0f);\n"
                         "\tif (w > 0.0f && d < w)\n\t{\n"
                         "\t\ttvn_FragData0.xyz += (1.0f - d / w) * vec3(0.65f, 0.65f,0.65f);\n"
                         "\t}\n}\n");
    // The architect flag takes index 0 and the contour flag index 1.
    job.declare(a, kBool, 0, "false");
    job.declare(c, kBool, 1, "false");
    if (s.disableBlendOverlayInArchitectMode)
    {
        // The discard line is replaced by tone scaling that applies only in architect mode; if the
        // line is missing, result becomes false.
        if (!Replace(job.text, "if (tvn_FragData0.a <= tvn_ff_constants_ps[1].x) discard;",
                     " if (" + a + " != 0u) { tvn_FragData0.xyz *= " + ToneFactorText(s.overlayToneFactor) + "; }"))
            result = false;
        job.declare(a, kBool, 0, "false");
    }
}
} // namespace

const std::string* ShaderOverrideGLSLReplacement(const std::string& checksum, bool optimised,
                                                 const ShaderOverrideSwitches& names)
{
    // Checksums of any other length return null before the map is built.
    if (checksum.size() != 32)
        return nullptr;
    const auto& sources = GLSLReplacements(names);
    const auto found = sources.find(optimised ? checksum + "_optimised" : checksum);
    return found == sources.end() ? nullptr : &found->second;
}

bool ShaderOverrideGLSL(ShaderOverrideJob& job, const ShaderOverrideSwitches& s, const ShaderOverrideGLSLDevice& device)
{
    bool result = false;
    bool declareA = false;
    const std::string& a = s.architectMode;
    // The steps run in this order. Any step that assigns result overrides earlier values, so the
    // last step to assign it decides the return.
    Water(job, s, device, result, declareA);
    // On the optimised render path, the imod_sat line of these two shaders becomes the constant 1;
    // result is whether the line was found.
    if (s.useOptimizedRenderPath && (IsChecksum(job.checksum, "870294ec62f842837b0dc2d1aa33eccf") ||
                                     IsChecksum(job.checksum, "ca476daecd6111b44302e9e626b1f85e")))
        result = Replace(job.text, "r0.x = imod_sat(r0.x * tvn_texCoord3.x);", "r0.x = 1.0f;");
    if (s.useOptimizedUIRendering && IsChecksum(job.checksum, "c2f7215a0a4266781ba9a9e94649daaa"))
        InterfaceBlend(job, device, result);
    // Name checks match substrings; a name containing "road" runs both Road and DepthShading when
    // depth shading is on.
    if (Contains(job.name, "road"))
        Road(job, a, result, declareA);
    if ((Contains(job.name, "road") || Contains(job.name, "MeshShader")) && s.useDepthShadingInArchitectMode)
        DepthShading(job, a, result, declareA);
    if (Contains(job.name, "RENDER_INFLUENCE"))
        Influence(job, s, result);
    // The architect flag is declared once, after all steps, at index 0 with "0".
    if (declareA)
        job.declare(a, kBool, 0, "0");
    return result;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
