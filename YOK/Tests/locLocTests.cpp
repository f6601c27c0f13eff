#include "locLoc.h"

#include "YOKTestScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace locLocTests
{

// TranslateText looks the text up in a table of translations and returns the text itself when it has none.
const char* kScript = R"(
TranslationTable = { ["Main Menu"] = "old" }
translations = {
  ["[[1][%d1 of %d2][]]"] = "%d1 of %d2",
  ["[[2][100%% %s1][]]"] = "100%% %s1",
  ["[[3][sure][]]"] = "sure",
  ["[[4][%x and %s1][]]"] = "%x and %s1",
  ["[[6][%s][]]"] = "%s|%s3|%r2|50%",
  ["[[7][\127%d\1271][]]"] = "a\127%d\1271\1271",
  ["[[8][%s0][]]"] = "<%s0|%d\127x|%r>",
}
asked = {}
function TranslateText(text)
  asked[#asked + 1] = text
  return translations[text] or text
end
)";

class Loc : public ::testing::Test
{
  protected:
    void SetUp() override { YOK::Loc::Init(); }
    void TearDown() override
    {
        YOK::Loc::Done();
        YOK::Loc::SetFrameworkStringsSource(nullptr);
    }
};

TEST(LocBracketed, Shapes)
{
    const struct
    {
        const char* text;
        bool bracketed;
    } cases[] = {
        {"", true},          {"[[7][Hello][]]", true}, {"[[7][Hello][note]]", true}, {"[[7][Hello]]", false},
        {"[x]", false},      {"Hello", false},         {"]][[7][a][b", false},       {"[[", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YOK::Loc::IsBracketed(c.text), c.bracketed) << c.text;
}

TEST_F(Loc, SubstitutesNumbersAndTranslatedTexts)
{
    YOKTestScript script(kScript);
    EXPECT_EQ(YOK::Loc::Translatef("[[1][%d1 of %d2][]]", 3, 7), "3 of 7");
    EXPECT_EQ(YOK::Loc::Translatef("[[2][100%% %s1][]]", "[[3][sure][]]"), "100% sure");
    // %x stops the parameter reading; %s1 then has nothing to insert.
    EXPECT_EQ(YOK::Loc::Translatef("[[4][%x and %s1][]]", "unused"), "%x and ");
    // No number, a number beyond the parameters, a raw parameter and a lone percent sign at the end.
    std::vector<std::string> params = {"one", "two"};
    EXPECT_EQ(YOK::Loc::Translatef_IntsAsStrings("[[6][%s][]]", params), "||two|50%");
    // DELs after the percent sign, after the letter and between digits; a DEL ending the text is removed.
    std::vector<std::string> eleven = {"p1", "", "", "", "", "", "", "", "", "", "p11"};
    EXPECT_EQ(YOK::Loc::Translatef_IntsAsStrings("[[7][\x7F%d\x7F" "1][]]", eleven), "ap11");
    // A number 0 and a missing number drop the percent sign and the letter only: the 0, a DEL and the rest stay.
    EXPECT_EQ(YOK::Loc::Translatef_IntsAsStrings("[[8][%s0][]]", params), "<0|\x7Fx|>");
}

TEST_F(Loc, PlainTextIsWrappedWithoutScriptCall)
{
    YOKTestScript script(kScript);
    EXPECT_EQ(YOK::Loc::Translatef("Hello"), "[[NOT_IN_BRACKETS][Hello][]]");
    EXPECT_EQ(script.translateCalls, 0);
}

TEST_F(Loc, FailingScriptGivesEmptyText)
{
    YOKTestScript script("function TranslateText(t) error('no') end");
    EXPECT_EQ(YOK::Loc::Translate("[[1][x][]]"), "");
    EXPECT_EQ(YOK::Loc::Translatef("[[1][x][]]"), "");
}

TEST_F(Loc, TupleParametersComeFromItsParts)
{
    YOKTestScript script(R"(
      function TranslateText(text) last = text return text end
    )");
    EXPECT_EQ(YOK::Loc::TranslateTuple("[[5][%d1 items][]]@@@12"), "[[5][12 items][]]");
    // The format asks for more parameters than the tuple has: the missing ones are empty, nothing is read beyond.
    EXPECT_EQ(YOK::Loc::TranslateTuple("[[5][%D1 %d2 %s9][]]@@@a"), "[[5][a  ][]]");
    // Parameters past the tenth are dropped; a single @ is text.
    std::string tuple = "[[8][%r1 %r10 %r11][]]";
    for (int i = 1; i <= 11; ++i)
        tuple += "@@@p" + std::to_string(i);
    EXPECT_EQ(YOK::Loc::TranslateTuple(tuple), "[[8][p1 p10 ][]]");
    EXPECT_EQ(YOK::Loc::TranslateTuple("[[9][a@b][]]"), "[[9][a@b][]]");
    EXPECT_EQ(YOK::Loc::TranslateTuple(""), "");
}

std::vector<std::pair<std::string, std::string>> Strings(const char* prefix)
{
    const std::string p = prefix;
    if (p == "InGame.")
        return {{"InGame.Main-Menu", "Hauptmenu"}, {"InGame.Load-Game", "Laden"}};
    if (p == "Override.")
        return {{"Override.Quit-Now", "Beenden"}};
    return {};
}

TEST_F(Loc, FrameworkStringsMergeOnce)
{
    YOK::Loc::SetFrameworkStringsSource(&Strings);
    YOKTestScript script(kScript);
    YOK::Loc::Translate("[[3][sure][]]");
    EXPECT_EQ(script.Entry("Main Menu"), "Hauptmenu");
    EXPECT_EQ(script.Entry("Main-Menu"), "<nil>");
    EXPECT_EQ(script.Entry("Load-Game"), "Laden");
    EXPECT_EQ(script.Entry("Load Game"), "<nil>");
    EXPECT_EQ(script.Entry("Quit Now"), "Beenden");
    EXPECT_EQ(script.Entry("2240"), "");
    EXPECT_TRUE(YOK::Loc::GetTable()->IsMerged());
}

TEST_F(Loc, MissingTableOnlyPostponesMerge)
{
    YOK::Loc::SetFrameworkStringsSource(&Strings);
    YOKTestScript script("function TranslateText(t) TranslationTable = TranslationTable or {} return t end");
    YOK::Loc::Translate("[[3][sure][]]");
    EXPECT_FALSE(YOK::Loc::GetTable()->IsMerged());
    YOK::Loc::Translate("[[3][sure][]]");
    EXPECT_TRUE(YOK::Loc::GetTable()->IsMerged());
    EXPECT_EQ(script.Entry("Main-Menu"), "Hauptmenu");
}

} // namespace locLocTests

#include "crDateTime.h"

namespace locLocTests
{

TEST_F(Loc, DatesPrintThroughTranslation)
{
    YOKTestScript script(R"(
      names = { ["[[YOK_1647][%s1-%s2-%s3 %s4:%r5:%r6 %s7][datetime_format]]"] = "%s3/%s2/%s1 %s4.%r5 %s7",
                ["[[YOK_1572][Mar][datetime_month]]"] = "Mrz", ["[[YOK_1538][pm][datetime_pm]]"] = "nachm." }
      function TranslateText(t) return names[t] or string.match(t, "^%[%[[^%]]*%]%[(.-)%]%[") or t end
    )");
    SYSTEMTIME t = {2026, 3, 0, 5, 14, 7, 9, 0};
    EXPECT_EQ(YOK::DateTime(t).GetDateTimeTranslated(), "2026/Mrz/05 14.07 nachm.");
}

} // namespace locLocTests
