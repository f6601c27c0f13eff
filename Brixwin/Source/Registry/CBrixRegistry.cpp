/*
 * Implements Win32 registry entry points over an in-process tree of CRegistryKey nodes, serialised
 * by one global registry mutex that most calls hold for their whole duration. A handle is either a
 * predefined root, kept as its own value, or a CRegistryKey pointer cast to HKEY. Opening and
 * creating retain a non-predefined key, and RegCloseKey releases it. LocateBrixKey resolves a
 * handle plus an optional sub-path to a key and reports its own error when it cannot. Narrow entry
 * points convert names and string data to UTF-16 and forward to the wide ones, while queries of
 * either width meet in RegQueryValueExAW.
 */
#include "Registry/CVodirBrixRegistry.h"
#include "Ini/CVodirBrixPrivateProfile.h"

#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"

#include <cstring>

using namespace Brixwin;

namespace
{
// A null pointer becomes the empty string, which lookups treat as the handle's own key.
NString FromWide(LPCWSTR text)
{
    return text != nullptr ? NString(text) : NString();
}

NString FromNarrow(LPCSTR text)
{
    return Brixwin::NarrowToString(text);
}

// Byte size of the text once converted to narrow form, without a terminator; used for the sizes
// the narrow API reports.
size_t MultiByteLength(const NString& text)
{
    return Brixwin::StringToNarrow(text).size();
}

// Wide text read from `data` up to its first NUL, never past `size` bytes.
NString BoundedWideString(const BYTE* data, DWORD size)
{
    std::u16string text;
    // Each unit needs two whole bytes, so an odd final byte is ignored: size 5 reads units at
    // offsets 0 and 2 only. memcpy lets unaligned data be read.
    for (DWORD i = 0; i + 1 < size; i += 2)
    {
        char16_t unit;
        std::memcpy(&unit, data + i, 2);
        if (unit == 0)
            break;
        text += unit;
    }
    return NString(std::u16string_view(text));
}
} // namespace

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, HKEY* phkResult)
{
    StNMutex hold(GetGlobalRegistryMutex());
    // The out handle is cleared before lookup, so every later failure leaves it null.
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    LONG error = ERROR_CANTOPEN;
    // Options and the access mask are ignored; the lookup alone decides success.
    CRegistryKey* key = LocateBrixKey(hKey, FromWide(lpSubKey), &error);
    if (key == nullptr)
        return error;
    if (lpSubKey == nullptr || *lpSubKey == 0)
    {
        // The handle itself comes back: a predefined root stays the predefined value.
        *phkResult = hKey;
        // A non-predefined handle reopened by itself is retained once more, so the caller's later
        // close leaves the original handle open.
        if (hKey != nullptr && !IsBrixPredefinedKey(hKey))
            RetainBrixKeyHandle(key);
        return ERROR_SUCCESS;
    }
    // The key pointer becomes the new handle; this retain is what RegCloseKey later releases.
    RetainBrixKeyHandle(key);
    *phkResult = reinterpret_cast<HKEY>(key);
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, HKEY* phkResult)
{
    return RegOpenKeyExW(hKey, lpSubKey, 0, 0, phkResult);
}

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult)
{
    // The temporaries holding the converted name last until the call returns, so the pointer stays
    // valid for the whole call.
    return RegOpenKeyExW(hKey, lpSubKey ? FromNarrow(lpSubKey).GetUTF16().c_str() : nullptr, ulOptions, samDesired,
                         phkResult);
}

LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, HKEY* phkResult)
{
    return RegOpenKeyExA(hKey, lpSubKey, 0, 0, phkResult);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey)
{
    return ReleaseBrixKeyHandle(hKey);
}

namespace
{
// Creates or opens each key along a backslash path, one component per recursion level: A\B opens
// or creates A, then B under A, and then releases A's handle. A doubled separator leaves a leading
// backslash on the rest of the path, which the next level strips. disposition is written at every
// level, so it ends up describing the last component.
LONG CreateKey(HKEY hKey, std::u16string path, HKEY* result, LPDWORD disposition)
{
    *result = nullptr;
    // Empty components are passed over, as key lookups do: a key made under an empty name could never be
    // opened again by the same path.
    while (!path.empty() && path.back() == u'\\')
        path.pop_back();
    const size_t start = path.find_first_not_of(u'\\');
    path.erase(0, start == std::u16string::npos ? path.size() : start);
    if (path.empty())
    {
        // No sub-key: the given key itself, as opening does.
        LONG error = ERROR_CANTOPEN;
        CRegistryKey* key = LocateBrixKey(hKey, NString(), &error);
        if (key == nullptr)
            return error;
        if (disposition != nullptr)
            *disposition = REG_OPENED_EXISTING_KEY;
        // A predefined root is returned as itself without a retain, matching RegOpenKeyExW.
        if (IsBrixPredefinedKey(hKey))
        {
            *result = hKey;
            return ERROR_SUCCESS;
        }
        RetainBrixKeyHandle(key);
        *result = reinterpret_cast<HKEY>(key);
        return ERROR_SUCCESS;
    }
    const size_t split = path.find(u'\\');
    if (split != std::u16string::npos)
    {
        HKEY first = nullptr;
        LONG error = CreateKey(hKey, path.substr(0, split), &first, disposition);
        if (error != ERROR_SUCCESS)
            return error;
        error = CreateKey(first, path.substr(split + 1), result, disposition);
        // The intermediate handle only serves to resolve the next level; it is released whether or
        // not the rest succeeded.
        ReleaseBrixKeyHandle(first);
        if (error != ERROR_SUCCESS)
            return error;
        return *result == nullptr ? ERROR_CANNOT_MAKE : ERROR_SUCCESS;
    }
    LONG error = ERROR_CANTOPEN;
    CRegistryKey* parent = LocateBrixKey(hKey, NString(), &error);
    if (parent == nullptr)
        return error;
    const NString name{std::u16string_view(path)};
    // Checked before CreateSubKey so the disposition reflects whether the name existed before this
    // call; it is written even when creation then fails.
    const bool existed = parent->HasSubKey(name);
    CRegistryKey* key = parent->CreateSubKey(name);
    if (disposition != nullptr)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    if (key == nullptr)
        return ERROR_CANNOT_MAKE;
    RetainBrixKeyHandle(key);
    *result = reinterpret_cast<HKEY>(key);
    return ERROR_SUCCESS;
}
} // namespace

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM,
                               const SECURITY_ATTRIBUTES*, HKEY* phkResult, LPDWORD lpdwDisposition)
{
    StNMutex hold(GetGlobalRegistryMutex());
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    // A null sub-key becomes empty, which yields hKey's own key.
    return CreateKey(hKey, lpSubKey != nullptr ? std::u16string(lpSubKey) : std::u16string(), phkResult,
                     lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, HKEY* phkResult)
{
    return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_WRITE, nullptr, phkResult, nullptr);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR, DWORD dwOptions,
                               REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, HKEY* phkResult,
                               LPDWORD lpdwDisposition)
{
    return RegCreateKeyExW(hKey, FromNarrow(lpSubKey).GetUTF16().c_str(), Reserved, nullptr, dwOptions, samDesired,
                           lpSecurityAttributes, phkResult, lpdwDisposition);
}

LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, HKEY* phkResult)
{
    return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, 0, KEY_WRITE, nullptr, phkResult, nullptr);
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    StNMutex hold(GetGlobalRegistryMutex());
    const NString subKey = FromWide(lpSubKey);
    LONG error = ERROR_CANTOPEN;
    // Resolves the key to remove; a key with no parent is refused with a code of its own.
    CRegistryKey* key = LocateBrixKey(hKey, subKey, &error);
    if (key == nullptr)
        return error;
    if (key->GetParent() == nullptr)
        return 8329;
    // A predefined root named by its own handle is refused: it would take the whole hive with it.
    if (subKey.IsEmpty() && IsBrixPredefinedKey(hKey))
        return ERROR_ACCESS_DENIED;
    // Handles are dropped while the key still exists, before DeleteSubKey removes it by name from
    // its parent.
    ForgetBrixKeyHandles(key);
    key->GetParent()->DeleteSubKey(key->GetName());
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey)
{
    return RegDeleteKeyW(hKey, FromNarrow(lpSubKey).GetUTF16().c_str());
}

LSTATUS WINAPI RegDeleteTreeW(HKEY, LPCWSTR)
{
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName)
{
    StNMutex hold(GetGlobalRegistryMutex());
    LONG error = ERROR_CANTOPEN;
    CRegistryKey* key = LocateBrixKey(hKey, NString(), &error);
    if (key == nullptr)
        return error;
    // Success is returned whether or not the value existed; only a failed key lookup is an error.
    key->DeleteValue(FromWide(lpValueName));
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName)
{
    return RegDeleteValueW(hKey, FromNarrow(lpValueName).GetUTF16().c_str());
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    StNMutex hold(GetGlobalRegistryMutex());
    LONG error = ERROR_CANTOPEN;
    CRegistryKey* key = LocateBrixKey(hKey, NString(), &error);
    if (key == nullptr)
        return error;
    NString name = FromWide(lpValueName);
    // A null or empty name is stored under "(Default)".
    if (name.IsEmpty())
        name = "(Default)";
    // Null data is allowed only with a zero size, in which case string types store an empty
    // string.
    if (lpData == nullptr && cbData > 0)
        return ERROR_INVALID_PARAMETER;
    switch (dwType)
    {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ:
        // Never read past the caller's buffer, terminated or not.
        key->SetString(name, lpData != nullptr ? BoundedWideString(lpData, cbData) : NString());
        return ERROR_SUCCESS;
    case REG_BINARY: key->SetBinary(name, cbData, lpData); return ERROR_SUCCESS;
    case REG_DWORD:
    {
        // Four bytes are required; they are copied rather than cast so unaligned data can be read,
        // and the bit pattern is kept as a signed 32-bit integer.
        if (cbData < 4)
            return ERROR_INVALID_PARAMETER;
        int32_t value;
        std::memcpy(&value, lpData, 4);
        key->SetInteger(name, value);
        return ERROR_SUCCESS;
    }
    default: return ERROR_INVALID_PARAMETER; // a type the store cannot hold is refused, not dropped silently
    }
}

// Narrow string data is converted from the multi-byte encoding to UTF-16 and its byte size is
// rebuilt with the terminator: "abc" becomes 3 units, so (3 + 1) * 2 = 8 bytes. All other types
// pass through unchanged.
LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                              DWORD cbData)
{
    const std::u16string name = FromNarrow(lpValueName).GetUTF16();
    if (dwType == REG_SZ || dwType == REG_EXPAND_SZ || dwType == REG_MULTI_SZ)
    {
        if (lpData == nullptr && cbData > 0)
            return ERROR_INVALID_PARAMETER;
        // The narrow text ends at its NUL or at the size, whichever comes first.
        const char* text = reinterpret_cast<const char*>(lpData);
        const size_t length = text != nullptr ? strnlen(text, cbData) : 0;
        const std::u16string wide = NString(text, length, GetBrixMultiByteEncoding()).GetUTF16();
        return RegSetValueExW(hKey, name.c_str(), Reserved, dwType, reinterpret_cast<const BYTE*>(wide.c_str()),
                              DWORD((wide.size() + 1) * 2));
    }
    return RegSetValueExW(hKey, name.c_str(), Reserved, dwType, lpData, cbData);
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData)
{
    // The last argument selects wide output here and narrow output in RegQueryValueExA.
    return RegQueryValueExAW(hKey, FromWide(lpValueName), lpReserved, lpType, lpData, lpcbData, true);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData)
{
    return RegQueryValueExAW(hKey, FromNarrow(lpValueName), lpReserved, lpType, lpData, lpcbData, false);
}

// Resolves the sub-key, wraps it in a temporary retained handle, reads its unnamed value through
// RegQueryValueExA and releases the handle afterwards. The LONG size is passed as a DWORD pointer.
LSTATUS WINAPI RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, LONG* lpcbData)
{
    StNMutex hold(GetGlobalRegistryMutex());
    LONG error = ERROR_CANTOPEN;
    CRegistryKey* key = LocateBrixKey(hKey, FromNarrow(lpSubKey), &error);
    if (key == nullptr)
        return error;
    RetainBrixKeyHandle(key);
    const LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), nullptr, nullptr, nullptr,
                                         reinterpret_cast<LPBYTE>(lpData), reinterpret_cast<LPDWORD>(lpcbData));
    ReleaseBrixKeyHandle(reinterpret_cast<HKEY>(key));
    return result;
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                             LPDWORD lpcchClass, PFILETIME lpftLastWriteTime)
{
    StNMutex hold(GetGlobalRegistryMutex());
    // The class and time outputs are cleared before the lookup, so they come back empty even when
    // the call fails.
    if (lpftLastWriteTime != nullptr)
        std::memset(lpftLastWriteTime, 0, sizeof(FILETIME));
    if (lpClass != nullptr)
        lpClass[0] = 0;
    if (lpcchClass != nullptr)
        *lpcchClass = 0;
    LONG error = ERROR_CANTOPEN;
    CRegistryKey* key = LocateBrixKey(hKey, NString(), &error);
    if (key == nullptr)
        return error;
    CRegistryKey* sub = key->GetSubKeyByIndex(dwIndex);
    if (sub == nullptr)
        return ERROR_NO_MORE_ITEMS;
    // With no room given, the call succeeds as long as the index exists, but writes no name.
    if (lpcchName == nullptr || *lpcchName == 0)
        return ERROR_SUCCESS;
    const std::string name = Brixwin::StringToNarrow(sub->GetName());
    // A name that does not fit with its terminator is reported, not cut.
    if (lpName == nullptr || name.size() + 1 > *lpcchName)
        return ERROR_MORE_DATA;
    // The count written back excludes the terminator: "Soft" needs 5 and reports 4.
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = DWORD(name.size());
    return ERROR_SUCCESS;
}

// The address of the local cchName is passed, so the length written back stays here.
LSTATUS WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName)
{
    return RegEnumKeyExA(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS WINAPI RegEnumKeyW(HKEY, DWORD, LPWSTR, DWORD)
{
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData)
{
    StNMutex hold(GetGlobalRegistryMutex());
    LONG error = ERROR_CANTOPEN;
    CRegistryKey* key = LocateBrixKey(hKey, NString(), &error);
    if (key == nullptr)
        return error;
    // The index is tested before the buffers, so the end of the list is reported even when the
    // buffers are null.
    if (dwIndex >= key->GetValueCount())
        return ERROR_NO_MORE_ITEMS;
    if (lpValueName == nullptr || lpcchValueName == nullptr)
        return ERROR_INVALID_PARAMETER;
    const NString name = key->GetValueNameByIndex(dwIndex);
    const std::string narrow = Brixwin::StringToNarrow(name);
    // The query below reads the name back from the buffer, so a cut name would name another value.
    if (narrow.size() + 1 > *lpcchValueName)
        return ERROR_MORE_DATA;
    std::memcpy(lpValueName, narrow.c_str(), narrow.size() + 1);
    *lpcchValueName = DWORD(narrow.size());
    // Type and data come from a second lookup by the name just copied out.
    return RegQueryValueExAW(hKey, name, lpReserved, lpType, lpData, lpcbData, false);
}

LSTATUS WINAPI RegEnumValueW(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD)
{
    return ERROR_CANTOPEN;
}

// Reports the key's own name as its class. The maximum sub-key and class lengths are fixed at
// 2048, and the maximum value-name length starts at 2048 and only grows. The maximum data size is
// taken per type: 4 for booleans and integers, narrow length plus terminator for strings, the byte
// count for binary data, and 0 otherwise.
LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime)
{
    StNMutex hold(GetGlobalRegistryMutex());
    LONG error = ERROR_CANTOPEN;
    CRegistryKey* key = LocateBrixKey(hKey, NString(), &error);
    if (key == nullptr)
        return error;
    if (lpClass != nullptr || lpcchClass != nullptr)
    {
        const std::string name = Brixwin::StringToNarrow(key->GetName());
        size_t n = name.size();
        // With both a buffer and a count, the copy keeps room for the terminator, so a count of 5
        // copies at most 4 characters. With only a count, the full name length is reported.
        if (lpClass != nullptr && lpcchClass != nullptr)
        {
            // No room even for the terminator.
            if (*lpcchClass == 0)
                return ERROR_MORE_DATA;
            n = std::min<size_t>(n, *lpcchClass - 1);
        }
        if (lpClass != nullptr)
        {
            n = std::min(n, name.size());
            std::memcpy(lpClass, name.data(), n);
            lpClass[n] = 0;
        }
        if (lpcchClass != nullptr)
            *lpcchClass = DWORD(n);
    }
    if (lpcSubKeys != nullptr)
        *lpcSubKeys = key->GetSubKeyCount();
    if (lpcbMaxSubKeyLen != nullptr)
        *lpcbMaxSubKeyLen = 2048;
    if (lpcbMaxClassLen != nullptr)
        *lpcbMaxClassLen = 2048;
    if (lpcValues != nullptr)
        *lpcValues = key->GetValueCount();
    if (lpcbSecurityDescriptor != nullptr)
        *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime != nullptr)
        std::memset(lpftLastWriteTime, 0, sizeof(FILETIME));
    DWORD maxName = 2048, maxData = 0;
    for (unsigned long i = 0; i < key->GetValueCount(); ++i)
    {
        maxName = std::max<DWORD>(maxName, DWORD(MultiByteLength(key->GetValueNameByIndex(i)) + 1));
        const CRegistryValue* value = key->GetValueByIndex(i);
        DWORD dataSize = 0;
        switch (value->GetType())
        {
        case kRegistryTypeBoolean:
        case kRegistryTypeInteger: dataSize = 4; break;
        case kRegistryTypeString: dataSize = DWORD(MultiByteLength(value->GetString()) + 1); break;
        case kRegistryTypeBinary:
        {
            long long bytes = 0;
            value->GetBinary(bytes);
            dataSize = DWORD(bytes);
            break;
        }
        default: break;
        }
        maxData = std::max(maxData, dataSize);
    }
    if (lpcbMaxValueNameLen != nullptr)
        *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen != nullptr)
        *lpcbMaxValueLen = maxData;
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                                LPDWORD, PFILETIME)
{
    return LSTATUS(0xFFFFFFFF);
}

LSTATUS WINAPI RegGetValueA(HKEY, LPCSTR, LPCSTR, DWORD, LPDWORD, PVOID, LPDWORD)
{
    return 1;
}

LSTATUS WINAPI RegGetValueW(HKEY, LPCWSTR, LPCWSTR, DWORD, LPDWORD, PVOID, LPDWORD)
{
    return 1;
}

// Flushes the whole store and every private profile, whatever handle is given.
LSTATUS WINAPI RegFlushKey(HKEY)
{
    StNMutex hold(GetGlobalRegistryMutex());
    GetBrixGlobalRegistry().Flush();
    Brixwin::FlushBrixPrivateProfiles();
    return ERROR_SUCCESS;
}

// Remote registries and other users' hives do not exist here: say so instead of reporting a handle that
// was never made.
LSTATUS WINAPI RegConnectRegistryA(LPCSTR, HKEY, HKEY* phkResult)
{
    if (phkResult != nullptr)
        *phkResult = nullptr;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

LSTATUS WINAPI RegConnectRegistryW(LPCWSTR, HKEY, HKEY* phkResult)
{
    if (phkResult != nullptr)
        *phkResult = nullptr;
    return ERROR_CALL_NOT_IMPLEMENTED;
}

LSTATUS WINAPI RegOpenCurrentUser(REGSAM, HKEY* phkResult)
{
    if (phkResult != nullptr)
        *phkResult = nullptr;
    return ERROR_CALL_NOT_IMPLEMENTED;
}
