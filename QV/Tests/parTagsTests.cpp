/*
 * Checks the particle tag table and the readers that take a value from an XML element only when
 * the element's tag matches. Each test parses a snippet through EachElement, whose callback runs
 * the readers on every element, and then compares the readers' out-parameters with the expected
 * values. The outputs start from values the readers would not produce, so a test can tell an
 * untouched output from a written one.
 */
#include "Particles/parTags.h"
#include "blkMemBlock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace parTagsTests
{

using namespace QV::Particles;

// Parses one document and hands every element to the callback.
class EachElement : public YOK::IXmlReader
{
  public:
    explicit EachElement(std::function<void(const YOK::IXmlElement*)> fn) : m_fn(std::move(fn)) {}
    const char* BeginElement(const YOK::IXmlElement* e) override
    {
        m_fn(e);
        return nullptr;
    }
    const char* EndElement(const YOK::IXmlElement*) override { return nullptr; }

    void Parse(const std::string& xml)
    {
        // The block is sized to the text before the write, and then the whole string is copied in.
        // The parser reads from this block, not from the std::string.
        YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(16);
        block->SetSize(uint32_t(xml.size()));
        block->Write(0, xml.data(), uint32_t(xml.size()));
        const char* error = YOK::XML::CreateXmlParser()->Parse(block, this);
        // ASSERT_EQ returns only from Parse, so the calling test still reaches its EXPECTs. The
        // message shows the parser's error and the snippet that failed.
        ASSERT_EQ(error, nullptr) << error << " in " << xml;
    }

  private:
    std::function<void(const YOK::IXmlElement*)> m_fn;
};

TEST(ParticleTags, NinetyFourNamesWithTheLiteralPrefix)
{
    EXPECT_EQ(TagCount, 94);
    EXPECT_STREQ(idParticleSystem.c_str(), "my:particle-system");
    EXPECT_STREQ(idPeriodPercent.c_str(), "my:percent-period");
    EXPECT_STREQ(idTexAnimType.c_str(), "my:texture-anim");
    EXPECT_STREQ(idGameTimeAnimated.c_str(), "my:game-time-animated");
}

TEST(ParticleTags, ReadersConvertTheirValueForms)
{
    struct Case
    {
        const char* element;
        int time;
        float f;
        bool flag;
        unsigned color;
    };
    // Each row lists what the four readers leave after one element. "0,0015" seconds becomes 1 ms.
    // A bare "-1" stays -1 rather than becoming -1000. Only "1" reads as true. Text that is not a
    // number gives 0. Without my:r/g/b the colour is opaque black, and r="300" keeps only its low
    // byte 0x2C, since 300 = 0x12C.
    const Case cases[] = {
        {R"(<my:v my:value="-1"/>)", -1, -1.0f, false, 0xFF000000u},
        {R"(<my:v my:value="-1.5"/>)", -1500, -1.5f, false, 0xFF000000u},
        {R"(<my:v my:value="0,0015"/>)", 1, 0.0015f, false, 0xFF000000u},
        {R"(<my:v my:value="2,5"/>)", 2500, 2.5f, false, 0xFF000000u},
        {R"(<my:v my:value="1"/>)", 1000, 1.0f, true, 0xFF000000u},
        {R"(<my:v my:value="2"/>)", 2000, 2.0f, false, 0xFF000000u},
        {R"(<my:v my:value="true"/>)", 0, 0.0f, false, 0xFF000000u},
        {R"(<my:v my:r="300"/>)", 0, 0.0f, false, 0xFF2C0000u},
        {R"(<my:v my:r="1" my:g="2" my:b="3"/>)", 0, 0.0f, false, 0xFF010203u},
    };
    const YOK::StrID tag("my:v");
    for (const Case& c : cases)
    {
        // These non-zero starting values show that each reader overwrites its output in every row,
        // not only when the text parses.
        int time = 7;
        float f = 7.0f;
        bool flag = true;
        unsigned color = 7;
        EachElement each([&](const YOK::IXmlElement* e) {
            ReadTime(e, tag, time);
            ReadFloat(e, tag, f);
            ReadBool(e, tag, flag);
            ReadColor(e, tag, color);
        });
        each.Parse(c.element);
        EXPECT_EQ(time, c.time) << c.element;
        EXPECT_FLOAT_EQ(f, c.f) << c.element;
        EXPECT_EQ(flag, c.flag) << c.element;
        EXPECT_EQ(color, c.color) << c.element;
    }
}

TEST(ParticleTags, ReadersIgnoreOtherTags)
{
    // The first parse uses a tag that none of the readers asks for, so all four outputs keep their
    // starting values. The later parses each match exactly one reader.
    int value = 5;
    Range<float> range{1.0f, 2.0f};
    D3DXVECTOR3 v(1.0f, 2.0f, 3.0f);
    std::string text = "kept";
    EachElement each([&](const YOK::IXmlElement* e) {
        ReadInt(e, idSegments, value);
        ReadRange(e, idSize, range);
        ReadVector(e, idPos, v);
        ReadString(e, idTexture, text);
    });
    each.Parse(R"(<my:other my:value="9" my:min="3" my:x="4"/>)");
    EXPECT_EQ(value, 5);
    EXPECT_EQ(range.min, 1.0f);
    EXPECT_EQ(v, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(text, "kept");
    // A comma decimal separator is accepted, so "4,5" reads as 4.5.
    each.Parse(R"(<my:size my:min="3" my:max="4,5"/>)");
    EXPECT_EQ(range.max, 4.5f);
    each.Parse(R"(<my:pos my:x="4" my:z="-1"/>)");
    // An attribute left out of a matched element becomes 0, as my:y does here, instead of keeping
    // the old 2.
    EXPECT_EQ(v, D3DXVECTOR3(4.0f, 0.0f, -1.0f));
    each.Parse(R"(<my:texture/>)");
    // A matched element with no my:value empties the string.
    EXPECT_EQ(text, "");
}

TEST(ParticleTags, BinsMaskTakesLettersOnly)
{
    // Each letter sets the bit of its alphabet position, ignoring case: a is bit 0, c is bit 2 and
    // Z is bit 25. Dashes and digits add nothing.
    EXPECT_EQ(ParseBinsMask("a-c"), 0b101u);
    EXPECT_EQ(ParseBinsMask("AbZ"), 0b11u | 1u << 25);
    EXPECT_EQ(ParseBinsMask("0"), 0u);
    EXPECT_EQ(ParseBinsMask(""), 0u);
    // A null pointer is accepted and gives an empty mask.
    EXPECT_EQ(ParseBinsMask(nullptr), 0u);
    EXPECT_EQ(ParseBinsMask("\xE4z"), 1u << 25); // bytes above ASCII are not letters
}

TEST(ParticleTags, TimeRangesConvertBothEnds)
{
    Range<int> range;
    EachElement each([&](const YOK::IXmlElement* e) { ReadTimeRange(e, idLifetime, range); });
    // 0,5 seconds becomes 500 ms. 1e12 seconds does not fit in an int, so max is clamped to
    // 2147483647.
    each.Parse(R"(<my:lifetime my:min="0,5" my:max="1e12"/>)");
    EXPECT_EQ(range.min, 500);
    EXPECT_EQ(range.max, 2147483647); // saturates instead of overflowing
}

} // namespace parTagsTests
