// Feeds arbitrary text to the WinINet URL crackers, with pointers into the URL and with short buffers.

#include <windows.h>
#include <wininet.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The first byte selects ICU_DECODE. The remaining bytes serve both as the narrow URL and, paired
// little-endian from byte 1, as the UTF-16 URL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const DWORD flags = (data[0] & 1) != 0 ? ICU_DECODE : 0;
    const std::string narrow(reinterpret_cast<const char*>(data + 1), size - 1);
    std::u16string wide;
    for (size_t at = 1; at + 1 < size; at += 2)
        wide.push_back(char16_t(data[at] | (data[at + 1] << 8)));

    // Null pointers with nonzero lengths request every component as a pointer into the wide URL.
    URL_COMPONENTSW pointers{};
    pointers.dwSchemeLength = pointers.dwHostNameLength = pointers.dwUserNameLength = 1;
    pointers.dwPasswordLength = pointers.dwUrlPathLength = pointers.dwExtraInfoLength = 1;
    InternetCrackUrlW(wide.c_str(), DWORD(wide.size()), flags, &pointers);

    // The narrow call gets capacities in bytes for host, path and extra info only. Scheme, user
    // and password keep null pointers and zero lengths, so they are not requested.
    char host[4], path[9], extra[2];
    URL_COMPONENTSA buffers{};
    buffers.lpszHostName = host;
    buffers.dwHostNameLength = sizeof(host);
    buffers.lpszUrlPath = path;
    buffers.dwUrlPathLength = sizeof(path);
    buffers.lpszExtraInfo = extra;
    buffers.dwExtraInfoLength = sizeof(extra);
    InternetCrackUrlA(narrow.c_str(), DWORD(narrow.size()), flags, &buffers);
    // A third pass asks only for user name and password as pointers. Its URL length of 0 makes the
    // narrow text be read up to its terminator.
    URL_COMPONENTSA narrowPointers{};
    narrowPointers.dwUserNameLength = narrowPointers.dwPasswordLength = 1;
    InternetCrackUrlA(narrow.c_str(), 0, flags, &narrowPointers);
    return 0;
}
