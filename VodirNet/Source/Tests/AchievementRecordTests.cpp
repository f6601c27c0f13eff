/*
 * Google Test cases for achievement records. They cover parsing and writing the XML list of
 * unlocked achievements in CVodirNetAchievementDict, the form-encoded unlock body from
 * CUnlockAchvResponder::BuildPostData, and reading achievement definitions with
 * CFetchAchvDetailsResponder::ReadDefinitions. Bytes and Text convert between std::string and
 * NData, and Unlocked builds one list entry. Each test builds its input, makes the call, and
 * checks both the returned error and the resulting contents.
 */
#include "Achievements/CUnlockAchvResponder.h"
#include "Achievements/CAchvRequests.h"
#include "Achievements/VodirNetAchievementTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace AchievementRecordTests
{
// Copies only the characters, without a terminating NUL.
NData Bytes(const std::string& text)
{
    return NData(text.size(), text.data());
}

std::string Text(const NData& data)
{
    return std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
}

// The id and date are inserted without escaping, so callers pass plain text.
std::string Unlocked(const std::string& id, const std::string& date)
{
    return "<unlocked-achievement><id>" + id + "</id><unlocked-date>" + date + "</unlocked-date></unlocked-achievement>";
}

// The expected results show that a list succeeds when at least one entry is valid. In the first
// case "a" is kept and "b" with date 0 is dropped. The third case has no valid entry (zero date,
// non-numeric date, empty id) and fails. Other cases cover a missing date, a date too large for a
// signed 64-bit value, a wrong element name, a wrong root and broken or empty input.
TEST(AchievementRecords, UnlockedEntriesNeedAnIdAndAPositiveDate)
{
    struct Case
    {
        std::string body;
        VodirNetErr expected;
        size_t count;
    };
    const Case cases[] = {
        {"<list>" + Unlocked("a", "1500") + Unlocked("b", "0") + "</list>", kKNetErr_None, 1},
        {"<list><unlocked-achievement><id>a</id></unlocked-achievement></list>", kKNetErr_Unknown, 0},
        {"<list>" + Unlocked("a", "0") + Unlocked("b", "x") + Unlocked("", "5") + "</list>", kKNetErr_Unknown, 0},
        {"<list>" + Unlocked("a", "9223372036854775808") + "</list>", kKNetErr_Unknown, 0},
        {"<list><other><id>a</id><unlocked-date>5</unlocked-date></other></list>", kKNetErr_Unknown, 0},
        {"<nolist/>", kKNetErr_Unknown, 0},
        {"<list><unterminated>", kKNetErr_Unknown, 0},
        {"", kKNetErr_Unknown, 0},
    };
    for (const Case& test : cases)
    {
        // A fresh dictionary for each case keeps counts from carrying over between cases.
        CVodirNetAchievementDict dict;
        EXPECT_EQ(dict.FromXMLData(Bytes(test.body)), test.expected) << test.body;
        EXPECT_EQ(dict.GetSize(), test.count) << test.body;
    }
}

// A list holding only whitespace succeeds and leaves the two held entries in place. A list with
// entries replaces everything held, and when an id repeats the later entry wins, so "c" keeps date
// 40.
TEST(AchievementRecords, AnEmptyListKeepsWhatIsHeldAndAFullOneReplacesIt)
{
    CVodirNetAchievementDict dict;
    ASSERT_EQ(dict.FromXMLData(Bytes("<list>" + Unlocked("a", "10") + Unlocked("b", "20") + "</list>")),
              kKNetErr_None);
    EXPECT_EQ(dict.FromXMLData(Bytes("<list>\n  </list>")), kKNetErr_None);
    EXPECT_EQ(dict.GetSize(), 2u);
    EXPECT_EQ(dict.FromXMLData(Bytes("<list>" + Unlocked("c", "30") + Unlocked("c", "40") + "</list>")), kKNetErr_None);
    ASSERT_EQ(dict.GetSize(), 1u);
    EXPECT_EQ(CVodirNetXMLAchievement::ToServerTime(dict.Find("c")->GetDate()), 40u);
}

// The written list is ordered by id, so "a" comes before "b&c=d<e>". Entries are indented with
// tabs, and &, < and > in ids are escaped. Reading the text back restores the raw id and both
// dates unchanged.
TEST(AchievementRecords, WrittenListsReadBackWithEscapedIds)
{
    CVodirNetAchievementDict dict;
    dict.Set(CVodirNetXMLAchievement("b&c=d<e>", CVodirNetXMLAchievement::FromServerTime(1500)));
    dict.Set(CVodirNetXMLAchievement("a", CVodirNetXMLAchievement::FromServerTime(1700000000123)));
    const std::string written = Text(dict.ToXMLData());
    EXPECT_EQ(written, "<list>\n"
                       "\t<unlocked-achievement>\n\t\t<id>a</id>\n\t\t<unlocked-date>1700000000123</unlocked-date>\n"
                       "\t</unlocked-achievement>\n"
                       "\t<unlocked-achievement>\n\t\t<id>b&amp;c=d&lt;e&gt;</id>\n"
                       "\t\t<unlocked-date>1500</unlocked-date>\n\t</unlocked-achievement>\n"
                       "</list>\n");
    CVodirNetAchievementDict back;
    ASSERT_EQ(back.FromXMLData(dict.ToXMLData()), kKNetErr_None);
    ASSERT_EQ(back.GetSize(), 2u);
    ASSERT_NE(back.Find("b&c=d<e>"), nullptr);
    EXPECT_EQ(CVodirNetXMLAchievement::ToServerTime(back.Find("b&c=d<e>")->GetDate()), 1500u);
    EXPECT_EQ(CVodirNetXMLAchievement::ToServerTime(back.Find("a")->GetDate()), 1700000000123u);
}

// The body starts with client_time set to the current server time, then lists id and unlock_time
// pairs. The time is only checked to be digits within 60000 of the test's own reading, since it
// moves between calls.
TEST(AchievementRecords, UnlockBodiesAreFormEncodedInIdOrder)
{
    CVodirNetAchievementDict one;
    one.Set(CVodirNetXMLAchievement("A", CVodirNetXMLAchievement::FromServerTime(2000)));
    const std::string body = Text(CUnlockAchvResponder::BuildPostData(one));
    const std::string prefix = "client_time=";
    const std::string suffix = "&id=A&unlock_time=2000";
    ASSERT_GT(body.size(), prefix.size() + suffix.size()) << body;
    ASSERT_EQ(body.substr(0, prefix.size()), prefix);
    ASSERT_EQ(body.substr(body.size() - suffix.size()), suffix);
    const std::string time = body.substr(prefix.size(), body.size() - prefix.size() - suffix.size());
    ASSERT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << body;
    const uint64_t now = CVodirNetXMLAchievement::ToServerTime(NDate());
    EXPECT_NEAR(double(std::stoull(time)), double(now), 60000.0);

    CVodirNetAchievementDict two;
    two.Set(CVodirNetXMLAchievement("z", CVodirNetXMLAchievement::FromServerTime(7)));
    two.Set(CVodirNetXMLAchievement("a&b=c d", CVodirNetXMLAchievement::FromServerTime(8)));
    const std::string encoded = Text(CUnlockAchvResponder::BuildPostData(two));
    // Pairs follow id order, so "a&b=c d" comes before "z" even though it was added second. Its &,
    // = and space are percent-encoded as %26, %3D and %20.
    EXPECT_NE(encoded.find("&id=a%26b%3Dc%20d&unlock_time=8&id=z&unlock_time=7"), std::string::npos) << encoded;
}

// The expected values show several rules. A non-numeric max-progress reads as 0, and a string
// without xml:lang is ignored. A repeated language keeps its last text, and a missing description
// is empty. A second "quiet" definition replaces the first one whole, so the "TRUE" secret is
// lost. A definition without an id is stored under "".
TEST(AchievementRecords, DefinitionsReadTheirFieldsAndTexts)
{
    const std::string document = R"(<list>
  <achievement>
    <id>mayor</id><icon-filename>mayor.png</icon-filename><secret>true</secret><points>25</points>
    <progress-stat>houses</progress-stat><min-progress>1</min-progress><max-progress>abc</max-progress>
    <numeric-id>77</numeric-id>
    <localised-names><string xml:lang="en">Mayor</string><string>Lost</string>
      <string xml:lang="de">Buergermeister</string><string xml:lang="de">Oberbuergermeister</string></localised-names>
    <localised-descriptions><string xml:lang="en">Be elected</string></localised-descriptions>
  </achievement>
  <achievement><id>quiet</id><secret>TRUE</secret><points>abc</points></achievement>
  <achievement><id>quiet</id><points>3</points></achievement>
  <achievement><icon-filename>orphan.png</icon-filename></achievement>
</list>)";
    CVodirNetAchievementDetailsDict dict;
    VodirNetAchievementDetailsDownloaded_t result;
    CFetchAchvDetailsResponder::ReadDefinitions(Bytes(document), dict, result);
    EXPECT_EQ(result.mError, kKNetErr_None);
    EXPECT_EQ(result.mCount, 3u); // "mayor", "quiet" and the one without an id
    const CVodirNetXMLAchievementDetails* mayor = dict.Find("mayor");
    ASSERT_NE(mayor, nullptr);
    EXPECT_EQ(mayor->GetIconFilename(), "mayor.png");
    EXPECT_TRUE(mayor->IsSecret());
    EXPECT_EQ(mayor->GetPoints(), 25);
    EXPECT_EQ(mayor->GetProgressStat(), "houses");
    EXPECT_EQ(mayor->GetMinProgress(), 1);
    EXPECT_EQ(mayor->GetMaxProgress(), 0);
    EXPECT_EQ(mayor->GetNumericID(), 77u);
    EXPECT_EQ(mayor->GetLocalizedName(kISOLanguageEnglish), "Mayor");
    EXPECT_EQ(mayor->GetLocalizedName(kISOLanguageGerman), "Oberbuergermeister");
    EXPECT_EQ(mayor->GetLocalizedDescription(kISOLanguageGerman), "");
    // Unsupported languages read the texts of the one they map to.
    EXPECT_EQ(mayor->GetLocalizedName(kISOLanguageEnglishBritish), "Mayor");
    const CVodirNetXMLAchievementDetails* quiet = dict.Find("quiet");
    ASSERT_NE(quiet, nullptr);
    EXPECT_FALSE(quiet->IsSecret());
    EXPECT_EQ(quiet->GetPoints(), 3);
    ASSERT_NE(dict.Find(""), nullptr);
    EXPECT_EQ(dict.Find("")->GetIconFilename(), "");

    // A document whose root is not a list reports kKNetErr_Unknown and leaves the dictionary
    // empty, dropping the three definitions read before.
    CFetchAchvDetailsResponder::ReadDefinitions(Bytes("<definitions/>"), dict, result);
    EXPECT_EQ(result.mError, kKNetErr_Unknown);
    EXPECT_TRUE(dict.IsEmpty());
}
} // namespace AchievementRecordTests
