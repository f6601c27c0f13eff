/*
 * Runs the game application's life. Init names the app, starts error handling and the AppData
 * folders, registers the object as g_pApp, and hooks the session's save stream to the virtual
 * PersistGameSpecific. Run enters Main directly under a debugger and inside the crash guard
 * otherwise, and the destructor tears the engine down only for the object Init registered. The
 * mouse cursor is chosen by priority from three stored files and pushed to an installed sink on
 * every change. On a critical error, a translated message and title are built, falling back to the
 * entries' own text, then shown through the presenter or the system box; the crash page is opened
 * if it passes its check, and the process ends.
 */
#include "zekApp.h"
#include "zekRealmList.h"

#include "crDebug.h"
#include "crError.h"
#include "crSystem.h"
#include "dtSuperFastHash.h"
#include "FileSystems/fsFacade.h"
#include "FileSystems/fsChangeNotifications.h"
#include "locLoc.h"
#include "memAllocator.h"
#include "crStrID.h"
#include "luaBase.h"
#include "luaError.h"
#include "luaVars.h"
#include "zekAppBoot.h"
#include "zekConsole.h"
#include "zekFileSystems.h"
#include "zekScriptSystem.h"
#include "zekGameSession.h"
#include "zekGameState.h"
#include "zekRealm.h"

#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace ZEK
{

CGameApp* g_pApp = nullptr;
bool g_bDisableBink = false;
LuaStr g_strCrashUrl("config.CrashURL", "https://www.marendo3.example/support/crash");

namespace
{
MouseCursorSink s_cursorSink = nullptr;
CriticalBoxPresenter s_boxPresenter = nullptr;

std::string SlashTerminated(std::string path)
{
    // An empty path stays empty; "a" becomes "a/", and "a\\" is unchanged.
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return path;
}

// Without a translation table, the entry's own text stands.
std::string DefaultText(const char* entry)
{
    // Entries take the form "[[KEY][text][context]]", and the text lies between the first and
    // second "][". For example, kTitle gives "Critical Error". Text without "][" is returned
    // whole; with only one, everything after it is returned.
    std::string text(entry);
    const size_t open = text.find("][");
    if (open == std::string::npos)
        return text;
    const size_t close = text.find("][", open + 2);
    return text.substr(open + 2, close == std::string::npos ? std::string::npos : close - open - 2);
}

std::u16string ToUtf16(const std::string& text)
{
    constexpr int kMaxChars = 2048;
    std::u16string out(kMaxChars, u'\0');
    // A length of -1 makes the converter count the terminator, hence n - 1. Text that needs more
    // than 2048 units, terminator included, fails and yields an empty string.
    int n = MultiByteToWideChar(65001, 0, text.c_str(), -1, reinterpret_cast<LPWSTR>(out.data()), kMaxChars);
    if (n <= 0)
        return std::u16string();
    out.resize(static_cast<size_t>(n - 1));
    return out;
}
} // namespace

CGameApp::~CGameApp()
{
    if (g_pApp != this)
        return; // never initialised: nothing of the engine was started
    g_pApp = nullptr;
    if (g_pLua != nullptr)
    {
        // LuaAutoDone runs while the environment still exists. Its errors are ignored, and the
        // stack is emptied afterwards.
        lua_getglobal(g_pLua, "LuaAutoDone");
        if (lua_isfunction(g_pLua, -1))
            lua_pcall(g_pLua, 0, 0, 0);
        lua_settop(g_pLua, 0);
    }
    UninstallConsole();
    YOK::FS::ChangeNotifications::Done();
    YOK::Debug::Done();
    LuaDeleteEnvironment(g_pLua);
    YOK::Debug::SetCriticalHandler(nullptr);
    YOK::Loc::Done();
    // Removed on every non-developer exit, while the file systems are still up.
    if (!g_bDeveloper && YOK::FS::Exists("AppData/cvdata._cl"))
        YOK::FS::Delete("AppData/cvdata._cl");
    UnmountTransFS();
    UnPrecachePacks();
    YOK::FS::Done();
    delete g_pGameState;
    g_pGameState = nullptr;
    LuaVarsDone();
    YOK::StrID::Done();
}

void CGameApp::Init(const char* appId)
{
    YOK::SetAppId(appId);
    ::ErrorInit();
    InitFolders();
    // g_pApp is set before the hook is installed. The hook reads g_pApp on each call, so once the
    // destructor clears it, the save gets null.
    g_pApp = this;
    GameSession::SetPersistGameSpecific(
        [](YOK::IPersistStream& stream) { return g_pApp != nullptr ? g_pApp->PersistGameSpecific(stream) : nullptr; });
}

std::string CGameApp::AppDataRoot()
{
    return SlashTerminated(SlashTerminated("AppData/") + YOK::GetAppName(false));
}

void CGameApp::InitFolders()
{
    const std::string root = AppDataRoot();
    CreateDirectoryA(root.c_str(), nullptr);
    const std::string logs = root + "logs/";
    YOK::Debug::Init(logs.c_str(), (root + "crashes/").c_str(), (logs + "default.dmp").c_str());
}

void CGameApp::Run()
{
    // Main runs unguarded under a debugger; otherwise it runs inside YOK::Debug::Try with
    // MainCrashFunc, which does nothing.
    if (IsDebuggerPresent())
        Main();
    else
        YOK::Debug::Try(Main, MainCrashFunc);
}

void CGameApp::RegisterScriptFunctions()
{
    if (!InitScriptSystem())
        g_bQuit = true; // the engine cannot run without its global scripts: end in order
}

GameState* CGameApp::CreateGameState()
{
    // The game reads its worlds' realm lists through the realm module unless another list was installed.
    if (GetRealmList() == nullptr)
        SetRealmList(&GetRealmsBrowserList());
    return new GameState();
}

GameSession* CGameApp::CreateGameSession()
{
    return new GameSession();
}

Realm* CGameApp::CreateRealm(const char* folder)
{
    // A folder that fails to load makes no realm: the load is reported, never run as an empty realm.
    return Realm::Create(folder);
}

void CheckStartInSafeMode()
{
    if (YOK::FS::Exists("AppData/nihil.pel"))
        g_bDisableBink = true;
}

void ShowMessageBox(const std::string& text, const std::string& caption)
{
    const std::u16string message = ToUtf16(text);
    const std::u16string title = ToUtf16(caption);
    if (s_boxPresenter != nullptr)
        s_boxPresenter(message, title);
    else
        MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(message.c_str()), reinterpret_cast<LPCWSTR>(title.c_str()),
                    0);
}

void CGameApp::SetWaitMouseCursor(bool on)
{
    m_bWaitCursorOn = on;
    ShowMouseCursor();
}

void CGameApp::SetWaitMouseCursorFile(const char* file)
{
    m_strWaitCursor = file != nullptr ? file : "";
    ShowMouseCursor();
}

void CGameApp::SetUIMouseCursor(const char* file)
{
    m_strUICursor = file != nullptr ? file : "";
    ShowMouseCursor();
}

void CGameApp::SetAppMouseCursor(const char* file)
{
    m_strAppCursor = file != nullptr ? file : "";
    ShowMouseCursor();
}

const char* CGameApp::GetMouseCursor() const
{
    // The wait cursor wins while it is on, even with an empty file name. Next comes a non-empty UI
    // cursor, and then the app cursor. A null file passed to a setter is stored as an empty
    // string.
    if (m_bWaitCursorOn)
        return m_strWaitCursor.c_str();
    if (!m_strUICursor.empty())
        return m_strUICursor.c_str();
    return m_strAppCursor.c_str();
}

void CGameApp::ShowMouseCursor() const
{
    // Without a sink, choices are only stored; installing a sink does not show them until the next
    // setter call.
    if (s_cursorSink != nullptr)
        s_cursorSink(GetMouseCursor());
}

void SetMouseCursorSink(MouseCursorSink sink)
{
    s_cursorSink = sink;
}

void MainCrashFunc() {}

std::string CriticalErrorCode(const char* file, int line)
{
    std::string name = file != nullptr ? file : "";
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Host paths use forward slashes; either separator starts the file's own name.
    const size_t sep = name.find_last_of("\\/");
    if (sep != std::string::npos)
    {
        name.erase(0, sep);
        name[0] = '\\'; // the code names the file the same on every host
    }
    char code[64];
    std::snprintf(code, sizeof code, "[[EMPTY][%08X:%04X][]]", YOK::SuperFastHash(name.c_str()),
                  static_cast<unsigned>(line));
    return code;
}

std::string CriticalErrorMessage(const char* text, const char* file, int line)
{
    static const char* const kUnspecified =
        "[[ZEK_UNSPEC_ERROR][Unspecified error occured (code %s1). Game will now close.][Error Message]]";
    const std::string raw = text != nullptr ? text : "";
    std::string message;
    // Bracketed texts are translation entries. Any other text, null included, is replaced by the
    // generic message carrying the code.
    if (YOK::Loc::IsBracketed(raw))
    {
        message = YOK::Loc::Translate(raw.c_str());
        if (message.empty())
            message = DefaultText(raw.c_str());
        return YOK::Loc::Disentangle(message);
    }
    const std::string code = CriticalErrorCode(file, line);
    message = YOK::Loc::Translatef(kUnspecified, code.c_str());
    if (message.empty())
    {
        message = DefaultText(kUnspecified);
        // Translatef gave nothing, so %s1 in the default text is filled in here.
        message.replace(message.find("%s1"), 3, code);
    }
    return YOK::Loc::Disentangle(message);
}

std::string CriticalErrorTitle()
{
    static const char* const kTitle = "[[ZEK_CRITICAL_ERROR][Critical Error][Error Message]]";
    std::string title = YOK::Loc::Translate(kTitle);
    if (title.empty())
        title = DefaultText(kTitle);
    return YOK::Loc::Disentangle(title);
}

void SetCriticalBoxPresenter(CriticalBoxPresenter presenter)
{
    s_boxPresenter = presenter;
}

void CriticalHandlerMsgBox(const char* text, const char* file, int line)
{
    // The box comes first and returns once the user closes it; then the page is opened and debug,
    // memory and file systems are shut down. std::_Exit then ends the process without destructors
    // or atexit handlers.
    ShowMessageBox(CriticalErrorMessage(text, file, line), CriticalErrorTitle());
    const std::string page = CrashPageToOpen();
    if (!page.empty())
        ShellExecuteA(nullptr, "open", page.c_str(), nullptr, nullptr, 1);
    YOK::Debug::Done();
    YOK::Mem::Abort();
    YOK::FS::Done();
    std::_Exit(-1);
}

std::string CrashPageToOpen()
{
    // The shell opens whatever it is given, programs included: only a web address is passed on.
    const std::string url = g_strCrashUrl.GetCopy();
    std::string scheme;
    for (char c : url.substr(0, url.find("://")))
        scheme += char(std::tolower(static_cast<unsigned char>(c)));
    if ((scheme != "http" && scheme != "https") || url.size() <= scheme.size() + 3)
        return std::string();
    // Any space, control byte, DEL or double quote rejects the whole address.
    for (unsigned char c : url)
        if (c <= ' ' || c == 0x7F || c == '"')
            return std::string();
    return url;
}

} // namespace ZEK
