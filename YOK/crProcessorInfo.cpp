/*
 * Reads the first processor's name, vendor identifier and clock speed from the registry once, at
 * construction, and builds a display text from them. The vendor table links an identifier to a
 * short maker name. The description prefers the registry name and falls back to that maker plus
 * the model text.
 */
#include "crProcessorInfo.h"

#include "stlString.h"

#include <windows.h>

#include <cstring>
#include <strings.h>

namespace YOK
{

namespace
{
const struct
{
    const char* id;
    const char* shortName;
} kVendors[] = {{"AuthenticAMD", "AMD"}, {"CyrixInstead", "Cyrix"}, {"GenuineIntel", "Intel"}};
} // namespace

CProcessorInfo::CProcessorInfo()
{
    HKEY key = nullptr;
    // When the key cannot be opened, every field keeps its zero start, so the description comes
    // out as "Unknown processor " with an empty model.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    DWORD size = sizeof(m_name);
    RegQueryValueExA(key, "ProcessorNameString", nullptr, nullptr, reinterpret_cast<BYTE*>(m_name), &size);
    size = sizeof(m_vendor);
    RegQueryValueExA(key, "VendorIdentifier", nullptr, nullptr, reinterpret_cast<BYTE*>(m_vendor), &size);
    size = sizeof(m_speed);
    RegQueryValueExA(key, "~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&m_speed), &size);
    RegCloseKey(key);
    // Texts that fill their field have no terminator of their own.
    m_name[sizeof(m_name) - 1] = 0;
    m_vendor[sizeof(m_vendor) - 1] = 0;
}

const char* CProcessorInfo::GetCPUModelName() const
{
    for (const auto& v : kVendors)
        if (strcasecmp(m_vendor, v.id) == 0)
            return "unknown family and model";
    return "";
}

std::string CProcessorInfo::GetProcessorDescription() const
{
    if (m_name[0] != 0)
        return m_name;
    const char* maker = "Unknown processor";
    for (const auto& v : kVendors)
        if (std::strcmp(m_vendor, v.id) == 0)
            maker = v.shortName;
    return stlPrintf("%s %s", maker, GetCPUModelName());
}

} // namespace YOK
