// Endpoint texts from outside: parsing any text must either refuse it or give a value that prints and
// parses back to itself.
#include "Types/CVodirNetIPAddr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CVodirNetIPAddr address;
    if (!CVodirNetIPAddr::ParseString(text.c_str(), address))
        return 0;
    char printed[CVodirNetIPAddr::kMaxTextSize];
    const int length = address.ToString(printed, true);
    if (length < 0 || length >= CVodirNetIPAddr::kMaxTextSize || std::strlen(printed) != size_t(length))
        __builtin_trap();
    CVodirNetIPAddr again;
    if (!CVodirNetIPAddr::ParseString(printed, again) || !(again == address))
        __builtin_trap();
    return 0;
}
