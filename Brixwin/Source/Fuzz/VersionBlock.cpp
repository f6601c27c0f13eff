// Version blocks: arbitrary bytes stand as a module's version resource, are copied into a caller's buffer as
// GetFileVersionInfoW copies them (or queried in place, as a locked resource), and every query of VerQueryValueW
// and VerQueryValueA reads and writes only inside that buffer.

#include "Files/CBrixVersionInfo.h"

#include <winver.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
void CheckInside(const void* value, size_t bytes, const std::vector<uint8_t>& buffer)
{
    const auto* at = static_cast<const uint8_t*>(value);
    if (at < buffer.data() || bytes > buffer.size() || at > buffer.data() + buffer.size() - bytes)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the query and whether the caller's buffer is the size GetFileVersionInfoSizeW gives,
    // a smaller one, or the resource itself; the rest is the resource.
    static const char* const kQueries[] = {
        "\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904b0\\FileVersion",
        "\\StringFileInfo\\040904b0\\", "\\StringFileInfo\\x\\y\\z", "\\StringFileInfo\\040904b0\\CompanyName",
    };
    const char* query = kQueries[(data[0] & 0x3F) % 6];
    const bool shortBuffer = (data[0] & 0x80) != 0;
    const bool inPlace = (data[0] & 0x40) != 0;
    ++data;
    --size;
    std::vector<uint8_t> buffer;
    if (inPlace)
    {
        buffer.assign(data, data + size);
        Brixwin::BrixVersionBlockHeldInPlace(buffer.data(), buffer.size());
    }
    else
    {
        buffer.assign(shortBuffer ? size / 2 + 1 : size * 2 + 4, 0);
        Brixwin::BrixVersionBlockFill(buffer.data(), buffer.size(), data, size);
    }

    std::u16string wide;
    for (const char* c = query; *c != 0; ++c)
        wide += char16_t(*c);
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(buffer.data(), wide.c_str(), &value, &length))
    {
        const bool text = std::strstr(query, "StringFileInfo") != nullptr;
        CheckInside(value, text ? size_t(length) * 2 : length, buffer);
    }
    if (VerQueryValueA(buffer.data(), query, &value, &length) && std::strstr(query, "StringFileInfo") != nullptr)
        CheckInside(value, std::strlen(static_cast<const char*>(value)) + 1, buffer);
    return 0;
}
