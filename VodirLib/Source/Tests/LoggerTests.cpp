/*
 * Tests CVodirLog and its window Vodir3DGUILog. The log's output mask comes from VODIR_LOG_OUTPUT
 * at construction or from SetLogOutputs. Bit 2 opens the log file, bit 4 makes the system log
 * objects, and bit 0x10 makes the window, and each change opens or closes only what changed. The
 * tests also cover the emoji setting from VODIR_LOG_EMOJI, the handling of menu command 2101 and a
 * formatter that can be replaced. The Logger fixture points the log folder at a fresh temporary
 * folder, and its ScopedEnv members unset both variables for each test and put them back
 * afterwards. HeadlessImGui draws the window with no renderer and catches the drawn text through
 * the clipboard.
 */
#include "Log/CVodirLog.h"
#include "Log/Vodir3DGUILog.h"
#include "UserInterface/CVodirImGUILayout.h"
#include "Window/CVodirMenuItem.h"

#include "NFileUtilities.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace LoggerTests
{
// Sets (or, with null, removes) an environment variable until the end of the scope.
class ScopedEnv
{
  public:
    // The old value is read before anything changes, so the destructor can tell an unset variable
    // from an empty one and restore either.
    ScopedEnv(const char* name, const char* value) : mName(name)
    {
        if (const char* old = getenv(name))
            mOld = old, mHadOld = true;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (mHadOld)
            setenv(mName.c_str(), mOld.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

  private:
    std::string mName;
    std::string mOld;
    bool mHadOld = false;
};

// Points the log folder at a fresh temporary folder.
class Logger : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Whatever GetUniqueFile left at the unused path is deleted, and an empty folder is made
        // in its place.
        mFolder = NFileUtilities::GetUniqueFile(NFile(std::filesystem::temp_directory_path().c_str()), "logger-tests");
        ASSERT_EQ(mFolder.Delete(), kNoErr);
        ASSERT_EQ(mFolder.CreateDirectory(), kNoErr);
        mLogs = mFolder.GetChild("Logs");
        // Logs itself is not made here; opening the file creates it, as the next test checks.
        CVodirLog::SetFileLogDir(mLogs);
    }
    void TearDown() override
    {
        CVodirLog::SetFileLogDir(NFile());
        mFolder.Delete();
    }
    NFile LogFile() const
    {
        // The file is named after the running program's short name, which glibc provides.
        return mLogs.GetChild(NString(program_invocation_short_name) + "_log.txt");
    }

    // As members, both variables are unset before each test body runs and restored when the
    // fixture is destroyed.
    ScopedEnv mOutput{"VODIR_LOG_OUTPUT", nullptr};
    ScopedEnv mEmoji{"VODIR_LOG_EMOJI", nullptr};
    NFile mFolder;
    NFile mLogs;
};

bool IsLayoutListed(const CVodirImGUILayout* layout)
{
    const auto list = CVodirImGUILayout::GetLayoutList();
    return std::find(list.begin(), list.end(), layout) != list.end();
}

// An ImGui context that draws without a renderer; text sent to the clipboard is kept.
class HeadlessImGui
{
  public:
    HeadlessImGui()
    {
        mContext = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 800);
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Building the font atlas is needed before NewFrame can run, even without a renderer.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.ClipboardUserData = &mClipboard;
        // ImGui's LogToClipboard sends the drawn text here, so tests can search it in mClipboard.
        io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) = text; };
    }
    ~HeadlessImGui() { ImGui::DestroyContext(mContext); }

    // One frame that draws the layout; with `capture`, the text drawn goes to the clipboard.
    void Frame(CVodirImGUILayout& layout, bool capture = false)
    {
        alignas(16) static unsigned char sDevice[16];
        ImGui::NewFrame();
        if (capture)
            ImGui::LogToClipboard();
        layout.Draw(*reinterpret_cast<Vodir3DDevice*>(sDevice), false);
        if (capture)
            ImGui::LogFinish();
        ImGui::Render();
    }

    std::string mClipboard;

  private:
    ImGuiContext* mContext = nullptr;
};
} // namespace LoggerTests

using namespace LoggerTests;

TEST_F(Logger, OutputMaskComesFromTheEnvironmentAsADecimalNumber)
{
    struct Case
    {
        const char* value;
        uint32_t mask;
    };
    // The value is read as a leading decimal number. Unset gives the default 1, "16" gives 0x10
    // and "1abc" stops at the letters to give 1; "0x10" gives 0, as do the empty string and "x".
    const Case cases[] = {{nullptr, 1}, {"16", 0x10}, {"0x10", 0}, {"1abc", 1}, {"", 0}, {"x", 0}, {"5", 5}};
    for (const Case& c : cases)
    {
        ScopedEnv output("VODIR_LOG_OUTPUT", c.value);
        CVodirLog log(1);
        EXPECT_EQ(log.GetLogOutputs(), c.mask) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(log.GetLogWindow() != nullptr, (c.mask & 0x10) != 0);
        // None of these masks has bit 2, so the file stays closed.
        EXPECT_EQ(log.IsLogFileOpen(), false);
        // The system log objects exist only while a log with bit 4 is alive, so after the loop
        // destroys every log none are left.
        EXPECT_EQ(CVodirLog::HasLogObjects(), (c.mask & 4) != 0);
    }
    EXPECT_FALSE(CVodirLog::HasLogObjects());
    // GetDebugLog returns the same instance on every call.
    EXPECT_EQ(CVodirLog::GetDebugLog(), CVodirLog::GetDebugLog());
}

TEST_F(Logger, OutputsOpenAndCloseIncrementallyAndTheFileIsTruncatedOnOpening)
{
    CVodirLog log(2);
    ASSERT_TRUE(log.IsLogFileOpen());
    ASSERT_TRUE(mLogs.IsDirectory());
    ASSERT_TRUE(LogFile().Exists());
    // The file is overwritten so the test can tell whether a later change truncates it.
    ASSERT_EQ(NFileUtilities::SetFileText(LogFile(), "earlier"), kNoErr);

    // Adding bit 4 while the file stays open leaves the text alone.
    log.SetLogOutputs(6);
    EXPECT_TRUE(log.IsLogFileOpen());
    EXPECT_TRUE(CVodirLog::HasLogObjects());
    EXPECT_EQ(NFileUtilities::GetFileText(LogFile()), NString("earlier"));

    log.SetLogOutputs(4);
    EXPECT_FALSE(log.IsLogFileOpen());
    EXPECT_TRUE(CVodirLog::HasLogObjects());

    log.SetLogOutputs(6);
    EXPECT_TRUE(log.IsLogFileOpen());
    // Reopening after a close truncates the file.
    EXPECT_EQ(NFileUtilities::GetFileText(LogFile()), NString(""));

    // 0x12 keeps the file and adds the window; dropping bit 4 removes the system log objects.
    log.SetLogOutputs(0x12);
    EXPECT_FALSE(CVodirLog::HasLogObjects());
    ASSERT_NE(log.GetLogWindow(), nullptr);
    EXPECT_TRUE(IsLayoutListed(log.GetLogWindow()));
    const CVodirImGUILayout* window = log.GetLogWindow();
    log.SetLogOutputs(0);
    EXPECT_EQ(log.GetLogWindow(), nullptr);
    // Removing bit 0x10 destroys the window, which takes it off the layout list.
    EXPECT_FALSE(IsLayoutListed(window));
    EXPECT_FALSE(log.IsLogFileOpen());
}

TEST_F(Logger, LogFolderThatCannotBeMadeIsReportedAndLeavesTheFileClosed)
{
    // A file stands where the folder should be.
    ASSERT_EQ(NFileUtilities::SetFileText(mLogs, "in the way"), kNoErr);
    testing::internal::CaptureStderr();
    CVodirLog log(2);
    const std::string errors = testing::internal::GetCapturedStderr();
    // rfind at position 0 checks that the error text starts with this prefix, and the next line
    // checks it is a single line.
    EXPECT_EQ(errors.rfind("CVodirLog::FileInitialise error: ", 0), 0u) << errors;
    EXPECT_EQ(errors.find('\n'), std::string::npos);
    EXPECT_FALSE(log.IsLogFileOpen());
    // The mask keeps bit 2 even though the file could not be opened.
    EXPECT_EQ(log.GetLogOutputs(), 2u);
}

TEST_F(Logger, DefaultLogFolderIsTheHomeLibraryLogs)
{
    // An empty NFile resets the folder to the default Library/Logs under the home folder.
    CVodirLog::SetFileLogDir(NFile());
    EXPECT_EQ(CVodirLog::GetFileLogDir().GetPath(),
              NFileUtilities::GetHomeDirectory().GetChild("Library").GetChild("Logs").GetPath());
}

TEST_F(Logger, SystemLogTableHoldsOneHandlePerLibrary)
{
    CVodirLog::SetSystemLogSubsystem("com.example.logs");
    CVodirLog log(4);
    const char* categories[] = {"", "VodirLib", "GameLib", "GameShell", "Brixwin", "Transvane", "Game"};
    for (size_t library = 0; library < 7; library++)
    {
        // Handles are indexed by library × 65536. Only the first index of each library has an
        // entry, and any other index, or kLogObjectCount, gives an empty subsystem.
        const KVodirLogObject object = CVodirLog::GetLogObject(library * 65536);
        EXPECT_EQ(object.subsystem, "com.example.logs");
        EXPECT_EQ(object.category, categories[library]);
        EXPECT_EQ(CVodirLog::GetLogObject(library * 65536 + 1).subsystem, "") << library;
    }
    EXPECT_EQ(CVodirLog::GetLogObject(CVodirLog::kLogObjectCount).subsystem, "");
    CVodirLog::SetSystemLogSubsystem("com.vodir.framework");
    // Clearing bit 4 removes the table, so the category then reads empty.
    log.SetLogOutputs(0);
    EXPECT_EQ(CVodirLog::GetLogObject(65536).category, "");
}

TEST_F(Logger, EmojiSettingSwitchesAndSplitsItsList)
{
    struct Case
    {
        const char* value;
        bool enabled;
        std::vector<std::string> list;
    };
    // Unset or empty leaves emoji on with no list, and only the exact text "0" turns it off. Any
    // other value is split on commas with empty parts kept, so "00" is a one-item list and ","
    // gives two empty items.
    const Case cases[] = {
        {nullptr, true, {}}, {"0", false, {}}, {"", true, {}}, {"a,,b", true, {"a", "", "b"}},
        {"\xF0\x9F\x90\x9B", true, {"\xF0\x9F\x90\x9B"}}, {"00", true, {"00"}}, {",", true, {"", ""}},
    };
    CVodirLog log(0);
    for (const Case& c : cases)
    {
        ScopedEnv emoji("VODIR_LOG_EMOJI", c.value);
        // SetLogOutputs reads the emoji variable again, so each case sees its own value.
        log.SetLogOutputs(0);
        EXPECT_EQ(log.IsEmojiEnabled(), c.enabled) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(log.GetEmojiList(), c.list) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(Logger, MenuCommand2101IsEnabledAndTogglesItsCheckMark)
{
    CVodirLog log(0);
    // The item is reference counted and is released at the end instead of deleted.
    auto* item = new CVodirMenuItem("Log", 2101);
    item->SetEnabled(false);
    CVodirEvent update(kKEventClassCommand, kKEventCommandUpdateStatus);
    update.SetCommandID(2101);
    update.SetCommandMenuItem(item);
    // The update-status event enables the item whatever its earlier state.
    EXPECT_EQ(log.ProcessEvent(update), kNoErr);
    EXPECT_TRUE(item->IsEnabled());

    CVodirEvent process(kKEventClassCommand, kKEventCommandProcess);
    process.SetCommandID(2101);
    process.SetCommandMenuItem(item);
    // Each process event flips the switch and the item's check mark together.
    EXPECT_EQ(log.ProcessEvent(process), kNoErr);
    EXPECT_TRUE(item->IsChecked());
    EXPECT_TRUE(log.GetCommandSwitch());
    EXPECT_EQ(log.ProcessEvent(process), kNoErr);
    EXPECT_FALSE(item->IsChecked());

    // Without an item the switch still toggles.
    CVodirEvent bare(kKEventClassCommand, kKEventCommandProcess);
    bare.SetCommandID(2101);
    EXPECT_EQ(log.ProcessEvent(bare), kNoErr);
    EXPECT_TRUE(log.GetCommandSwitch());

    // Other command IDs are not handled for either event kind and change neither the item nor the
    // switch.
    for (int32_t command : {0, 2100, 2102})
    {
        CVodirEvent other(kKEventClassCommand, kKEventCommandProcess);
        other.SetCommandID(command);
        other.SetCommandMenuItem(item);
        EXPECT_EQ(log.ProcessEvent(other), kNErrNotHandled) << command;
        other.SetKind(kKEventCommandUpdateStatus);
        EXPECT_EQ(log.ProcessEvent(other), kNErrNotHandled) << command;
    }
    EXPECT_FALSE(item->IsChecked());
    EXPECT_TRUE(log.GetCommandSwitch());
    item->Release();
}

TEST_F(Logger, FormatterIsReplacedByEachInstall)
{
    CVodirLog log(0);
    char buffer[32] = {};
    EXPECT_FALSE(log.HasMSVCFormatter());
    // With no formatter installed, FormatMSVC returns -1.
    EXPECT_EQ(log.FormatMSVC(buffer, sizeof buffer, NStringEncoding::UTF8, "%d", 5), -1);

    EXPECT_EQ(log.SetMSVCFormatter([](char* out, uint64_t size, const char* format, va_list args, NStringEncoding) {
        return int64_t(vsnprintf(out, size, format, args));
    }),
              kNoErr);
    // The formatter's return value is passed through: "42-x" is four characters.
    EXPECT_EQ(log.FormatMSVC(buffer, sizeof buffer, NStringEncoding::UTF8, "%d-%s", 42, "x"), 4);
    EXPECT_STREQ(buffer, "42-x");
    // A second install replaces the first, so its -1 now comes back.
    log.SetMSVCFormatter([](char*, uint64_t, const char*, va_list, NStringEncoding) { return int64_t(-1); });
    EXPECT_EQ(log.FormatMSVC(buffer, sizeof buffer, NStringEncoding::UTF8, "%d", 1), -1);
}

TEST(LoggerWindow, LayoutListFollowsTheWindowsLifetime)
{
    auto* window = new Vodir3DGUILog;
    EXPECT_STREQ(window->GetName(), "Vodir Log");
    EXPECT_FALSE(window->IsOpen());
    EXPECT_FALSE(window->GetShowWhenHidden());
    // Constructing a window adds it to the layout list.
    EXPECT_TRUE(IsLayoutListed(window));
    {
        Vodir3DGUILog second;
        const auto list = CVodirImGUILayout::GetLayoutList();
        const auto first = std::find(list.begin(), list.end(), window);
        ASSERT_NE(first, list.end());
        // The second window is listed right after the first, since the distance between them is 1.
        EXPECT_EQ(std::find(first, list.end(), &second) - first, 1);
    }
    delete window;
    EXPECT_FALSE(IsLayoutListed(window));
}

TEST(LoggerWindow, DrawsHeadlessWithItsFilterAndLevelColours)
{
    HeadlessImGui gui;
    Vodir3DGUILog window;
    window.SetOpen(true);
    window.AppendLine(0, "boot done");
    window.AppendLine(4, "disk failed");
    // A line with an embedded newline is still kept as one line, making three in all, and it is
    // drawn with a space in place of the break.
    window.AppendLine(9, "boot again\nwith a break");
    EXPECT_EQ(window.GetLineCount(), 3u);

    gui.Frame(window, true);
    const ImGuiWindow* drawn = ImGui::FindWindowByName("Vodir Log");
    ASSERT_NE(drawn, nullptr);
    // The default placement in the 1280×800 display is at 5,510 with a size of 800×250.
    EXPECT_EQ(drawn->Pos.x, 5);
    EXPECT_EQ(drawn->Pos.y, 510);
    EXPECT_EQ(drawn->Size.x, 800);
    EXPECT_EQ(drawn->Size.y, 250);
    EXPECT_NE(gui.mClipboard.find("boot done"), std::string::npos) << gui.mClipboard;
    EXPECT_NE(gui.mClipboard.find("disk failed"), std::string::npos);
    EXPECT_NE(gui.mClipboard.find("boot again with a break"), std::string::npos);
    EXPECT_GT(ImGui::GetDrawData()->TotalVtxCount, 0);

    // The filter keeps only the lines that contain its text.
    window.SetFilter("boot");
    gui.Frame(window, true);
    EXPECT_NE(gui.mClipboard.find("boot done"), std::string::npos) << gui.mClipboard;
    EXPECT_EQ(gui.mClipboard.find("disk failed"), std::string::npos) << gui.mClipboard;

    window.SetFilter("");
    // Clear removes every line but leaves the window open.
    window.Clear();
    EXPECT_EQ(window.GetLineCount(), 0u);
    gui.Frame(window, true);
    EXPECT_EQ(gui.mClipboard.find("boot"), std::string::npos) << gui.mClipboard;
    EXPECT_TRUE(window.IsOpen());

    // Level 4 has a red channel of 240/255 and is fully opaque, while level 5 has all three colour
    // channels at 1.
    const ImVec4 red = Vodir3DGUILog::GetLevelColour(4);
    EXPECT_FLOAT_EQ(red.x, 240 / 255.0f);
    EXPECT_FLOAT_EQ(red.w, 1);
    const ImVec4 white = Vodir3DGUILog::GetLevelColour(5);
    EXPECT_EQ(white.x + white.y + white.z, 3);
}
