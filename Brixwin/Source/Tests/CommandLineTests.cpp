/*
 * Checks how the emulated process command line is assembled and split. GetCommandLineA and
 * GetCommandLineW are built from the quoted install executable and the launch arguments, and
 * CommandLineToArgvW and CommandLineToArgvA split text by this emulation's own rules. Flag values
 * are looked up in the assembled line, and BrixInvokeWinMain hands WinMain the text after the
 * program name while filling __argc, __argv and __wargv. The CommandLine fixture saves the launch
 * arguments and location provider and restores both in TearDown, so each test can replace them;
 * the last tests cover terminate modes and the shared environment block.
 */
#include "Brix/CBrixVodir.h"
#include "System/BrixLocalBlocks.h"
#include "System/BrixLocations.h"
#include "System/CBrixEnvironment.h"
#include "System/CWDeviceNotifier.h"
#include "Threads/CHThread.h"

#include <brixwin_startup.h>
#include <brixwin_stdlib.h>
#include <windows.h>

#include <Application/CVodirProcess.h>
#include <NCommandLine.h>
#include <NRunLoop.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CommandLineTests
{
std::vector<std::u16string> SplitW(const char16_t* line)
{
    int count = -1;
    LPWSTR* argv = CommandLineToArgvW(line, &count);
    std::vector<std::u16string> arguments;
    // A failed split gives an empty list.
    if (argv == nullptr)
        return arguments;
    for (int i = 0; i < count; i++)
        arguments.emplace_back(argv[i]);
    EXPECT_EQ(argv[count], nullptr) << "the list ends with a null pointer";
    // The pointer list is a single local block, freed with BrixFreeLocalBlock.
    BrixFreeLocalBlock(argv);
    return arguments;
}

// Launch arguments and an executable location of the test's choosing, restored afterwards.
class CommandLine : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        mSaved = NCommandLine::Get()->GetArguments();
        mSavedProvider = GetBrixLocationProvider();
        // Only the install executable has a location, a path containing a space so that quoting
        // shows; every other location is empty.
        SetBrixLocationProvider([](BrixLocation location)
                                { return location == kBrixLocationInstallExecutable ? NString("C:\\Vodir App\\vodir.exe") : NString(); });
    }
    void TearDown() override
    {
        NCommandLine::Get()->SetArguments(mSaved);
        SetBrixLocationProvider(mSavedProvider);
    }
    std::vector<NString> mSaved;
    BrixLocationProvider mSavedProvider;
};

int WINAPI RecordingWinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int show);

struct Recorded
{
    std::string cmdLine;
    int show = 0;
    bool inWinMain = false;
    std::vector<std::string> argv;
    std::u16string wargv1;
    bool argvEndsWithNull = false;
} gRecorded;

// Copies what WinMain receives and what the argument globals hold while it runs, so the test can
// check them after it returns.
int WINAPI RecordingWinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int show)
{
    gRecorded.cmdLine = cmdLine;
    gRecorded.show = show;
    gRecorded.inWinMain = IsBrixInWinMain();
    for (int i = 0; i < __argc; i++)
        gRecorded.argv.emplace_back(__argv[i]);
    // The __argv list must end with a null pointer after its __argc entries.
    gRecorded.argvEndsWithNull = __argv[__argc] == nullptr;
    if (__argc > 1)
        gRecorded.wargv1 = __wargv[1];
    return 0;
}
} // namespace CommandLineTests

using CommandLineTests::CommandLine;

TEST_F(CommandLine, IsTheQuotedExecutableAndTheLaunchArgumentsThatAreNotEmpty)
{
    NCommandLine::Get()->SetArguments({"app", "-x", ""});
    // The executable path is quoted and replaces the first launch argument, and the empty argument
    // is left out.
    EXPECT_STREQ(GetCommandLineA(), "\"C:\\Vodir App\\vodir.exe\" -x");
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"\"C:\\Vodir App\\vodir.exe\" -x");

    // The buffers follow the launch arguments.
    NCommandLine::Get()->SetArguments({"app", "-y"});
    EXPECT_STREQ(GetCommandLineA(), "\"C:\\Vodir App\\vodir.exe\" -y");

    // Registered switches are left out.
    AddBrixCommandLineFilteredArg("-shellonly");
    NCommandLine::Get()->SetArguments({"app", "-shellonly", "-z"});
    EXPECT_STREQ(GetCommandLineA(), "\"C:\\Vodir App\\vodir.exe\" -z");
    EXPECT_EQ(GetBrixCommandLineFlag("shellonly"), NString());
}

TEST_F(CommandLine, SplitsByTheEmulationsRules)
{
    struct Case
    {
        const char16_t* line;
        std::vector<std::u16string> arguments;
    } cases[] = {
        {u"\"C:\\Program Files\\app.exe\" -x", {u"C:\\Program Files\\app.exe", u"-x"}},
        {u"a  b", {u"a", u" b"}},                  // a space outside an argument stays as text
        {u"a\"b c\"d", {u"ab cd"}},                // quotes join the text around them
        {u"\"\" x", {u"", u"x"}},                  // empty quotes make an empty argument
        {u"a\\\"b\" c", {u"a\\b", u"c"}},        // backslashes are ordinary
        {u"a\tb", {u"a\tb"}},                      // so are tabs
        {u"a ", {u"a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineTests::SplitW(c.line), c.arguments) << NString(c.line).GetUTF8();

    // An empty line splits the executable argument.
    EXPECT_EQ(CommandLineTests::SplitW(u""), std::vector<std::u16string>{u"C:\\Vodir App\\vodir.exe"});

    int count = 0;
    SetLastError(0);
    // A null line fails with ERROR_INVALID_ADDRESS, and a null count pointer fails too.
    EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    EXPECT_EQ(CommandLineToArgvA("a", nullptr), nullptr);

    // The narrow form splits by the same rules, with the quotes joining two and three into one
    // argument, and its list also ends with a null pointer.
    LPSTR* narrow = CommandLineToArgvA("one \"two three\"", &count);
    ASSERT_NE(narrow, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(narrow[1], "two three");
    EXPECT_EQ(narrow[2], nullptr);
    BrixFreeLocalBlock(narrow);
}

TEST_F(CommandLine, FlagValuesComeFromTheAssembledLine)
{
    NCommandLine::Get()->SetArguments({"app", "-useapi=metal", "--title", "\"a b\"", "-last"});
    // A value follows an equals sign or comes as the next argument; leading dashes in the
    // requested name are ignored, and the quotes around a b are removed.
    EXPECT_EQ(GetBrixCommandLineFlag("useapi"), NString("metal"));
    EXPECT_EQ(GetBrixCommandLineFlag("--useapi"), NString("metal"));
    EXPECT_EQ(GetBrixCommandLineFlag("title"), NString("a b"));
    EXPECT_EQ(GetBrixCommandLineFlag("absent"), NString());
}

TEST(WinMainCommandLine, StartsAfterTheProgramName)
{
    struct Case
    {
        const char* line;
        const char* expected;
    } cases[] = {
        {"app -a -b", "-a -b"},
        {"\"C:\\My App\\app.exe\" -a", "-a"},
        {"\"C:\\My App\\app.exe\"", ""},
        {"app  -a", " -a"},
    };
    for (const Case& c : cases)
    {
        // FindBrixWinMainCommandLine takes a writable buffer, so each line is copied first; the
        // result skips the program name, quoted or not, and one space after it, keeping any
        // further spaces.
        std::string copy = c.line;
        EXPECT_STREQ(Brixwin::FindBrixWinMainCommandLine(copy.data()), c.expected) << c.line;
    }
}

TEST_F(CommandLine, InvokeWinMainFillsTheArgumentGlobals)
{
    // BrixInvokeWinMain is called on the main run loop's thread, after BrixInitialiseThreads.
    ASSERT_TRUE(NRunLoop::GetMain()->IsCurrent()) << "must run on the process's main thread";
    BrixInitialiseThreads();
    NCommandLine::Get()->SetArguments({"app", "-x", "two words"});
    BrixSetWinMain(CommandLineTests::RecordingWinMain);
    EXPECT_FALSE(IsBrixInWinMain());
    BrixInvokeWinMain();
    // IsBrixInWinMain is true only while WinMain runs, as the value recorded inside it shows.
    EXPECT_FALSE(IsBrixInWinMain());
    BrixSetWinMain(nullptr);

    using CommandLineTests::gRecorded;
    EXPECT_TRUE(gRecorded.inWinMain);
    // The show command passed is 1, SW_SHOWNORMAL.
    EXPECT_EQ(gRecorded.show, 1);
    EXPECT_EQ(gRecorded.cmdLine, "-x two words");
    // __argv is split from the assembled line, where two words is not quoted, so it becomes two
    // arguments; the first entry is the install executable's path.
    EXPECT_EQ(gRecorded.argv, (std::vector<std::string>{"C:\\Vodir App\\vodir.exe", "-x", "two", "words"}));
    EXPECT_TRUE(gRecorded.argvEndsWithNull);
    EXPECT_EQ(gRecorded.wargv1, u"-x");
}

// Shut-down follows the framework process's terminate mode: a fast exit leaves the device notifier running.
TEST(BrixTermination, AFastExitOnlyFlushesTheRegistry)
{
    CVodirProcess* process = CVodirProcess::Get();
    const KTerminateMode mode = process->GetTerminateMode();
    // Remembers whether a notifier existed, so one can be created again after the normal
    // termination removes it.
    const bool hadNotifier = CWDeviceNotifier::Get() != nullptr;
    CWDeviceNotifier::Initialise();
    process->SetTerminateMode(kTerminateFast);
    // Fast termination leaves the notifier in place; the normal termination below removes it.
    BrixTerminate();
    EXPECT_NE(CWDeviceNotifier::Get(), nullptr);
    process->SetTerminateMode(kTerminateNormal);
    BrixTerminate();
    EXPECT_EQ(CWDeviceNotifier::Get(), nullptr);
    process->SetTerminateMode(mode);
    if (hadNotifier)
        CWDeviceNotifier::Initialise();
}

TEST(BrixEnvironment, StoresAndEncodesVariables)
{
    // A marker pointer shows whether a failed lookup writes to text.
    const void* text = reinterpret_cast<const void*>(1);
    // An unset variable gives -13 and leaves text unchanged.
    EXPECT_EQ(CBrixEnvironment::GetEnvironment("BRIX_TEST_UNSET", &text, NStringEncoding::UTF8), -13);
    EXPECT_EQ(text, reinterpret_cast<const void*>(1));

    CBrixEnvironment::SetEnvironment("BRIX_TEST", "valüe");
    // The value is stored once and handed out in the encoding asked for, here UTF-16.
    ASSERT_EQ(CBrixEnvironment::GetEnvironment("BRIX_TEST", &text, NStringEncoding::UTF16), 0);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(text)), u"valüe");

    char buffer[16] = {};
    CBrixEnvironment::SetEnvironment("BRIX_TEST", "value");
    EXPECT_EQ(GetEnvironmentVariableA("BRIX_TEST", buffer, 5), 6u); // too small: the size needed
    // When the buffer has room for the terminator, the length without it is returned: 5.
    EXPECT_EQ(GetEnvironmentVariableA("BRIX_TEST", buffer, 6), 5u);
    EXPECT_STREQ(buffer, "value");
    SetLastError(0);
    // A missing variable returns 0 and sets ERROR_ENVVAR_NOT_FOUND.
    EXPECT_EQ(GetEnvironmentVariableA("BRIX_TEST_UNSET", buffer, 6), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ENVVAR_NOT_FOUND));

    // The C runtime reads the same block, never the host's environment.
    EXPECT_STREQ(brixwin_getenv("BRIX_TEST"), "value");
    EXPECT_EQ(brixwin_getenv("BRIX_TEST_UNSET"), nullptr);
    EXPECT_EQ(brixwin_getenv("PATH"), nullptr);
    // A null name gives null.
    EXPECT_EQ(brixwin_getenv(nullptr), nullptr);
}
