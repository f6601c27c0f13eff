/*
 * Holds the process arguments in one process-wide instance, first read from /proc/self/cmdline,
 * and answers switch lookups on them under mLock. A switch matches by name once its leading dashes
 * are stripped and everything from the first '=' is cut, so "--size=4", "-size" and "size" all
 * match "size"; its value is the text after '='. The numeric and file getters build on
 * GetFlagString and fall back when the value is empty or cannot be read.
 */
#include "NCommandLine.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace
{
std::string_view StripDashes(std::string_view text)
{
    size_t start = text.find_first_not_of('-');
    // Text made only of dashes, such as "--", yields an empty name.
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view GetSwitchName(std::string_view argument)
{
    argument = StripDashes(argument);
    return argument.substr(0, argument.find('='));
}
} // namespace

NCommandLine::NCommandLine()
{
    // The kernel's copy of argv: NUL-separated arguments.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size())
    {
        // The last argument normally ends in a NUL; without one, the rest of the buffer is taken.
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        mArguments.emplace_back(all.substr(start, end - start));
        // Steps past the NUL; a trailing NUL leaves start at the size, so no empty argument is
        // added: "a\0b\0" gives "a" and "b".
        start = end + 1;
    }
}

NCommandLine* NCommandLine::Get()
{
    // A function-local static is initialised once, even when the first calls are concurrent; the
    // heap object is not destroyed at exit, so later calls still find it.
    static NCommandLine* sCommandLine = new NCommandLine();
    return sCommandLine;
}

std::vector<NString> NCommandLine::GetArguments() const
{
    std::lock_guard lock(mLock);
    return mArguments;
}

void NCommandLine::SetArguments(const std::vector<NString>& arguments)
{
    std::lock_guard lock(mLock);
    mArguments = arguments;
}

void NCommandLine::SetArguments(int argc, const char* const* argv)
{
    std::vector<NString> arguments;
    // A null argv yields no arguments; null entries become empty strings, so the indexes still
    // line up with argv.
    for (int i = 0; i < argc && argv != nullptr; i++)
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    SetArguments(arguments);
}

const NString* NCommandLine::FindArgument(const NString& name) const
{
    // FindArgument takes no lock itself; its callers hold mLock while they use the pointer it
    // returns.
    std::string_view wanted = StripDashes(name.GetStdString());
    if (wanted.empty())
        return nullptr;
    // The program name is not a switch.
    for (size_t i = 1; i < mArguments.size(); i++)
    {
        // The first match wins: with "-n=1 -n=2", n reads as "1".
        if (GetSwitchName(mArguments[i].GetStdString()) == wanted)
            return &mArguments[i];
    }
    return nullptr;
}

bool NCommandLine::HasArgument(const NString& name) const
{
    std::lock_guard lock(mLock);
    return FindArgument(name) != nullptr;
}

NString NCommandLine::GetFlagString(const NString& name) const
{
    std::lock_guard lock(mLock);
    const NString* argument = FindArgument(name);
    if (argument == nullptr)
        return NString();
    const std::string& text = argument->GetStdString();
    size_t equals = text.find('=');
    // A switch without '=' gives an empty value, the same as an absent one; HasArgument tells the
    // two apart.
    return equals == std::string::npos ? NString() : NString(text.substr(equals + 1));
}

int64_t NCommandLine::GetFlagInt64(const NString& name, int64_t fallback) const
{
    NString value = GetFlagString(name);
    if (value.IsEmpty())
        return fallback;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x10" as 16 and "010" as 8; text after the digits is ignored, so "12abc" gives
    // 12.
    long long number = std::strtoll(value.GetUTF8(), &end, 0);
    if (end == value.GetUTF8() || errno == ERANGE)
        return fallback;
    return number;
}

NFile NCommandLine::GetFlagFile(const NString& name) const
{
    NString value = GetFlagString(name);
    if (value.IsEmpty())
        return NFile();
    if (value.GetStdString()[0] == '/')
        return NFile(value);
    char folder[PATH_MAX] = {};
    // A relative value is joined to the current working directory; if that cannot be read, the
    // result is an invalid file.
    if (getcwd(folder, sizeof(folder)) == nullptr)
        return NFile();
    // The user's own path: "../x" is allowed, unlike NFile::GetChild.
    return NFile(NString(std::string(folder) + "/" + value.GetStdString()));
}
