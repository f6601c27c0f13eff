/*
 * Typed one-call helpers over the registry entry points. Each one opens or creates the key path
 * under root, performs one query or set, and closes the key again, so no handle outlives a call.
 * Booleans and 32-bit integers are stored as REG_DWORD, doubles as eight raw REG_BINARY bytes, and
 * strings as terminated UTF-16 REG_SZ. The NString-based readers turn any failure into zero, false
 * or empty. The char-based group at the end goes through the narrow entry points and reports
 * success as a bool.
 */
#include "Registry/CBrixRegistryAccessors.h"

#include "NNumber.h"
#include "Registry/CVodirBrixRegistry.h"
#include "Text/BrixNarrowText.h"

#include <cstring>

namespace
{
// Opens the key, queries the value into `buffer` and closes the key.
LONG QueryValue(const NString& keyPath, const NString& valueName, HKEY root, LPDWORD type, void* buffer,
                DWORD* size)
{
    // The key is closed whatever the query returns, and the query's result is passed back. A null
    // buffer with a size pointer asks for the size only.
    HKEY key = nullptr;
    LONG result = RegOpenKeyW(root, keyPath.GetUTF16().c_str(), &key);
    if (result != ERROR_SUCCESS)
        return result;
    result = RegQueryValueExW(key, valueName.GetUTF16().c_str(), nullptr, type, static_cast<LPBYTE>(buffer), size);
    RegCloseKey(key);
    return result;
}

LONG SetValue(const NString& keyPath, const NString& valueName, HKEY root, DWORD type, const void* data,
              DWORD size)
{
    HKEY key = nullptr;
    // RegCreateKeyW creates any missing keys along the path.
    const LONG result = RegCreateKeyW(root, keyPath.GetUTF16().c_str(), &key);
    if (result != ERROR_SUCCESS)
        return result;
    RegSetValueExW(key, valueName.GetUTF16().c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return ERROR_SUCCESS;
}
} // namespace

bool GetBrixRegistryBoolean(const NString& keyPath, const NString& valueName, HKEY root)
{
    uint8_t bytes[4] = {};
    DWORD size = 4;
    if (QueryValue(keyPath, valueName, root, nullptr, bytes, &size) != ERROR_SUCCESS)
        return false;
    // Any nonzero byte counts as true, so the answer does not depend on byte order.
    return (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
}

int32_t GetBrixRegistryInt32(const NString& keyPath, const NString& valueName, HKEY root)
{
    int32_t value = 0;
    DWORD size = 4;
    return QueryValue(keyPath, valueName, root, nullptr, &value, &size) == ERROR_SUCCESS ? value : 0;
}

double GetBrixRegistryFloat64(const NString& keyPath, const NString& valueName, HKEY root)
{
    DWORD type = 0;
    // This first query passes neither buffer nor size; it only learns the stored type.
    if (QueryValue(keyPath, valueName, root, &type, nullptr, nullptr) != ERROR_SUCCESS)
        return 0.0;
    switch (type)
    {
    case REG_SZ:
    {
        NNumber number;
        // A string is parsed as a number, so "2.5" gives 2.5; text that does not parse gives 0.
        return number.SetValue(GetBrixRegistryString(keyPath, valueName, root)) ? number.GetFloat64() : 0.0;
    }
    case REG_DWORD: return double(GetBrixRegistryInt32(keyPath, valueName, root));
    // Binary data is read back as the eight raw bytes SetBrixRegistryFloat64 writes.
    case REG_BINARY:
    {
        double value = 0.0;
        DWORD size = sizeof(value);
        if (QueryValue(keyPath, valueName, root, nullptr, &value, &size) != ERROR_SUCCESS)
            return 0.0;
        return value;
    }
    default: return 0.0;
    }
}

NData GetBrixRegistryData(const NString& keyPath, const NString& valueName, HKEY root)
{
    DWORD size = 0;
    // Two passes: the first learns the size and the second fills a buffer of that size. A size of
    // 0 gives empty data.
    if (QueryValue(keyPath, valueName, root, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return NData();
    NData data;
    if (!data.SetSize(size))
        return NData();
    if (QueryValue(keyPath, valueName, root, nullptr, data.GetMutableData(), &size) != ERROR_SUCCESS)
        return NData();
    // Trimmed to the size the second query reports.
    data.SetSize(size);
    return data;
}

NString GetBrixRegistryString(const NString& keyPath, const NString& valueName, HKEY root)
{
    const NData data = GetBrixRegistryData(keyPath, valueName, root);
    if (data.IsEmpty())
        return NString();
    // The bytes are read as UTF-16LE, the form SetBrixRegistryString writes.
    return NString(data.GetData(), data.GetSize(), NStringEncoding::UTF16LE);
}

LONG SetBrixRegistryBoolean(const NString& keyPath, const NString& valueName, bool flag, HKEY root)
{
    const int32_t value = flag ? 1 : 0;
    return SetValue(keyPath, valueName, root, REG_DWORD, &value, 4);
}

LONG SetBrixRegistryInt32(const NString& keyPath, const NString& valueName, int32_t value, HKEY root)
{
    return SetValue(keyPath, valueName, root, REG_DWORD, &value, 4);
}

LONG SetBrixRegistryFloat64(const NString& keyPath, const NString& valueName, double value, HKEY root)
{
    return SetValue(keyPath, valueName, root, REG_BINARY, &value, sizeof(value));
}

void SetBrixRegistryString(const NString& keyPath, const NString& valueName, const NString& text, HKEY root)
{
    const std::u16string wide = text.GetUTF16();
    // The size counts the terminator: "ab" is (2 + 1) * 2 = 6 bytes.
    SetValue(keyPath, valueName, root, REG_SZ, wide.c_str(), DWORD((wide.size() + 1) * 2));
}

LONG SetBrixRegistryData(const NString& keyPath, const NString& valueName, const NData& data, HKEY root)
{
    return SetValue(keyPath, valueName, root, REG_BINARY, data.GetData(), DWORD(data.GetSize()));
}

bool AddBrixRegistryBoolean(const NString& keyPath, const NString& valueName, bool flag, HKEY root)
{
    // The existence check and the write are separate registry calls.
    if (Brixwin::HasBrixRegistryValue(keyPath, valueName, root))
        return false;
    SetBrixRegistryBoolean(keyPath, valueName, flag, root);
    return true;
}

bool AddBrixRegistryInt32(const NString& keyPath, const NString& valueName, int32_t value, HKEY root)
{
    if (Brixwin::HasBrixRegistryValue(keyPath, valueName, root))
        return false;
    SetBrixRegistryInt32(keyPath, valueName, value, root);
    return true;
}

bool AddBrixRegistryFloat64(const NString& keyPath, const NString& valueName, double value, HKEY root)
{
    if (Brixwin::HasBrixRegistryValue(keyPath, valueName, root))
        return false;
    SetBrixRegistryFloat64(keyPath, valueName, value, root);
    return true;
}

bool AddBrixRegistryString(const NString& keyPath, const NString& valueName, const NString& text, HKEY root)
{
    if (Brixwin::HasBrixRegistryValue(keyPath, valueName, root))
        return false;
    SetBrixRegistryString(keyPath, valueName, text, root);
    return true;
}

bool GetRegistryDWord(HKEY root, const char* keyPath, const char* valueName, DWORD* out)
{
    HKEY key = nullptr;
    // A null out fails before any key is opened.
    if (out == nullptr || RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 4;
    const LONG result = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(out), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool GetRegistryData(HKEY root, const char* keyPath, const char* valueName, void* buffer, DWORD* size)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const LONG result = RegQueryValueExA(key, valueName, nullptr, nullptr, static_cast<LPBYTE>(buffer), size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool GetRegistryString(HKEY root, const char* keyPath, const char* valueName, NString& out)
{
    // Cleared first, so every failure leaves out empty.
    out.Clear();
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    LONG result = RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &size);
    // A zero-size value leaves out empty yet still counts as success.
    if (result == ERROR_SUCCESS && size > 0)
    {
        std::string text(size, '\0');
        result = RegQueryValueExA(key, valueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(text.data()), &size);
        if (result == ERROR_SUCCESS)
            out = Brixwin::NarrowToString(text.data(), size - 1);
    }
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

LONG SetRegistryData(HKEY root, const char* keyPath, const char* valueName, const void* data, DWORD size,
                     DWORD type)
{
    HKEY key = nullptr;
    // Missing keys are created; the returned status is that of the value write.
    const LONG result = RegCreateKeyExA(root, keyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    const LONG set = RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return set;
}
