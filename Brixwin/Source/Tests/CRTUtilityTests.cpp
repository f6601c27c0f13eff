/*
 * Checks the C runtime replacements against the Windows runtime behaviour they reproduce. The
 * areas covered are process exit through the framework process object, a per-thread rand sequence,
 * integer and text conversion narrowed to 32 bits, string and memory helpers, bit scans and
 * floating-point control words, _beginthread, and locale names converted between Windows code page
 * numbers and host encodings. Tests that replace the exit function, the launch arguments or the
 * locale put them back before they end.
 */
#include <brixwin_locale.h>
#include <brixwin_stdlib.h>
#include <windows.h>

#include "Text/BrixCodePage.h"

#include <Application/CVodirProcess.h>
#include <Events/CVodirRecorder.h>
#include <NCommandLine.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Draws n values from brixwin_rand on the calling thread, so the result shows only that thread's
// sequence state.
std::vector<int> CRTUtilityTestsRandValues(int n)
{
    std::vector<int> values;
    for (int i = 0; i < n; ++i)
        values.push_back(brixwin_rand());
    return values;
}
} // namespace

TEST(CRTUtilities, ExitWritesTheRecordingAndEndsThroughTheProcessObject)
{
    // Thrown by the replacement exit function so that brixwin_exit comes back to the test as an
    // exception carrying the arguments it passed on.
    struct Ended
    {
        int status;
        bool fast;
    };
    CVodirProcess::Get()->ResetForTesting();
    // The throwing exit function is what lets both calls in the loop below return to their catch
    // block.
    CVodirProcess::SetExitFunctionForTesting([](int status, bool fast) { throw Ended{status, fast}; });
    const std::string path = "/tmp/brixwin-exit-" + std::to_string(getpid()) + ".json";
    const std::vector<NString> saved = NCommandLine::Get()->GetArguments();
    // Recording mode is read from a -record= argument naming the output file, so these launch
    // arguments are in place only around SetModeFromCmdLine and are restored at once.
    NCommandLine::Get()->SetArguments({"brixwin_tests", NString("-record=" + path)});
    CVodirRecorder::sRecorder.SetModeFromCmdLine();
    NCommandLine::Get()->SetArguments(saved);
    CVodirRecorder::sRecorder.Start();
    ASSERT_TRUE(CVodirRecorder::sRecorder.IsRecording());

    // Both the normal and the fast exit are tried; after both calls the recording must have
    // stopped and its file must exist.
    for (const bool fast : {false, true})
    {
        try
        {
            brixwin_exit(7, fast);
        }
        catch (const Ended& ended)
        {
            EXPECT_EQ(ended.status, 7);
            EXPECT_EQ(ended.fast, fast);
        }
    }
    EXPECT_FALSE(CVodirRecorder::sRecorder.IsRecording());
    EXPECT_TRUE(std::filesystem::exists(path));

    // Restores the default exit path and process state, then removes the recording file.
    CVodirProcess::SetExitFunctionForTesting(nullptr);
    CVodirProcess::Get()->ResetForTesting();
    std::filesystem::remove(path);
}

TEST(CRTUtilities, RandIsTheMicrosoftSequencePerThread)
{
    // The values the Microsoft runtime gives for seed 1; a thread that never called brixwin_srand
    // must start with them.
    const std::vector<int> expected = {41, 18467, 6334};
    std::vector<int> fresh;
    std::thread([&] { fresh = CRTUtilityTestsRandValues(3); }).join();
    EXPECT_EQ(fresh, expected);

    // Reseeding with 1 restarts this thread's sequence at 41.
    brixwin_srand(1);
    EXPECT_EQ(brixwin_rand(), 41);
    std::thread([] { CRTUtilityTestsRandValues(10); }).join(); // another thread's calls change nothing here
    EXPECT_EQ(brixwin_rand(), 18467);
    EXPECT_EQ(brixwin_rand(), 6334);
}

TEST(CRTUtilities, IntegerToText)
{
    char buffer[40];
    // _itoa prints a negative value in a non-decimal base as its 32-bit two's complement (-255 is
    // 0xFFFFFF01), while _ltoa keeps the sign.
    EXPECT_STREQ(_itoa(-255, buffer, 16), "ffffff01");
    EXPECT_STREQ(_ltoa(-255, buffer, 16), "-ff");
    // The most negative int converts without overflow in base 10.
    EXPECT_STREQ(_itoa(INT32_MIN, buffer, 10), "-2147483648");
    EXPECT_STREQ(_itoa(35, buffer, 36), "z");
    EXPECT_STREQ(_ultoa(0xFFFFFFFFu, buffer, 2), "11111111111111111111111111111111");
    std::strcpy(buffer, "keep");
    // Bases 1 and 37 lie outside 2..36, so the buffer comes back unchanged.
    EXPECT_STREQ(_itoa(5, buffer, 1), "keep");
    EXPECT_STREQ(_ltoa(5, buffer, 37), "keep");
    // Two significant digits: the exact tie 0.125 rounds to 0.12.
    EXPECT_STREQ(_gcvt(0.125, 2, buffer), "0.12");
}

TEST(CRTUtilities, TextToIntegerNarrowing)
{
    // errno is cleared before each call whose error is checked, since these conversions set it
    // only on failure.
    errno = 0;
    // Results are narrowed to 32 bits: 2^32 is out of range, so the value clamps to 0xFFFFFFFF and
    // errno becomes ERANGE.
    EXPECT_EQ(brixwin_strtoul("4294967296", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    // A minus sign negates in unsigned arithmetic, so -1 wraps to 0xFFFFFFFF with no error, while
    // -4294967296 already has a magnitude out of range.
    EXPECT_EQ(brixwin_strtoul("-1", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(brixwin_strtoul("-4294967296", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    // strtol clamps to the 32-bit limits as well.
    EXPECT_EQ(brixwin_strtol("2147483648", nullptr, 10), 2147483647);
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    char* end = nullptr;
    // end points at the first character not converted.
    EXPECT_EQ(brixwin_strtol("-2147483648x", &end, 10), INT32_MIN);
    EXPECT_EQ(errno, 0);
    EXPECT_STREQ(end, "x");
}

TEST(CRTUtilities, StringHelpers)
{
    WCHAR strasse[] = u"stra\u00DFe";
    // ß has no single upper-case letter and is left as it is, also at either end of the string.
    EXPECT_EQ(std::u16string(wcsupr(strasse)), u"STRA\u00DFE");
    WCHAR around[] = u"\u00DFa\u00DF";
    EXPECT_EQ(std::u16string(wcsupr(around)), u"\u00DFA\u00DF");
    WCHAR grows[] = u"\uFB00x"; // the ligature "ff" upper-cases to two letters: cut to the input's length
    EXPECT_EQ(std::u16string(wcsupr(grows)), u"FF");
    // A null string is passed straight back.
    EXPECT_EQ(wcsupr(nullptr), nullptr);

    char mixed[] = "Ab\xE9z";
    // Only ASCII letters change case; the byte 0xE9 stays as it is in both directions.
    EXPECT_STREQ(strupr(mixed), "AB\xE9Z");
    EXPECT_STREQ(strlwr(mixed), "ab\xE9z");

    char destination[4] = {'x', 'x', 'x', 'x'};
    // A copy larger than the destination size fails with ERANGE before any byte is written.
    EXPECT_EQ(memcpy_s(destination, 2, "abc", 3), ERANGE);
    EXPECT_EQ(destination[0], 'x');
    EXPECT_EQ(memcpy_s(nullptr, 2, "abc", 1), EINVAL);
    EXPECT_EQ(memcpy_s(destination, 4, "abc", 3), 0);
    EXPECT_EQ(brixwin_strnlen("abc", 2), 2u);
    EXPECT_EQ(brixwin_strnlen("abc", 0), 0u);
    // The duplicate belongs to the caller and is released with std::free.
    char* copy = brixwin_strdup("text");
    EXPECT_STREQ(copy, "text");
    std::free(copy);

    errno = 0;
    // Running host commands is refused with -1 and errno EPERM.
    EXPECT_EQ(brixwin_system("ls"), -1);
    EXPECT_EQ(errno, EPERM);
}

TEST(CRTUtilities, BitScansAndControlWords)
{
    DWORD index = 77;
    // A zero mask has no set bit: _BitScanForward returns 0 and leaves index as it was, while
    // _BitScanReverse below sets it to 0xFFFFFFFF.
    EXPECT_EQ(_BitScanForward(&index, 0), 0);
    EXPECT_EQ(index, 77u);
    EXPECT_EQ(_BitScanForward(&index, 0x80000000u), 1);
    EXPECT_EQ(index, 31u);
    EXPECT_EQ(_BitScanReverse(&index, 0), 0);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    // The unsigned long overload works too; 0x00010010 has bits 4 and 16 set, and the highest is
    // 16.
    unsigned long hostIndex = 0;
    EXPECT_EQ(_BitScanReverse(&hostIndex, 0x00010010u), 1);
    EXPECT_EQ(hostIndex, 16u);

    unsigned x87 = 0;
    unsigned sse = 9;
    // __control87_2 reports a fixed x87 control word and overwrites the SSE word with 0;
    // _controlfp with a zero mask reads the same x87 value.
    EXPECT_EQ(__control87_2(0, 0, &x87, &sse), 1);
    EXPECT_EQ(x87, 0x8001Fu);
    EXPECT_EQ(sse, 0u);
    EXPECT_EQ(_controlfp(0, 0), 0x8001Fu);
    // Mode 1 is accepted with a return of 0; mode 2 is rejected with -1 and EINVAL.
    EXPECT_EQ(_set_new_mode(1), 0);
    errno = 0;
    EXPECT_EQ(_set_new_mode(2), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(CRTUtilities, BeginThreadRunsTheRoutine)
{
    errno = 0;
    // A null start routine fails with -1 and EINVAL.
    EXPECT_EQ(_beginthread(nullptr, 0, nullptr), uintptr_t(-1));
    EXPECT_EQ(errno, EINVAL);

    // Static so that the captureless lambda below, which must convert to a plain function pointer,
    // can still reach it.
    static std::atomic<int> ran{0};
    // A manual-reset event, initially unset, that the routine signals once it has run.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(done, nullptr);
    const uintptr_t thread = _beginthread(
        [](void* event) {
            ran = 1;
            SetEvent(static_cast<HANDLE>(event));
        },
        0, done);
    ASSERT_NE(thread, uintptr_t(-1));
    // Waits at most ten seconds for the routine.
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    CloseHandle(done);
}

TEST(CRTUtilities, CodePageNamesBothWays)
{
    // Only the encoding after the dot changes: ISO8859-1 becomes Windows code page 28591, and 932
    // becomes SJIS going the other way.
    EXPECT_STREQ(brixwin_ConvertCodePage("de_DE.ISO8859-1", kBrixCodePageToWindows), "de_DE.28591");
    EXPECT_STREQ(brixwin_ConvertCodePage("ja_JP.932", kBrixCodePageToPlatform), "ja_JP.SJIS");
    // A composite name is split at each '/' and each part is converted on its own; a part with an
    // unknown encoding, such as a.b.c, is left as it is.
    EXPECT_STREQ(brixwin_ConvertCodePage("C/ja_JP.SJIS/en_US.UTF-8/a.b.c", kBrixCodePageToWindows),
                 "C/ja_JP.932/en_US.UTF-8/a.b.c");
    // UTF-8, names without an encoding and null input come back unchanged, with null returned as
    // an empty string.
    EXPECT_STREQ(brixwin_ConvertCodePage("en_US.UTF-8", kBrixCodePageToPlatform), "en_US.UTF-8");
    EXPECT_STREQ(brixwin_ConvertCodePage("C", kBrixCodePageToPlatform), "C");
    EXPECT_STREQ(brixwin_ConvertCodePage(nullptr, kBrixCodePageToPlatform), "");
}

TEST(CRTUtilities, SetLocaleWithWindowsNames)
{
    // An unknown name is refused with null, and the query that follows shows the locale is still
    // C.
    EXPECT_STREQ(brixwin_setlocale(LC_ALL, "C"), "C");
    EXPECT_EQ(brixwin_setlocale(LC_ALL, "xyz"), nullptr);
    EXPECT_STREQ(brixwin_setlocale(LC_ALL, nullptr), "C");

    // A German Latin-1 locale compiled for this test, so the host needs none installed.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("brixwin_locale_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Builds the locale into the test folder; the test is skipped where localedef is missing or
    // fails.
    const std::string command = "localedef -i de_DE -f ISO-8859-1 '" + (folder / "de_DE.ISO8859-1").string() +
                                "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
    {
        std::filesystem::remove_all(folder);
        GTEST_SKIP() << "localedef cannot build de_DE.ISO8859-1 here";
    }
    // LOCPATH makes the host C library look for locales in the test folder.
    setenv("LOCPATH", folder.c_str(), 1);
    // The Windows name deu is mapped to the host's German Latin-1 locale, and the returned name
    // carries the Windows code page number.
    EXPECT_STREQ(brixwin_setlocale(LC_ALL, "deu"), "de_DE.28591");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.ISO8859-1");
    // The multibyte text encoding follows the locale's code page.
    EXPECT_EQ(GetBrixMultiByteEncoding(), NStringEncoding::ISOLatin1);
    EXPECT_EQ(brixwin_setlocale(LC_ALL, "plk"), nullptr); // not built here: the locale stays
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.ISO8859-1");
    // Back to C before LOCPATH is unset, so no later test runs in the German locale.
    EXPECT_STREQ(brixwin_setlocale(LC_ALL, "C"), "C");
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
}
