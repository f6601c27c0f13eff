// The command line: assembled from the launch arguments, split by the emulation's rules, and searched for
// switch values.

#include "System/BrixCommandLine.h"

#include "Registry/CBrixRegistryAccessors.h"
#include "System/BrixLocalBlocks.h"
#include "System/BrixLocations.h"
#include "Text/BrixCodePage.h"

#include <brixwin_startup.h>
#include <processenv.h>
#include <windows.h>

#include <NCommandLine.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace
{
// Byte size of each command-line buffer; the wide one holds half as many characters.
constexpr size_t kCommandLineBytes = 8192;
// Two zero bytes always stay at the end, so the text is terminated whatever was cut.
constexpr size_t kCommandLineWritable = kCommandLineBytes - 2;

// Static buffers returned by GetCommandLineA and GetCommandLineW. Callers keep pointers into them,
// so they are rewritten in place rather than replaced.
WCHAR gCommandLineW[kCommandLineBytes / 2];
char gCommandLineA[kCommandLineBytes];
// Hash of the text last written to the buffers; UpdateCommandLine rewrites them only when it
// changes.
uint64_t gCommandLineHash = 0;
std::mutex gCommandLineLock;

// Guards the filtered switch set shared by FilterBrixCommandLineArguments and
// AddBrixCommandLineFilteredArg.
std::mutex gFilterLock;
std::set<std::string>& GetFilteredSwitches()
{
    // Never deleted, so the set stays usable while other static objects are destroyed at exit.
    static std::set<std::string>* sSwitches = new std::set<std::string>; // lives to process exit
    return *sSwitches;
}

// Its one caller holds gCommandLineLock. Both buffers are zeroed, then each is filled with at most
// 8190 bytes (at most 4095 wide characters), so the last character slot stays zero.
void SetCommandLine(const NString& text)
{
    std::memset(gCommandLineW, 0, sizeof(gCommandLineW));
    std::memset(gCommandLineA, 0, sizeof(gCommandLineA));
    const std::u16string wide = text.GetUTF16();
    std::memcpy(gCommandLineW, wide.data(), std::min(wide.size() * sizeof(WCHAR), kCommandLineWritable));
    // The narrow copy uses the platform's multibyte encoding, so its byte count can differ from
    // the wide one.
    const NData narrow = text.GetData(GetBrixMultiByteEncoding());
    if (narrow.GetSize() > 0)
        std::memcpy(gCommandLineA, narrow.GetData(), std::min(narrow.GetSize(), kCommandLineWritable));
}

template <class C> std::basic_string<C> EncodeForCall(const NString& text);

template <> std::basic_string<WCHAR> EncodeForCall<WCHAR>(const NString& text)
{
    return text.GetUTF16();
}

// Empty data yields an empty string without reading its data pointer.
template <> std::basic_string<char> EncodeForCall<char>(const NString& text)
{
    const NData data = text.GetData(GetBrixMultiByteEncoding());
    return data.GetSize() > 0 ? std::string(reinterpret_cast<const char*>(data.GetData()), data.GetSize())
                              : std::string();
}

// Splits a command line into an argv-style block. Only the space separates arguments, quote marks
// toggle quoting and are dropped, and an empty line is replaced by the quoted executable path.
// Example: "x y" z gives x y and z, "" gives one empty argument, and a and b separated by two
// spaces give a and then a second argument beginning with a space.
template <class C> C** CommandLineToArgvX(const C* line, int* count)
{
    if (line == nullptr || count == nullptr)
    {
        // Bad pointers fail with ERROR_INVALID_ADDRESS and leave count unwritten.
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    std::basic_string<C> text(line);
    if (text.empty())
        text = EncodeForCall<C>(Brixwin::GetBrixExecutableArgument());

    std::vector<std::basic_string<C>> arguments;
    std::basic_string<C> current;
    bool inArgument = false;
    bool inQuotes = false;
    for (C c : text)
    {
        if (c == C('"'))
        {
            inQuotes = !inQuotes;
            inArgument = true;
        }
        else if (c == C(' ') && inArgument && !inQuotes)
        {
            arguments.push_back(current);
            current.clear();
            inArgument = false;
        }
        else
        {
            // A space outside an argument stays as text at the front of the next one.
            current.push_back(c);
            if (c != C(' '))
                inArgument = true;
        }
    }
    if (inArgument)
        arguments.push_back(current);

    // The pointers, a null pointer after the last one (C runtime argv lists rely on it), then the texts.
    size_t textUnits = 0;
    for (const auto& argument : arguments)
        textUnits += argument.size() + 1;
    // One block holds the pointer array followed by the texts. Example: arguments ab and c need
    // three pointers and five characters including terminators.
    const size_t pointerBytes = (arguments.size() + 1) * sizeof(C*);
    auto* block = static_cast<uint8_t*>(BrixAllocateLocalBlock(pointerBytes + textUnits * sizeof(C), false));
    if (block == nullptr)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    C** pointers = reinterpret_cast<C**>(block);
    C* texts = reinterpret_cast<C*>(block + pointerBytes);
    for (size_t i = 0; i < arguments.size(); i++)
    {
        pointers[i] = texts;
        std::memcpy(texts, arguments[i].data(), arguments[i].size() * sizeof(C));
        texts += arguments[i].size();
        *texts++ = C(0);
    }
    pointers[arguments.size()] = nullptr;
    *count = int(arguments.size());
    // The whole list is one block from BrixAllocateLocalBlock, so the caller releases it through
    // the single returned pointer.
    return pointers;
}
} // namespace

namespace Brixwin
{
// Quotes the install executable's path, falling back to the first launch argument; if both are
// empty the result is just two quote marks.
NString GetBrixExecutableArgument()
{
    NString path = GetBrixLocationPath(kBrixLocationInstallExecutable);
    if (path.IsEmpty())
    {
        const std::vector<NString> launch = NCommandLine::Get()->GetArguments();
        if (!launch.empty())
            path = launch.front();
    }
    return "\"" + path + "\"";
}

void FilterBrixNativeArgs(std::vector<NString>&)
{
    // The platform passes no arguments of its own.
}

// Removes each argument exactly equal to a switch registered through
// AddBrixCommandLineFilteredArg; the whole argument is compared, case-sensitively.
void FilterBrixCommandLineArguments(std::vector<NString>& arguments)
{
    FilterBrixNativeArgs(arguments);
    std::lock_guard lock(gFilterLock);
    const std::set<std::string>& filtered = GetFilteredSwitches();
    std::erase_if(arguments, [&](const NString& argument) { return filtered.count(argument.GetStdString()) != 0; });
}

// The first argument is replaced by the quoted executable path, or added when there are no launch
// arguments, before filtering.
std::vector<NString> GetCurrentArguments()
{
    std::vector<NString> arguments = NCommandLine::Get()->GetArguments();
    const NString executable = GetBrixExecutableArgument();
    if (arguments.empty())
        arguments.push_back(executable);
    else
        arguments.front() = executable;
    FilterBrixCommandLineArguments(arguments);
    return arguments;
}

// Joins non-empty arguments with single spaces, then appends the HKEY_CURRENT_USER extra text when
// its enabled flag is set. Arguments are not re-quoted here.
NString AssembleBrixCommandLine()
{
    NString line;
    for (const NString& argument : GetCurrentArguments())
    {
        if (argument.IsEmpty())
            continue;
        if (line.IsNotEmpty())
            line += " ";
        line += argument;
    }
    const NString key = "Software\\Brixwin\\Config";
    if (GetBrixRegistryBoolean(key, "ExtraCommandLineEnabled", HKEY_CURRENT_USER))
    {
        const NString extra = GetBrixRegistryString(key, "ExtraCommandLine", HKEY_CURRENT_USER);
        if (extra.IsNotEmpty())
            line += " " + extra;
    }
    return line;
}

void UpdateCommandLine()
{
    // The line is built outside the lock; only the comparison and the buffer rewrite are guarded.
    const NString line = AssembleBrixCommandLine();
    const uint64_t hash = line.GetHash();
    std::lock_guard lock(gCommandLineLock);
    // An unchanged hash leaves the buffers untouched, so pointers callers already hold keep the
    // same text.
    if (hash == gCommandLineHash)
        return;
    SetCommandLine(line);
    gCommandLineHash = hash;
}

// Strips leading dashes only: --size gives size, and a name made only of dashes gives an empty
// string.
NString GetTrimmedArgument(const NString& name)
{
    std::string text = name.GetStdString();
    text.erase(0, text.find_first_not_of('-') == std::string::npos ? text.size() : text.find_first_not_of('-'));
    return NString(text);
}
} // namespace Brixwin

NString GetBrixCommandLineFlag(const NString& name)
{
    const NString line = Brixwin::AssembleBrixCommandLine();
    // The trimmed name goes into a pattern that accepts one or more dashes, then = or whitespace,
    // and captures the rest of the line.
    const std::vector<NString> match =
        line.GetMatch("-+" + Brixwin::GetTrimmedArgument(name) + "[=\\s]+(.*)");
    if (match.empty())
        return NString();
    // The first match element is taken as the text after the separator. Example: with --size=10 -v
    // the value is 10, and with --name="a b" c it is a b, cut at the closing quote.
    std::string value = match.front().GetStdString();
    if (!value.empty() && value.front() == '"')
    {
        value.erase(0, 1);
        value = value.substr(0, value.find('"'));
    }
    else
        value = value.substr(0, value.find(' '));
    return NString(value);
}

// Registered switches are dropped from every line assembled later, and so from GetCommandLineA and
// GetCommandLineW.
void AddBrixCommandLineFilteredArg(const NString& text)
{
    std::lock_guard lock(gFilterLock);
    GetFilteredSwitches().insert(text.GetStdString());
}

extern "C" {
// Reassembles the line on each call and returns the shared static buffer, whose text changes when
// a later call sees a different line.
LPSTR WINAPI GetCommandLineA(void)
{
    Brixwin::UpdateCommandLine();
    return gCommandLineA;
}

LPWSTR WINAPI GetCommandLineW(void)
{
    Brixwin::UpdateCommandLine();
    return gCommandLineW;
}

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs)
{
    // Both variants share the template splitter; only the character type differs.
    return CommandLineToArgvX(lpCmdLine, pNumArgs);
}

LPSTR* WINAPI CommandLineToArgvA(LPCSTR lpCmdLine, int* pNumArgs)
{
    return CommandLineToArgvX(lpCmdLine, pNumArgs);
}
}
