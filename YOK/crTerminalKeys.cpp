/*
 * Implements the key-name table, key and toggle queries, cursor placement, window and desktop size
 * queries, safe-area insets and display-mode lookups. The key-name map is built once, under a
 * mutex, by InitKeynameMap on the first lookup, and GetVKeySafe and GetVKeyNames read it. Sizes,
 * flags, activity and cursor requests live in Detail globals that this file reads and writes.
 * UpdateResolution refreshes the desktop size from the shell, then the safe area, then the
 * fullscreen bit and the window size. Values under the application's registry key can override the
 * notch scale and whether a notch exists.
 */
#include "crTerminal.h"
#include "crTerminalShell.h"

#include "Registry/CVodirBrixRegistry.h"

#include <atomic>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace YOK
{
namespace Terminal
{
namespace Detail
{
extern HWND g_hwnd;
extern uint32_t g_flags;
extern int g_desktopWidth;
extern int g_desktopHeight;
extern int g_windowWidth;
extern int g_windowHeight;
extern int g_windowLeft;
extern int g_windowTop;
extern std::atomic<bool> g_active;
extern bool g_clipCursor;
extern bool g_cursorHiddenRequest;
extern std::unordered_map<int, bool> g_keyState;
void ApplyCursorClip();
void ClearKeynameMap();
} // namespace Detail

namespace
{
using namespace Detail;

// Maps each name to a virtual-key code, and several names may share one code. s_keyNamesBuilt
// makes later builds return early, and s_keyNamesLock guards both.
std::map<std::string, int> s_keyNames;
bool s_keyNamesBuilt = false;
std::mutex s_keyNamesLock;

// Safe-area insets and notch size in desktop pixels, written only by UpdateSafeArea.
int s_safeLeft = 0;
int s_safeTop = 0;
int s_safeRight = 0;
int s_safeBottom = 0;
int s_notchSize = 0;

// A registry value of the application's key, false when it does not exist.
bool ReadAppValue(const char* name, void* data, DWORD size, DWORD& got)
{
    HKEY key = nullptr;
    const NString path = Brixwin::GetBrixAppRegistryKey();
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.GetUTF8(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // got carries the buffer size in and the byte count out, so callers can reject values of the
    // wrong size.
    got = size;
    const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, static_cast<LPBYTE>(data), &got);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

float NotchScale()
{
    // Read once on the first call, so later registry changes are not seen. The default 0.68 is
    // replaced only by a stored value exactly the size of a double.
    static const float scale = [] {
        double value = 0.68;
        DWORD got = 0;
        double stored = 0;
        if (ReadAppValue("NotchScale", &stored, sizeof(stored), got) && got == sizeof(stored))
            value = stored;
        return float(value);
    }();
    return scale;
}

} // namespace

namespace Detail
{
// Leaves s_keyNamesBuilt set, so the next lookup does not rebuild, and every name falls back to
// its default until ResetKeynameMap runs.
void ClearKeynameMap()
{
    std::lock_guard<std::mutex> guard(s_keyNamesLock);
    s_keyNames.clear();
}

// Clearing the flag makes the next GetKeyNameMap build the table again.
void ResetKeynameMap()
{
    std::lock_guard<std::mutex> guard(s_keyNamesLock);
    s_keyNames.clear();
    s_keyNamesBuilt = false;
}
} // namespace Detail

const std::map<std::string, int>& GetKeyNameMap()
{
    InitKeynameMap();
    return s_keyNames;
}

int GetVKeySafe(const char* name, int defaultCode)
{
    // A null or empty name gives defaultCode.
    if (name == nullptr || *name == 0)
        return defaultCode;
    std::string key = name;
    // Single characters stay as given, because lowercase letters and punctuation have their own
    // entries. Longer names are uppercased, e.g. "pageup" becomes "PAGEUP", which gives 33.
    if (key.size() > 1)
        for (char& c : key)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    const auto& map = GetKeyNameMap();
    const auto it = map.find(key);
    return it != map.end() ? it->second : defaultCode;
}

std::string GetVKeyNames(int code)
{
    // Joins every matching name in the map's sorted order, comma-separated, e.g. 13 gives
    // "ENTER,RETURN". The result is empty when no name matches.
    std::string out;
    for (const auto& [name, value] : GetKeyNameMap())
        if (value == code)
            out += (out.empty() ? "" : ",") + name;
    return out;
}

bool IsKeyPressed(int code)
{
    // On the game thread, a recorded g_keyState entry wins. Otherwise, and on other threads, the
    // high bit of GetKeyState (key down) decides.
    if (GetShell().IsGameThread())
    {
        const auto it = g_keyState.find(code);
        if (it != g_keyState.end())
            return it->second;
    }
    return (GetKeyState(code) & 0x8000) != 0;
}

bool IsKeyToggled(int code)
{
    // The low bit of GetKeyState is the toggle state, e.g. Caps Lock on.
    return (GetKeyState(code) & 1) != 0;
}

DWORD GetTickCount()
{
    return ::GetTickCount();
}

void ShowCursor()
{
    // Only records the request; IsCursorHidden combines it with window activity.
    g_cursorHiddenRequest = false;
}

void HideCursor()
{
    g_cursorHiddenRequest = true;
}

bool IsCursorHidden()
{
    // Reports hidden whenever the window is inactive, even without a request.
    return g_cursorHiddenRequest || !g_active;
}

void GetCursorInWindow(int& x, int& y)
{
    // Both are zero when there is no window.
    x = y = 0;
    if (g_hwnd == nullptr)
        return;
    POINT p = {};
    GetCursorPos(&p);
    ScreenToClient(g_hwnd, &p);
    x = p.x;
    y = p.y;
}

void SetCursorInWindow(int x, int y)
{
    POINT p = {x, y};
    // Client coordinates become screen coordinates before SetCursorPos.
    ClientToScreen(g_hwnd, &p);
    SetCursorPos(p.x, p.y);
}

void CenterCursor()
{
    SetCursorPos(g_windowLeft + g_windowWidth / 2, g_windowTop + g_windowHeight / 2);
}

void NormalizeWindowPoint(int px, int py, float& x, float& y)
{
    // Maps a screen point to -1..1 around the window centre. With left 100 and width 800, w2 is
    // 400, so px 500 gives 0 and px 900 gives 1. A zero half-size gives 0 instead of dividing by
    // zero.
    const int w2 = g_windowWidth / 2;
    const int h2 = g_windowHeight / 2;
    x = w2 != 0 ? float(px - g_windowLeft - w2) / float(w2) : 0.0f;
    y = h2 != 0 ? float(py - g_windowTop - h2) / float(h2) : 0.0f;
}

void GetNormalizedCursor(float& x, float& y)
{
    POINT p = {};
    GetCursorPos(&p);
    NormalizeWindowPoint(p.x, p.y, x, y);
}

void SetNormalizedCursor(float x, float y)
{
    // Inverse of NormalizeWindowPoint: with left 100, width 800 and x 1, the result is
    // 100+400+400=900.
    SetCursorPos(g_windowLeft + g_windowWidth / 2 + int(float(g_windowWidth) * x * 0.5f),
                 g_windowTop + g_windowHeight / 2 + int(float(g_windowHeight) * y * 0.5f));
}

void SetCursorClipping(bool clip)
{
    // Always stored, but applied at once only while the window is active.
    g_clipCursor = clip;
    if (g_active)
        ApplyCursorClip();
}

bool GetCursorClipping()
{
    return g_clipCursor;
}

int GetWindowWidth()
{
    // Bit 1 of g_flags, set by UpdateResolution, marks fullscreen, and then the desktop size is
    // reported.
    return (g_flags & 1) != 0 ? g_desktopWidth : g_windowWidth;
}

int GetWindowHeight()
{
    return (g_flags & 1) != 0 ? g_desktopHeight : g_windowHeight;
}

int GetDesktopWidth()
{
    return g_desktopWidth;
}

int GetDesktopHeight()
{
    return g_desktopHeight;
}

int GetWindowLeft()
{
    return g_windowLeft;
}

int GetWindowTop()
{
    return g_windowTop;
}

void UpdateResolution(int width, int height, bool fullscreen)
{
    int w = 0, h = 0;
    // The desktop size changes only when the shell reports one. UpdateSafeArea must follow,
    // because it scales by g_desktopWidth.
    if (GetShell().GetResolution(w, h))
    {
        g_desktopWidth = w;
        g_desktopHeight = h;
    }
    GetShell().CacheAspectRatio();
    UpdateSafeArea();
    if (fullscreen)
    {
        g_flags |= 1;
        g_windowLeft = g_windowTop = 0;
    }
    else
        g_flags &= ~1u;
    // Kept even in fullscreen, where the getters report the desktop size instead.
    g_windowWidth = width;
    g_windowHeight = height;
}

void UpdateSafeArea()
{
    const float notchScale = NotchScale();
    double top = 0, left = 0, bottom = 0, right = 0;
    GetShell().GetSafeAreaInsets(top, left, bottom, right);
    // A notch is assumed from the side insets, and a registry HasNotch value, when present,
    // overrides this either way.
    bool hasNotch = std::max(left, right) > 0;
    DWORD stored = 0, got = 0;
    if (ReadAppValue("HasNotch", &stored, sizeof(stored), got) && got > 0)
        hasNotch = stored != 0;
    const float frame = GetShell().GetFrameWidth();
    // Without a frame there is no scale; the insets then count as none.
    const double f = frame > 0 ? double(float(g_desktopWidth) / frame) : 0.0;
    s_safeLeft = int(left * f);
    s_safeTop = int(top * f);
    s_safeRight = int(right * f);
    s_safeBottom = int(bottom * f);
    s_notchSize = hasNotch ? int(std::max(left, right) * double(notchScale) * f) : 0;
}

int GetSafeAreaX()
{
    return s_safeLeft;
}

int GetSafeAreaY()
{
    return s_safeTop;
}

int GetSafeAreaWidth()
{
    // Subtracts only the right inset, e.g. 2400-132=2268.
    return GetWindowWidth() - s_safeRight;
}

int GetSafeAreaHeight()
{
    return GetWindowHeight() - s_safeBottom;
}

int GetNotchSize()
{
    return s_notchSize;
}

int GetMode()
{
    // The current mode comes from the window's DC, and the method gives 0 when no DC is available.
    HDC dc = GetDC(g_hwnd);
    if (dc == nullptr)
        return 0;
    const int width = GetDeviceCaps(dc, HORZRES);
    const int height = GetDeviceCaps(dc, VERTRES);
    const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    const int refresh = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(g_hwnd, dc);
    DEVMODEA mode = {};
    mode.dmSize = sizeof(DEVMODEA);
    // Returns the 1-based index of the first enumerated mode matching all four values, or 0.
    // dmSize is set again before each call.
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i)
    {
        if (int(mode.dmBitsPerPel) == bits && int(mode.dmPelsWidth) == width && int(mode.dmPelsHeight) == height &&
            int(mode.dmDisplayFrequency) == refresh)
            return int(i) + 1;
        mode.dmSize = sizeof(DEVMODEA);
    }
    return 0;
}

int GetModeInfo(int index, int& width, int& height, int& bitsPerPixel, int& refreshRate)
{
    DEVMODEA mode = {};
    mode.dmSize = sizeof(DEVMODEA);
    // The index is 1-based, as GetMode returns it. Index 0 becomes DWORD(-1), which
    // EnumDisplaySettings treats as the current settings.
    if (!EnumDisplaySettingsA(nullptr, DWORD(index - 1), &mode))
        return 0;
    width = int(mode.dmPelsWidth);
    height = int(mode.dmPelsHeight);
    bitsPerPixel = int(mode.dmBitsPerPel);
    refreshRate = int(mode.dmDisplayFrequency);
    return 1;
}

} // namespace Terminal

void InitKeynameMap()
{
    using Terminal::s_keyNames;
    // The flag is set inside the lock before building, so concurrent callers build the map only
    // once.
    std::lock_guard<std::mutex> guard(Terminal::s_keyNamesLock);
    if (Terminal::s_keyNamesBuilt)
        return;
    Terminal::s_keyNamesBuilt = true;
    auto add = [](int code, std::initializer_list<const char*> names) {
        for (const char* name : names)
            s_keyNames[name] = code;
    };
    // Both cases of a letter map to its uppercase code.
    for (int c = 'A'; c <= 'Z'; ++c)
    {
        s_keyNames[std::string(1, char(c))] = c;
        s_keyNames[std::string(1, char(c - 'A' + 'a'))] = c;
    }
    for (int d = 0; d <= 9; ++d)
    {
        // Digits map to 48+d and numpad digits to 96+d.
        s_keyNames[std::string(1, char('0' + d))] = 48 + d;
        s_keyNames["NUMPAD" + std::to_string(d)] = 96 + d;
    }
    for (int f = 1; f <= 24; ++f)
        s_keyNames["F" + std::to_string(f)] = 111 + f;
    add(1, {"LBUTTON"});
    add(2, {"RBUTTON"});
    add(3, {"CONTROLBREAK"});
    add(4, {"MBUTTON"});
    add(8, {"BACKSPACE"});
    add(9, {"TAB"});
    add(12, {"CLEAR"});
    add(13, {"RETURN", "ENTER"});
    add(16, {"SHIFT"});
    add(17, {"CONTROL"});
    add(18, {"ALT"});
    add(19, {"PAUSE"});
    add(20, {"CAPITAL", "CAPSLOCK"});
    add(27, {"ESC"});
    // The " " entry lets a single space character name the space bar.
    add(32, {"SPACE", " "});
    const char* const arrows[] = {"PAGEUP", "PAGEDOWN", "END", "HOME", "LEFT", "UP", "RIGHT", "DOWN"};
    // These eight names take codes 33 through 40 in order.
    for (int i = 0; i < 8; ++i)
        add(33 + i, {arrows[i]});
    add(41, {"SELECT"});
    add(43, {"EXECUTE"});
    add(44, {"SNAPSHOT"});
    add(45, {"INSERT"});
    add(46, {"DELETE"});
    add(47, {"HELP"});
    add(91, {"LWIN"});
    add(106, {"NUMPAD*", "MULTIPLY"});
    add(107, {"NUMPAD+", "ADD"});
    add(108, {"NUMPADENTER", "SEPARATOR"});
    add(109, {"NUMPAD-", "SUBTRACT"});
    add(110, {"NUMPAD.", "DECIMAL"});
    add(111, {"NUMPAD/", "DIVIDE"});
    add(144, {"NUMLOCK"});
    add(145, {"SCROLL"});
    add(160, {"LSHIFT"});
    add(161, {"RSHIFT"});
    add(162, {"LCTRL", "LCONTROL"});
    add(163, {"RCTRL", "RCONTROL"});
    add(164, {"LALT"});
    add(165, {"RALT"});
    // Each punctuation key is named by a word and by characters, so the single-character path of
    // GetVKeySafe finds it, e.g. ";" gives 186.
    add(186, {"SEMICOLON", ":", ";"});
    add(187, {"EQUALS", "PLUS", "+", "="});
    add(188, {"COMMA", "<", ","});
    add(189, {"MINUS", "_", "-"});
    add(190, {"DOT", ">", "."});
    add(191, {"SLASH", "?", "/"});
    add(192, {"TILDE", "~"});
    add(219, {"OPENSQ", "{", "["});
    add(220, {"BACKSLASH", "|", "\\"});
    add(221, {"CLOSESQ", "}", "]"});
    add(222, {"QUOTE", "\"", "'"});
}

} // namespace YOK
