#pragma once

// Engine paths to Windows paths and back, UTF-8 to UTF-16 and back for the wide file API, the host's
// error codes as file-system error texts, and engine open flags and attribute changes in host terms.

#include <cstdint>
#include <string>

namespace YOK
{

// The Windows form of an engine path: '/' becomes '\', a root ("C:/", "/", "./", "\\", "game:/", "cache:/")
// is kept, and names Windows cannot hold are refused, as is a ".." that would climb above the root. On
// failure error is set, the details are stored and the result is empty.
std::string PathYOKToWin(const char* path, const char*& error);
// Every backslash becomes '/', except a leading pair.
std::string PathWinToYOK(const char* path);

// UTF-8 to UTF-16 (at most 1023 units). With error already set, "invalid-name"; on failure error is set and
// the result is "unicode-utf8-error".
std::u16string StrToFSStr(const std::string& text, const char*& error);
// UTF-16 to UTF-8 (at most 1023 bytes); on failure error is set and the result is "unicode-utf8-error".
std::string FSStrToStr(const char16_t* text, const char*& error);

// The calling thread's last host error as a file-system error text, null for the codes that mean none: 997
// for the wide file system, 0, 80 and 183 for the ANSI one.
const char* WinErrToFSErr(unsigned code);
const char* Win9xErrToFSErr(unsigned code);

// CreateFile's access, share mode and disposition for engine open flags.
struct WinOpenMode
{
    uint32_t access;
    uint32_t share;
    uint32_t disposition;
};
WinOpenMode WinOpenModeOf(unsigned flags);

// Host attributes with the engine's read-only and hidden bits cleared or set (a clear wins); "normal" when
// nothing is left.
uint32_t WinAttributesChanged(uint32_t host, unsigned set, unsigned clear);

} // namespace YOK
