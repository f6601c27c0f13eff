/*
 * Holds the application's identity, command line and initial desktop size in file statics. The
 * application name and language are read lazily from the registry and cached. Folder and
 * executable paths are converted from the ANSI code page to UTF-8. InitFromWinMain records the
 * instance, command line, counter frequency and desktop size. SetAppId resets the cached registry
 * values so they are read again for the new id.
 */
#include "crSystem.h"

#include "crHostFiles.h"
#include "crRegKey.h"
#include "crTime.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace YOK
{

namespace
{

std::string s_appId;
std::string s_appName;
std::string s_language;
HINSTANCE s_instance = nullptr;
std::string s_commandLine;
int s_desktopWidth = 0;
int s_desktopHeight = 0;

// Opens HKEY_LOCAL_MACHINE\Software\Brenhold Games\<id> for reading (missing keys are made).
const char* ReadAppValue(const char* name, const char* altName, std::string& value)
{
    // Returns the error text of the first key that fails to open (Software, the studio key, then
    // the application id), or nullptr once the application key is open. The value falls back to
    // altName when name yields an empty string.
    RegKey root;
    root.OpenKey(HKEY_LOCAL_MACHINE);
    RegKey software;
    RegKey studio;
    RegKey app;
    if (const char* err = software.OpenKey(root, "Software", RegKey::rkRead))
        return err;
    if (const char* err = studio.OpenKey(software, "Brenhold Games", RegKey::rkRead))
        return err;
    if (const char* err = app.OpenKey(studio, s_appId, RegKey::rkRead))
        return err;
    value = app.GetValue(name);
    if (value.empty())
        value = app.GetValue(altName);
    return nullptr;
}

std::string SpecialFolder(int csidl)
{
    std::string folder;
    // Gives empty text when the folder cannot be had.
    if (!HostFiles::GetSpecialFolder(csidl, folder))
        return "";
    return AnsiToUTF8(folder.c_str());
}

} // namespace

void SetAppId(const char* id)
{
    // A null id becomes empty.
    s_appId = id != nullptr ? id : "";
    // Clearing the caches makes the next GetAppName and GetLanguage read the registry under the
    // new id.
    s_appName.clear();
    s_language.clear();
}

const std::string& GetAppId()
{
    return s_appId;
}

const std::string& GetAppName(bool allowEmpty)
{
    if (!s_appName.empty())
        return s_appName;
    std::string name;
    // A registry failure, or an empty name without allowEmpty, falls back to the id. An empty name
    // kept under allowEmpty leaves the cache empty, so the next call reads the registry again.
    if (ReadAppValue("AppName", "appname", name) == nullptr && (!name.empty() || allowEmpty))
    {
        s_appName = name;
        return s_appName;
    }
    s_appName = s_appId;
    return s_appName;
}

const std::string& GetLanguage()
{
    if (!s_language.empty())
        return s_language;
    std::string language;
    // Both a failed read and an empty value give English, and that result is cached.
    if (ReadAppValue("Language", "language", language) == nullptr && !language.empty())
        s_language = language;
    else
        s_language = "English";
    return s_language;
}

int GetWindowsVersion()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    GetVersionExA(&info);
    return 8;
}

bool IsWin95Kernel()
{
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    GetVersionExA(&info);
    return false;
}

const char* GetAppCmdLine()
{
    return s_commandLine.c_str();
}

int GetInitialDesktopWidth()
{
    return s_desktopWidth;
}

int GetInitialDesktopHeight()
{
    return s_desktopHeight;
}

std::string AnsiToUTF8(const char* text)
{
    if (text == nullptr || *text == 0)
        return "";
    const int length = int(std::strlen(text));
    // Each ANSI byte yields at most one UTF-16 unit, so length units are enough for the
    // conversion.
    std::vector<WCHAR> wide(size_t(length) + 1);
    const int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, length, wide.data(), length);
    if (units <= 0)
        return "";
    // Each UTF-16 unit needs at most three UTF-8 bytes, so four per input byte leaves room. The
    // buffer starts zero-filled.
    std::vector<char> utf8(size_t(length) * 4 + 1);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), length * 4, nullptr, nullptr);
    if (bytes <= 0)
        return "";
    // strnlen stops at the first zero byte among the converted bytes.
    return std::string(utf8.data(), strnlen(utf8.data(), size_t(bytes)));
}

std::string GetUserNameA()
{
    char name[1024] = {};
    DWORD size = sizeof(name);
    if (!::GetUserNameA(name, &size))
        return "UNKNOWN";
    // The last byte is forced to zero in case the name filled the buffer.
    name[sizeof(name) - 1] = 0;
    return AnsiToUTF8(name);
}

std::string GetDocumentsFolder()
{
    return SpecialFolder(5);
}

std::string GetAppDataFolder()
{
    return SpecialFolder(26);
}

std::string GetMyPicsFolder()
{
    return SpecialFolder(39);
}

std::string ExecPathToDirectory(const std::string& path)
{
    // For example, C:\Games\yok.exe gives C:/Games/, and a path without a backslash gives an empty
    // folder.
    const size_t cut = path.rfind('\\');
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string out;
    for (size_t i = 0; i < folder.size(); ++i)
    {
        // A doubled backslash stays doubled, so \\server\share\a.exe gives \\server/share/; every
        // other backslash becomes a slash.
        if (folder[i] == '\\' && i + 1 < folder.size() && folder[i + 1] == '\\')
        {
            out += "\\\\";
            ++i;
        }
        else
            out += folder[i] == '\\' ? '/' : folder[i];
    }
    return out;
}

std::string ExecPathToFilename(const std::string& path)
{
    const size_t cut = path.rfind('\\');
    // With no backslash, the whole path is the file name.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace
{
// Filled on the first successful call; the initial text stays while the module path cannot be read.
bool ReadModulePath(std::string& path)
{
    char buffer[1024] = {};
    // n equals the buffer size when the path was cut, and the terminator then goes in the last
    // byte.
    const DWORD n = GetModuleFileNameA(s_instance, buffer, sizeof(buffer));
    if (n == 0)
        return false;
    buffer[n < sizeof(buffer) ? n : sizeof(buffer) - 1] = 0;
    path = AnsiToUTF8(buffer);
    return true;
}

void CopyOut(char (&out)[1024], const std::string& text)
{
    // Copies at most 1023 bytes and always adds a terminator.
    const size_t n = std::min(text.size(), sizeof(out) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}
} // namespace

const char* GetExecDirectory()
{
    static char s_directory[1024] = "GetExecDirectory doesnt work in console builds";
    static bool s_done = false;
    std::string path;
    // s_done stops re-reading after the first success; until then every call retries and returns
    // the placeholder text. The buffer is static, so the returned pointer stays valid.
    if (!s_done && ReadModulePath(path))
    {
        CopyOut(s_directory, ExecPathToDirectory(path));
        s_done = true;
    }
    return s_directory;
}

const char* GetExecFilename()
{
    static char s_file[1024] = "GetExecFilename doesnt work in console builds";
    static bool s_done = false;
    std::string path;
    // Uses the same caching as GetExecDirectory, with its own buffer and flag.
    if (!s_done && ReadModulePath(path))
    {
        CopyOut(s_file, ExecPathToFilename(path));
        s_done = true;
    }
    return s_file;
}

void SetThreadName(const char* name)
{
    // The debugger's thread-naming record: type 0x1000, the name, the calling thread (-1), no flags.
    const ULONG_PTR record[6] = {0x1000, reinterpret_cast<ULONG_PTR>(name), 0xFFFFFFFF, 0, 0, 0};
    RaiseException(0x406D1388, 0, 6, record);
}

void InitFromWinMain(HINSTANCE instance, LPSTR commandLine)
{
    s_instance = instance;
    // A null command line becomes empty.
    s_commandLine = commandLine != nullptr ? commandLine : "";
    LARGE_INTEGER frequency;
    // SetPerformanceFrequency takes 32 bits, so a frequency of 0, or one above 0xFFFFFFFF, is not
    // passed on.
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 && frequency.QuadPart <= 0xFFFFFFFF)
        SetPerformanceFrequency(uint32_t(frequency.QuadPart));
    // The desktop size stays 0 when no display DC can be made.
    if (HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr))
    {
        s_desktopWidth = GetDeviceCaps(dc, HORZRES);
        s_desktopHeight = GetDeviceCaps(dc, VERTRES);
        DeleteDC(dc);
    }
}

} // namespace YOK
