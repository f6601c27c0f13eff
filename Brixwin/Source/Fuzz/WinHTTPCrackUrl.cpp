// Feeds arbitrary UTF-16 text to the WinHTTP URL cracker, with pointers into the URL and with short buffers.

#include <windows.h>
#include <winhttp.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Input bytes are taken in little-endian pairs as UTF-16 units, so bytes 0x41 0x00 give 'A'. An
// odd last byte is dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string url;
    for (size_t at = 0; at + 1 < size; at += 2)
        url.push_back(char16_t(data[at] | (data[at + 1] << 8)));

    // Null pointers with nonzero lengths ask the cracker to return, for every component, a pointer
    // into the URL itself instead of a copy.
    URL_COMPONENTSW pointers{};
    pointers.dwSchemeLength = pointers.dwHostNameLength = pointers.dwUserNameLength = 1;
    pointers.dwPasswordLength = pointers.dwUrlPathLength = pointers.dwExtraInfoLength = 1;
    WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &pointers);

    // Small fixed buffers, with capacities counted in characters, drive the paths where a
    // component does not fit. The URL length of 0 makes the cracker read the text up to its
    // terminator.
    WCHAR scheme[3], host[6], user[2], password[4], path[10], extra[5];
    URL_COMPONENTSW buffers{};
    buffers.lpszScheme = scheme;
    buffers.dwSchemeLength = 3;
    buffers.lpszHostName = host;
    buffers.dwHostNameLength = 6;
    buffers.lpszUserName = user;
    buffers.dwUserNameLength = 2;
    buffers.lpszPassword = password;
    buffers.dwPasswordLength = 4;
    buffers.lpszUrlPath = path;
    buffers.dwUrlPathLength = 10;
    buffers.lpszExtraInfo = extra;
    buffers.dwExtraInfoLength = 5;
    WinHttpCrackUrl(url.c_str(), 0, 0, &buffers);
    return 0;
}
