/*
 * Converts paths and text between the engine's conventions and the Windows file API, and maps host
 * results into engine terms. PathYOKToWin lets RootLength recognise and normalise a root, turns
 * the remaining '/' into '\', then walks the names one by one. Each name goes through CheckName
 * and IsReserved, and a depth count keeps '..' from leaving the root. StrToFSStr and FSStrToStr
 * convert through fixed 1024-unit stack buffers and report failures through WinErrToFSErr. The
 * remaining functions are stateless mappings of host error codes, open flags and attribute bits.
 */
#include "FileSystems/fsWinPath.h"

#include "FileSystems/fsFileSystem.h"
#include "crError.h"

#include <windows.h>

#include <cstring>
#include <strings.h>

namespace YOK
{

namespace
{

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of a root at the start of p; separators inside it become backslashes.
size_t RootLength(std::string& p)
{
    // p must not be empty, because p[0] is read unchecked; PathYOKToWin returns before calling for
    // an empty path. Only a pair of backslashes is a root, "C:" alone gives 2 and "C:/" gives 3.
    const size_t n = p.size();
    if (p[0] == '\\')
        return n > 1 && p[1] == '\\' ? 2 : 0;
    if (IsLetter(p[0]) && n > 1 && p[1] == ':')
    {
        if (n > 2 && IsSeparator(p[2]))
        {
            p[2] = '\\';
            return 3;
        }
        return 2;
    }
    if (p[0] == '.')
    {
        // "../" is no root: the ".." is checked as a name and refused for climbing out.
        if (n > 1 && p[1] == '/')
        {
            p[1] = '\\';
            return 2;
        }
        return 0;
    }
    if (p[0] == '/')
    {
        p[0] = '\\';
        return 1;
    }
    // Device prefixes compare without ASCII case, so "GAME:/a" gives 6 with its '/' turned into a
    // backslash.
    for (const char* device : {"game:", "cache:"})
    {
        const size_t d = std::strlen(device);
        if (n >= d && strncasecmp(p.c_str(), device, d) == 0)
        {
            if (n > d && IsSeparator(p[d]))
            {
                p[d] = '\\';
                return d + 1;
            }
            return d;
        }
    }
    return 0;
}

bool IsReserved(const std::string& name)
{
    // The stem is everything before the first dot, so "con.txt" and "CON" both count, while "com0"
    // and "com10" do not.
    const std::string stem = name.substr(0, name.find('.'));
    for (const char* reserved : {"con", "prn", "aux", "nul", "clock$"})
        if (strcasecmp(stem.c_str(), reserved) == 0)
            return true;
    return stem.size() == 4 &&
           (strncasecmp(stem.c_str(), "com", 3) == 0 || strncasecmp(stem.c_str(), "lpt", 3) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

const char* CheckName(const std::string& name, bool last, const char* path)
{
    // Names arrive non-empty because the caller skips separator runs, so front() and back() are
    // valid here. A trailing dot is refused only in the last name.
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*/:<>?\\|", c) != nullptr)
            return ErrorRaise(ErrInvalidChar, "file %s, char %c", path, c);
    if (last && name.back() == '.')
        return ErrorRaise(ErrEndsWithDot, "file %s", path);
    if (name.front() == ' ' || name.back() == ' ')
        return ErrorRaise(ErrBeginsWithSpace, "file %s", path);
    if (IsReserved(name))
        return ErrorRaise(ErrReservedWinName, "file %s", path);
    return nullptr;
}

} // namespace

std::string PathYOKToWin(const char* path, const char*& error)
{
    error = nullptr;
    std::string p = path != nullptr ? path : "";
    if (p.empty())
        return p;
    const size_t root = RootLength(p);
    for (size_t i = root; i < p.size(); ++i)
        if (p[i] == '/')
            p[i] = '\\';
    // A leading single backslash is no root: the first name begins with it.
    if (root == 0 && p[0] == '\\')
    {
        error = ErrorRaise(ErrInvalidChar, "file %s, char %c", path, '\\');
        return "";
    }
    // depth counts names below the root, and '.' leaves it alone. Example: "a/../b" goes 1, 0, 1
    // and passes, while "a/../../b" reaches -1 and is refused.
    int depth = 0;
    size_t i = root;
    while (i < p.size())
    {
        // Runs of separators, as in "a//b", are skipped so empty names never reach CheckName.
        if (p[i] == '\\')
        {
            ++i;
            continue;
        }
        const size_t end = std::min(p.find('\\', i), p.size());
        const std::string name = p.substr(i, end - i);
        // A name is last when only separators follow it, so in "a/b/" the name "b" is last.
        const bool last = p.find_first_not_of('\\', end) == std::string::npos;
        error = CheckName(name, last, path);
        if (error == nullptr && name == "..")
        {
            if (--depth < 0)
                error = ErrorRaise(ErrAccessDenied, "file %s climbs out of its root", path);
        }
        else if (name != ".")
            ++depth;
        if (error != nullptr)
            return "";
        i = end;
    }
    return p;
}

std::string PathWinToYOK(const char* path)
{
    std::string p = path != nullptr ? path : "";
    // A leading double backslash is kept as it is, e.g. "\\srv\a" gives "\\srv/a".
    const size_t keep = p.size() >= 2 && p[0] == '\\' && p[1] == '\\' ? 2 : 0;
    for (size_t i = keep; i < p.size(); ++i)
        if (p[i] == '\\')
            p[i] = '/';
    return p;
}

std::u16string StrToFSStr(const std::string& text, const char*& error)
{
    // An error already pending from an earlier step, such as path conversion, skips the conversion
    // and yields a placeholder name.
    if (error != nullptr)
        return u"invalid-name";
    WCHAR buffer[1024];
    // With length -1 the terminator is converted too, so n counts it and the result drops one
    // unit. Text needing more than 1024 units, terminator included, makes the call fail.
    const int n = MultiByteToWideChar(65001, 0, text.c_str(), -1, buffer, 1024);
    if (n <= 0)
    {
        error = WinErrToFSErr(GetLastError());
        if (error == nullptr)
            error = ErrFS;
        ErrorRaise(error, "MultiByteToWideChar failed for string %s", text.c_str());
        return u"unicode-utf8-error";
    }
    return std::u16string(buffer, size_t(n - 1));
}

std::string FSStrToStr(const char16_t* text, const char*& error)
{
    char buffer[1024];
    const int n = WideCharToMultiByte(65001, 0, reinterpret_cast<LPCWSTR>(text), -1, buffer, sizeof(buffer),
                                      nullptr, nullptr);
    if (n <= 0)
    {
        error = WinErrToFSErr(GetLastError());
        if (error == nullptr)
            error = ErrFS;
        ErrorRaise(error, "WideCharToMultiByte failed for string %s", "(UTF-16 text)");
        return "unicode-utf8-error";
    }
    // Unlike StrToFSStr, error is cleared on success and a pending error is not checked first.
    error = nullptr;
    return std::string(buffer, size_t(n - 1));
}

namespace
{

// Every code not in the switch becomes ErrFS, and 5 and 26 share ErrAccessDenied.
const char* CommonErr(unsigned code)
{
    switch (code)
    {
        case 2:
            return ErrFileNotFound;
        case 3:
            return ErrPathNotFound;
        case 4:
            return ErrTooManyOpenFiles;
        case 5:
        case 26:
            return ErrAccessDenied;
        case 15:
            return ErrVolumeNotFound;
        case 18:
            return ErrNoMoreFiles;
        case 19:
            return ErrWriteProtect;
        case 21:
            return ErrNotReady;
        case 32:
            return ErrSharingViolation;
        case 112:
            return ErrDiskFull;
        case 1113:
            return ErrNoUnicodeTranslation;
        default:
            return ErrFS;
    }
}

} // namespace

const char* WinErrToFSErr(unsigned code)
{
    return code == 997 ? nullptr : CommonErr(code);
}

const char* Win9xErrToFSErr(unsigned code)
{
    return code == 0 || code == 80 || code == 183 ? nullptr : CommonErr(code);
}

WinOpenMode WinOpenModeOf(unsigned flags)
{
    WinOpenMode mode;
    mode.access = ((flags & FS::OpenRead) ? GENERIC_READ : 0) | ((flags & FS::OpenWrite) ? GENERIC_WRITE : 0);
    mode.share = ((flags & FS::OpenShareRead) ? FILE_SHARE_READ : 0) |
                 ((flags & FS::OpenShareWrite) ? FILE_SHARE_WRITE : 0);
    const bool create = (flags & FS::OpenCreate) != 0, truncate = (flags & FS::OpenTruncate) != 0;
    // Create with truncate replaces or makes the file, and create alone opens or makes it.
    // Truncate alone needs the file to exist, and neither flag opens an existing file unchanged.
    mode.disposition = create && truncate ? CREATE_ALWAYS
                       : create           ? OPEN_ALWAYS
                       : truncate         ? TRUNCATE_EXISTING
                                          : OPEN_EXISTING;
    return mode;
}

uint32_t WinAttributesChanged(uint32_t host, unsigned set, unsigned clear)
{
    if (clear & FS::AttrReadOnly)
        host &= ~uint32_t(FILE_ATTRIBUTE_READONLY);
    else if (set & FS::AttrReadOnly)
        host |= FILE_ATTRIBUTE_READONLY;
    if (clear & FS::AttrHidden)
        host &= ~uint32_t(FILE_ATTRIBUTE_HIDDEN);
    else if (set & FS::AttrHidden)
        host |= FILE_ATTRIBUTE_HIDDEN;
    // Example: a host value holding only the read-only bit, with clear holding the engine
    // read-only bit, drops to 0 and becomes the normal attribute.
    return host != 0 ? host : uint32_t(FILE_ATTRIBUTE_NORMAL);
}

} // namespace YOK
