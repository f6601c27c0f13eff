/*
 * Translates bracketed texts through the script layer and fills in numbered placeholders. One
 * CTranslationTable lives in s_table from Loc::Init to Loc::Done; the Loc functions forward to it
 * and return empty strings when it is absent. Before its first successful translation, the table
 * copies framework strings with fixed prefixes into the script's translation table. Formatting
 * runs in two steps: ReadVariableLengthParams turns the variadic arguments into strings, guided by
 * the placeholders of the untranslated format. Translatef then translates the format and
 * substitutes the placeholders found in the translated text.
 */
#include "locLoc.h"

#include "crScriptCalls.h"

#include "Input/CVodirKeyboard.h"
#include "Strings/CVodirStrings.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

YOK::Debug::Category DbgCat_LocCat("LocCat", 5);

namespace YOK
{

namespace
{

// A DEL may follow the percent sign or the type letter, or sit between digits; the parsers skip
// it.
constexpr char kDel = 0x7F;

std::unique_ptr<CTranslationTable> s_table;
// Mirrors UseAltLanguage even while no table exists.
bool s_altLanguage = false;

// Default source: converts the matching framework strings, keys and values, to UTF-8.
std::vector<std::pair<std::string, std::string>> FrameworkStrings(const char* prefix)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, value] : CVodirStrings::Get().GetStringsStartingWith(NString(prefix)))
        out.emplace_back(key.GetUTF8(), value.GetUTF8());
    return out;
}

// Replaceable through SetFrameworkStringsSource; when it is null, merging skips all the prefixes.
Loc::FrameworkStringsSource s_frameworkStrings = &FrameworkStrings;

bool IsTypeLetter(char c)
{
    return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'r' || c == 'R';
}

// Reads a placeholder number at text[i]: digits, with a DEL tolerated between two digits. Returns the number
// (clamped, so a long run of digits cannot overflow) and whether any digit was read; i ends after it.
int ReadNumber(const char* text, size_t size, size_t& i, bool& anyDigit)
{
    int number = 0;
    anyDigit = false;
    while (i < size)
    {
        if (text[i] >= '0' && text[i] <= '9')
        {
            // Clamp example: once the value reaches 100000000, the next digit makes it 1000000000,
            // where it stays. The largest unclamped step, 99999999*10+9, still fits in an int.
            number = number >= 100000000 ? 1000000000 : number * 10 + (text[i] - '0');
            anyDigit = true;
            ++i;
        }
        else if (text[i] == kDel && anyDigit && i + 1 < size && text[i + 1] >= '0' && text[i + 1] <= '9')
            ++i;
        else
            break;
    }
    return number;
}

} // namespace

void ReadVariableLengthParams(bool allStrings, const char* format, va_list args, std::vector<std::string>& out)
{
    if (format == nullptr)
        return;
    const size_t size = std::strlen(format);
    // Keyed by number, so placeholders may come in any order or repeat; the last letter seen for a
    // number wins.
    std::map<int, bool> isNumber; // parameter number -> number kind
    for (size_t i = 0; i < size; ++i)
    {
        if (format[i] != '%')
            continue;
        ++i;
        if (i < size && format[i] == kDel)
            ++i;
        if (i < size && format[i] == '%')
            continue;
        // A bad placeholder stops the scan before any argument is read, so out gets nothing.
        if (i >= size || !IsTypeLetter(format[i]))
            return;
        const char letter = format[i++];
        if (i < size && format[i] == kDel)
            ++i;
        bool anyDigit = false;
        const int number = ReadNumber(format, size, i, anyDigit);
        if (!anyDigit || number == 0)
            return;
        // Parameters beyond what a caller can pass are refused rather than read off the argument list.
        if (number > 64)
            return;
        isNumber[number] = letter == 'd' || letter == 'D';
        // Steps back because the loop's ++i would otherwise skip the character after the number.
        --i;
    }
    if (isNumber.empty())
        return;
    const int highest = isNumber.rbegin()->first;
    // Numbers the format skips are still read, as C strings: for "%s1 %d3" the arguments are read
    // as text, text, int.
    for (int n = 1; n <= highest; ++n)
    {
        const auto it = isNumber.find(n);
        if (!allStrings && it != isNumber.end() && it->second)
        {
            // 16 bytes hold the text of any 32-bit int.
            char text[16];
            std::snprintf(text, sizeof(text), "%d", va_arg(args, int));
            out.emplace_back(text);
        }
        else
        {
            const char* text = va_arg(args, const char*);
            out.emplace_back(text != nullptr ? text : "");
        }
    }
}

std::string CTranslationTable::Translate(const char* text)
{
    // Null or empty input returns an empty string without calling the script.
    if (text == nullptr || *text == 0)
        return std::string();
    return Translate(std::string(text));
}

std::string CTranslationTable::Translate(const std::string& text)
{
    IScriptCalls* calls = GetScriptCalls();
    if (calls == nullptr)
        return std::string();
    // m_merged is set only once the script has a translation table, so merging is tried again on
    // each call until then.
    if (!m_merged)
        MergeFrameworkStrings();
    std::string result;
    if (!calls->TranslateText(text, result))
        return std::string();
    return result;
}

void CTranslationTable::MergeFrameworkStrings()
{
    IScriptCalls* calls = GetScriptCalls();
    if (calls == nullptr || !calls->HasTranslationTable())
        return;
    static const char* const kPrefixes[] = {"InGame.", "iOS.InGame.", "Override.", "iOS.Override."};
    for (const char* prefix : kPrefixes)
    {
        if (s_frameworkStrings == nullptr)
            break;
        const size_t prefixSize = std::strlen(prefix);
        for (const auto& [key, value] : s_frameworkStrings(prefix))
        {
            // Keys that do not start with the prefix are skipped, whatever the source returns.
            if (key.compare(0, prefixSize, prefix) != 0)
                continue;
            const std::string id = key.substr(prefixSize);
            std::string id2 = id;
            for (char& c : id2)
                if (c == '-')
                    c = ' ';
            // The id with dashes turned into spaces is used for "Override." and whenever the
            // script already knows it. Example: "InGame.Key-Name" sets "Key Name" if that id
            // exists, else "Key-Name".
            const bool spaced = std::strcmp(prefix, "Override.") == 0 || calls->TranslationTableHas(id2);
            calls->TranslationTableSet(spaced ? id2 : id, value);
        }
    }
    // Set after the prefixed strings, so it overrides any framework value for that id.
    calls->TranslationTableSet("2240", CKeyboardUtilities::LocalizedKeyCodeName(55).GetUTF8());
    m_merged = true;
}

std::string CTranslationTable::Translatef(const char* format, ...)
{
    std::vector<std::string> params;
    va_list args;
    va_start(args, format);
    // Parameters are read using the untranslated format's placeholders.
    ReadVariableLengthParams(false, format, args, params);
    va_end(args);
    return Translatef(format, params);
}

std::string CTranslationTable::Translatef(const char* format, std::vector<std::string>& params)
{
    const std::string source = format != nullptr ? format : "";
    // Texts that are not bracketed are not translated; the source is returned wrapped in a marker,
    // and an error is logged when the category is enabled.
    if (!Loc::IsBracketed(source))
    {
        if (::DbgCat_LocCat.IsEnabled() && !Debug::SetFileLine(__FILE__, __LINE__))
            ::DbgCat_LocCat.Error("Given non-bracketed text for translation");
        return "[[NOT_IN_BRACKETS][" + source + "][]]";
    }
    const std::string t = Translate(source);
    const char* text = t.c_str();
    const size_t size = t.size();
    std::string result;
    for (size_t i = 0; i < size;)
    {
        if (text[i] != '%')
        {
            result += text[i++];
            continue;
        }
        size_t j = i + 1;
        if (j < size && text[j] == kDel)
            ++j;
        if (j >= size)
        {
            // A lone percent sign at the end stays.
            result.append(text + i, size - i);
            break;
        }
        if (text[j] == '%')
        {
            result += '%';
            i = j + 1;
            continue;
        }
        // A percent sign followed by an unknown letter is copied as it stands.
        if (!IsTypeLetter(text[j]))
        {
            result += '%';
            result += text[j];
            i = j + 1;
            continue;
        }
        const char letter = text[j++];
        const size_t afterLetter = j;
        if (j < size && text[j] == kDel)
            ++j;
        bool anyDigit = false;
        const int number = ReadNumber(text, size, j, anyDigit);
        // Without a number (or with 0) only the percent sign and the letter go; the scan goes on after the letter.
        i = anyDigit && number >= 1 ? j : afterLetter;
        if (!anyDigit || number < 1)
            continue;
        // A DEL directly before a substituted placeholder is dropped from the output.
        if (!result.empty() && result.back() == kDel)
            result.pop_back();
        // A placeholder numbered beyond the parameters is removed and gets no text.
        if (size_t(number) > params.size())
            continue;
        const std::string& param = params[size_t(number) - 1];
        // %s parameters are translated again; %d and %r parameters are inserted unchanged.
        if (letter == 's' || letter == 'S')
            result += s_table != nullptr ? s_table->Translate(param) : std::string();
        else
            result += param;
    }
    return result;
}

namespace Loc
{

void Init()
{
    // Calling Init again replaces the table, so the framework strings are merged again.
    s_table = std::make_unique<CTranslationTable>();
}

void Done()
{
    s_table.reset();
}

CTranslationTable* GetTable()
{
    return s_table.get();
}

std::string Translate(const char* text)
{
    if (s_table == nullptr)
        return std::string();
    return s_table->Translate(std::string(text != nullptr ? text : ""));
}

std::string Translatef(const char* format, ...)
{
    std::vector<std::string> params;
    va_list args;
    va_start(args, format);
    ReadVariableLengthParams(false, format, args, params);
    va_end(args);
    // Numbers are already text at this point, so the table receives only strings.
    return Translatef_IntsAsStrings(format, params);
}

std::string Translatef_IntsAsStrings(const char* format, std::vector<std::string>& params)
{
    if (s_table == nullptr)
        return std::string();
    return s_table->Translatef(format, params);
}

std::string TranslateTuple(const std::string& tuple)
{
    if (tuple.empty())
        return std::string();
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;)
    {
        // Splits on "@@@": "[[a][%d1 of %d2][]]@@@3@@@5" gives the format and the parameters "3"
        // and "5".
        const size_t at = tuple.find("@@@", start);
        if (at == std::string::npos)
        {
            parts.push_back(tuple.substr(start));
            break;
        }
        parts.push_back(tuple.substr(start, at - start));
        start = at + 3;
    }
    // Every parameter of a tuple is a text: %d and %D read like %r.
    std::string format = parts[0];
    for (size_t i = 0; i + 1 < format.size(); ++i)
        if (format[i] == '%' && (format[i + 1] == 'd' || format[i + 1] == 'D'))
            format[i + 1] = 'r';
    if (parts.size() == 1)
        return Translate(format.c_str());
    // The parameters come from the parts themselves, never from the format's placeholder count.
    std::vector<std::string> params(parts.begin() + 1, parts.begin() + std::min<size_t>(parts.size(), 11));
    return Translatef_IntsAsStrings(format.c_str(), params);
}

bool IsBracketed(const std::string& text)
{
    // An empty text counts as bracketed.
    if (text.empty())
        return true;
    if (text.size() < 2)
        return false;
    const size_t firstOpen = text.find("[[");
    const size_t firstSep = text.find("][");
    const size_t lastSep = text.rfind("][");
    const size_t lastClose = text.rfind("]]");
    if (firstOpen == std::string::npos || firstSep == std::string::npos || lastClose == std::string::npos)
        return false;
    // Needs "[[" before the first "][", which comes before the last "][", which comes before the
    // last "]]". For "[[id][text][]]" these fall at 0, 4, 10 and 12.
    return firstOpen < firstSep && firstSep < lastSep && lastSep < lastClose;
}

void UseAltLanguage(bool use)
{
    s_altLanguage = use;
    // Sets both the module flag and the current table's flag.
    if (s_table != nullptr)
        s_table->UseAltLanguage(use);
}

bool IsAltLanguage()
{
    return s_altLanguage;
}

std::string Entangle(const std::string& text)
{
    // Identity: the text comes back unchanged.
    return text;
}

std::string Disentangle(const std::string& text)
{
    return text;
}

bool IsEntangled(const std::string&)
{
    // Reports true for any text.
    return true;
}

void SetFrameworkStringsSource(FrameworkStringsSource source)
{
    s_frameworkStrings = source;
}

} // namespace Loc

} // namespace YOK
