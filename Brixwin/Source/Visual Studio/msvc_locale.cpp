/*
 * Converts locale names between Windows code-page numbers and platform code-set names, and wraps
 * setlocale so that callers see Windows-style names. brixwin_ConvertCodePage splits a locale on
 * '/' and each part on '.', and rewrites the code-set suffix through two tables built once from
 * one list. brixwin_setlocale converts toward the platform, expands three-letter language names to
 * whole platform locales, calls setlocale and converts the answer back. Every answer lives in one
 * shared string whose use inside a call is guarded by a mutex.
 */
#include <brixwin_locale.h>

#include <NMutex.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Two lookups made from one list: code-page number to platform code-set name, and back. Every
// number and every name appears once in the list, so each map is the inverse of the other.
struct CodeSetTables
{
    std::map<unsigned long, std::string> toPlatform;
    std::map<std::string, unsigned long> toWindows;
};

const CodeSetTables& GetCodeSetTables()
{
    // Built once, on first use; initializing a static local is thread-safe in C++.
    static const CodeSetTables tables = [] {
        static const struct
        {
            unsigned long codePage;
            const char* codeSet;
        } kCodeSets[] = {
            {28591, "ISO8859-1"}, {28592, "ISO8859-2"}, {28597, "ISO8859-7"}, {28599, "ISO8859-9"},
            {28605, "ISO8859-15"}, {950, "Big5"},       {949, "CP949"},       {1251, "CP1251"},
            {936, "GBK"},          {932, "SJIS"},
        };
        CodeSetTables result;
        for (const auto& entry : kCodeSets)
        {
            result.toPlatform.emplace(entry.codePage, entry.codeSet);
            result.toWindows.emplace(entry.codeSet, entry.codePage);
        }
        return result;
    }();
    return tables;
}

// Three-letter Windows language names mapped to whole platform locale names, for example "jpn" to
// "ja_JP.SJIS". Several names share a target, such as "eng" and "eni".
const std::map<std::string, std::string>& GetLanguageNames()
{
    static const std::map<std::string, std::string> names = {
        {"cht", "zh_TW.Big5"},       {"chs", "zh_CN.GBK"},        {"csy", "cs_CZ.ISO8859-2"},
        {"dan", "da_DK.ISO8859-1"},  {"nld", "nl_NL.ISO8859-1"},  {"nlb", "nl_BE.ISO8859-1"},
        {"enu", "en_US.ISO8859-1"},  {"eng", "en_GB.ISO8859-1"},  {"ena", "en_AU.ISO8859-1"},
        {"enc", "en_CA.ISO8859-1"},  {"enz", "en_NZ.ISO8859-1"},  {"eni", "en_GB.ISO8859-1"},
        {"fin", "fi_FI.ISO8859-1"},  {"frc", "fr_CA.ISO8859-1"},  {"frs", "fr_CH.ISO8859-1"},
        {"deu", "de_DE.ISO8859-1"},  {"des", "de_CH.ISO8859-1"},  {"dea", "de_AT.ISO8859-1"},
        {"ell", "el_GR.ISO8859-7"},  {"hun", "hu_HU.ISO8859-2"},  {"isl", "is_IS.ISO8859-1"},
        {"ita", "it_IT.ISO8859-1"},  {"its", "it_CH.ISO8859-1"},  {"jpn", "ja_JP.SJIS"},
        {"kor", "ko_KR.CP949"},      {"fra", "fr_FR.ISO8859-1"},  {"nor", "no_NO.ISO8859-1"},
        {"non", "no_NO.ISO8859-1"},  {"plk", "pl_PL.ISO8859-2"},  {"ptg", "pt_PT.ISO8859-1"},
        {"ptb", "pt_BR.ISO8859-1"},  {"rus", "ru_RU.CP1251"},     {"sky", "sk_SK.ISO8859-2"},
        {"esn", "es_ES.ISO8859-1"},  {"esm", "es_ES.ISO8859-1"},  {"esp", "es_ES.ISO8859-1"},
        {"sve", "sv_SE.ISO8859-1"},  {"trk", "tr_TR.ISO8859-9"},  {"frb", "fr_BE.ISO8859-1"},
    };
    return names;
}

// Splits at each separator and keeps empty parts: "a//b" gives "a", "" and "b", and an empty text
// gives one empty part. The parts are views into text, so text must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;)
    {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// Toward the platform, a text that parses wholly as a decimal number found in the table is
// replaced by its code set, so "932" becomes "SJIS". Toward Windows, the exact name is looked up,
// so "SJIS" becomes "932". Anything not found comes back as given.
std::string ConvertCodeSet(std::string_view codeSet, BrixCodePageDirection direction)
{
    const CodeSetTables& tables = GetCodeSetTables();
    const std::string text(codeSet);
    if (direction == kBrixCodePageToPlatform)
    {
        char* end = nullptr;
        const unsigned long number = std::strtoul(text.c_str(), &end, 10);
        // *end being 0 means strtoul read the whole text; "932x" stops early and is returned
        // unchanged.
        if (!text.empty() && *end == 0)
            if (auto found = tables.toPlatform.find(number); found != tables.toPlatform.end())
                return found->second;
        return text;
    }
    if (auto found = tables.toWindows.find(text); found != tables.toWindows.end())
        return std::to_string(found->second);
    return text;
}

NMutex& ConversionMutex()
{
    static NMutex* mutex = new NMutex(3000); // never freed: callers may run during process exit
    return *mutex;
}

std::string gConversionResult;
} // namespace

extern "C" {
const char* brixwin_ConvertCodePage(const char* locale, BrixCodePageDirection direction)
{
    NMutex& mutex = ConversionMutex();
    mutex.Lock();
    // A null locale yields an empty result, and both null and "C" are returned without any
    // rewriting.
    gConversionResult = locale != nullptr ? locale : "";
    if (locale != nullptr && gConversionResult != "C")
    {
        std::string rebuilt;
        // The views from Split point into this copy, which stays alive for the whole loop.
        const std::string text = gConversionResult;
        bool first = true;
        for (std::string_view part : Split(text, '/'))
        {
            if (!first)
                rebuilt += '/';
            first = false;
            const std::vector<std::string_view> pieces = Split(part, '.');
            // Only parts with exactly one dot have their code set rewritten; "de_DE" or "a.b.c"
            // pass through as they are.
            if (pieces.size() == 2)
            {
                rebuilt += pieces[0];
                rebuilt += '.';
                rebuilt += ConvertCodeSet(pieces[1], direction);
            }
            else
                rebuilt += part;
        }
        gConversionResult = std::move(rebuilt);
    }
    // The pointer is into the shared result string, which the next call overwrites, so a caller
    // must copy it before converting again.
    const char* result = gConversionResult.c_str();
    mutex.Unlock();
    return result;
}

// For "deu", the code-page step leaves the name as it is, the language table gives
// "de_DE.ISO8859-1", and if setlocale answers with that name the caller gets "de_DE.28591".
const char* brixwin_setlocale(int category, const char* locale)
{
    std::string name;
    if (locale != nullptr)
    {
        name = brixwin_ConvertCodePage(locale, kBrixCodePageToPlatform);
        if (name != "C")
        {
            const auto& names = GetLanguageNames();
            if (auto found = names.find(name); found != names.end())
                name = found->second;
        }
    }
    // A null locale is passed on as null, so the call only queries the current setting.
    const char* answer = std::setlocale(category, locale != nullptr ? name.c_str() : nullptr);
    if (answer == nullptr)
        return nullptr;
    // The returned pointer is the shared conversion result, with the same lifetime rule as any
    // brixwin_ConvertCodePage answer.
    return brixwin_ConvertCodePage(answer, kBrixCodePageToWindows);
}
}
