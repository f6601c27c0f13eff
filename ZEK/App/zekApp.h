#pragma once

// The game's application object: folders and logs, the mouse-cursor choice, the factories of game state,
// session and realms, and the critical-error box.

#include <string>

namespace YOK
{
class IPersistStream;
}

namespace ZEK
{

class GameSession;
class LuaStr;
class GameState;
class Realm;

class CGameApp
{
  public:
    CGameApp() = default;
    CGameApp(const CGameApp&) = delete;
    CGameApp& operator=(const CGameApp&) = delete;
    virtual ~CGameApp();

    virtual void Init(const char* appId);
    virtual void Run();
    virtual void RegisterScriptFunctions();
    // The game's own part of the session's save stream: none; null or an error text.
    virtual const char* PersistGameSpecific(YOK::IPersistStream&) { return nullptr; }
    virtual GameState* CreateGameState();
    virtual GameSession* CreateGameSession();
    virtual Realm* CreateRealm(const char* folder);

    // Root of the engine's own folders: "AppData/<application name>/".
    static std::string AppDataRoot();
    void InitFolders();

    void SetWaitMouseCursor(bool on);
    void SetWaitMouseCursorFile(const char* file);
    void SetUIMouseCursor(const char* file);
    void SetAppMouseCursor(const char* file);
    const char* GetMouseCursor() const;

  private:
    void ShowMouseCursor() const;

    bool m_bWaitCursorOn = false;
    std::string m_strWaitCursor = "Common/UI/waitcursor.tga";
    std::string m_strUICursor;
    std::string m_strAppCursor = "Common/UI/cursor.tga";
};

extern CGameApp* g_pApp;

// Shows a chosen cursor image; unset until the renderer installs it.
using MouseCursorSink = void (*)(const char* file);
void SetMouseCursorSink(MouseCursorSink sink);

// Runs the engine: boot, game object, game run and teardown.
void Main();
void MainCrashFunc();

// Texts of the critical-error box. The code names where the error was raised: the file name lower-cased with
// its folders dropped, hashed, and the line.
std::string CriticalErrorCode(const char* file, int line);
std::string CriticalErrorMessage(const char* text, const char* file, int line);
std::string CriticalErrorTitle();

// Shows the box (title and message in UTF-16) and answers when the user closed it; without one, the
// system's message box shows them.
using CriticalBoxPresenter = void (*)(const std::u16string& message, const std::u16string& title);
void SetCriticalBoxPresenter(CriticalBoxPresenter presenter);
// Ends the process after showing the box; the critical handler of the boot.
[[noreturn]] void CriticalHandlerMsgBox(const char* text, const char* file, int line);

// A message box with one OK button, through the presenter (caption as title).
void ShowMessageBox(const std::string& text, const std::string& caption);

// Sets the movie-disable flag when "AppData/nihil.pel" exists.
void CheckStartInSafeMode();
extern bool g_bDisableBink;

// config.CrashURL: the web page opened after a critical error; scripts and config.lua set it.
extern LuaStr g_strCrashUrl;
// The crash page when it is an http or https address without blanks or control characters; else empty.
std::string CrashPageToOpen();

} // namespace ZEK

// The engine program as WinMain enters it; always 0.
int YokMain();
