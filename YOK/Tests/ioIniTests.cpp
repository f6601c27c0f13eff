/*
 * Tests CHashIni: loading text from a block, lookups, edits, typed getters and setters, and saving
 * back in its own format. Parse and Saved wrap Load and Save on memory blocks. Names drains an
 * enumerator and checks that Name is null once Next has failed. The last test reads and writes
 * real files through the facade under the host fixture.
 */
#include "FileSystems/fsFacade.h"
#include "Formats/ioIni.h"
#include "blkMemBlock.h"
#include "crError.h"

#include "YOKHostFSFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ioIniTests
{

using namespace YOK;

RCPtr<CHashIni> Parse(const std::string& text)
{
    RCPtr<CHashIni> ini(new CHashIni());
    RCPtr<IBlock> block = CreateStaticMemBlock(text.data(), uint32_t(text.size()));
    EXPECT_TRUE(ini->Load(block));
    return ini;
}

std::string Saved(CHashIni* ini)
{
    RCPtr<IBlock> block = CreateDynamicMemBlock(256);
    EXPECT_TRUE(ini->Save(block));
    std::string text(block->GetSize(), '\0');
    block->Read(0, text.data(), uint32_t(text.size()));
    return text;
}

std::vector<std::string> Names(RCPtr<IIni::IEnum> e)
{
    std::vector<std::string> names;
    while (e->Next())
        names.push_back(e->Name());
    EXPECT_EQ(e->Name(), nullptr);
    return names;
}

TEST(IniFiles, LinesAreSplitAndWrittenBackByTheFormat)
{
    // Lines before the first section are dropped. Keys and values are trimmed and lookups ignore
    // case, but section names keep the spaces inside the brackets. A ';' starts a comment that is
    // kept on save, a '=' inside a value stays in it, and a key without '=' gets an empty value.
    // Blank lines and "=v" are not written back, and the text after "[x]" is dropped.
    RCPtr<CHashIni> ini = Parse("lost=1\r\n;lost comment\n[Game]\r\n  speed = 10 ; fast\n\n\r\n"
                                "a=b=c\na;b=c\nflag\n;note\n   \n=v\n[ Main ] ;head\n[x] = 5\nq=\"#1\"");
    EXPECT_STREQ(ini->Get("game", "SPEED"), "10");
    EXPECT_STREQ(ini->Get("Game", "a"), ""); // the later of the two "a" lines
    EXPECT_STREQ(ini->Get("Game", "flag"), "");
    EXPECT_EQ(ini->Get("Game", "lost"), nullptr);
    EXPECT_TRUE(ini->SectionExists(" Main "));
    EXPECT_FALSE(ini->SectionExists("Main"));
    EXPECT_STREQ(ini->Get("x", "q"), "\"#1\"");
    EXPECT_EQ(Names(ini->EnumSections()), (std::vector<std::string>{"Game", " Main ", "x"}));
    EXPECT_EQ(Names(ini->EnumKeys("GAME")), (std::vector<std::string>{"speed", "a", "a", "flag"}));
    EXPECT_TRUE(Names(ini->EnumKeys("none")).empty());
    // Save writes CRLF line ends and one empty line after each section.
    EXPECT_EQ(Saved(ini.Get()), "[Game]\r\nspeed=10 ; fast\r\na=b=c\r\na= ;b=c\r\nflag=\r\n;note\r\n\r\n"
                                "[ Main ] ;head\r\n\r\n[x]\r\nq=\"#1\"\r\n\r\n");
}

TEST(IniFiles, DuplicatesReadTheLaterAndSetKeepsPlaceAndComment)
{
    RCPtr<CHashIni> ini = Parse("[S]\nk=1 ;one\nk=2 ;two\nother=3\n[T]\nt=1\n[s]\nlate=1\n");
    // Of two sections with the same name the later one is read, and Delete removes that one first.
    EXPECT_EQ(ini->GetInt("S", "k"), 0); // the later [s] has no k
    ASSERT_EQ(ini->Delete("s"), nullptr);
    EXPECT_EQ(ini->GetInt("S", "k"), 2);
    // Set replaces the later "k" line in place: it takes the new spelling "K" and keeps the
    // comment ";two". A new section goes at the end.
    EXPECT_EQ(ini->Set("S", "K", "20"), nullptr);
    EXPECT_EQ(ini->SetInt("New", "n", -5), nullptr);
    EXPECT_EQ(Saved(ini.Get()), "[S]\r\nk=1 ;one\r\nK=20 ;two\r\nother=3\r\n\r\n[T]\r\nt=1\r\n\r\n[New]\r\nn=-5\r\n\r\n");
    ASSERT_EQ(ini->Delete("S", "k"), nullptr);
    // With the later k gone, the earlier value 1 shows through.
    EXPECT_EQ(ini->GetInt("S", "k"), 1);
    EXPECT_EQ(ini->Delete("S", "none"), ErrIni);
    EXPECT_STREQ(ErrorGetLast(), "INI error -> key not found S - none");
    EXPECT_EQ(ini->Delete("none"), ErrIni);
    ASSERT_EQ(ini->Delete("S"), nullptr);
    EXPECT_FALSE(ini->KeyExists("S", "k"));
    EXPECT_EQ(ini->GetInt("T", "t"), 1);
}

TEST(IniFiles, NumbersFloatsAndColours)
{
    RCPtr<CHashIni> ini = Parse("[N]\nhex=0x1F\nupper=0X1F\nneg= -12\nempty=\nbad=12abc\nsign=-\nwrap=4294967297\n"
                                "f=1.5, 2, 3\nc=255,128,0\nr=7\n");
    // "wrap" is 2^32 + 1 and reads as 1. A lower-case "0x" is read as hex, but "0X" is refused. An
    // empty value or a lone '-' reads 0 without error, while trailing text or a trailing space is
    // refused.
    struct Case
    {
        const char* key;
        int value;
        const char* error;
    } cases[] = {
        {"hex", 31, nullptr},  {"neg", -12, nullptr},        {"empty", 0, nullptr},
        {"sign", 0, nullptr},  {"wrap", 1, nullptr},         {"upper", 0, ErrInvalidFormat},
        {"bad", 0, ErrInvalidFormat}, {"trail", 0, ErrInvalidFormat}, {"none", 0, ErrIni},
    };
    // This is set after Parse because loading would trim the trailing space.
    ini->Set("N", "trail", "12 ");
    for (const Case& c : cases)
    {
        int value = 99;
        EXPECT_EQ(ini->GetInt("N", c.key, value), c.error) << c.key;
        // The two-argument GetInt yields 0 whenever the three-argument call reports an error.
        EXPECT_EQ(ini->GetInt("N", c.key), c.value) << c.key;
    }
    float values[4] = {};
    EXPECT_TRUE(ini->GetFloats("N", "f", values, 3));
    EXPECT_FALSE(ini->GetFloats("N", "f", values, 4));
    EXPECT_EQ(values[2], 3.0f);
    EXPECT_EQ(ini->GetFloat("N", "none"), 0.0f);
    // Colours are 0xAARRGGBB with alpha 0xFF, and a single number fills red only. A missing key
    // gives 0, with no alpha.
    EXPECT_EQ(ini->GetColor("N", "c"), 0xFFFF8000u);
    EXPECT_EQ(ini->GetColor("N", "r"), 0xFF070000u);
    EXPECT_EQ(ini->GetColor("N", "none"), 0u);

    const float written[] = {1.5f, 0.1f};
    ini->SetFloats("N", "w", written, 2);
    // Floats are written with their exact decimal expansion, so 0.1f shows all of its digits.
    EXPECT_STREQ(ini->Get("N", "w"), "1.5, 0.100000001490116119384765625");
    const std::vector<float> many(40, -1.0e-30f);
    ini->SetFloats("N", "many", many.data(), int(many.size()));
    EXPECT_GT(std::strlen(ini->Get("N", "many")), 800u);
    ini->SetFloats("N", "none", written, 0);
    EXPECT_STREQ(ini->Get("N", "none"), "");
}

TEST(IniFiles, LongLinesAreSplitAfter4095Characters)
{
    // The 4095 'k's become one key, the 'X' after them is lost, and "rest=1" is read as a line of
    // its own.
    const std::string text = "[L]\n" + std::string(4095, 'k') + "Xrest=1\n";
    RCPtr<CHashIni> ini = Parse(text);
    EXPECT_TRUE(ini->KeyExists("L", std::string(4095, 'k').c_str()));
    EXPECT_STREQ(ini->Get("L", "rest"), "1");
    RCPtr<CHashIni> empty = Parse("");
    EXPECT_TRUE(Names(empty->EnumSections()).empty());
}

using IniOnDisk = YOKHostFSFixture;

TEST_F(IniOnDisk, FilesRoundTripThroughTheFacade)
{
    EXPECT_FALSE(CreateHashIni("missing.ini"));
    Put("Temp/config.ini", "[Game]\n  speed = 10 ; fast\n");
    RCPtr<IIni> ini = CreateHashIni("config.ini");
    ASSERT_TRUE(ini);
    ini->SetInt("Game", "level", 3);
    ASSERT_TRUE(FS::CreatePath("Write") == nullptr);
    // The folder is made through the facade first, and Save then writes under the host "Temp"
    // folder.
    ASSERT_TRUE(ini->Save("Write/config.ini"));
    EXPECT_EQ(Contents("Temp/Write/config.ini"), "[Game]\r\nspeed=10 ; fast\r\nlevel=3\r\n\r\n");
    RCPtr<IIni> again = CreateHashIni("Write/config.ini");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetInt("game", "LEVEL"), 3);
}

} // namespace ioIniTests
