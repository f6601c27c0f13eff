/*
 * Parses command-line switches of the form -setreg_key="..." name="..." value="..." type="..."
 * into a Request, then writes the value into the current user's registry with the writer that
 * matches its type. Values that fail to parse or are out of range are logged and not stored. Bad
 * hex data is dropped without a log. The whole-list helpers apply every switch and give back the
 * remaining arguments so the engine never sees them.
 */
#include "Game/CVodirCmdLineArgsChecker.h"

#include "Game/CVodirGame.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Registry/CVodirBrixRegistry.h"

#include "NHexDigits.h"
#include "NLog.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{
constexpr std::string_view kSetRegPrefix = "-setreg_";

bool IsSetRegArgument(const NString& arg)
{
    // Case-sensitive; an argument shorter than the prefix yields a shorter slice and never
    // matches.
    return std::string_view(arg.GetStdString()).substr(0, kSetRegPrefix.size()) == kSetRegPrefix;
}

// The text of word="..." after the prefix: from after the opening quote to the next quote.
bool FindAttribute(const std::string& arg, const char* word, std::string& out)
{
    const std::string marker = std::string(word) + "=\"";
    // The search starts after the prefix and takes the first match, so a repeated attribute uses
    // its first value.
    const size_t at = arg.find(marker, kSetRegPrefix.size());
    if (at == std::string::npos)
        return false;
    const size_t start = at + marker.size();
    const size_t end = arg.find('"', start);
    // Without a closing quote the value runs to the end of the argument.
    out = arg.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

// Whether the text is an integer number; one too large for `value` reads as its nearest end, which no
// 32-bit range holds.
bool ParseInteger(const std::string& text, long long& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    // ERANGE is accepted because strtoll then clamps to the 64-bit ends, which the 32-bit range
    // check later refuses. Leading blanks pass, trailing text does not: " 5" parses, "12abc" does
    // not.
    return end != text.c_str() && (errno == 0 || errno == ERANGE) && *end == '\0';
}

bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // "inf", "nan" and overflowed values pass here; the isfinite check in ApplyVodirCmdLineArg
    // refuses them.
    return *end == '\0';
}

void LogRefused(const CVodirCmdLineArgsChecker::Request& request, const char* why)
{
    NLog::Write(NString::Format("GameShell: -setreg_ value \"%s\" of \"%s\" is %s; nothing stored",
                                request.value.GetUTF8(), request.name.GetUTF8(), why));
}

} // namespace

CVodirCmdLineArgsChecker::Request
CVodirCmdLineArgsChecker::Parse(const NString& arg, const NString& defaultKey, const NString& appKey)
{
    Request request;
    if (!IsSetRegArgument(arg))
        return request;
    const std::string& text = arg.GetStdString();
    std::string key, name, value, type;
    const bool hasKey = FindAttribute(text, "key", key);
    FindAttribute(text, "name", name);
    FindAttribute(text, "value", value);
    const bool hasType = FindAttribute(text, "type", type);

    // A key naming none of the aliases is used verbatim as the registry path.
    if (!hasKey)
        request.key = defaultKey;
    else if (key == "d3d")
        request.key = "Software\\Transvane\\Direct3D\\Config";
    else if (key == "ddraw")
        request.key = "Software\\Transvane\\DirectDraw\\Config";
    else if (key == "app")
        request.key = appKey;
    else
        request.key = NString(key);
    request.name = NString(name);
    request.value = NString(value);

    long long integer = 0;
    // Without type= only a value that parses as an integer gets a type; "abc" leaves the type
    // empty and the request invalid. An unrecognised type= also leaves it empty.
    if (!hasType)
        request.type = ParseInteger(value, integer) ? "integer" : "";
    else if (type == "double" || type == "integer" || type == "string" || type == "data")
        request.type = NString(type);
    // A missing name=, value= or key (no key= and an empty default) also makes the request
    // invalid.
    request.valid = !request.key.IsEmpty() && !request.name.IsEmpty() && !request.value.IsEmpty() &&
                    !request.type.IsEmpty();
    return request;
}

bool CVodirCmdLineArgsChecker::DecodeHexData(const NString& text, std::vector<uint8_t>& bytes)
{
    const std::string& digits = text.GetStdString();
    if (digits.size() < 2 || digits.size() % 2 != 0)
        return false;
    std::vector<uint8_t> decoded;
    for (size_t i = 0; i < digits.size(); i += 2)
    {
        const int high = NHexDigitValue(static_cast<unsigned char>(digits[i]));
        const int low = NHexDigitValue(static_cast<unsigned char>(digits[i + 1]));
        if (high < 0 || low < 0)
            return false;
        // For example "a0" gives 160 and "0F" gives 15.
        decoded.push_back(uint8_t(high * 16 + low));
    }
    // On failure the output is left untouched.
    bytes = std::move(decoded);
    return true;
}

void CVodirCmdLineArgsChecker::ApplyVodirCmdLineArg(const NString& arg)
{
    // Without key=, the game's registry key name.
    NString defaultKey;
    // With no game or no "regk" string, the default key stays empty, so a switch without key= is
    // invalid.
    if (const CVodirGame* game = CVodirGame::Get())
        if (const char* name = game->GetPropertyString(VodirPropertyCode("regk")))
            defaultKey = NString(name);
    const Request request = Parse(arg, defaultKey, Brixwin::GetBrixAppRegistryKey());
    if (!request.valid)
        return;
    const std::string& value = request.value.GetStdString();
    const HKEY root = HKEY_CURRENT_USER;
    if (request.type == "double")
    {
        double number = 0;
        if (!ParseDouble(value, number))
            LogRefused(request, "not a number");
        else if (!std::isfinite(number))
            LogRefused(request, "out of range for a 64-bit floating-point value");
        else
            SetBrixRegistryFloat64(request.key, request.name, number, root);
    }
    else if (request.type == "integer")
    {
        long long number = 0;
        if (!ParseInteger(value, number))
            LogRefused(request, "not an integer");
        else if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
            LogRefused(request, "out of range for a 32-bit value");
        else
            SetBrixRegistryInt32(request.key, request.name, int32_t(number), root);
    }
    else if (request.type == "string")
        SetBrixRegistryString(request.key, request.name, request.value, root);
    else if (request.type == "data")
    {
        std::vector<uint8_t> bytes;
        if (DecodeHexData(request.value, bytes))
            SetRegistryData(root, request.key.GetStdString().c_str(), request.name.GetStdString().c_str(),
                            bytes.data(), DWORD(bytes.size()), REG_BINARY);
    }
}

bool CVodirCmdLineArgsChecker::ApplyVodirArguments(const std::vector<NString>& args)
{
    bool applied = false;
    for (const NString& arg : args)
        if (IsSetRegArgument(arg))
        {
            // Counted as applied even when the request was invalid or refused, so the caller still
            // strips it.
            ApplyVodirCmdLineArg(arg);
            applied = true;
        }
    return applied;
}

std::vector<NString> CVodirCmdLineArgsChecker::RemoveVodirArguments(const std::vector<NString>& args) const
{
    std::vector<NString> kept;
    for (const NString& arg : args)
        if (!IsSetRegArgument(arg))
            kept.push_back(arg);
    return kept;
}
