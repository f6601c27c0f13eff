// The private-profile functions over the open INI files.

#include "Ini/CVodirBrixPrivateProfile.h"
#include "Text/BrixNarrowText.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{
using namespace Brixwin;

std::optional<NString> OptionalNarrow(const char* text)
{
    // An empty optional keeps null distinct from an empty string for the writer.
    if (text == nullptr)
        return std::nullopt;
    return NarrowToString(text);
}

std::optional<NString> OptionalWide(const WCHAR* text)
{
    if (text == nullptr)
        return std::nullopt;
    return WideToString(text);
}

// Copies the narrow form of stored text, as much as fits before the terminator, which is always written;
// the text's full narrow length.
DWORD CopyTerminated(const std::string& stored, char* buffer, DWORD size)
{
    const std::string text = StoredIniTextToNarrow(stored);
    if (buffer != nullptr && size != 0)
    {
        // For example, "hello" into a buffer of 4 copies "hel", writes the terminator at index 3
        // and returns 5.
        const DWORD count = DWORD(std::min<size_t>(text.size(), size - 1));
        std::memcpy(buffer, text.data(), count);
        buffer[count] = 0;
    }
    return DWORD(text.size());
}
} // namespace

DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName)
{
    if (lpReturnedString == nullptr || nSize == 0)
        return 0;
    std::lock_guard hold(GetBrixPrivateProfileLock());
    lpReturnedString[0] = 0;
    const std::string fallback = lpDefault != nullptr ? NarrowToString(lpDefault).GetStdString() : std::string();
    // The default is copied first, so each early return below leaves it in the buffer and returns
    // its length.
    DWORD result = CopyTerminated(fallback, lpReturnedString, nSize);

    CBrixIniFile* file = LocateBrixIniFile(lpFileName);
    if (file == nullptr)
        return result;
    // Clamping keeps the DWORD size inside the int range of the list copier.
    const int size = int(std::min<DWORD>(nSize, 0x7FFFFFFF));
    // A null section asks for all section names and a null key for the section's keys, each as a
    // zero-separated list.
    if (lpAppName == nullptr)
        return DWORD(CopyBrixStringListToBuffer(file->GetSections(), lpReturnedString, size));
    const std::string section = NarrowToString(lpAppName).GetStdString();
    if (lpKeyName == nullptr)
        return DWORD(CopyBrixStringListToBuffer(file->GetKeys(section), lpReturnedString, size));
    std::string value = file->GetString(section, NarrowToString(lpKeyName).GetStdString());
    // A missing key and an empty stored value both fall back to the default.
    if (value.empty())
        value = fallback;
    // The length with the terminator, however much of it fitted.
    return CopyTerminated(value, lpReturnedString, nSize) + 1;
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName)
{
    std::lock_guard hold(GetBrixPrivateProfileLock());
    CBrixIniFile* file = LocateBrixIniFile(lpFileName);
    if (file == nullptr || lpAppName == nullptr || lpKeyName == nullptr)
        return UINT(nDefault);
    const std::string section = NarrowToString(lpAppName).GetStdString();
    const std::string key = NarrowToString(lpKeyName).GetStdString();
    // An absent key gives the default, while a present but non-numeric value gives 0.
    if (!file->HasKey(section, key))
        return UINT(nDefault);
    return UINT(file->GetSInt32Value(section, key));
}

DWORD WINAPI GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName)
{
    if (lpReturnedString == nullptr || nSize == 0)
        return 0;
    std::lock_guard hold(GetBrixPrivateProfileLock());
    lpReturnedString[0] = 0;
    CBrixIniFile* file = LocateBrixIniFile(lpFileName);
    if (file == nullptr || lpAppName == nullptr)
        return 0;
    // Only the values of the section's entries are listed, not key=value lines.
    return DWORD(CopyBrixStringListToBuffer(file->GetKeyValues(NarrowToString(lpAppName).GetStdString()),
                                            lpReturnedString, int(std::min<DWORD>(nSize, 0x7FFFFFFF))));
}

DWORD WINAPI GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName)
{
    if (lpszReturnBuffer == nullptr || nSize == 0)
        return 0;
    std::lock_guard hold(GetBrixPrivateProfileLock());
    lpszReturnBuffer[0] = 0;
    CBrixIniFile* file = LocateBrixIniFile(lpFileName);
    if (file == nullptr)
        return 0;
    return DWORD(
        CopyBrixStringListToBuffer(file->GetSections(), lpszReturnBuffer, int(std::min<DWORD>(nSize, 0x7FFFFFFF))));
}

BOOL WINAPI WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString, LPCSTR lpFileName)
{
    if (lpFileName == nullptr)
        return FALSE;
    const auto section = OptionalNarrow(lpAppName);
    const auto key = OptionalNarrow(lpKeyName);
    const auto value = OptionalNarrow(lpString);
    // Null arguments stay null, so the shared writer can choose between flush, section removal and
    // a value write.
    return WriteBrixPrivateProfileStringAW(section ? &*section : nullptr, key ? &*key : nullptr,
                                           value ? &*value : nullptr, NarrowToString(lpFileName));
}

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName)
{
    if (lpFileName == nullptr)
        return FALSE;
    const auto section = OptionalWide(lpAppName);
    const auto key = OptionalWide(lpKeyName);
    const auto value = OptionalWide(lpString);
    return WriteBrixPrivateProfileStringAW(section ? &*section : nullptr, key ? &*key : nullptr,
                                           value ? &*value : nullptr, WideToString(lpFileName));
}

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, DWORD, LPCWSTR)
{
    return 0;
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR, LPCWSTR, INT, LPCWSTR)
{
    return 0;
}
