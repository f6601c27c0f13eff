/*
 * Exercises the debug log and error reporting. This covers the log file that Debug::Init opens
 * below a folder, with its rotation, naming and 65535-byte buffer, and how Print and Error lines
 * are formatted and passed to the console hooks. It also covers category switching by name, the
 * critical handler and timing scopes. The Lua error box is tested both through a custom presenter
 * and through the default dialog answered by UAlertPresenter. Each LogFile test pairs Init with
 * Debug::Done, and the other fixtures restore the presenter, handlers and unattended state they
 * change.
 */
#include "crDebug.h"
#include "crTimeScope.h"

#include "YOKFileFixture.h"

#include "Dialogs/BrixDialogAnswer.h"

#include <NLog.h>
#include <Testing/NMainLoopThread.h>
#include <UAlertPresenter.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <windows.h>

#include <thread>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace crDebugTests
{

// Enabled again in every LogFile SetUp, since the category tests switch it off and on.
YOK::Debug::Category DbgCat_LogTest("LogTest", 3);

// Every line handed to either console hook, in order.
std::vector<std::string> g_console;

void ConsoleLine(const char* text)
{
    g_console.push_back(text);
}

// The log goes to "logs\\" below the emulation's current directory (the fixture's "Temp" folder); the log is
// closed again afterwards.
class LogFile : public YOKFileFixture
{
  protected:
    void SetUp() override
    {
        YOKFileFixture::SetUp();
        DbgCat_LogTest.SetEnabled(true);
        g_console.clear();
        YOK::Debug::SetConsoleHooks(ConsoleLine, ConsoleLine);
    }
    void TearDown() override
    {
        YOK::Debug::Done();
        YOK::Debug::SetConsoleHooks(nullptr, nullptr);
        YOKFileFixture::TearDown();
    }
    // Counts only names ending in .log that have something before the extension, so keep.txt and
    // any bare ".log" are left out.
    std::set<std::string> Logs() const
    {
        std::set<std::string> names;
        for (const NFile& file : Host("Temp/logs").GetChildren())
        {
            const std::string name = file.GetName().GetStdString();
            if (name.size() > 4 && name.ends_with(".log"))
                names.insert(name);
        }
        return names;
    }
    // The host file behind a Windows path relative to the current directory.
    NFile LogHost(const std::string& path) const
    {
        std::string host = "Temp/" + path;
        for (char& c : host)
            c = c == '\\' ? '/' : c;
        return Host(host);
    }
    long FileSize(const std::string& path) const
    {
        const NFile file = LogHost(path);
        return file.IsFile() ? long(file.GetSize()) : -1;
    }
    std::string LogContents(const std::string& path) const
    {
        const NData data = LogHost(path).GetData();
        return std::string(data.begin(), data.end());
    }
    // The folder passed to Init; every name GetLogfile returns starts with it.
    const std::string m_logs = "logs\\";
};

TEST_F(LogFile, RotationKeepsTheTwentyNewestAndTheHeaderIsWritten)
{
    // Twenty-five old logs, a00 to a24, plus one file that is not a log.
    for (int i = 0; i < 25; ++i)
    {
        char name[32];
        snprintf(name, sizeof(name), "Temp/logs/a%02d.log", i);
        Put(name, std::to_string(i));
    }
    Put("Temp/logs/keep.txt", "x");
    YOK::Debug::Init(m_logs.c_str(), "crashes/", "default.dmp");
    const std::string logfile = YOK::Debug::GetLogfile();
    ASSERT_EQ(logfile.rfind(m_logs, 0), 0u);
    const std::string name = logfile.substr(m_logs.size());
    // After the folder, the name is a fixed-width stamp ending in the 8-digit id, here 00000005.
    // Only the length of the sample name is compared, not its digits.
    EXPECT_TRUE(name.ends_with("-00000005.log")) << name;
    EXPECT_EQ(name.size(), std::string("20260101-12.00.00-00000005.log").size()) << name;

    // After Init, a00 to a04 are gone and a05 to a24 remain beside the new file, making 21 .log
    // files, and keep.txt is left untouched.
    std::set<std::string> expected{name};
    for (int i = 5; i < 25; ++i)
    {
        char old[32];
        snprintf(old, sizeof(old), "a%02d.log", i);
        expected.insert(old);
    }
    EXPECT_EQ(Logs(), expected);
    EXPECT_EQ(FileSize(m_logs + "keep.txt"), 1);

    // Done closes the file and writes its own section, so the header, Init and Done markers are
    // read after it.
    YOK::Debug::Done();
    const std::string text = LogContents(logfile);
    EXPECT_EQ(text.rfind("*** executable info\r\n", 0), 0u);
    for (const char* part : {"Timestamp:     \t5\r\n", "*** hardware info\r\n", "OS             \tWindows NT\r\n",
                             "*** Debug::Init()\r\n", "*** Debug::Done()\r\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST_F(LogFile, BufferFlushesOnlyWhenTheNextLineDoesNotFit)
{
    YOK::Debug::Init(m_logs.c_str(), "crashes/", "default.dmp");
    const char* logfile = YOK::Debug::GetLogfile();
    const std::string tenThousand(9999, 'x');
    for (uint32_t edge : {5535u, 5536u})
    {
        YOK::Debug::FlushLogfile();
        ASSERT_EQ(YOK::Debug::GetLogBufferFill(), 0u);
        for (int i = 0; i < 6; ++i)
            DbgCat_LogTest.Print("%s", tenThousand.c_str()); // a line feed is added
        ASSERT_EQ(YOK::Debug::GetLogBufferFill(), 60000u);
        const long onDisk = FileSize(logfile);
        // The new line is edge - 1 characters plus a line feed. With 5535 the buffer fills to
        // exactly 65535 and nothing is written. With 5536 it does not fit, so the 60000 buffered
        // bytes go to disk first and only the new line stays buffered.
        DbgCat_LogTest.Print("%s", std::string(edge - 1, 'y').c_str());
        if (edge == 5535)
        {
            EXPECT_EQ(YOK::Debug::GetLogBufferFill(), 65535u);
            EXPECT_EQ(FileSize(logfile), onDisk);
        }
        else
        {
            EXPECT_EQ(YOK::Debug::GetLogBufferFill(), 5536u);
            EXPECT_EQ(FileSize(logfile), onDisk + 60000);
        }
    }
    // Lines longer than a Print holds are cut at 16,279 characters and still end with a line feed.
    YOK::Debug::FlushLogfile();
    DbgCat_LogTest.Print("%s", std::string(20000, 'z').c_str());
    // 16279 characters plus the line feed.
    EXPECT_EQ(YOK::Debug::GetLogBufferFill(), 16280u);
}

TEST_F(LogFile, ErrorLinesCarryTheCategoryAndReachTheConsole)
{
    YOK::Debug::Init(m_logs.c_str(), "crashes/", "default.dmp");
    // An empty Print sends nothing to the console.
    DbgCat_LogTest.Print("");
    EXPECT_TRUE(g_console.empty());
    DbgCat_LogTest.Print("plain %d", 1);
    DbgCat_LogTest.Error("%s(%d): bad %d", "a.lua", 3, 7);
    DbgCat_LogTest.Error("");
    DbgCat_LogTest.Error("has its own line feed\n");
    EXPECT_TRUE(YOK::Debug::IsErrorRaised());
    // When the message starts with a file(line): prefix, the category tag goes after that prefix.
    // An empty Error message still gets the tag and a line feed, and a message ending in its own
    // line feed gets no second one.
    const std::vector<std::string> expected{"plain 1\n", "a.lua(3): [LogTest Error] : bad 7\n",
                                            "[LogTest Error] \n", "[LogTest Error] has its own line feed\n"};
    EXPECT_EQ(g_console, expected);
    const std::string logfile = YOK::Debug::GetLogfile();
    YOK::Debug::Done();
    const std::string text = LogContents(logfile);
    for (const auto& line : expected)
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Closed: lines go only to the other outputs.
    DbgCat_LogTest.Print("after");
    EXPECT_EQ(LogContents(logfile), text);
}

TEST_F(LogFile, RunsInTheSameSecondGetNumberedNames)
{
    // "logs\\<date>-<time>-<id>[-<run>].log": the name without its run number, and that number (0 for none).
    const auto split = [](const std::string& name)
    {
        // Example: for logs\\D-T-00000005-2.log the first two dashes follow the date and time, and
        // a third dash starts the run number, so the result is (logs\\D-T-00000005, 2). The folder
        // part holds no dash.
        const std::string stem = name.substr(0, name.size() - 4);
        const size_t id = stem.find('-', stem.find('-') + 1);
        const size_t run = stem.find('-', id + 1);
        if (run == std::string::npos)
            return std::pair<std::string, int>(stem, 0);
        return std::pair<std::string, int>(stem.substr(0, run), std::stoi(stem.substr(run + 1)));
    };
    std::string seen;
    // Up to three tries, since two Inits can fall on either side of a second boundary; the first
    // pair that shares a second decides the test.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        YOK::Debug::Init(m_logs.c_str(), "crashes/", "default.dmp");
        const std::string first = YOK::Debug::GetLogfile();
        YOK::Debug::Done();
        YOK::Debug::Init(m_logs.c_str(), "crashes/", "default.dmp");
        const std::string second = YOK::Debug::GetLogfile();
        YOK::Debug::Done();
        const auto [firstName, firstRun] = split(first);
        const auto [secondName, secondRun] = split(second);
        if (secondName == firstName)
        {
            // Same second: the later run takes the next number.
            EXPECT_EQ(secondRun, firstRun + 1) << first << " then " << second;
            return;
        }
        // The clock moved to the next second in between: try again.
        seen += " " + first + " then " + second + ";";
    }
    ADD_FAILURE() << "no two runs fell in one second:" << seen;
}

TEST_F(LogFile, MissingFoldersAboveTheLogFolderAreMadeOnTheFirstRun)
{
    // Nested folders that do not exist yet below the current directory.
    YOK::Debug::Init("first\\run\\logs\\", "crashes/", "default.dmp");
    const std::string logfile = YOK::Debug::GetLogfile();
    ASSERT_NE(logfile, "");
    EXPECT_TRUE(LogHost(logfile).IsFile()) << logfile;
}

TEST_F(LogFile, ErrorLinesReachTheDiskAtOnce)
{
    YOK::Debug::Init(m_logs.c_str(), "crashes/", "default.dmp");
    const std::string logfile = YOK::Debug::GetLogfile();
    DbgCat_LogTest.Print("before the error");
    DbgCat_LogTest.Error("the last words");
    // An Error writes the buffer out at once, taking the earlier Print line with it.
    EXPECT_EQ(YOK::Debug::GetLogBufferFill(), 0u);
    const std::string text = LogContents(logfile);
    EXPECT_NE(text.find("before the error\n"), std::string::npos);
    EXPECT_NE(text.find("[LogTest Error] the last words\n"), std::string::npos);
    // The crash form writes the same way when nobody else holds the log.
    DbgCat_LogTest.Print("then a crash");
    YOK::Debug::FlushLogfileAtCrash();
    EXPECT_NE(LogContents(logfile).find("then a crash\n"), std::string::npos);
}

TEST_F(LogFile, NoFolderMeansNoFileButLinesStillFlow)
{
    // An empty folder opens no file, so GetLogfile is empty and nothing is buffered, yet lines
    // still go to the console hooks.
    YOK::Debug::Init("", "crashes/", "default.dmp");
    EXPECT_STREQ(YOK::Debug::GetLogfile(), "");
    DbgCat_LogTest.Print("still shown");
    EXPECT_EQ(YOK::Debug::GetLogBufferFill(), 0u);
    EXPECT_EQ(g_console, std::vector<std::string>{"still shown\n"});
}

TEST(LogCategories, SwitchByExactNameAndCriticalReachesTheHandler)
{
    // Returns whether a category of exactly that name exists; the lowercase logtest matches none
    // and leaves the category off.
    EXPECT_TRUE(YOK::Debug::SetCategoryEnabled("LogTest", false));
    EXPECT_FALSE(DbgCat_LogTest.IsEnabled());
    EXPECT_FALSE(YOK::Debug::SetCategoryEnabled("logtest", true));
    EXPECT_FALSE(DbgCat_LogTest.IsEnabled());
    EXPECT_TRUE(YOK::Debug::SetCategoryEnabled("LogTest", true));
    bool found = false;
    // The category list reaches DbgCat_Debug as well as this file's own categories.
    for (auto* c = YOK::Debug::GetFirstCategory(); c != nullptr; c = c->GetNext())
        found |= c == &DbgCat_Debug;
    EXPECT_TRUE(found);

    // The handler lambda captures nothing, so it reports through statics.
    static std::string s_text, s_file;
    static int s_line;
    auto previous = YOK::Debug::SetCriticalHandler([](const char* text, const char* file, int line) {
        s_text = text;
        s_file = file;
        s_line = line;
    });
    // The file and line set here are the ones the critical handler receives alongside the
    // formatted text.
    EXPECT_FALSE(YOK::Debug::SetFileLine("game.cpp", 42));
    DbgCat_LogTest.Critical("fatal %s", "thing");
    EXPECT_EQ(s_text, "fatal thing");
    EXPECT_EQ(s_file, "game.cpp");
    EXPECT_EQ(s_line, 42);
    // Puts the earlier handler back for later tests.
    YOK::Debug::SetCriticalHandler(previous);
}

TEST(LogCategories, TimingScopesCountOnlyTheOutermostCall)
{
    // Run(3) opens four nested scopes and Run(2) three, yet calls ends at 2. Only the outermost
    // scope of each run is counted, and depth is back to 0 after both runs.
    static YOK::time_scope_hook_t s_hook("crDebugTests recursion");
    struct Recurse
    {
        static void Run(int depth)
        {
            YOK::time_scope_t scope(s_hook);
            if (depth > 0)
                Run(depth - 1);
        }
    };
    Recurse::Run(3);
    Recurse::Run(2);
    EXPECT_EQ(s_hook.calls, 2u);
    EXPECT_EQ(s_hook.depth, 0);
    int depth = 0;
    {
        // This form takes an int that each open scope raises by one and lowers again when it
        // closes.
        YOK::time_scope_t outer("outer", depth);
        YOK::time_scope_t inner("inner", depth);
        EXPECT_EQ(depth, 2);
    }
    EXPECT_EQ(depth, 0);
}

// The UTF-16 form of text as the template stores it.
std::string Wide(const std::string& text)
{
    // Each character is followed by a zero byte. This matches the template only for bytes below
    // 0x80, since higher bytes are stored sign-extended.
    std::string out;
    for (char c : text)
    {
        out += c;
        out += '\0';
    }
    return out;
}

int g_choice = 0;
int g_shown = 0;
std::string g_caption;
std::string g_template;

// Records each presentation, copies ErrorBoxTemplateSize bytes of the template, and answers with
// g_choice.
int PresentBox(const void* dialogTemplate, const char* caption)
{
    ++g_shown;
    g_caption = caption;
    g_template.assign(static_cast<const char*>(dialogTemplate), YOK::Debug::ErrorBoxTemplateSize);
    return g_choice;
}

TEST(ErrorBox, ShowsTheShortNameAndAnswersByButton)
{
    YOK::Debug::SetErrorBoxPresenter(PresentBox);
    bool show = true;
    g_choice = YOK::Debug::ErrorBoxDebug;
    EXPECT_TRUE(YOK::Debug::OpenLuaErrorBox("Script", "C:\\Game\\Data\\Script.lua", 12, "oops", show));
    EXPECT_EQ(g_caption, "Script");
    EXPECT_NE(g_template.find(Wide("Data\\Script.lua(12): oops") + std::string(4, '\0')), std::string::npos);
    EXPECT_NE(g_template.find(Wide("Ig&nore All")), std::string::npos);

    g_choice = YOK::Debug::ErrorBoxIgnore;
    // Ignore returns false and leaves show set, so the next error still opens a box.
    EXPECT_FALSE(YOK::Debug::OpenLuaErrorBox("Script", "Main.lua", 3, "m", show));
    EXPECT_NE(g_template.find(Wide("Main.lua(3): m")), std::string::npos);
    EXPECT_TRUE(show);

    // A long message ends inside the template; "Ignore All" stops further boxes.
    g_choice = YOK::Debug::ErrorBoxIgnoreAll;
    EXPECT_FALSE(YOK::Debug::OpenLuaErrorBox("Script", std::string(3000, '\xE9').c_str(), show));
    EXPECT_NE(g_template.find("\xE9\xFF\xE9\xFF"), std::string::npos); // sign-extended high bytes
    EXPECT_FALSE(show);
    const int shown = g_shown;
    // Once Ignore All has cleared show, the box is not presented again and the call returns false.
    EXPECT_FALSE(YOK::Debug::OpenLuaErrorBox("Script", "again", show));
    EXPECT_EQ(g_shown, shown);
    // m_bInAssert is cleared again once each box has been answered.
    EXPECT_FALSE(YOK::Debug::m_bInAssert);
    YOK::Debug::SetErrorBoxPresenter(nullptr);
}

TEST(ErrorBoxDeathTest, AbortEndsTheProcessWithAFailureCode)
{
    // The threadsafe style re-executes the test binary for the child process instead of forking;
    // an Abort answer must end that child with exit code 255.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            YOK::Debug::SetErrorBoxPresenter([](const void*, const char*) { return int(YOK::Debug::ErrorBoxAbort); });
            bool show = true;
            YOK::Debug::OpenLuaErrorBox("Script", "fatal", show);
        },
        ::testing::ExitedWithCode(255), "");
}

// The default box: the emulation's modal dialog over the in-memory template, answered through the UI kit's
// stand-in for the person in front of the screen.
class DefaultErrorBox : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Passing nullptr to SetErrorBoxPresenter selects the default dialog. UAlertPresenter
        // scripts the answers, and both its log and NLog lines are collected for the checks.
        InitCommonControls();
        YOK::Debug::SetErrorBoxPresenter(nullptr);
        UAlertPresenter::Reset();
        UAlertPresenter::SetLog([this](const NString& line) { m_presented.push_back(line.GetStdString()); });
        NLog::SetHandler([this](const NString& line) { m_logged.push_back(line.GetStdString()); });
    }
    void TearDown() override
    {
        Brixwin::SetUnattended(false);
        NLog::SetHandler(nullptr);
        UAlertPresenter::SetLog(nullptr);
        UAlertPresenter::Reset();
    }
    static bool Open(bool& show)
    {
        return YOK::Debug::OpenLuaErrorBox("Lua error", "C:\\Game\\Data\\Script.lua", 12,
                                           "attempt to call a nil value (global 'OnTick')", show);
    }

    NMainLoopThread m_mainLoop;
    std::vector<std::string> m_presented;
    std::vector<std::string> m_logged;
};

TEST_F(DefaultErrorBox, ShowsTheDialogAndTakesTheAnswerItIsGiven)
{
    bool show = true;
    // The scripted Debug press makes Open return true.
    UAlertPresenter::Script(UAlertAnswer::Press(YOK::Debug::ErrorBoxDebug));
    EXPECT_TRUE(Open(show));
    ASSERT_EQ(UAlertPresenter::GetShown().size(), 1u);
    const UAlertRecord shown = UAlertPresenter::GetShown()[0];
    EXPECT_EQ(shown.title, "Lua error");
    EXPECT_EQ(shown.message, "Data\\Script.lua(12): attempt to call a nil value (global 'OnTick')");
    struct Button
    {
        const char* title;
        int value;
        bool isDefault;
    };
    // The buttons in the order shown, with Ignore the only bold, default one.
    const Button expected[] = {{"Debug", YOK::Debug::ErrorBoxDebug, false},
                               {"Abort", YOK::Debug::ErrorBoxAbort, false},
                               {"Ignore", YOK::Debug::ErrorBoxIgnore, true},
                               {"Ignore All", YOK::Debug::ErrorBoxIgnoreAll, false}};
    ASSERT_EQ(shown.buttons.size(), std::size(expected));
    for (size_t i = 0; i < shown.buttons.size(); ++i)
    {
        EXPECT_EQ(shown.buttons[i].title, expected[i].title);
        EXPECT_EQ(shown.buttons[i].value, expected[i].value);
        EXPECT_EQ(shown.buttons[i].bold, expected[i].isDefault) << expected[i].title;
    }
    ASSERT_EQ(m_presented.size(), 1u);
    EXPECT_NE(m_presented[0].find("Script.lua(12): attempt to call a nil value"), std::string::npos);

    // Nobody there: the default answer carries on and shows the next box again.
    EXPECT_FALSE(Open(show));
    EXPECT_TRUE(show);
    // Ignore All clears show, which makes three boxes presented in all.
    UAlertPresenter::Script(UAlertAnswer::Press(YOK::Debug::ErrorBoxIgnoreAll));
    EXPECT_FALSE(Open(show));
    EXPECT_FALSE(show);
    EXPECT_EQ(UAlertPresenter::GetShown().size(), 3u);
    EXPECT_FALSE(YOK::Debug::m_bInAssert);
    EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr); // every box is gone
}

TEST_F(DefaultErrorBox, UnattendedItLogsItsTextAndCarriesOnEvenWhenAlreadyOpen)
{
    bool show = true;
    // When unattended, nobody is asked. The default Ignore (value 5) is taken, and a single NLog
    // line records the title, message and buttons.
    Brixwin::SetUnattended(true);
    EXPECT_FALSE(Open(show));
    EXPECT_TRUE(show);
    EXPECT_TRUE(UAlertPresenter::GetShown().empty()); // nobody was asked
    ASSERT_EQ(m_logged.size(), 1u);
    EXPECT_NE(m_logged[0].find("\"Lua error\": Data\\Script.lua(12): attempt to call a nil value"), std::string::npos)
        << m_logged[0];
    EXPECT_NE(m_logged[0].find("[Ignore=5, default]"), std::string::npos) << m_logged[0];

    // A box that nobody answers stays open until the run turns unattended (a quit, say).
    Brixwin::SetUnattended(false);
    // With this script the box is left unanswered. The thread waits until the box is recorded as
    // shown, then switches the run to unattended, which closes the box with its default answer.
    UAlertPresenter::Script(UAlertAnswer::Ignore());
    std::thread quit(
        []
        {
            while (UAlertPresenter::GetShown().empty())
                std::this_thread::yield();
            Brixwin::SetUnattended(true);
        });
    EXPECT_FALSE(Open(show));
    quit.join();
    EXPECT_EQ(UAlertPresenter::GetShown().size(), 1u);
    // The second NLog line comes from the box that the switch to unattended closed.
    EXPECT_EQ(m_logged.size(), 2u);
    EXPECT_FALSE(YOK::Debug::m_bInAssert);
}

} // namespace crDebugTests
