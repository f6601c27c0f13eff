/*
 * Checks the ini parser and renderer, and the private-profile functions built over them. Parse
 * turns bytes into an ordered sequence of sections with key/value entries, and Render writes them
 * back. The profile functions read and rewrite a file through a cached object per path:
 * FlushBrixPrivateProfiles writes pending changes out, a changed modification time makes the
 * object reload, and RegFlushKey makes it forget. The fixture flushes before tearing down files,
 * and Rewrite changes a file behind the cache with a chosen modification time to drive those
 * reload rules.
 */
#include "BrixFileFixture.h"

#include "Ini/CBrixIniFile.h"
#include "Ini/CVodirBrixPrivateProfile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PrivateProfileTests
{
// The host sees this path as "Temp/game.ini".
const char kPath[] = "C:\\Vodir\\Temp\\game.ini";

class PrivateProfile : public BrixFileFixture
{
  protected:
    void TearDown() override
    {
        Brixwin::FlushBrixPrivateProfiles();
        BrixFileFixture::TearDown();
    }

    std::string Read(const char* section, const char* key, const char* fallback = "", DWORD size = 64)
    {
        // The '#' fill shows which bytes the call wrote.
        std::vector<char> buffer(size + 1, '#');
        // The answer counts the terminator.
        const DWORD count = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, kPath);
        // A bounded count of at least 1 puts the terminator at count - 1, which the returned
        // string leaves out.
        EXPECT_LE(count, size);
        EXPECT_GE(count, 1u);
        EXPECT_EQ(buffer[count - 1], 0);
        return std::string(buffer.data(), count - 1);
    }

    // Changes the file behind the open object's back, with a modification time of its own.
    void Rewrite(const std::string& text, double secondsLater)
    {
        // The time is read before Put, which stamps the file itself; an offset of 0.0 keeps the
        // old time, so the cache cannot tell the file changed.
        const NDate before = Host("Temp/game.ini").GetModificationTime();
        Put("Temp/game.ini", text);
        NFile(Host("Temp/game.ini")).SetModificationTime(NDate(before.GetTime() + secondsLater));
    }
};

TEST(IniParse, LinesSectionsAndComments)
{
    // Lines before the first section are dropped, ';' starts a trailing comment, and spaces are
    // trimmed; a '#' line stays as a key, and a line without '=' gets an empty key. "[ Sound ]x=1"
    // gives the section Sound holding x=1. The repeated [Video] stays a separate third section.
    const std::string text = "dropped=1\n; comment\n\n[Video]\r\n  Width = 1024 ; pixels  \r\n#hash=1\n"
                             "bare line\n[ Sound ]x=1\n[Video]\nWidth=5\nHeight=768";
    const auto sections = CBrixIniFile::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_EQ(sections.size(), 3u);
    const BrixIniSection& video = sections.front();
    EXPECT_EQ(video.name, "Video");
    ASSERT_EQ(video.entries.size(), 3u);
    EXPECT_EQ(video.entries[0].key, "Width");
    EXPECT_EQ(video.entries[0].value, "1024");
    EXPECT_EQ(video.entries[1].key, "#hash");
    EXPECT_EQ(video.entries[2].key, "");
    EXPECT_EQ(video.entries[2].value, "bare line");
    // The sections sit in a container read through iterators, so std::next reaches the second.
    const BrixIniSection& sound = *std::next(sections.begin());
    EXPECT_EQ(sound.name, "Sound");
    ASSERT_EQ(sound.entries.size(), 1u);
    EXPECT_EQ(sound.entries[0].key, "x");
    // The last line counts even without a newline.
    EXPECT_EQ(sections.back().entries.back().value, "768");

    // An unclosed section name is dropped; the bare line is written back alone.
    const std::string unclosed = "[A]\nk=v\n[B";
    const auto partial = CBrixIniFile::Parse(reinterpret_cast<const uint8_t*>(unclosed.data()), unclosed.size());
    EXPECT_EQ(partial.size(), 1u);
    // Render writes each section's entries as key=value, or the bare value alone, and a blank line
    // after each section.
    EXPECT_EQ(CBrixIniFile::Render(sections), "[Video]\nWidth=1024\n#hash=1\nbare line\n\n[Sound]\nx=1\n\n"
                                              "[Video]\nWidth=5\nHeight=768\n\n");
}

TEST_F(PrivateProfile, ReadsValuesNumbersAndDefaults)
{
    // Two sections differ only in case.
    Put("Temp/game.ini", "[Video]\n  Width = 1024 ; pixels\nOctal=010\nMixed=12abc\nWord=abc\nHex=0x10\n"
                         "Real=7.9\n[video]\nWidth=1\nHeight=768");
    EXPECT_EQ(Read("Video", "Width"), "1024");
    EXPECT_EQ(Read("VIDEO", "height", "none"), "none"); // only the first section of the name is searched
    EXPECT_EQ(Read("Video", "Missing", "dflt"), "dflt");

    struct Case
    {
        const char* key;
        int expected;
    };
    // The integer reader reads octal after a leading 0 (010 is 8) and hex after 0x (16). It stops
    // at the first non-digit, so "12abc" is 12 and "7.9" is 7; "abc" gives 0. A missing key gives
    // the default, -3.
    for (const Case& c : {Case{"Octal", 8}, Case{"Mixed", 12}, Case{"Word", 0}, Case{"Hex", 16}, Case{"Real", 7},
                          Case{"Missing", -3}})
        EXPECT_EQ(int(GetPrivateProfileIntA("Video", c.key, -3, kPath)), c.expected) << c.key;
}

TEST_F(PrivateProfile, BuffersAreBoundedAndTerminated)
{
    Put("Temp/game.ini", "[A]\nk=abc\n[BC]\nx=1\n");
    char buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    // A value answers its length with the terminator, whatever fitted; the copy is always terminated.
    EXPECT_EQ(GetPrivateProfileStringA("A", "k", "", buffer, 3, kPath), 4u);
    // A size of 3 holds "ab" and its terminator.
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(GetPrivateProfileStringA("A", "k", "", buffer, 4, kPath), 4u);
    EXPECT_STREQ(buffer, "abc");
    // The 8-character default answers 9 but copies only "fal".
    EXPECT_EQ(GetPrivateProfileStringA("A", "nothing", "fallback", buffer, 4, kPath), 9u);
    EXPECT_STREQ(buffer, "fal");
    // A null default reads as empty and answers 1.
    EXPECT_EQ(GetPrivateProfileStringA("A", "nothing", nullptr, buffer, 4, kPath), 1u);
    EXPECT_STREQ(buffer, "");

    std::memset(buffer, '#', sizeof(buffer));
    // Name lists end with an extra terminator that the answer leaves out: "A\0BC\0" counts 5, and
    // the sixth byte is the final terminator.
    EXPECT_EQ(GetPrivateProfileSectionNamesA(buffer, 10, kPath), 5u);
    EXPECT_EQ(std::string(buffer, 6), std::string("A\0BC\0\0", 6));
    std::memset(buffer, '#', sizeof(buffer));
    // A null section lists section names; in 4 bytes the cut name "B" is still terminated and the
    // answer is 3.
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, buffer, 4, kPath), 3u);
    EXPECT_EQ(std::string(buffer, 4), std::string("A\0B\0", 4));

    std::memset(buffer, '#', sizeof(buffer));
    // A null key lists key names: "k\0" answers 2.
    EXPECT_EQ(GetPrivateProfileStringA("A", nullptr, nullptr, buffer, 10, kPath), 2u);
    EXPECT_EQ(std::string(buffer, 3), std::string("k\0\0", 3));
    std::memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(GetPrivateProfileSectionA("BC", buffer, 10, kPath), 2u);
    EXPECT_EQ(std::string(buffer, 3), std::string("1\0\0", 3));
    // A size of 0 stores nothing and answers 0.
    EXPECT_EQ(GetPrivateProfileStringA("A", "k", "", buffer, 0, kPath), 0u);
}

TEST_F(PrivateProfile, MissingFileIsCreatedEmpty)
{
    // Reading a missing file creates it, empty, and answers the default.
    EXPECT_EQ(Read("S", "k", "dflt"), "dflt");
    EXPECT_TRUE(Host("Temp/game.ini").IsFile());
    EXPECT_EQ(Contents("Temp/game.ini"), "");
    // No file at all: the default, answered by its length.
    char buffer[8] = "x";
    EXPECT_EQ(GetPrivateProfileStringA("S", "k", "d", buffer, sizeof(buffer), "Z:\\nowhere\\x.ini"), 1u);
    EXPECT_STREQ(buffer, "d");
    // Writing into a folder that cannot be reached fails.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", "Z:\\nowhere\\x.ini"));
}

TEST_F(PrivateProfile, WritesRewriteTheWholeFile)
{
    Put("Temp/game.ini", "; note\n[Video]\nWidth=1024\nHeight=768\n[Empty]\n[Sound]\nOn=1\n");
    // A null value deletes the key, and the whole file is rewritten from the model: the comment
    // line and the empty [Empty] section do not survive.
    ASSERT_TRUE(WritePrivateProfileStringA("Video", "Height", nullptr, kPath));
    EXPECT_EQ(Contents("Temp/game.ini"), "[Video]\nWidth=1024\n\n[Sound]\nOn=1\n\n");
    ASSERT_TRUE(WritePrivateProfileStringW(u"Sound", u"On", u"", u"C:\\Vodir\\Temp\\game.ini"));
    // An empty value also removes the key, leaving the section empty.
    EXPECT_EQ(Contents("Temp/game.ini"), "[Video]\nWidth=1024\n\n[Sound]\n\n");
    ASSERT_TRUE(WritePrivateProfileStringA(" New ", " Key ", " v a l ", kPath));
    // Section, key and value are trimmed at their ends with inner spaces kept, and the new section
    // is appended.
    EXPECT_EQ(Contents("Temp/game.ini"), "[Video]\nWidth=1024\n\n[Sound]\n\n[New]\nKey=v a l\n\n");
    ASSERT_TRUE(WritePrivateProfileStringA("video", nullptr, nullptr, kPath));
    // A null key deletes the section, matched without regard to case: "video" removes [Video].
    EXPECT_EQ(Contents("Temp/game.ini"), "[Sound]\n\n[New]\nKey=v a l\n\n");
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(Host("Temp").GetChildren().size(), 1u);
}

TEST_F(PrivateProfile, BytesOutsideUTF8AreKept)
{
    const std::string text = "[S]\nlatin=caf\xE9\nutf8=caf\xC3\xA9\n";
    Put("Temp/game.ini", text);
    // A byte that is not valid UTF-8 reads back unchanged.
    EXPECT_EQ(Read("S", "latin"), "caf\xE9");
    EXPECT_EQ(Read("S", "utf8"), "caf\xE9"); // UTF-8 text reads in the narrow code page
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "1", kPath));
    // Writing keeps both original lines byte for byte and appends the new key to their section.
    EXPECT_EQ(Contents("Temp/game.ini"), text + "k=1\n\n");
}

TEST_F(PrivateProfile, ReloadsWhenTheFileChangesAndForgetsOnRegistryFlush)
{
    Put("Temp/game.ini", "[S]\nk=one\n");
    EXPECT_EQ(Read("S", "k"), "one");
    // A modification time ten seconds later makes the next read reload the file.
    Rewrite("[S]\nk=two\n", 10.0);
    EXPECT_EQ(Read("S", "k"), "two");

    // Same modification time: the open object keeps its model until the registry flush forgets it.
    Rewrite("[S]\nk=three\n", 0.0);
    EXPECT_EQ(Read("S", "k"), "two");
    // RegFlushKey with a null key drops the cached object, so the next read loads "three".
    RegFlushKey(nullptr);
    EXPECT_EQ(Read("S", "k"), "three");
}

TEST_F(PrivateProfile, NonForcedFlushDropsChangesWhenTheFileMoved)
{
    Put("Temp/game.ini", "[S]\nk=one\n");
    // LocateIniFile answers the cached object for the path.
    CBrixIniFile* file = Brixwin::LocateIniFile(kPath);
    ASSERT_NE(file, nullptr);
    file->SetString("S", "k2", "mine", false);
    Rewrite("[S]\nk=theirs\n", 10.0);
    // A non-forced flush finds the file changed since it was loaded and answers -1. It then takes
    // the file's contents, losing the unsaved k2 and picking up "theirs".
    EXPECT_EQ(file->Flush(false), -1);
    EXPECT_FALSE(file->HasKey("S", "k2"));
    EXPECT_EQ(file->GetString("S", "k"), "theirs");
}
} // namespace PrivateProfileTests
