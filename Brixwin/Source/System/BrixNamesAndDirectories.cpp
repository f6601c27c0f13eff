// User and computer names, the Windows directories, environment variables and start-up information.

#include "System/BrixHostSource.h"
#include "System/CBrixEnvironment.h"
#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"
#include "Visual Studio/msvc_wchar.h"

#include <brixwin_stdlib.h>
#include <processenv.h>
#include <sysinfoapi.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace
{
// Up to 256 characters of name plus the terminator.
constexpr DWORD kUserNameMaximum = 257;    // with the terminator
// Up to 15 characters of name plus the terminator.
constexpr DWORD kComputerNameMaximum = 16; // with the terminator
constexpr char kWindowsDirectory[] = "C:\\Windows";
constexpr char kSystemDirectory[] = "C:\\Vodir\\Windows\\System32";

// Falls back to "VodirUser" when the host source gives no name.
NString GetUserNameText()
{
    const NString name = GetBrixHostSource().GetUserName();
    return name.IsEmpty() ? NString("VodirUser") : name;
}

// Falls back to "VodirComputer" when the host source gives no name.
NString GetComputerNameText()
{
    const NString name = GetBrixHostSource().GetMachineName();
    return name.IsEmpty() ? NString("VodirComputer") : name;
}

// The narrow bytes of the name, at most `maximum` of them, never ending inside a character.
std::string CutNarrow(const NString& name, size_t maximum)
{
    // The extra byte gives CopyNarrow room for its terminator; the string is then trimmed to the
    // count CopyNarrow returns.
    std::string bytes(maximum + 1, '\0');
    bytes.resize(Brixwin::CopyNarrow(name, bytes.data(), bytes.size()));
    return bytes;
}

// The UTF-16 units of the name, at most `maximum` of them, never ending between the halves of a pair.
std::u16string CutUTF16(const NString& name, size_t maximum)
{
    std::u16string units = name.GetUTF16();
    if (units.size() <= maximum)
        return units;
    size_t end = maximum;
    // When the last kept unit is a high surrogate (0xD800 to 0xDBFF), it is dropped too. With a
    // maximum of 15 and a high surrogate at index 14, only 14 units are kept.
    if (end > 0 && units[end - 1] >= 0xD800 && units[end - 1] < 0xDC00)
        end--;
    return units.substr(0, end);
}
} // namespace

extern "C" {
// Names are counted in the units of each form (narrow bytes, UTF-16 units), so a name outside ASCII
// is neither cut inside a character nor widened byte by byte.
BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer)
{
    if (pcbBuffer == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // At most 256 bytes are kept.
    const std::string name = CutNarrow(GetUserNameText(), kUserNameMaximum - 1);
    const DWORD needed = DWORD(name.size() + 1);
    // On failure *pcbBuffer is left unchanged. On success it holds the count including the
    // terminator.
    if (*pcbBuffer < needed || lpBuffer == nullptr)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpBuffer, name.c_str(), needed);
    *pcbBuffer = needed;
    return TRUE;
}

BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer)
{
    if (pcbBuffer == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string name = CutUTF16(GetUserNameText(), kUserNameMaximum - 1);
    const DWORD needed = DWORD(name.size() + 1);
    if (*pcbBuffer < needed || lpBuffer == nullptr)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpBuffer, name.c_str(), needed * sizeof(WCHAR));
    *pcbBuffer = needed;
    return TRUE;
}

BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize)
{
    if (nSize == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // At most 15 bytes are kept.
    const std::string name = CutNarrow(GetComputerNameText(), kComputerNameMaximum - 1);
    const DWORD needed = DWORD(name.size() + 1);
    // On failure *nSize receives the size needed with the terminator. On success it holds the
    // length without it: "VodirComputer" needs 14 and then reports 13.
    if (*nSize < needed || lpBuffer == nullptr)
    {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        *nSize = needed;
        return FALSE;
    }
    std::memcpy(lpBuffer, name.c_str(), needed);
    *nSize = needed - 1;
    return TRUE;
}

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize)
{
    if (nSize == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::u16string name = CutUTF16(GetComputerNameText(), kComputerNameMaximum - 1);
    const DWORD needed = DWORD(name.size() + 1);
    if (*nSize < needed || lpBuffer == nullptr)
    {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        *nSize = needed;
        return FALSE;
    }
    std::memcpy(lpBuffer, name.c_str(), needed * sizeof(WCHAR));
    *nSize = needed - 1;
    return TRUE;
}

// The extended forms always fail, leaving an empty string when a buffer is given.
BOOL WINAPI GetComputerNameExA(COMPUTER_NAME_FORMAT, LPSTR lpBuffer, LPDWORD)
{
    if (lpBuffer != nullptr)
        lpBuffer[0] = '\0';
    return FALSE;
}

BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT, LPWSTR lpBuffer, LPDWORD)
{
    if (lpBuffer != nullptr)
        lpBuffer[0] = 0;
    return FALSE;
}

// A buffer too small for the path and its terminator gets nothing; the answer is then the size needed.
UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize)
{
    // "C:\Windows" is 10 characters. A uSize of 10 or less returns 11 and writes nothing, while 11
    // or more copies the path and returns 10.
    constexpr UINT length = sizeof(kWindowsDirectory) - 1;
    if (uSize <= length)
        return length + 1;
    if (lpBuffer != nullptr)
        std::memcpy(lpBuffer, kWindowsDirectory, length + 1);
    return length;
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    static const std::u16string sPath = NString(kWindowsDirectory).GetUTF16();
    const UINT length = UINT(sPath.size());
    if (uSize <= length)
        return length + 1;
    // uSize is at least length + 1 here, so the terminator is copied as well.
    if (lpBuffer != nullptr)
        vodir_wcsncpy_2(lpBuffer, sPath.c_str(), uSize);
    return length;
}

UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize)
{
    constexpr UINT length = sizeof(kSystemDirectory) - 1;
    // Unlike the Windows directory, a null buffer or a zero size gives 0 rather than the size
    // needed.
    if (lpBuffer == nullptr || uSize == 0)
        return 0;
    if (uSize <= length)
        return length + 1;
    std::memcpy(lpBuffer, kSystemDirectory, length + 1);
    return length;
}

UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR, UINT)
{
    return 0;
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize)
{
    // An unset variable gives 0 with ERROR_ENVVAR_NOT_FOUND.
    const char* value = brixwin_getenv(lpName);
    if (value == nullptr)
    {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const DWORD length = DWORD(std::strlen(value));
    // Too small a buffer or a null one returns the size needed with the terminator; a fit returns
    // the length without it. For "abc", nSize 3 gives 4, while nSize 4 copies it and gives 3.
    if (length >= nSize || lpBuffer == nullptr)
        return length + 1;
    std::memcpy(lpBuffer, value, size_t(length) + 1);
    return length;
}

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR, LPWSTR, DWORD)
{
    return 0;
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR, LPCWSTR)
{
    return FALSE;
}

DWORD WINAPI ExpandEnvironmentStringsA(LPCSTR, LPSTR lpDst, DWORD nSize)
{
    // Writes an empty string when there is room and reports 0.
    if (nSize != 0 && lpDst != nullptr)
        lpDst[0] = '\0';
    return 0;
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR, LPWSTR, DWORD)
{
    return 0;
}

// The caller's structure is left as it was.
void WINAPI GetStartupInfoA(LPSTARTUPINFOA)
{
}

void WINAPI GetStartupInfoW(LPSTARTUPINFOW)
{
}
}
