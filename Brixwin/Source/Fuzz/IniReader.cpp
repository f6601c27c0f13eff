// Feeds arbitrary bytes to the INI reader, renders the model and reads the rendering back.

#include "Ini/CBrixIniFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto sections = CBrixIniFile::Parse(data, size);
    const std::string text = CBrixIniFile::Render(sections);
    const auto again = CBrixIniFile::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (const BrixIniSection& section : again)
        for (const BrixIniKeyValue& entry : section.entries)
            CBrixIniFile::IsSameName(CBrixIniFile::Trim(entry.key), section.name);
    return 0;
}
