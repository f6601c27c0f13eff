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
    unsigned stage = 4;
    std::string checksum = "00000000000000000000000000000000";
    std::map<unsigned, std::string> declared{};

    bool Run(const ShaderOverrideSwitches& switches = {})
    {
        ShaderOverrideJob job{text, name, stage, checksum,
                              [this](const std::string& constant, unsigned, unsigned index, const char*)
                              {
                                  if (declared.emplace(index, constant).second)
                                  {
                                      const size_t at = text.find("using namespace metal;");
                                      if (at != std::string::npos)
                                          text.insert(at, "constant " + constant + ";\n");
                                  }
                              }};
        return ShaderOverrideMetal(job, switches);
    }
    bool Has(const std::string& what) const { return text.find(what) != std::string::npos; }
    size_t Count(const std::string& what) const
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

const char* const kHeader = "// Name: x\nusing namespace metal;\n";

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
    EXPECT_EQ(vertex.declared[1], "g_is_architect_mode");

    Record vertexHit{std::string(kHeader) + "const float4 c9 = float4(0.300000012, 0, 0, 0);\n", "road", 0};
    EXPECT_TRUE(vertexHit.Run());
    EXPECT_TRUE(vertexHit.Has("c9 = float4(g_is_architect_mode ? 1000 : 0.300000012, 0, 0, 0);"));

    // Pixel without the alpha test: sampler inserted, result false.
    Record pixel{std::string(kHeader) + "{\n\tPOutput output;\n}\n", "road", 4};
    EXPECT_FALSE(pixel.Run());
    EXPECT_TRUE(pixel.Has("max_anisotropy(16));\n\t#define s0 s0_clamped\n\tPOutput output;"));

    Record pixelHit{std::string(kHeader) +
                        "POutput output;\nif (output.color0.a <= tvn_ff_constants_ps[1].x) discard_fragment();\n",
                    "road", 4};
    EXPECT_TRUE(pixelHit.Run());
    EXPECT_TRUE(pixelHit.Has("(g_is_architect_mode ? 0.5f : tvn_ff_constants_ps[1].x)) discard_fragment();"));
    EXPECT_EQ(pixelHit.Count("constant g_is_architect_mode;"), 1u);
}

const char* const kShadow =
    "r2 = float4( float3(res1.sample_compare(s1, (input.texCoord2).xy / (input.texCoord2).w, "
    "(input.texCoord2).z / (input.texCoord2).w)), 1.f);\n";

TEST(ShaderOverride, ShadowComparisonBecomesQualitySwitch)
{
    Record water{std::string(kHeader) + kShadow + "x;\n" + kShadow, "shaders/QV/water.fx", 4};
    EXPECT_TRUE(water.Run());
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
    EXPECT_EQ(other.Count("gather_compare("), 2u * 5u);
    EXPECT_TRUE(other.Has("r2 +="
                          " res1.gather_compare(s1, (input.texCoord2).xy / (input.texCoord2).w, (input.texCoord2).z / "
                          "(input.texCoord2).w, int2(-1, -1));\nr2 = (r2.x + r2.y + r2.z + r2.w) * 0.0625f;"));

    Record none{std::string(kHeader) + "r0 = r1;\n", "terrain", 4};
    EXPECT_FALSE(none.Run());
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
    EXPECT_EQ(colour.text, "output.color0 = c0.xyzx;\n");
    Record both{"const float4 c0 = float4(0.200000003, 0, 0, 0);\noutput.color0 = c0.xxxx;\n", "x", 4,
                "b44c53e78b9e639858c224d994a99ddc"};
    EXPECT_TRUE(both.Run());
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
    EXPECT_TRUE(blend.Has("float4 currentColor [[ color(0) ]]"));
    EXPECT_TRUE(blend.Has("output.color0.xyz = r0.xyz * r0.w + currentColor.xyz * (1.0f - r0.w);"));

    Record imod{"r0.x = imod_sat(r0.x * input.texCoord3.x);", "x", 4, "ca476daecd6111b44302e9e626b1f85e"};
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
        EXPECT_FALSE(Record(record).Run()) << "switch off";
        EXPECT_TRUE(record.Run(AllOn()));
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
    EXPECT_EQ(vertex.text, "vertexColor0 = v1;\noutput.texCoord0.z = r0.z;\nr0.y = v0.y;\noutput.texCoord0.z = r0.z;\n");

    Record pixel{std::string(kHeader) +
                     "output.color0 = r0;\nif (output.color0.a <= tvn_ff_constants_ps[1].x) discard_fragment();\n",
                 "RENDER_INFLUENCE", 4};
    EXPECT_TRUE(pixel.Run(AllOn()));
    EXPECT_TRUE(pixel.Has("if (g_is_architect_mode && g_should_draw_contours)\n{\n"));
    EXPECT_TRUE(pixel.Has(" if (g_is_architect_mode) { output.color0.xyz *= g_overlay_tone_factor; }"));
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
    EXPECT_TRUE(pixel.Has("[[ user(heightValue), flat, function_constant(g_is_architect_mode) ]]"));
    EXPECT_TRUE(pixel.Has("output.color0.a = r0.w;\nif (g_is_architect_mode)\n{\n\tfloat heightShade"));
    EXPECT_TRUE(pixel.Has("\n\tif (output.color0.a <= (c1.x)) discard_fragment();\n\treturn output;\n}"));

    Record noStruct{std::string(kHeader) + "output.color0.a = r0.w;\n", "MeshShader", 4};
    EXPECT_FALSE(noStruct.Run(on));
    EXPECT_EQ(noStruct.text, std::string(kHeader) + "output.color0.a = r0.w;\n");

    const std::string statement = "r1.z = dot(r0, c4);\nr2 = r1;\noutput.position.x = r1.x;\n";
    Record vertex{std::string(kHeader) + "float4 position [[ position ]];\n" + statement + statement, "MeshShader", 0};
    EXPECT_TRUE(vertex.Run(on));
    EXPECT_EQ(vertex.Count("output.heightValue = input.v0.z / (sign(c4.z) * max(0.0003f, fabs(c4.z)));"), 1u);
    EXPECT_TRUE(vertex.Has("float  heightValue [[ user(heightValue), function_constant(g_is_architect_mode) ]];\n"
                           "float4 position"));
}

TEST(ShaderOverride, LargeShaderThroughEveryStep)
{
    std::string body = std::string(kHeader) + "struct PInput\n{\n};\nPOutput output;\n";
    while (body.size() < 100 * 1024)
        body += "r3.xyz = r3.xyz * input.vertexColor1.xyz; // filler text without statements ending\n";
    body += "output.color0.a = r0.w;\noutput.color0 = c0.xxxx;\n";
    Record record{body, "road_MeshShader_water_RENDER_INFLUENCE", 4, "b44c53e78b9e639858c224d994a99ddc"};
    EXPECT_TRUE(record.Run(AllOn()));
    EXPECT_GT(record.text.size(), body.size());
    EXPECT_TRUE(record.Has("if (g_is_architect_mode)\n{\n\tfloat heightShade"));
}
} // namespace ShaderOverrideTests
