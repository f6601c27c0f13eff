/*
 * Tests for the strings-file parser in CVodirStringsMap. They cover escape handling, line syntax
 * and recovery from bad lines, game, platform and edition qualifiers on keys, the legacy pass that
 * resolves values naming earlier keys, and the encodings ParseFile accepts. Each test parses text
 * or files into a fresh map and reads values back through Value.
 */
#include "Strings/CVodirStringsMap.h"
#include "Testing/NTestFolder.h"

#include <string>

namespace strings_file_tests
{
// An absent key becomes the visible marker "<missing>", so a failed lookup shows up in the
// expectation's message without a separate null check.
NString Value(const CVodirStringsMap& map, const char* key)
{
    const NString* value = map.GetString(key);
    return value != nullptr ? *value : NString("<missing>");
}

CVodirStringsMap Parse(const std::string& text, const char* game = "", const char* platform = "",
                       const char* edition = "")
{
    CVodirStringsMap map;
    map.ParseText(text, game, platform, edition);
    return map;
}

TEST(StringsFile, EscapeTable)
{
    struct Case
    {
        const char* raw; // between the value's quotes in the file
        const char* value;
    };
    // The table pins down these rules. \r\n collapses to one line feed. \x needs two hex digits,
    // otherwise the backslash is dropped and the text kept. A \x00 escape yields nothing. An
    // unknown escape keeps only its letter. A backslash before a line break keeps the break as a
    // line feed.
    const Case cases[] = {
        {R"(a\nb)", "a\nb"},
        {R"(a\rb)", "a\rb"},
        {R"(a\r\nb)", "a\nb"},
        {R"(a\tb)", "a\tb"},
        {R"(\x41\x7a\x7A)", "Azz"},
        {R"(\xC3\xA9)", "\xC3\xA9"},
        {R"(\x4)", "x4"},
        {R"(\xZZ)", "xZZ"},
        {R"(a\x00b)", "ab"},
        {R"(say \"hi\")", "say \"hi\""},
        {R"(back\\slash)", "back\\slash"},
        {R"(\q)", "q"},
        {"one\\\ntwo", "one\ntwo"},
        {"one\\\r\ntwo", "one\ntwo"},
        {R"(end\\)", "end\\"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        // Each value is followed by a second entry, so a case that consumes too much or too little
        // of the line shows up as a wrong Next.
        CVodirStringsMap map = Parse(std::string("\"Key\" = \"") + c.raw + "\";\n\"Next\" = \"after\";\n");
        EXPECT_EQ(Value(map, "Key"), c.value) << c.raw;
        EXPECT_EQ(Value(map, "Next"), "after") << c.raw;
    }
    // A backslash ending the raw text gives nothing.
    EXPECT_EQ(CVodirStringsMap::BufferValue("abc\\"), "abc");
}

TEST(StringsFile, LineSyntax)
{
    CVodirStringsMap map = Parse("/* \"Comment\" = \"counts\"; */\n"
                                 "\"Title\" = \"Hello\"; // trailing text\n"
                                 "\"NoEquals\" \"x\";\n"
                                 "\"Open\" = \"not closed\n"
                                 "\"AfterOpen\" = \"fine\";\n"
                                 "\"Unclosed key = \"x\";\n"
                                 "no quotes at all\n\n\n"
                                 "\"Last\" = \"end\"");
    EXPECT_EQ(Value(map, "Comment"), "counts");
    EXPECT_EQ(Value(map, "Title"), "Hello");
    EXPECT_EQ(map.GetString("NoEquals"), nullptr);
    EXPECT_EQ(map.GetString("Open"), nullptr);
    EXPECT_EQ(Value(map, "AfterOpen"), "fine");
    EXPECT_EQ(Value(map, "Last"), "end");
    // The four are Comment, Title, AfterOpen and Last; no malformed line adds an entry.
    EXPECT_EQ(map.GetSize(), 4u);

    std::string lf = "\"A\" = \"1\";\n\"B\" = \"two\\\nlines\";\n";
    std::string crlf = "\"A\" = \"1\";\r\n\"B\" = \"two\\\r\nlines\";\r\n";
    // Line-feed and CR-LF files must give the same values, a continued line included.
    CVodirStringsMap a = Parse(lf), b = Parse(crlf);
    EXPECT_EQ(Value(a, "A"), Value(b, "A"));
    EXPECT_EQ(Value(a, "B"), Value(b, "B"));
    EXPECT_EQ(Value(b, "B"), "two\nlines");
}

TEST(StringsFile, QualifiedKeys)
{
    // game G, platform P, edition E.
    CVodirStringsMap map = Parse("\"Plain\" = \"first\";\n"
                                 "\"Plain\" = \"second\";\n"
                                 "\"Menu.Title\" = \"plain\";\n"
                                 "\"Menu.P.Title\" = \"platform\";\n"
                                 "\"Other.Title\" = \"plain\";\n"
                                 "\"Other.X.Title\" = \"other platform\";\n"
                                 "\"G.Intro\" = \"game\";\n"
                                 "\"Intro\" = \"plain after game\";\n"
                                 "\"G.Menu.P.E.Deep\" = \"all three\";\n"
                                 "\"Menu.Deep\" = \"plain\";\n",
                                 "G", "P", "E");
    // Of two plain definitions of one key, the first is kept.
    EXPECT_EQ(Value(map, "Plain"), "first");
    // A qualifier matching the platform is stripped, and the qualified entry wins over the plain
    // one even though it comes later.
    EXPECT_EQ(Value(map, "Menu.Title"), "platform");
    EXPECT_EQ(Value(map, "Other.Title"), "plain");
    // A qualifier matching nothing is not stripped; the key is stored whole.
    EXPECT_EQ(Value(map, "Other.X.Title"), "other platform");
    // G.Intro is stored as Intro, and the later plain Intro does not displace it.
    EXPECT_EQ(Value(map, "Intro"), "game");
    // Game, platform and edition qualifiers in that order are all stripped together.
    EXPECT_EQ(Value(map, "Menu.Deep"), "all three");
    EXPECT_EQ(map.GetString("G.Intro"), nullptr);

    // A later qualified definition replaces a plain one across files; the reverse order keeps it.
    CVodirStringsMap across;
    across.ParseText("\"Key\" = \"plain\";\n\"Other\" = \"P first\";\n", "G", "P", "E");
    across.ParseText("\"P.Key\" = \"qualified\";\n\"Other\" = \"plain later\";\n\"Key\" = \"plain again\";\n", "G",
                     "P", "E");
    EXPECT_EQ(Value(across, "Key"), "qualified");
    // Both definitions of Other are plain, so the one from the first file still stands.
    EXPECT_EQ(Value(across, "Other"), "P first");

    std::vector<NString> keys = map.GetKeysStartingWith("Menu.");
    // The two keys are Menu.Title and Menu.Deep; Menu.P.Title was stored as Menu.Title.
    EXPECT_EQ(keys.size(), 2u);
}

TEST(StringsFile, LegacyReferencesEarlierFiles)
{
    CVodirStringsMap map;
    // The file text holds two backslashes then n, which the escape rules turn into a single
    // backslash followed by n.
    map.ParseText("\"Base\" = \"line\\\\none\";\n", "G", "", "");
    // Legacy: whole keys (no qualifier is stripped) and references to keys loaded before this file.
    map.ParseText("\"Copy\" = \"Base\";\n\"G.Whole\" = \"kept\";\n\"Self\" = \"Self\";\n\"Later\" = \"x\";\n"
                  "\"Ref\" = \"Later\";\n",
                  "", "", "");
    // The referenced value is interpreted again: "line\none" becomes a line feed.
    EXPECT_EQ(Value(map, "Copy"), "line\none");
    EXPECT_EQ(Value(map, "G.Whole"), "kept");
    // A value naming its own key stays as written.
    EXPECT_EQ(Value(map, "Self"), "Self");
    EXPECT_EQ(Value(map, "Ref"), "Later"); // "Later" came from this same file
}

class StringsFileEncodings : public NTestFolder
{
};

TEST_F(StringsFileEncodings, UTF16WithBOMAndUTF8)
{
    std::u16string text = u"\"Name\" = \"Gr\u00FC\u00DFe \u2603\";\n";
    std::string utf16le = "\xFF\xFE";
    // The little-endian copy puts the low byte first; the loop below puts the high byte first.
    for (char16_t unit : text)
    {
        utf16le.push_back(char(unit & 0xFF));
        utf16le.push_back(char(unit >> 8));
    }
    std::string utf16be = "\xFE\xFF";
    for (char16_t unit : text)
    {
        utf16be.push_back(char(unit >> 8));
        utf16be.push_back(char(unit & 0xFF));
    }
    const std::pair<const char*, std::string> files[] = {
        {"le.strings", utf16le},
        {"be.strings", utf16be},
        {"utf8.strings", "\"Name\" = \"Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83\";\n"},
        {"bom8.strings", "\xEF\xBB\xBF\"Name\" = \"Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83\";\n"},
    };
    // Both UTF-16 byte orders after their byte-order marks, and UTF-8 with and without one, must
    // give the same UTF-8 value.
    for (const auto& [name, bytes] : files)
    {
        ASSERT_EQ(Child(name).SetData(Bytes(bytes)), kNoErr);
        CVodirStringsMap map;
        map.ParseFile(Child(name), "G", "P", "E");
        EXPECT_EQ(Value(map, "Name"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x98\x83") << name;
    }

    CVodirStringsMap missing;
    // A missing file leaves the map empty without failing.
    missing.ParseFile(Child("absent.strings"), "G", "P", "E");
    EXPECT_EQ(missing.GetSize(), 0u);
}
} // namespace strings_file_tests
