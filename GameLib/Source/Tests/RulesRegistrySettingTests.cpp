/*
 * Checks how CRegistrySetting builds one typed registry value from an attribute map or a parsed
 * XML element, and how Set, Exists and the Get… readers move that value to and from the registry
 * under the fixture's test key. Integer text is read with its base prefix, string values can be
 * picked by the host language, and the force mark depends on where it appears. ReadInt, Has, Parse
 * and kRulesTestKey come from the fixture.
 */
#include "RulesFixture.h"

#include "Rules/CRegistrySetting.h"

namespace RulesRegistrySettingTests
{
using Rules::CRegistrySetting;

class RegistrySetting : public RulesFixture
{
};

TEST_F(RegistrySetting, IntegerTextsReadWithTheirBase)
{
    // Integer text is read like C's base-0 parsing: a leading 0 means octal and 0x hex, parsing
    // stops at the first non-digit, and text with no digits gives 0; an empty type also means
    // integer.
    const struct
    {
        const char* type;
        const char* text;
        int expected;
    } cases[] = {
        {"int", "abc", 0}, {"int", "010", 8}, {"integer", "0x1F", 31}, {"", "42", 42},
        {"int", "7.9", 7}, {"int", "-3", -3}, {"int", "", 0},
    };
    for (const auto& c : cases)
    {
        const CRegistrySetting setting(
            CRegistrySetting::StringMap{{"type", c.type}, {"name", "N"}, {"value", c.text}});
        ASSERT_EQ(setting.GetRegistryValue().GetType(), kRegistryTypeInteger) << c.text;
        EXPECT_EQ(setting.GetRegistryValue().GetInteger(), c.expected) << c.text;
        // An unforced setting is written by Set(false), so the registry must then hold the same
        // integer.
        setting.Set(false);
        EXPECT_EQ(ReadInt("N"), c.expected) << c.text;
    }
}

TEST_F(RegistrySetting, SettingElementWithoutKeyWritesTheSetupKey)
{
    // An empty key element falls back to the fixture's setup key.
    const CRegistrySetting setting(
        Parse("<setting type='double'><key/><name>Gamma</name><value>1.5</value></setting>"));
    EXPECT_EQ(setting.GetKey(), kRulesTestKey);
    EXPECT_FALSE(setting.IsForced());
    // Set(true) leaves an unforced setting unwritten, and only the later Set(false) stores it.
    setting.Set(true);
    EXPECT_FALSE(Has("Gamma"));
    setting.Set(false);
    EXPECT_EQ(GetBrixRegistryFloat64(kRulesTestKey, "Gamma", HKEY_CURRENT_USER), 1.5);
    // The summary is the name and the value text joined by a colon.
    EXPECT_EQ(setting.GetSummaryText(), "Gamma: 1.5");
}

TEST_F(RegistrySetting, ForceMarks)
{
    // A force element or map entry forces the setting whatever its text, even false or 0; as an
    // attribute, TRUE forces and yes does not.
    EXPECT_TRUE(CRegistrySetting(Parse("<setting><name>A</name><force>false</force></setting>")).IsForced());
    EXPECT_TRUE(CRegistrySetting(Parse("<value name='A' force='TRUE'>1</value>"), "K").IsForced());
    EXPECT_FALSE(CRegistrySetting(Parse("<value name='A' force='yes'>1</value>"), "K").IsForced());
    EXPECT_TRUE(CRegistrySetting(CRegistrySetting::StringMap{{"name", "A"}, {"force", "0"}}).IsForced());
}

TEST_F(RegistrySetting, ValueTextFollowsTheLanguage)
{
    // The outer value element holds one child per language, tagged with xml:lang.
    const NXMLNode* element = Parse("<value name='Greeting' type='string'><value xml:lang='en'>Hello</value>"
                                    "<value xml:lang='pt-BR'>Ola</value></value>");
    const struct
    {
        const char* language;
        const char* expected;
    } cases[] = {{"pt_BR", "Ola"}, {"de", "Hello"}, {"", "Hello"}};
    for (const auto& c : cases)
    {
        mHost.mLanguage = c.language;
        EXPECT_EQ(CRegistrySetting(element, "K").GetRegistryValue().GetString(), c.expected) << c.language;
    }
    mHost.mLanguage = "de";
    // Untagged child values give the first one, and an element with no value children uses its own
    // text.
    EXPECT_EQ(CRegistrySetting(Parse("<v type='string'><value>first</value><value>second</value></v>"), "K")
                  .GetRegistryValue()
                  .GetString(),
              "first");
    EXPECT_EQ(CRegistrySetting(Parse("<v type='string'>own</v>"), "K").GetRegistryValue().GetString(), "own");
}

TEST_F(RegistrySetting, NothingWrittenWithoutAName)
{
    // With no name, neither Set call writes anything, not even an entry with an empty name.
    const CRegistrySetting setting(CRegistrySetting::StringMap{{"value", "3"}, {"force", ""}});
    setting.Set(false);
    setting.Set(true);
    EXPECT_FALSE(Has(""));
    EXPECT_EQ(CRegistrySetting().GetSummaryText(), ": ");
}

TEST_F(RegistrySetting, ReadsWhatTheRegistryHolds)
{
    const CRegistrySetting setting(CRegistrySetting::StringMap{{"name", "Count"}, {"value", "5"}});
    int read = 99;
    // Before the registry holds the name, Exists is false and a failed GetInteger leaves its
    // output untouched.
    EXPECT_FALSE(setting.Exists());
    EXPECT_FALSE(setting.GetInteger(read));
    EXPECT_EQ(read, 99);
    SetBrixRegistryInt32(kRulesTestKey, "Count", -1, HKEY_CURRENT_USER);
    EXPECT_TRUE(setting.Exists());
    EXPECT_TRUE(setting.GetInteger(read));
    EXPECT_EQ(read, -1);
    // GetString reads whatever the registry holds under the name, whatever type the setting was
    // declared with.
    SetBrixRegistryString(kRulesTestKey, "Count", "text", HKEY_CURRENT_USER);
    NString text;
    EXPECT_TRUE(setting.GetString(text));
    EXPECT_EQ(text, "text");
}
} // namespace RulesRegistrySettingTests
