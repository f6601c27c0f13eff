/*
 * Tests the conversions of a shader definition: to text made of "|"-prefixed tokens, back from
 * "name|tokens" text, and to a null-terminated D3DX macro array. Helpers build a definition from
 * its four words and defines, render it into a fixed buffer, and collect macro pairs while
 * checking the terminating entry. The cases cover flag bits, counts, extra defines, buffer and
 * capacity limits, and overlong input.
 */
#include "reShaderDef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace reShaderDefTests
{

// Defines default to the empty string.
QV::TShaderDef Def(uint16_t hardware, uint32_t features, uint32_t geometry, uint16_t pass, const char* defines = "")
{
    QV::TShaderDef d;
    d.hardware = hardware;
    d.features = features;
    d.geometry = geometry;
    d.pass = pass;
    d.defines = YOK::StrID(defines);
    return d;
}

// A failed conversion is reported through EXPECT, and whatever the buffer holds is still returned.
std::string ToString(const QV::TShaderDef& d, bool skipHardware = false)
{
    char buffer[1024];
    EXPECT_TRUE(QV::ShaderDefToString(d, buffer, sizeof(buffer), skipHardware));
    return buffer;
}

// n includes the terminating null entry, so pairs stop one short of it. When n is 0 nothing is
// collected or checked.
std::vector<std::pair<std::string, std::string>> Macros(const QV::TShaderDef& d)
{
    D3DXMACRO macros[32];
    const int n = QV::ShaderDefToMacro(d, macros, 32);
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i + 1 < n; ++i)
        out.emplace_back(macros[i].Name, macros[i].Definition);
    if (n > 0)
    {
        EXPECT_EQ(macros[n - 1].Name, nullptr);
        EXPECT_EQ(macros[n - 1].Definition, nullptr);
    }
    return out;
}

TEST(ShaderDef, StringForms)
{
    struct Case
    {
        QV::TShaderDef def;
        const char* text;
    } cases[] = {
        {Def(0, 0, 0, 0), ""},
        {Def(0x11, 0x4000001, 0x20000, 0), "|SHADOWNV|SM3|DIFFUSEMAP|LINEAR_COLOR|INST_METHOD 2"},
        {Def(0, 0x40, 0, 0), "|AO 2"},
        {Def(0, 0xC0000000u, 0, 0), "|BPREMUL"},
        {Def(0, 0, 0x01000000, 0), "|MAX_INST 2"},
        {Def(0, 0, 0x26000000, 0), "|MAX_INST 39"},
        {Def(0x84, 0, 0, 0x3 << 5 | 0x2), "|GPU_DX9|DEPTH_INTZ|SHADOW|POINTLIGHTS 3"},
        {Def(0, 0, 1 << 7, 0, "|MASKED_CM|X 5"), "|VNUV|MASKED_CM|X 5"},
        {Def(0, 0x7, 0x3010, 0), "|DIFFUSEMAP|NORMALMAP|NORMALMAP 2|VFSKIN|BONES3"},
    };
    // Each non-empty text must also read back to an equal definition.
    for (const auto& c : cases)
    {
        EXPECT_EQ(ToString(c.def), c.text);
        QV::TShaderDef back;
        // The empty case is skipped: reading needs a bar, and "" has none.
        if (*c.text)
        {
            // The reader expects a file name before the first bar, hence the "file.fx" prefix.
            ASSERT_TRUE(QV::StringToShaderDef((std::string("file.fx") + c.text).c_str(), back)) << c.text;
            EXPECT_TRUE(back == c.def) << c.text;
        }
    }
    // Skipping hardware removes SHADOWNV and SM3, the hardware tokens of 0x11, leaving only the
    // feature.
    EXPECT_EQ(ToString(Def(0x11, 0x1, 0, 0), true), "|DIFFUSEMAP");
}

TEST(ShaderDef, Macros)
{
    using M = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Macros(Def(0, 0, 0, 0)), M{});
    // Flag macros take the value "1"; counted ones carry their number.
    EXPECT_EQ(Macros(Def(0x11, 0x4000001, 0x20000, 0)),
              (M{{"SHADOWNV", "1"}, {"SM3", "1"}, {"DIFFUSEMAP", "1"}, {"LINEAR_COLOR", "1"}, {"INST_METHOD", "2"}}));
    EXPECT_EQ(Macros(Def(0, 0x40, 0, 0)), (M{{"AO", "2"}}));
    // 2 << 7 in geometry gives VNUVS. Extra defines follow the built-in macros, and a token with
    // no value gets "1".
    EXPECT_EQ(Macros(Def(0, 0, 0x01000000 | (2 << 7), 0, "|A|B c")),
              (M{{"VNUVS", "1"}, {"MAX_INST", "2"}, {"A", "1"}, {"B", "c"}}));
    // Instance counts past the 40 number texts are formatted.
    EXPECT_EQ(Macros(Def(0, 0, 0xFF000000u, 0)), (M{{"MAX_INST", "256"}}));

    D3DXMACRO macros[4];
    // An empty definition needs only the terminator, so capacity 1 returns 1.
    EXPECT_EQ(QV::ShaderDefToMacro(Def(0, 0, 0, 0), macros, 1), 1);
    // Two flags plus the terminator need 3 entries. Capacity 2 returns 0 rather than a partial
    // array.
    EXPECT_EQ(QV::ShaderDefToMacro(Def(0, 0x3, 0, 0), macros, 2), 0);
    EXPECT_EQ(QV::ShaderDefToMacro(Def(0, 0x3, 0, 0), macros, 3), 3);
    EXPECT_EQ(QV::ShaderDefToMacro(Def(0, 0, 0, 0), macros, 0), 0);
}

TEST(ShaderDef, StringBufferLimits)
{
    char buffer[8];
    // "|SM3" needs 4 + NUL; "|DIFFUSEMAP" does not fit after it.
    EXPECT_FALSE(QV::ShaderDefToString(Def(0x1, 0x1, 0, 0), buffer, sizeof(buffer), false));
    // On failure the buffer keeps the tokens that fitted.
    EXPECT_STREQ(buffer, "|SM3");
    // Five bytes hold "|SM3" and its NUL; four do not.
    EXPECT_TRUE(QV::ShaderDefToString(Def(0x1, 0, 0, 0), buffer, 5, false));
    EXPECT_FALSE(QV::ShaderDefToString(Def(0x1, 0, 0, 0), buffer, 4, false));
}

TEST(ShaderDef, OverlongDefinesAreRefused)
{
    const std::string longName = "|" + std::string(256, 'N');
    const std::string longValue = "|A " + std::string(256, 'v');
    const std::string fits = "|" + std::string(255, 'N') + " " + std::string(255, 'v');
    D3DXMACRO macros[4];
    // 256-character names or values are refused. The 255-character pair fits and gives one macro
    // plus the terminator.
    EXPECT_EQ(QV::ShaderDefToMacro(Def(0, 0, 0, 0, longName.c_str()), macros, 4), 0);
    EXPECT_EQ(QV::ShaderDefToMacro(Def(0, 0, 0, 0, longValue.c_str()), macros, 4), 0);
    EXPECT_EQ(QV::ShaderDefToMacro(Def(0, 0, 0, 0, fits.c_str()), macros, 4), 2);

    QV::TShaderDef d;
    std::string many = "x";
    for (int i = 0; i < 300; ++i)
        many += "|TOKEN" + std::to_string(i);
    // 300 tokens overflow the defines buffer; the text is cut to fit, keeping the leading tokens
    // in order.
    ASSERT_TRUE(QV::StringToShaderDef(many.c_str(), d));
    EXPECT_LT(std::strlen(d.defines), size_t(QV::ShaderDefinesBufferSize));
    EXPECT_EQ(std::string(d.defines).rfind("|TOKEN0|TOKEN1|", 0), 0u);
}

TEST(ShaderDef, Reading)
{
    QV::TShaderDef d;
    EXPECT_FALSE(QV::StringToShaderDef("no bar", d));
    EXPECT_FALSE(QV::StringToShaderDef(nullptr, d));

    // The empty token between the two bars leaves defines as a lone "|".
    ASSERT_TRUE(QV::StringToShaderDef("shaders/a.fx||SM3", d));
    EXPECT_EQ(d.hardware, 0x1);
    EXPECT_STREQ(d.defines, "|");

    ASSERT_TRUE(QV::StringToShaderDef("x|VNUV|V|M|P|AO 2|ZZ 3", d));
    EXPECT_EQ(d.geometry, 1u << 7); // the first identifier beginning with NUV
    EXPECT_EQ(d.features, 0x40u);
    EXPECT_STREQ(d.defines, "|V|M|P|ZZ 3");

    // Instance counts outside the number texts and point lights past 15 are dropped, not shifted into other bits.
    for (const char* text : {"x|MAX_INST 1", "x|MAX_INST 40", "x|MAX_INST 1000", "x|POINTLIGHTS 16"})
    {
        ASSERT_TRUE(QV::StringToShaderDef(text, d));
        EXPECT_EQ(d.geometry, 0u) << text;
        EXPECT_EQ(d.pass, 0u) << text;
        EXPECT_STREQ(d.defines, "") << text;
    }
    // A count that is not a number stays in defines as an unknown token.
    ASSERT_TRUE(QV::StringToShaderDef("x|MAX_INST abc", d));
    EXPECT_STREQ(d.defines, "|MAX_INST abc");
}

TEST(ShaderDef, RoundTripOfCounts)
{
    for (uint32_t count = 2; count <= 39; ++count)
        for (uint16_t lights = 0; lights <= 15; lights += 5)
        {
            // The instance count is stored as count - 1 in the top byte (count 2 is 0x01000000),
            // and point lights sit from bit 5 of pass (15 is 0x1E0).
            const QV::TShaderDef d = Def(0x95, 0x1, (count - 1) << 24, uint16_t(lights << 5));
            QV::TShaderDef back;
            ASSERT_TRUE(QV::StringToShaderDef(("f" + ToString(d)).c_str(), back));
            EXPECT_TRUE(back == d) << count << " " << lights;
        }
}

} // namespace reShaderDefTests
