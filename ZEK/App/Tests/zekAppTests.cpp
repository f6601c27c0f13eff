/*
 * Tests CGameApp's cursor priority, its default realm creation and the critical-error code,
 * message, title and exit handler. They also cover the filtering of the script-set crash page and
 * the system message box used when no presenter is set. Each test stands alone except CrashUrl,
 * which restores the crash page after it runs.
 */
#include "zekApp.h"
#include "luaVars.h"
#include "zekScriptFixture.h"

#include <UAlertPresenter.h>

#include <gtest/gtest.h>

#include <cctype>

namespace zekAppTests
{

// Records every cursor file handed to the sink; static because the sink is a plain function
// pointer.
struct CursorSinkLog
{
    static inline std::vector<std::string> shown;
    static void Sink(const char* file) { shown.emplace_back(file); }
};

} // namespace zekAppTests

TEST(zekAppCursor, WaitCursorWinsThenUIThenApplication)
{
    using zekAppTests::CursorSinkLog;
    CursorSinkLog::shown.clear();
    ZEK::SetMouseCursorSink(CursorSinkLog::Sink);
    ZEK::CGameApp app;
    // The default cursor shows before any cursor is set.
    EXPECT_STREQ(app.GetMouseCursor(), "Common/UI/cursor.tga");

    // Every setter reports the cursor then in force: wait outranks the others, so the first three
    // calls all report the wait cursor, as the expected list shows.
    app.SetWaitMouseCursor(true);
    app.SetUIMouseCursor("ui.tga");
    app.SetAppMouseCursor("app.tga");
    EXPECT_STREQ(app.GetMouseCursor(), "Common/UI/waitcursor.tga");
    app.SetWaitMouseCursor(false);
    EXPECT_STREQ(app.GetMouseCursor(), "ui.tga");
    // An empty UI cursor gives way to the application cursor.
    app.SetUIMouseCursor("");
    EXPECT_STREQ(app.GetMouseCursor(), "app.tga");
    ZEK::SetMouseCursorSink(nullptr);

    const std::vector<std::string> expected = {"Common/UI/waitcursor.tga", "Common/UI/waitcursor.tga",
                                               "Common/UI/waitcursor.tga", "ui.tga", "app.tga"};
    EXPECT_EQ(CursorSinkLog::shown, expected);
}

// A realm folder that fails to load makes no realm: the world change reports it instead of running an empty
// one.
TEST(zekAppRealms, AFolderThatFailsToLoadMakesNoRealm)
{
    ZEK::CGameApp app;
    EXPECT_EQ(app.CreateRealm("NoSuchRealmFolder"), nullptr);
}

TEST(zekAppCriticalError, CodeIgnoresFoldersAndCaseButNotLine)
{
    // 26 characters: "[[EMPTY][", eight hex digits from the file name, ":", the line in four hex
    // digits (120 is 0078) and "][]]".
    const std::string a = ZEK::CriticalErrorCode("C:\\Src\\ZEK\\zekMap.cpp", 120);
    ASSERT_EQ(a.size(), 26u) << a;
    EXPECT_EQ(a.substr(0, 9), "[[EMPTY][");
    EXPECT_EQ(a.substr(17), ":0078][]]");
    for (char c : a.substr(9, 8))
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << a;
    // Folders and case do not change the code, but the line and the file name do.
    EXPECT_EQ(a, ZEK::CriticalErrorCode("d:\\other\\zek\\ZEKMAP.CPP", 120));
    EXPECT_EQ(a, ZEK::CriticalErrorCode("/home/build/ZEK/World/zekmap.cpp", 120));
    EXPECT_NE(a, ZEK::CriticalErrorCode("C:\\Src\\ZEK\\zekMap.cpp", 121));
    EXPECT_NE(a, ZEK::CriticalErrorCode("C:\\Src\\ZEK\\zekMaps.cpp", 120));
}

TEST(zekAppCriticalError, MessagesWithoutTranslationTable)
{
    const std::string code = ZEK::CriticalErrorCode("a\\b.cpp", 7);
    // Plain text gives the generic message with the code; text of the form [[id][text][note]]
    // gives just its middle part.
    EXPECT_EQ(ZEK::CriticalErrorMessage("disk on fire", "a\\b.cpp", 7),
              "Unspecified error occured (code " + code + "). Game will now close.");
    EXPECT_EQ(ZEK::CriticalErrorMessage("[[ID_X][Out of memory][note]]", "a\\b.cpp", 7), "Out of memory");
    EXPECT_EQ(ZEK::CriticalErrorTitle(), "Critical Error");
}

TEST(zekAppCriticalError, HandlerShowsBoxAndEndsProcess)
{
    // The handler runs in a child process; the presenter prints the sizes of both texts, and the
    // title "Critical Error" is 14 UTF-16 units, before the process exits with 255.
    EXPECT_EXIT(
        {
            ZEK::SetCriticalBoxPresenter([](const std::u16string& message, const std::u16string& title) {
                std::fprintf(stderr, "box %zu %zu %d\n", message.size(), title.size(), title == u"Critical Error");
            });
            ZEK::CriticalHandlerMsgBox("boom", "x.cpp", 3);
        },
        ::testing::ExitedWithCode(255), "box [0-9]+ 14 1");
}

class CrashUrl : public zektest::ScriptTest
{
  protected:
    void TearDown() override
    {
        // Puts the crash page back to the value read before the test ran.
        Run("SetVar('config.CrashURL', '" + m_default + "')");
        zektest::ScriptTest::TearDown();
    }
    // Read when the fixture is built, before any test changes it.
    const std::string m_default = ZEK::g_strCrashUrl.GetCopy();
};

// Scripts set the crash page; only a web address is handed to the shell.
TEST_F(CrashUrl, ScriptsSetItAndOnlyWebAddressesOpen)
{
    EXPECT_EQ(ZEK::CrashPageToOpen(), m_default);
    EXPECT_EQ(m_default.rfind("https://", 0), 0u);
    // Only an http or https address with a host and no spaces is returned; anything else gives an
    // empty string.
    const struct
    {
        const char* url;
        const char* opened;
    } cases[] = {
        {"https://example.org/crash?id=1", "https://example.org/crash?id=1"},
        {"HTTP://example.org/", "HTTP://example.org/"},
        {"C:\\Windows\\calc.exe", ""},
        {"file:///etc/passwd", ""},
        {"https://", ""},
        {"https://example.org/a b", ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(Run(std::string("SetVar('config.CrashURL', '") + c.url + "')"), "") << c.url;
        EXPECT_EQ(ZEK::CrashPageToOpen(), c.opened) << c.url;
    }
    // Run returns the value and its type joined by "|".
    EXPECT_EQ(Run("SetVar('config.CrashURL', 'https://a.example/') return GetVar('config.CrashURL')"),
              "https://a.example/|str");
}

TEST(zekAppCriticalError, WithoutPresenterTheSystemMessageBoxShowsIt)
{
    // The presenter is told to press button 1 and is reset after use.
    UAlertPresenter::Reset();
    UAlertPresenter::Script(UAlertAnswer::Press(1));
    // The message holds a UTF-8 "é" as two bytes.
    ZEK::ShowMessageBox("disk on fire \xC3\xA9", "Critical Error");
    const std::vector<UAlertRecord> shown = UAlertPresenter::GetShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, NString("Critical Error"));
    EXPECT_EQ(shown[0].message, NString("disk on fire \xC3\xA9")); // UTF-8 through UTF-16 and back
    EXPECT_EQ(shown[0].buttons.size(), 1u);
    UAlertPresenter::Reset();
}
