/*
 * Exercises NString: construction from UTF-8, UTF-16, UTF-32 and encoded data, comparison and case
 * mapping, plain and pattern searching, editing, splitting and joining, trimming, printf-style
 * formatting, and hashing. A recurring rule is that lengths, indices and ranges count code points,
 * not UTF-8 bytes, so many inputs include é or an emoji to expose byte and character mix-ups.
 * FormatVA lets the va_list path of FormatV be checked alongside the variadic Format.
 */
#include "NString.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <unordered_set>

namespace
{
// Hands a real va_list to FormatV; arguments arrive after default promotions, so %hd and %hhd see
// full ints and FormatV itself must narrow them. va_end runs only after FormatV has consumed the
// list.
NString FormatVA(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    NString result = NString::FormatV(format, args);
    va_end(args);
    return result;
}
} // namespace

TEST(NString, ConstructionAndConversion)
{
    // Six code points but ten UTF-8 bytes: three for "caf", two for é, one for the space and four
    // for the emoji.
    const NString text(u"caf\u00E9 \U0001F600");
    EXPECT_EQ(text.GetLength(), 6);
    EXPECT_EQ(text.GetUTF8Size(), 10u);
    EXPECT_STREQ(text.GetUTF8(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(text.GetUTF16(), u"caf\u00E9 \U0001F600");
    EXPECT_EQ(text.GetUTF32(), U"caf\u00E9 \U0001F600");
    EXPECT_EQ(text.GetCharacter(3), U'\u00E9');
    // Index 6 equals the length, and GetCharacter returns 0 there.
    EXPECT_EQ(text.GetCharacter(6), 0u);

    // Encoded data, with or without a terminator; text stops at a NUL.
    EXPECT_EQ(NString("ab\0cd", 5, NStringEncoding::UTF8), "ab");
    // The three characters take one byte each in Windows Latin-1, and passing true adds a one-byte
    // terminator, giving 4.
    const NData latin = NString("\xC3\xA9t\xC3\xA9").GetData(NStringEncoding::WindowsLatin1, true);
    EXPECT_EQ(latin.GetSize(), 4u);
    EXPECT_EQ(NString(latin, NStringEncoding::WindowsLatin1), "\xC3\xA9t\xC3\xA9");
    // One UTF-32 unit plus a four-byte terminator gives 8.
    EXPECT_EQ(NString(u"x").GetData(NStringEncoding::UTF32BE, true).GetSize(), 8u);

    // Invalid UTF-8 is repaired on the way in.
    EXPECT_EQ(NString("a\xFF"
                      "b"),
              "a\xEF\xBF\xBD"
              "b");
    // A null char pointer yields an empty string.
    EXPECT_TRUE(NString(static_cast<const char*>(nullptr)).IsEmpty());
}

TEST(NString, CompareAndCase)
{
    EXPECT_LT(NString("abc").Compare("abd"), 0);
    EXPECT_GT(NString("b").Compare("abc"), 0);
    EXPECT_EQ(NString("Stra\xC3\x9F"
                      "e")
                  .Compare("STRA\xC3\x9F"
                           "E",
                           kNStringNoCase),
              0);
    // Case folding applies to é/É as well as ASCII letters.
    EXPECT_TRUE(NString("\xC3\x89t\xC3\xA9").EqualTo("\xC3\xA9T\xC3\x89", kNStringNoCase));
    EXPECT_FALSE(NString("abc").EqualTo("ABC"));
    // Numeric order compares digit runs by value.
    EXPECT_LT(NString("file9").Compare("file10", kNStringNumeric), 0);
    // Without kNStringNumeric the strings differ first at '9' against '1', so file9 sorts after
    // file10.
    EXPECT_GT(NString("file9").Compare("file10"), 0);
    // Leading zeros do not change a digit run's value, so v007 and v7 compare equal.
    EXPECT_EQ(NString("v007").Compare("v7", kNStringNumeric), 0);

    // ß has no single uppercase letter and becomes "SS", so the result is one character longer
    // than the input.
    EXPECT_EQ(NString("stra\xC3\x9F"
                      "e")
                  .GetUpper(),
              "STRASSE");
    EXPECT_EQ(NString("\xC3\x89T\xC3\x89").GetLower(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(NString("hello wide world").GetCapitals(), "Hello Wide World");
}

TEST(NString, Find)
{
    // Code-point layout: é at 0, "abc" at 1, "ABC" at 4, "abc" at 7, length 10; the one-character
    // é shows that ranges count code points.
    const NString text("\xC3\xA9"
                       "abcABCabc");
    EXPECT_EQ(text.Find("abc"), NRange(1, 3));
    EXPECT_EQ(text.Find("abc", kNStringBackwards), NRange(7, 3));
    EXPECT_EQ(text.Find("ABC", kNStringNoCase), NRange(1, 3));
    EXPECT_EQ(text.Find("ABC", kNStringNoCase | kNStringBackwards), NRange(7, 3));
    // NRange(2, 8) spans indices 2 to 9, so only the "abc" at 7 lies wholly inside; NRange(2, 7)
    // stops at 8 and cuts that match off.
    EXPECT_EQ(text.Find("abc", kNStringNone, NRange(2, 8)), NRange(7, 3));
    EXPECT_EQ(text.Find("abc", kNStringNone, NRange(2, 7)), kNRangeNone); // does not fit in the range
    EXPECT_EQ(text.Find("zzz"), kNRangeNone);
    // An empty search string matches nothing rather than matching at index 0.
    EXPECT_EQ(text.Find(""), kNRangeNone);
    EXPECT_EQ(text.FindAll("abc", kNStringNoCase).size(), 3u);
    EXPECT_TRUE(text.StartsWith("\xC3\x89"
                                "A",
                                kNStringNoCase));
    EXPECT_TRUE(text.EndsWith("abc"));
    // A suffix longer than the string is never found.
    EXPECT_FALSE(NString("ab").EndsWith("xab"));
    EXPECT_TRUE(text.Contains("cA"));
}

// Edits that bring non-ASCII text into an ASCII string must keep indices counting code points.
TEST(NString, IndicesFollowEditsThatAddWideCharacters)
{
    const NString wide("\xC3\xA9");
    std::vector<NString> texts;
    // Each entry builds the same three-character text through a different editing path (append,
    // prepend, insert, range and text replacement, pattern replacement, operator+ and %@
    // formatting), so any path that miscounts after adding é fails the checks below.
    texts.push_back(NString("ab").Append(wide));
    texts.push_back(NString("ab").Prepend(wide));
    texts.push_back(NString("ab").Insert(1, wide));
    NString replaced("abc");
    replaced.Replace(NRange(1, 1), wide);
    texts.push_back(replaced);
    NString searched("abc");
    searched.Replace("b", wide);
    texts.push_back(searched);
    NString patterned("abc");
    patterned.Replace("[b]", wide, kNStringPattern);
    texts.push_back(patterned);
    texts.push_back(NString("ab") + wide);
    texts.push_back(NString::Format("%@b%s", wide, "c"));
    for (const NString& text : texts)
    {
        EXPECT_EQ(text.GetLength(), 3) << text.GetUTF8();
        EXPECT_EQ(text.GetLength(), NIndex(text.GetUTF32().size())) << text.GetUTF8();
        const NRange at = text.Find(wide);
        ASSERT_TRUE(at.IsValid()) << text.GetUTF8();
        EXPECT_EQ(text.GetCharacter(at.location), U'\u00E9') << text.GetUTF8();
        EXPECT_EQ(text.GetString(at), wide) << text.GetUTF8();
    }
    // After Clear, appending ASCII must index by code point again: "y" is at 1.
    NString cleared(wide);
    cleared.Clear();
    cleared.Append("xy");
    EXPECT_EQ(cleared.GetString(NRange(1, 1)), "y");
}

TEST(NString, RegularExpressions)
{
    // Code points: "key" 0 to 2, '=' at 4, "élément" 6 to 12, "42" at 14 and 15.
    const NString text("key = \xC3\xA9l\xC3\xA9ment 42");
    const NPatternGroup group = text.FindGroup("(\\w+)\\s*=\\s*(\\w+)");
    ASSERT_TRUE(group.theRange.IsValid());
    // theGroups holds only the two capture groups, not the whole match, and the second one covers
    // élément at 6 with length 7.
    ASSERT_EQ(group.theGroups.size(), 2u);
    EXPECT_EQ(group.theGroups[1], NRange(6, 7)); // indices count code points
    EXPECT_EQ(text.GetMatch("(\\d+)$"), std::vector<NString>{"42"});
    // A capture group that did not take part in the match comes back as an empty string.
    EXPECT_EQ(text.GetMatch("(x)?(\\d)"), (std::vector<NString>{"", "4"}));
    // IsMatch succeeds on a match anywhere in the text, since "KEY" is not anchored.
    EXPECT_TRUE(text.IsMatch("KEY", kNStringNoCase));
    EXPECT_FALSE(text.IsMatch("KEY"));
    EXPECT_TRUE(text.GetMatch("nothing(here)").empty());
    // Searching backwards with a pattern finds the last digit, "2" at 15.
    EXPECT_EQ(text.Find("\\d", kNStringPattern | kNStringBackwards), NRange(15, 1));
    // \d* on "a1b22" matches empty at 0, "1", empty before 'b', "22", and empty at the end: five
    // matches, since each empty match advances one position.
    EXPECT_EQ(NString("a1b22").FindGroups("\\d*").size(), 5u); // empty matches advance

    // A bad pattern matches nothing and says why.
    NString error;
    // The error text is filled in for a pattern that fails to compile, and matching with that
    // pattern returns false.
    EXPECT_FALSE(NString::IsValidPattern("(", &error));
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_FALSE(text.IsMatch("("));
}

TEST(NString, ReplaceSplitJoin)
{
    NString text("one, two,three");
    // Replace returns how many occurrences it replaced.
    EXPECT_EQ(text.Replace(",", ";"), 2);
    EXPECT_EQ(text, "one; two;three");
    // Both matches are already lowercase, so the text does not change, yet the count is still 2.
    EXPECT_EQ(text.Replace("T", "t", kNStringNoCase), 2);
    // "$1" inserts the first capture, so "one;" and "two;" become "[one]" and "[two]".
    EXPECT_EQ(text.Replace("(\\w+);", "[$1]", kNStringPattern), 2);
    EXPECT_EQ(text, "[one] [two]three");
    EXPECT_EQ(text.Replace("absent", "x"), 0);

    const std::vector<NString> parts = NString("a,,b,").Split(",");
    // Empty fields between and after separators are kept, so Join restores the original exactly.
    EXPECT_EQ(parts, (std::vector<NString>{"a", "", "b", ""}));
    EXPECT_EQ(NString::Join(parts, ","), "a,,b,");
    EXPECT_EQ(NString("a1b22c").Split("\\d+", kNStringPattern), (std::vector<NString>{"a", "b", "c"}));
    // Splitting an empty string gives no parts, not one empty part.
    EXPECT_TRUE(NString().Split(",").empty());

    NString edit("h\xC3\xA9llo");
    // Inserting at 1 gives "h--éllo"; removing NRange(1, 3) then drops "--é"; replacing NRange(1,
    // 2) turns "ll" into "e".
    edit.Insert(1, "--");
    EXPECT_EQ(edit, "h--\xC3\xA9llo");
    edit.Remove(NRange(1, 3));
    EXPECT_EQ(edit, "hllo");
    edit.Replace(NRange(1, 2), "e");
    EXPECT_EQ(edit, "heo");
    EXPECT_EQ(NString("\xC3\xA9"
                      "abc")
                  .GetString(NRange(1, 2)),
              "ab");
    EXPECT_EQ(NString("abc").GetRight(2), "bc");
    // A count beyond the length is clamped to the whole string.
    EXPECT_EQ(NString("abc").GetLeft(10), "abc");
}

TEST(NString, Trim)
{
    // The default trim set includes the no-break space U+00A0 and the ideographic space U+3000 as
    // well as tab, CR and LF.
    NString text(u"\u00A0\t x y \r\n\u3000");
    text.Trim();
    EXPECT_EQ(text, "x y");
    NString custom("--x--");
    custom.TrimLeft("-");
    EXPECT_EQ(custom, "x--");
    custom.TrimRight("-");
    EXPECT_EQ(custom, "x");
    NString blank(" \t ");
    // Trim returns the string itself, so IsEmpty can be called on the result.
    EXPECT_TRUE(blank.Trim().IsEmpty());
}

TEST(NString, Format)
{
    const NString name("W\xC3\xB6rld");
    EXPECT_EQ(NString::Format("Hello %@ #%d", name, 7), "Hello W\xC3\xB6rld #7");
    // "%05.1f" zero-pads 3.1 to width 5 ("003.1"); "%-4s" pads on the right; "%llu" must print the
    // full unsigned 64-bit maximum.
    EXPECT_EQ(NString::Format("%05.1f|%-4s|%x|%llu", 3.14159, "ab", 255, 18446744073709551615ull),
              "003.1|ab  |ff|18446744073709551615");
    // -1 printed as %x shows its 32-bit two's-complement form.
    EXPECT_EQ(NString::Format("%x", -1), "ffffffff");
    // Length modifiers narrow signed values as printf does.
    EXPECT_EQ(NString::Format("%hd|%hhd|%hhi", 70000, 300, 255), "4464|44|-1");
    // Through the va_list path 200 narrows to a signed char as 200 - 256 = -56.
    EXPECT_EQ(FormatVA("%hd|%hhd", 70000, 200), "4464|-56");
    // '*' reads the width or precision from the next argument: width 4 for 42, precision 2 cuts
    // "abc" to "ab".
    EXPECT_EQ(NString::Format("%*d|%.*s", 4, 42, 2, "abc"), "  42|ab");
    EXPECT_EQ(NString::Format("%2$s %1$s", "world", "hello"), "hello world");
    // %C takes a code point and writes it as UTF-8, here U+20AC as E2 82 AC.
    EXPECT_EQ(NString::Format("%c%C", 'a', 0x20AC), "a\xE2\x82\xAC");
    // %S takes a UTF-16 string; a null %s argument prints "(null)".
    EXPECT_EQ(NString::Format("%S|%s", u"wide", static_cast<const char*>(nullptr)), "wide|(null)");
    // Width and precision count characters, not bytes.
    EXPECT_EQ(NString::Format("[%4@]", NString("\xC3\xA9")), "[   \xC3\xA9]");
    EXPECT_EQ(NString::Format("%.1s", "\xC3\xA9t\xC3\xA9"), "\xC3\xA9");
    // Missing arguments, %n and unknown conversions do no harm.
    EXPECT_EQ(NString::Format("%d and %s"), " and ");
    int count = 5;
    // %n writes nothing, so count keeps its 5.
    EXPECT_EQ(NString::Format("a%nb", &count), "ab");
    EXPECT_EQ(count, 5);
    // "%%" gives one '%', and the unknown "%y" is copied unchanged.
    EXPECT_EQ(NString::Format("100%% %y"), "100% %y");

    const NString object("obj");
    // On the va_list path %@ takes a pointer to an NString, while Format accepts the NString
    // itself; %hhu narrows 300 to 44.
    EXPECT_EQ(FormatVA("%@=%ld/%hhu/%s/%.2f", &object, 123456789012L, 300, "t", 0.5),
              "obj=123456789012/44/t/0.50");
}

TEST(NString, HashAndOperators)
{
    // std::unordered_set needs a hash for NString; the duplicate "a" collapses, leaving two
    // entries.
    std::unordered_set<NString> set{"a", "b", "a"};
    EXPECT_EQ(set.size(), 2u);
    // The hash depends on the characters, not on the code-unit width the string was built from.
    EXPECT_EQ(NString("abc").GetHash(), NString(u"abc").GetHash());
    EXPECT_NE(NString("abc").GetHash(), NString("abd").GetHash());
    NString text("ab");
    text += "c";
    EXPECT_EQ(text + "d", "abcd");
    EXPECT_LT(NString("a"), NString("b"));
    EXPECT_TRUE(GetNStringWhitespace().Contains(u"\u00A0"));
}

TEST(NString, FormatVPositionalArguments)
{
    const NString name("x");
    EXPECT_EQ(FormatVA("%2$s=%1$d %2$s", 5, "k"), "k=5 k");
    // 2.25 is an exact binary tie, and the expected "2.2" follows printf's rounding of it.
    EXPECT_EQ(FormatVA("%2$@ %1$.1f", 2.25, &name), "x 2.2");
    // A slot no conversion uses stops reading: the later conversion has no argument.
    EXPECT_EQ(FormatVA("%1$d %3$d", 1, 2, 3), "1 ");
}
