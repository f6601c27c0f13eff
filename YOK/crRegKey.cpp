/*
 * Wraps one registry key handle. Opening first closes whatever key was held, the destructor and
 * Close release it, and values are written and read as text.
 */
#include "crRegKey.h"

#include "crError.h"

#include <cstring>

namespace YOK
{

const char* const ErrRegKey = "Registry Key Error";

void RegKey::Close()
{
    if (m_key != nullptr)
        RegCloseKey(m_key);
    m_key = nullptr;
}

void RegKey::OpenKey(HKEY key)
{
    Close();
    m_key = key;
}

const char* RegKey::OpenKey(const RegKey& parent, std::string name, rkOpenMode mode)
{
    Close();
    REGSAM access = 0;
    // The mode bits map onto access rights; rkRead | rk64, for example, asks for KEY_READ plus the
    // 64-bit view flag.
    if (mode & rkRead)
        access |= KEY_READ;
    if (mode & rkWrite)
        access |= KEY_WRITE;
    if (mode & rk64)
        access |= 0x100; // KEY_WOW64_64KEY
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent.m_key, name.c_str(), 0, access, &key) == ERROR_SUCCESS)
    {
        m_key = key;
        return nullptr;
    }
    key = nullptr;
    // The key is created only when opening fails, and it gets the same access rights.
    if (RegCreateKeyExA(parent.m_key, name.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr) == ERROR_SUCCESS)
    {
        m_key = key;
        return nullptr;
    }
    return ErrorRaise(ErrRegKey, "Erorr creating key %s", name.c_str());
}

void RegKey::SetValue(std::string name, std::string value)
{
    if (m_key == nullptr)
        return;
    RegSetValueExA(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD(value.size() + 1));
}

std::string RegKey::GetValue(std::string name) const
{
    if (m_key == nullptr)
        return "";
    // Values are found by walking the key's value list by index and comparing each name exactly;
    // any non-success result of the walk ends the search with "".
    for (DWORD index = 0;; ++index)
    {
        char valueName[1024];
        BYTE data[1024];
        DWORD nameSize = sizeof(valueName);
        // One byte is held back so the terminator written below always fits.
        DWORD dataSize = sizeof(data) - 1;
        if (RegEnumValueA(m_key, index, valueName, &nameSize, nullptr, nullptr, data, &dataSize) != ERROR_SUCCESS)
            return "";
        valueName[sizeof(valueName) - 1] = 0;
        if (name != valueName)
            continue;
        data[dataSize < sizeof(data) ? dataSize : sizeof(data) - 1] = 0;
        return std::string(reinterpret_cast<const char*>(data));
    }
}

} // namespace YOK
