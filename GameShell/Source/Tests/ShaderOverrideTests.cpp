/*
 * Tests the patcher that rewrites translated shader source, in Metal and GLSL form, by shader
 * name, stage, checksum and switch settings. Each Record holds one shader's text and metadata, and
 * Job wraps it in a ShaderOverrideJob. The job's callback records each declared constant by index
 * and inserts a declaration before "using namespace metal;" or "void main". Run and RunGLSL hand
 * the job to the Metal or GLSL entry point. The tests check the returned flag, the exact text
 * afterwards and which constants were declared.
 */
#include "Marendo3/ShaderOverride.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ShaderOverrideTests
{
// A translation record: text, name, stage and checksum, with constants declared once per index before the
// namespace line as the translation layer does.
struct Record
{
    std::string text;
    std::string name;
    // The tests pass 0 for vertex records and 4 for pixel records; 4 is the default.
    unsigned stage = 4;
    // 32 characters long; ChecksumKeyedPatches shows that strings of any other length match no
    // keyed patch.
    std::string checksum = "00000000000000000000000000000000";
    // Maps each constant index to the first name declared for it; tests read it to see which
    // constants a patch asked for.
    std::map<unsigned, std::string> declared{};

    ShaderOverrideJob Job(bool glsl)
    {
        // The callback captures `this`, so the Record must outlive the job; Run and RunGLSL keep
        // the job local, which satisfies that.
        return ShaderOverrideJob{text, name, stage, checksum,
                                 [this, glsl](const std::string& constant, unsigned, unsigned index, const char*)
                                 {
                                     // A second declaration for the same index is ignored, so each
                                     // constant's line is inserted at most once; the tests check
                                     // this with Count(...) == 1.
                                     if (!declared.emplace(index, constant).second)
                                         return;
                                     // If the marker is missing, the text is left alone but the
                                     // index is still recorded, so `declared` can be filled while
                                     // no declaration appears in the text.
                                     const size_t at = text.find(glsl ? "void main" : "using namespace metal;");
                                     if (at != std::string::npos)
                                         text.insert(at, (glsl ? "uniform highp uint " : "constant ") + constant +
                                                             ";\n");
                                 }};
    }
    bool Run(const ShaderOverrideSwitches& switches = {})
    {
        // Run always takes the Metal path; with the default argument every switch is off.
        ShaderOverrideJob job = Job(false);
        return ShaderOverrideMetal(job, switches);
    }
    bool RunGLSL(const ShaderOverrideSwitches& switches, const ShaderOverrideGLSLDevice& device)
    {
        ShaderOverrideJob job = Job(true);
        return ShaderOverrideGLSL(job, switches, device);
    }
    bool Has(const std::string& what) const { return text.find(what) != std::string::npos; }
    // Moves forward one character after each hit, so overlapping occurrences are counted as well.
    size_t Count(const std::string& what) const
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

// Supplies the Metal marker, so records built on it get declarations written into their text.
const char* const kHeader = "// Name: x\nusing namespace metal;\n";

// Turns on five switches; useOptimizedWaterRendering and overlayToneFactor keep their defaults.
ShaderOverrideSwitches AllOn()
{
    ShaderOverrideSwitches s;
    s.useOptimizedRenderPath = true;
    s.useOptimizedUIRendering = true;
    s.useAlternativeBillboardRendering = true;
    s.disableBlendOverlayInArchitectMode = true;
    s.useDepthShadingInArchitectMode = true;
    return s;
}

TEST(ShaderOverride, RoadPatches)
{
    // Vertex without the constant: A still declared, result false.
    Record vertex{std::string(kHeader) + "r0 = c0;\n", "tech_road_x", 0};
    EXPECT_FALSE(vertex.Run());
    // Index 1 is recorded even though nothing in the text was rewritten.
    EXPECT_EQ(vertex.declared[1], "g_is_architect_mode");

    Record vertexHit{std::string(kHeader) + "const float4 c9 = float4(0.300000012, 0, 0, 0);\n", "road", 0};
    EXPECT_TRUE(vertexHit.Run());
    // Only the first value of c9 changes: the original 0.300000012 becomes the false branch of a
    // ternary on g_is_architect_mode.
    EXPECT_TRUE(vertexHit.Has("c9 = float4(g_is_architect_mode ? 1000 : 0.300000012, 0, 0, 0);"));

    // Pixel without the alpha test: sampler inserted, result false.
    Record pixel{std::string(kHeader) + "{\n\tPOutput output;\n}\n", "road", 4};
    EXPECT_FALSE(pixel.Run());
    // The sampler definition and the "#define s0 s0_clamped" line go right before the "POutput
    // output;" line.
    EXPECT_TRUE(pixel.Has("max_anisotropy(16));\n\t#define s0 s0_clamped\n\tPOutput output;"));

    Record pixelHit{std::string(kHeader) +
                        "POutput output;\nif (output.color0.a <= tvn_ff_constants_ps[1].x) discard_fragment();\n",
                    "road", 4};
    EXPECT_TRUE(pixelHit.Run());
    EXPECT_TRUE(pixelHit.Has("(g_is_architect_mode ? 0.5f : tvn_ff_constants_ps[1].x)) discard_fragment();"));
    // The constant is declared once even though the road patch both reads and writes it.
    EXPECT_EQ(pixelHit.Count("constant g_is_architect_mode;"), 1u);
}

// One shadow lookup line; tests repeat it to check that every occurrence is rewritten.
const char* const kShadow =
    "r2 = float4( float3(res1.sample_compare(s1, (input.texCoord2).xy / (input.texCoord2).w, "
    "(input.texCoord2).z / (input.texCoord2).w)), 1.f);\n";

TEST(ShaderOverride, ShadowComparisonBecomesQualitySwitch)
{
    Record water{std::string(kHeader) + kShadow + "x;\n" + kShadow, "shaders/QV/water.fx", 4};
    EXPECT_TRUE(water.Run());
    // Each of the two lookups becomes its own switch; for water, cases 2 and 3 share one block
    // that uses no int2 offsets.
    EXPECT_EQ(water.Count("switch (g_shadow_quality)"), 2u);
    EXPECT_EQ(water.Count("case 2:\ncase 3:\n{\n"), 2u);
    EXPECT_EQ(water.Count("int2("), 0u);
    EXPECT_EQ(water.declared[0], "g_shadow_quality");
    EXPECT_EQ(water.Count("constant g_shadow_quality;"), 1u);
    // Case 1 keeps the comparison as written.
    EXPECT_TRUE(water.Has(std::string("case 1:\n{\n") + std::string(kShadow).substr(0, std::string(kShadow).size() - 1) +
                          " break;\n}\n"));

    Record other{std::string(kHeader) + kShadow + kShadow, "terrain", 4};
    EXPECT_TRUE(other.Run());
    EXPECT_EQ(other.Count("case 2:\n{\n"), 2u);
    EXPECT_EQ(other.Count("case 3:\n{\n"), 2u);
    // For another name, cases 2 and 3 get separate blocks, with five gather_compare calls per
    // lookup, so 2 × 5 = 10 in all; the summed components are then scaled by 0.0625, which is
    // 1/16.
    EXPECT_EQ(other.Count("gather_compare("), 2u * 5u);
    EXPECT_TRUE(other.Has("r2 +="
                          " res1.gather_compare(s1, (input.texCoord2).xy / (input.texCoord2).w, (input.texCoord2).z / "
                          "(input.texCoord2).w, int2(-1, -1));\nr2 = (r2.x + r2.y + r2.z + r2.w) * 0.0625f;"));

    Record none{std::string(kHeader) + "r0 = r1;\n", "terrain", 4};
    EXPECT_FALSE(none.Run());
    // With no lookup to rewrite, g_shadow_quality is not declared at all.
    EXPECT_TRUE(none.declared.empty());
}

TEST(ShaderOverride, PowerSequenceBecomesPowr)
{
    const std::string logs = "r1.x = r0.x != 0.0 ? log2(abs(r0.x)) : -1E+37;\n"
                             "r1.y = r0.y != 0.0 ? log2(abs(r0.y)) : -1E+37;\n"
                             "r1.z = r0.z != 0.0 ? log2(abs(r0.z)) : -1E+37;\n"
                             "r1.xyz = r1.xyz * c5.xxx;\n";
    const std::string exps = "output.color0.x = exp2(r1.x);\noutput.color0.y = exp2(r1.y);\n"
                             "output.color0.z = exp2(r1.z);\n";
    ShaderOverrideSwitches on;
    on.useOptimizedRenderPath = true;
    Record full{logs + exps + "return output;", "x", 4};
    EXPECT_TRUE(full.Run(on));
    // Seven lines (three guarded log2, one scale by c5, three exp2) fold into a single powr call,
    // and the following return gains a tab.
    EXPECT_EQ(full.text, "output.color0.xyz = powr(r0.xyz, c5.xxx);\n\treturn output;");

    // Switch off, or only two components, or a statement in between: unchanged.
    Record off{logs + exps, "x", 4};
    EXPECT_FALSE(off.Run());
    EXPECT_EQ(off.text, logs + exps);
    const std::string twoExps = "output.color0.x = exp2(r1.x);\noutput.color0.y = exp2(r1.y);\n";
    Record two{logs + twoExps, "x", 4};
    EXPECT_FALSE(two.Run(on));
    EXPECT_EQ(two.text, logs + twoExps);
    const std::string broken = logs + "r7 = r7;\n" + exps;
    Record between{broken, "x", 4};
    EXPECT_FALSE(between.Run(on));
    EXPECT_EQ(between.text, broken);
}

TEST(ShaderOverride, ChecksumKeyedPatches)
{
    // Colour fix without its constant line: the output line still changes, true.
    Record colour{"output.color0 = c0.xxxx;\n", "x", 4, "b44c53e78b9e639858c224d994a99ddc"};
    EXPECT_TRUE(colour.Run());
    // The swizzle changes from xxxx to xyzx even though the c0 constant line is missing.
    EXPECT_EQ(colour.text, "output.color0 = c0.xyzx;\n");
    Record both{"const float4 c0 = float4(0.200000003, 0, 0, 0);\noutput.color0 = c0.xxxx;\n", "x", 4,
                "b44c53e78b9e639858c224d994a99ddc"};
    EXPECT_TRUE(both.Run());
    // When the c0 constant is present, its values are replaced as well.
    EXPECT_EQ(both.text, "const float4 c0 = float4(0.25, 0.4, 0.5, 0);\noutput.color0 = c0.xyzx;\n");

    // A checksum string not 32 long matches nothing, also when it starts with a key.
    for (const char* checksum : {"b44c53e78b9e639858c224d994a99ddc0", "b44c53e78b9e639858c224d994a99dd", ""})
    {
        Record longer{"output.color0 = c0.xxxx;\n", "x", 4, checksum};
        EXPECT_FALSE(longer.Run(AllOn())) << checksum;
        EXPECT_EQ(longer.text, "output.color0 = c0.xxxx;\n");
    }

    // Interface blend: fetch input and the alpha mix.
    Record blend{"fragment POutput f(texture2d<float> res0 [[ texture(0) ]])\n{\noutput.color0 = r0;\n}", "ui", 4,
                 "c2f7215a0a4266781ba9a9e94649daaa"};
    EXPECT_TRUE(blend.Run(AllOn()));
    // The blend patch adds a color(0) input and mixes the new colour over it by r0.w.
    EXPECT_TRUE(blend.Has("float4 currentColor [[ color(0) ]]"));
    EXPECT_TRUE(blend.Has("output.color0.xyz = r0.xyz * r0.w + currentColor.xyz * (1.0f - r0.w);"));

    Record imod{"r0.x = imod_sat(r0.x * input.texCoord3.x);", "x", 4, "ca476daecd6111b44302e9e626b1f85e"};
    // This patch needs a switch: it fails with the defaults and applies on the same record with
    // AllOn.
    EXPECT_FALSE(imod.Run());
    EXPECT_TRUE(imod.Run(AllOn()));
    EXPECT_EQ(imod.text, "r0.x = 1.0f;");
}

TEST(ShaderOverride, WholeSourceReplacementsKeepTheEntryPoint)
{
    const char* water[] = {"8ccd177e40bc2d2722892ccbbf66ed16", "f5d92d9ea63a70911a10501d449d345e",
                           "a5f18d73897b1158fc0098afed33867d", "a4d1d4a1daa3852c5b74af3dbd92f3b1",
                           "c247939196edd01c1bae5e8012a14feb", "88d0aef09c06df196981534f0281f3fe"};
    for (const char* checksum : water)
    {
        Record record{"// translated\n", "water", 4, checksum};
        // Runs on a copy, so the switch-off attempt cannot change the record that the AllOn run
        // uses next.
        EXPECT_FALSE(Record(record).Run()) << "switch off";
        EXPECT_TRUE(record.Run(AllOn()));
        // The whole source is replaced, and the entry point is named after the checksum.
        EXPECT_TRUE(record.Has(std::string("fragment POutput fragment_main_") + checksum + "(")) << checksum;
        EXPECT_TRUE(record.Has("float4 currentColor [[ color(0) ]]"));
        EXPECT_EQ(record.declared[1], "g_is_architect_mode");
        EXPECT_EQ(record.Count("constant g_is_architect_mode;"), 1u);
    }
    Record vertex{"// translated\n", "billboard", 0, "cf59cd97a1b7687d5787dddf14c04ae7"};
    EXPECT_TRUE(vertex.Run(AllOn()));
    EXPECT_TRUE(vertex.Has("vertex VOutput vertex_main_cf59cd97a1b7687d5787dddf14c04ae7("));
    Record pixel{"// translated\n", "billboard", 4, "dc09918ed116fb8f346846c583dcd3f8"};
    EXPECT_TRUE(pixel.Run(AllOn()));
    EXPECT_TRUE(pixel.Has("fragment POutput fragment_main_dc09918ed116fb8f346846c583dcd3f8("));
    EXPECT_TRUE(pixel.Has("tvn_ff_constants_ps[1].x"));
}

TEST(ShaderOverride, InfluenceOverlay)
{
    Record vertex{"vertexColor0 = v1;\nr0.y = v0.y;\n", "RENDER_INFLUENCE", 0};
    EXPECT_FALSE(vertex.Run());
    // Without any switch, a texCoord0.z line follows both the vertexColor0 line and the r0.y line,
    // yet the result is still false.
    EXPECT_EQ(vertex.text, "vertexColor0 = v1;\noutput.texCoord0.z = r0.z;\nr0.y = v0.y;\noutput.texCoord0.z = r0.z;\n");

    Record pixel{std::string(kHeader) +
                     "output.color0 = r0;\nif (output.color0.a <= tvn_ff_constants_ps[1].x) discard_fragment();\n",
                 "RENDER_INFLUENCE", 4};
    EXPECT_TRUE(pixel.Run(AllOn()));
    EXPECT_TRUE(pixel.Has("if (g_is_architect_mode && g_should_draw_contours)\n{\n"));
    EXPECT_TRUE(pixel.Has(" if (g_is_architect_mode) { output.color0.xyz *= g_overlay_tone_factor; }"));
    // Three distinct constants are declared for the overlay.
    EXPECT_EQ(pixel.declared.size(), 3u);
}

TEST(ShaderOverride, DepthShading)
{
    ShaderOverrideSwitches on;
    on.useDepthShadingInArchitectMode = true;
    Record pixel{std::string(kHeader) + "struct PInput\n{\n};\nif (output.color0.a <= (c1.x)) discard_fragment();\n"
                                        "output.color0.a = r0.w;\n",
                 "MeshShader", 4, "3367c49225b3e9c020737bea785448d8"};
    EXPECT_TRUE(pixel.Run(on));
    // The heightValue input goes into the PInput struct; without that struct (noStruct) nothing
    // changes and the result is false.
    EXPECT_TRUE(pixel.Has("[[ user(heightValue), flat, function_constant(g_is_architect_mode) ]]"));
    EXPECT_TRUE(pixel.Has("output.color0.a = r0.w;\nif (g_is_architect_mode)\n{\n\tfloat heightShade"));
    // The alpha discard is moved after the inserted shading and followed by the return.
    EXPECT_TRUE(pixel.Has("\n\tif (output.color0.a <= (c1.x)) discard_fragment();\n\treturn output;\n}"));

    Record noStruct{std::string(kHeader) + "output.color0.a = r0.w;\n", "MeshShader", 4};
    EXPECT_FALSE(noStruct.Run(on));
    EXPECT_EQ(noStruct.text, std::string(kHeader) + "output.color0.a = r0.w;\n");

    const std::string statement = "r1.z = dot(r0, c4);\nr2 = r1;\noutput.position.x = r1.x;\n";
    Record vertex{std::string(kHeader) + "float4 position [[ position ]];\n" + statement + statement, "MeshShader", 0};
    EXPECT_TRUE(vertex.Run(on));
    // The dot/copy/position sequence appears twice, but the height is written only once.
    EXPECT_EQ(vertex.Count("output.heightValue = input.v0.z / (sign(c4.z) * max(0.0003f, fabs(c4.z)));"), 1u);
    EXPECT_TRUE(vertex.Has("float  heightValue [[ user(heightValue), function_constant(g_is_architect_mode) ]];\n"
                           "float4 position"));
}

TEST(ShaderOverride, LargeShaderThroughEveryStep)
{
    std::string body = std::string(kHeader) + "struct PInput\n{\n};\nPOutput output;\n";
    // At least 100 KiB of filler, so every patch has to search and insert in a large string.
    while (body.size() < 100 * 1024)
        body += "r3.xyz = r3.xyz * input.vertexColor1.xyz; // filler text without statements ending\n";
    body += "output.color0.a = r0.w;\noutput.color0 = c0.xxxx;\n";
    // The name contains several trigger words and the checksum is a keyed one, so many patches run
    // on the same text.
    Record record{body, "road_MeshShader_water_RENDER_INFLUENCE", 4, "b44c53e78b9e639858c224d994a99ddc"};
    EXPECT_TRUE(record.Run(AllOn()));
    EXPECT_GT(record.text.size(), body.size());
    EXPECT_TRUE(record.Has("if (g_is_architect_mode)\n{\n\tfloat heightShade"));
}
TEST(ShaderOverrideGLSL, WaterFetchFillings)
{
    const char* checksum = "8ccd177e40bc2d2722892ccbbf66ed16";
    ShaderOverrideSwitches optimised = AllOn();
    optimised.useOptimizedWaterRendering = true;
    struct Case
    {
        ShaderOverrideGLSLDevice device;
        bool optimisedWater;
        const char* present;
        const char* absent;
        bool declaresA;
    };
    // Each case sets the device values and the water switch, the text that must appear and must
    // not appear, and whether index 0 gets declared.
    const Case cases[] = {
        {{1, true, true}, true, "layout(location = 0) inout vec4 tvn_FragData0", "<FRAMEBUFFER_FETCH>", true},
        {{2, false, true}, true, "r0 = gl_LastFragColorARM;", "#extension <SHADER", true},
        {{1, false, false}, true, "vec4 r0; uint g_is_architect_mode = 1u; ", "#extension", false},
        {{1, false, false}, false, "#extension GL_EXT_clip_cull_distance : enable", "FRAMEBUFFER", true},
        // Another flavour cannot fill the placeholders: it gets the plain text.
        {{3, true, true}, true, "#extension GL_EXT_clip_cull_distance : enable", "FRAMEBUFFER", true},
    };
    for (const Case& test : cases)
    {
        ShaderOverrideSwitches switches = optimised;
        switches.useOptimizedWaterRendering = test.optimisedWater;
        Record record{"#version 320 es\nvoid main(void) {}\n", "water", 4, checksum};
        EXPECT_TRUE(record.RunGLSL(switches, test.device)) << test.present;
        EXPECT_TRUE(record.Has(test.present)) << record.text;
        EXPECT_FALSE(record.Has(test.absent)) << record.text;
        EXPECT_EQ(record.declared.count(0) == 1, test.declaresA) << test.present;
        // No GLSL water case declares index 1.
        EXPECT_EQ(record.declared.count(1), 0u);
    }
    Record ext{"", "water", 4, checksum};
    // Starts from empty text, so only the extension line and the fetch into r0 are written; the
    // returned flag is not checked.
    ext.RunGLSL(optimised, {1, true, false});
    EXPECT_TRUE(ext.Has("#extension GL_EXT_shader_framebuffer_fetch : enable\n"));
    EXPECT_TRUE(ext.Has("r0 = tvn_FragData0;"));
}

TEST(ShaderOverrideGLSL, RoadInfluenceAndBlend)
{
    // Only the GLSL steps run: no shadow switch, no sampler; A at index 0, C at index 1.
    const std::string road = "#version 320 es\nconst vec4 c9 = vec4(0.300000012, 0, 0, 0);\nvoid main(void)\n{\n"
                             "gl_Position = c9;\n}\n";
    Record vertex{road, "road", 0};
    EXPECT_TRUE(vertex.RunGLSL({}, {1, false, false}));
    // The const c9 is moved into main as a non-const vec4, and its first value becomes a ternary
    // comparing the constant with 0u.
    EXPECT_TRUE(vertex.Has("void main(void)\n{\n vec4 c9 = vec4((g_is_architect_mode!=0u ) ? 1000.0f : 0.300000012, "
                           "0, 0, 0);\ngl_Position"))
        << vertex.text;
    EXPECT_FALSE(vertex.Has("const vec4 c9"));
    Record noConstant{"void main(void)\n{\n}\n", "road", 0};
    EXPECT_FALSE(noConstant.RunGLSL({}, {1, false, false}));
    EXPECT_EQ(noConstant.text, "void main(void)\n{\n}\n");

    Record influence{"void main(void)\n{\ntvn_FragData0 = r0;\nif (tvn_FragData0.a <= tvn_ff_constants_ps[1].x) "
                     "discard;\n}\n",
                     "RENDER_INFLUENCE", 4};
    ShaderOverrideSwitches switches = AllOn();
    // In GLSL the tone factor is written as a literal, not declared as a constant; 0.5078125 is
    // 65/128, exact in a float, so it appears unchanged in the text.
    switches.overlayToneFactor = 0.5078125f;
    EXPECT_TRUE(influence.RunGLSL(switches, {1, false, false}));
    EXPECT_EQ(influence.declared[0], "g_is_architect_mode");
    EXPECT_EQ(influence.declared[1], "g_should_draw_contours");
    EXPECT_TRUE(influence.Has(" if (g_is_architect_mode != 0u) { tvn_FragData0.xyz *= 0.5078125; }"));

    const std::string ui = "#version 320 es\nlayout(location = 0) out vec4 tvn_FragData0;\nvoid main(void)\n{\n"
                           "tvn_FragData0 = r0;\n}\n";
    const char* blendKey = "c2f7215a0a4266781ba9a9e94649daaa";
    Record blend{ui, "ui", 4, blendKey};
    EXPECT_TRUE(blend.RunGLSL(AllOn(), {2, true, false}));
    // The extension line goes right after the version line, and the output changes from out to
    // inout so it can be read back for the blend.
    EXPECT_TRUE(blend.Has("#version 320 es\n#extension GL_EXT_shader_framebuffer_fetch : enable\nlayout(location = 0) "
                          "inout vec4"));
    EXPECT_TRUE(blend.Has("r1 = tvn_FragData0;\ntvn_FragData0 = r0*r0.a + r1 * (1.0f - r0.a);"));
    Record otherFlavour{ui, "ui", 4, blendKey};
    // With device flavour 3 the blend is skipped: false, and the text is unchanged.
    EXPECT_FALSE(otherFlavour.RunGLSL(AllOn(), {3, true, false}));
    EXPECT_EQ(otherFlavour.text, ui);
}

TEST(ShaderOverrideGLSL, DepthShading)
{
    ShaderOverrideSwitches on;
    on.useDepthShadingInArchitectMode = true;
    Record pixel{"void main(void)\n{\nr0.xyz = r0.xyz * tvn_vertexColor1.xyz;\ntvn_FragData0.a = r0.w;\n}\n",
                 "MeshShader", 4};
    EXPECT_TRUE(pixel.RunGLSL(on, {1, false, false}));
    // The pixel stage receives worldPosition, and the vertex stage below declares it as an output.
    EXPECT_TRUE(pixel.Has("in vec3 worldPosition;\n"));
    EXPECT_TRUE(pixel.Has("normalShade * clamp(tvn_vertexColor1.xyz / 2, 0.0, 1.0);"));
    EXPECT_EQ(pixel.declared[0], "g_is_architect_mode");

    Record vertex{"void main(void)\n{\nr1.z = dot(r0, c4);\nr2 = r1;\ngl_Position.x = r1.x;\n}\n", "road", 0};
    EXPECT_TRUE(vertex.RunGLSL(on, {1, false, false}));
    EXPECT_TRUE(vertex.Has("{ worldPosition = v0.xyz / (sign(c4.z) * max(0.0003f, abs(c4.z)));}\nr1.z"));
    EXPECT_TRUE(vertex.Has("out vec3 worldPosition;\n"));
}
} // namespace ShaderOverrideTests
