// Formatter, number text, comparison, wildcard capture, CRC and the file writer.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "GrannyTestSupport.h"
#include "granny_crc.h"
#include "granny_file_writer.h"
#include "granny_string.h"
#include "granny_string_formatting.h"

namespace text_tests
{
namespace
{

using TextTest = granny_test::RuntimeFixture;

TEST_F(TextTest, FormatterConversions)
{
    char buffer[64];
    // The size counts the terminator: a size of 4 keeps "abc", and the return value, 3, counts the
    // characters written without it.
    EXPECT_EQ(granny::ConvertToStringVar(4, buffer, "%s", "abcdef"), 3u);
    EXPECT_STREQ(buffer, "abc");
    // A null %s argument prints nothing, so only the brackets remain and 2 is returned.
    EXPECT_EQ(granny::ConvertToStringVar(64, buffer, "[%s]", static_cast<const char*>(nullptr)), 2u);
    EXPECT_STREQ(buffer, "[]");
    granny::ConvertToStringVar(64, buffer, "%I64x", 0x123456789abcdefULL);
    EXPECT_STREQ(buffer, "123456789abcdef");
    // %X prints 255 as FF and %o prints 8 as 10, %% gives one sign, and the expected text ends
    // with "abc|" for the last two arguments, 3 and "abcdef".
    granny::ConvertToStringVar(64, buffer, "%d|%u|%X|%o|%c|%%|%l|%g", -42, 7u, 255u, 8u, 'q', 3, "abcdef");
    EXPECT_STREQ(buffer, "-42|7|FF|10|q|%|abc|");
    granny::ConvertToStringVar(64, buffer, "%.2f %f %d", 0.5, -2.25, 0);
    EXPECT_STREQ(buffer, "0.50 -2.250000 0");
}

TEST_F(TextTest, RealsAreTruncatedNotRounded)
{
    struct
    {
        double value;
        unsigned precision;
        const char* expected;
    } cases[] = {{0.5, 2, "0.50"}, {-2.25, 1, "-2.2"}, {0.0, 2, "0.00"}, {123.75, 1, "123.7"}};
    for (const auto& c : cases)
    {
        char buffer[32] = {};
        // Digits past the precision are dropped, not rounded: 123.75 at one decimal gives 123.7
        // and -2.25 gives -2.2.
        unsigned n = granny::ConvertReal64ToString(sizeof(buffer), buffer, c.precision, granny::LowerCaseDigitTable,
                                                   c.value, 10.0);
        EXPECT_EQ(std::string(buffer, n), c.expected) << c.value;
    }
    char buffer[16] = {};
    EXPECT_EQ(granny::ConvertInt32ToString(sizeof(buffer), buffer, -255, 16, granny::LowerCaseDigitTable), 3u);
    EXPECT_EQ(std::string(buffer, 3), "-ff");
}

TEST_F(TextTest, WildcardCaptures)
{
    struct
    {
        const char* name;
        const char* pattern;
        bool matches;
        const char* captured;
    } cases[] = {
        {"arm_L_hand", "arm_*_hand", true, "L"},
        {"arm_l_hand", "ARM_?_HAND", true, "l"},
        {"arm_L_foot", "arm_*_hand", false, ""},
        {"Bip01 Spine", "Bip01*", true, " Spine"},
        {"abc", nullptr, true, "abc"},
        {"a_b_c", "*_c", true, "a_b"},
    };
    for (const auto& c : cases)
    {
        char captured[64];
        // The capture gets the part of the name that the wildcard matched. Matching ignores case
        // but the capture keeps the name's own case, and a null pattern matches any name and
        // captures all of it.
        EXPECT_EQ(granny::WildCardMatch(c.name, c.pattern, captured), c.matches) << c.name;
        if (c.matches)
        {
            EXPECT_STREQ(captured, c.captured) << c.name;
        }
    }
}

TEST_F(TextTest, ComparisonsAndNumbers)
{
    EXPECT_EQ(granny::StringDifference(nullptr, nullptr), 0);
    EXPECT_EQ(granny::StringDifference(nullptr, "a"), -1);
    EXPECT_EQ(granny::StringDifference("a", nullptr), 1);
    EXPECT_LT(granny::StringDifference("abc", "abd"), 0);
    EXPECT_TRUE(granny::StringsAreEqualLowercaseOrCallback("Position", "POSITION"));
    EXPECT_FALSE(granny::StringsAreEqual("Position", "POSITION"));
    // Parsing stops at the first non-digit, so "123xyz" gives 123; 4000000000 is above the int32
    // range but fits the unsigned parse.
    EXPECT_EQ(granny::ConvertToInt32("123xyz"), 123);
    EXPECT_EQ(granny::ConvertToUInt32("4000000000"), 4000000000u);
    // The second argument allows the fraction: with false the parse stops at the point and -1.25
    // becomes -1.
    EXPECT_FLOAT_EQ(granny::ConvertToReal32("-1.25", true), -1.25f);
    EXPECT_FLOAT_EQ(granny::ConvertToReal32("-1.25", false), -1.0f);
    // Two null arguments return 0 and log a failed parameter check, which the next line looks for.
    EXPECT_EQ(granny::CopyString(nullptr, nullptr), 0);
    EXPECT_TRUE(Logged("Parameter check failed"));
}

TEST_F(TextTest, CrcOfAbc)
{
    granny::uint32 crc;
    // Begin, Add and End must run in that order; the file writer below must report the same value
    // for the same three bytes.
    granny::BeginCRC32(crc);
    granny::AddToCRC32(crc, 3, "abc");
    granny::EndCRC32(crc);
    EXPECT_EQ(crc, 0x352441C2u);
}

TEST_F(TextTest, FileWriterWritesAppendsAndLogs)
{
    char path[] = "/tmp/granny_text_testXXXXXX";
    // mkstemp replaces the Xs with a unique name and creates the file; the descriptor is closed at
    // once so the writer can open the path itself.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    granny::file_writer* writer = granny::CreatePlatformFileWriter(path, true);
    ASSERT_NE(writer, nullptr);
    // The CRC covers only writes made between BeginCRCCallback and EndCRCCallback, here "abc", so
    // it matches CrcOfAbc.
    writer->BeginCRCCallback(writer);
    EXPECT_TRUE(writer->WriteCallback(writer, 3, "abc"));
    EXPECT_EQ(writer->EndCRCCallback(writer), 0x352441C2u);
    EXPECT_EQ(writer->SeekWriterCallback(writer, 0, granny::SeekEnd), 3);
    granny::DeleteFileWriter(writer);
    EXPECT_TRUE(granny::AppendStringToFile(path, "line"));

    // While a log file name is set, GrannyLog output goes to that file; setting null again stops
    // this before the file is read back.
    granny::SetLogFileName(path);
    GrannyLog(granny::WarningLogMessage, granny::StringLogMessage, "value %d", 5);
    granny::SetLogFileName(nullptr);

    FILE* file = fopen(path, "rb");
    char content[256] = {};
    size_t n = fread(content, 1, sizeof(content) - 1, file);
    fclose(file);
    unlink(path);
    std::string text(content, n);
    EXPECT_EQ(text.substr(0, 8), "abcline\n");
    EXPECT_NE(text.find("): value 5\n"), std::string::npos);
    EXPECT_EQ(granny::CreatePlatformFileWriter("/nonexistent-dir/x", true), nullptr);
    EXPECT_TRUE(Logged("fopen failed"));
    EXPECT_EQ(s_Live, 0);
}

} // namespace
} // namespace text_tests
