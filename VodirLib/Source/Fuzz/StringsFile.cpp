// Strings files come from the bundle or a downloaded update: any bytes must parse without harm.
#include "Strings/CVodirStringsMap.h"

#include "NString.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks qualified or legacy parsing; the rest is the file's text.
    if (size == 0)
        return 0;
    bool legacy = (data[0] & 1) != 0;
    NString text(data + 1, size - 1, NStringEncoding::UTF8);
    CVodirStringsMap map;
    if (legacy)
        map.ParseText("\"A\" = \"x\";\n", "", "", "");
    map.ParseText(text.GetStdString(), legacy ? "" : "G", legacy ? "" : "P", legacy ? "" : "E");
    map.ParseText(text.GetStdString(), "", "", "");
    for (const NString& key : map.GetKeysStartingWith(""))
        (void)map.GetString(key);
    (void)CVodirStringsMap::BufferValue(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
