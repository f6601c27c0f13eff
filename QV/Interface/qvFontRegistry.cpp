/*
 * Turns font descriptions into small ids that index a table of faces, creating one CWinFontFace
 * for each distinct canonical description. GetFontProperties parses "face, size, flags" and
 * applies the face name override, the language substitutions and a size bump for Russian.
 * GetCanonizedFontDescription writes the result back in one fixed order, and that text is the key
 * faces are stored under. Styles from the script table map names to canonical descriptions and
 * back, so GetFontID can resolve "style:" references and GetFontDescription can name the style
 * again. The state lives in one function-local registry plus the FontSettings hooks.
 */
#include "qvFontRegistry.h"

#include "qvFontFace.h"
#include "qvUIL.h"
#include "reLogCategories.h"

#include "crSystem.h"
#include "Lua/luaTableReader.h"
#include "luaBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace QV
{

namespace
{

// faces and descriptions are parallel vectors indexed by font id. ids maps a canonical description
// to its index, styles maps a style name to its canonical description, and styleOf maps the other
// way.
struct Registry
{
    std::vector<std::unique_ptr<IFontFace>> faces;
    std::vector<std::string> descriptions;
    std::unordered_map<std::string, unsigned> ids{193};
    std::unordered_map<std::string, std::string> styles;
    std::unordered_map<std::string, std::string> styleOf; // canonical description -> style name
};

Registry& Fonts()
{
    static Registry registry;
    return registry;
}

FontSettings s_fontSettings;
std::optional<std::string> s_overrideName; // read once per process

// Read through the hook on first use and kept until SetFontSettings resets it. An unset hook gives
// an empty name, which turns the override off.
const std::string& OverrideName()
{
    if (!s_overrideName)
        s_overrideName = s_fontSettings.fontOverrideName ? s_fontSettings.fontOverrideName() : std::string();
    return *s_overrideName;
}

// The hook wins when set. Otherwise only Russian and Japanese are told apart by language name, and
// any other language gives 0.
int LanguageNumber()
{
    if (s_fontSettings.languageNumber)
        return s_fontSettings.languageNumber();
    const std::string& language = YOK::GetLanguage();
    if (language == "Russian")
        return kLanguageRussian;
    if (language == "Japanese")
        return kLanguageJapanese;
    return 0;
}

} // namespace

void SetFontSettings(const FontSettings& settings)
{
    s_fontSettings = settings;
    s_overrideName.reset();
}

const FontSettings& GetFontSettings()
{
    return s_fontSettings;
}

bool GetFontProperties(const char* description, FontProperties& out)
{
    if (description == nullptr)
        return false;
    // The face name runs up to the first comma. A description without a comma is rejected and out
    // is left as it was.
    const char* comma = std::strchr(description, ',');
    if (comma == nullptr)
        return false;
    out = FontProperties{};
    out.faceName.assign(description, comma);
    const int language = LanguageNumber();
    // A non-empty override replaces every face name, so the substitutions below apply only when
    // there is no override.
    if (!OverrideName().empty())
        out.faceName = OverrideName();
    else if (out.faceName == "am_type1")
    {
        if (language == kLanguageRussian)
            out.faceName = "TruetypewriterPolyglOTT";
        else if (language == kLanguageJapanese)
        {
            out.faceName = "TT_NewRodin-B";
            out.japanese = true;
        }
    }
    else if (out.faceName == "PRINTF")
        out.faceName = "PRINTF-Regular";
    else if (out.faceName.find("WebLetterer") != std::string::npos)
        out.faceName = "WebLettererProBB";
    else if (out.faceName == "Arial")
        out.faceName = "ArialMT";

    // strtol skips the space after the comma and stops at the next comma. Example: "Arial, 12,
    // bold" gives face ArialMT and size 12, or 14 for Russian.
    out.size = int(std::strtol(comma + 1, nullptr, 10));
    if (language == kLanguageRussian)
        out.size += 2;

    // Flags are matched as substrings anywhere after the second comma, so "noaa" is tested before
    // "aa", which it contains. Without a second comma no flag is set. "jpn" wins over "chn", and
    // the Japanese substitution above already rules "chn" out.
    if (const char* flags = std::strchr(comma + 1, ','))
    {
        auto has = [flags](const char* word) { return std::strstr(flags, word) != nullptr; };
        out.bold |= has("bold");
        out.italic |= has("italic");
        out.underline |= has("underline");
        out.strikeout |= has("strikeout");
        if (has("noaa"))
            out.noAntialias = true;
        else if (has("aa"))
            out.antialias = true;
        if (has("jpn"))
            out.japanese = true;
        else if (has("chn") && !out.japanese)
            out.chinese = true;
    }
    return true;
}

// Rebuilds the description from the parsed properties with flags in a fixed order, so one font
// written in different ways gets one key. Example: "Arial,12,italic,bold" becomes "ArialMT, 12,
// bold, italic".
bool GetCanonizedFontDescription(const char* description, std::string& out)
{
    FontProperties props;
    if (!GetFontProperties(description, props))
        return false;
    std::string text = props.faceName + ", " + std::to_string(props.size);
    const std::pair<bool, const char*> flags[] = {
        {props.bold, ", bold"},        {props.italic, ", italic"},        {props.underline, ", underline"},
        {props.strikeout, ", strikeout"}, {props.noAntialias, ", noaa"}, {props.antialias, ", aa"},
        {props.japanese, ", jpn"},     {props.chinese, ", chn"}};
    for (const auto& [set, word] : flags)
        if (set)
            text += word;
    out = std::move(text);
    return true;
}

// A value that does not parse, such as "style:other" with no comma, is stored as written; this is
// what lets GetFontID follow one style to another. When two styles share a canonical description,
// styleOf keeps the later name.
void InitStyles(const std::vector<std::pair<std::string, std::string>>& styles)
{
    Registry& fonts = Fonts();
    for (const auto& [name, value] : styles)
    {
        std::string canonical = value;
        GetCanonizedFontDescription(value.c_str(), canonical);
        fonts.styles[name] = canonical;
        fonts.styleOf[canonical] = name;
    }
}

void InitStyles()
{
    std::vector<std::pair<std::string, std::string>> styles;
    // Reads every key and string value of the script table FontStyles. The enumerator is released
    // before the styles are stored.
    YOK::RCPtr<ZEK::CValueEnum> values;
    // Without a script state there is no table to read.
    if (ZEK::g_pLua != nullptr && ZEK::GetLuaValuesEnum(values, "FontStyles") == nullptr && values)
        for (; values->IsValid(); values->Next())
            styles.emplace_back(values->GetKey(), values->GetStringValue());
    values = nullptr;
    InitStyles(styles);
}

// Sets up styles first, then the font files. Faces themselves are created later, on demand, by
// GetFontID.
void FontsInit()
{
    InitStyles();
    WinFontsInit();
}

// Drops every face and id, so after the next use ids start again from 0. Then removes the loaded
// font files.
void FontsDone()
{
    Registry& fonts = Fonts();
    fonts.faces.clear();
    fonts.descriptions.clear();
    fonts.ids.clear();
    fonts.styles.clear();
    fonts.styleOf.clear();
    WinFontsDone();
}

std::string GetFontStyleByName(const char* canonicalDescription)
{
    Registry& fonts = Fonts();
    if (canonicalDescription == nullptr)
        return {};
    auto found = fonts.styleOf.find(canonicalDescription);
    return found != fonts.styleOf.end() ? found->second : std::string();
}

size_t CountFontFaces()
{
    return Fonts().faces.size();
}

unsigned UIL::GetFontID(const char* description)
{
    Registry& fonts = Fonts();
    if (description == nullptr)
        description = "";
    // A style whose value names a style again is resolved again; a chain that comes back to a style it passed
    // is read as the plain description it is (which serves no face).
    std::string resolved = description;
    std::vector<std::string> passed;
    // Each pass replaces the whole text with the style's value; the style name ends at the next
    // comma or at the end. Example: with title = "Arial, 20, bold", "style:title" resolves to that
    // value and canonizes to "ArialMT, 20, bold". With a = "style:b" and b = "style:a", the loop
    // stops when it returns to a, and "style:a" then fails to parse.
    while (const char* style = std::strstr(resolved.c_str(), "style:"))
    {
        style += 6;
        const char* end = std::strchr(style, ',');
        const std::string name = end != nullptr ? std::string(style, end) : std::string(style);
        auto found = fonts.styles.find(name);
        if (found == fonts.styles.end() || std::find(passed.begin(), passed.end(), name) != passed.end())
            break;
        passed.push_back(name);
        resolved = found->second;
    }
    std::string canonical;
    GetCanonizedFontDescription(resolved.c_str(), canonical);
    // An existing face is reused. A failed creation is not recorded, so each later call with the
    // same description tries again.
    if (auto found = fonts.ids.find(canonical); found != fonts.ids.end())
        return found->second;
    auto face = std::make_unique<CWinFontFace>();
    if (canonical.empty() || !face->Init(canonical.c_str()))
    {
        QV_ERROR(DbgCat_Debug, "Error creating font face");
        return 0;
    }
    // Ids follow creation order and are the index into both faces and descriptions.
    const unsigned id = unsigned(fonts.faces.size());
    fonts.faces.push_back(std::move(face));
    fonts.descriptions.push_back(canonical);
    fonts.ids.emplace(canonical, id);
    return id;
}

IFontFace* UIL::GetFontFace(const char* description)
{
    return GetFontFace(GetFontID(description));
}

IFontFace* UIL::GetFontFace(unsigned id)
{
    Registry& fonts = Fonts();
    return id < fonts.faces.size() ? fonts.faces[id].get() : nullptr;
}

// Appends the style name when there is one, for example "ArialMT, 20, bold, style:title", so
// passing the text to GetFontID resolves back through that style.
std::string UIL::GetFontDescription(unsigned id)
{
    Registry& fonts = Fonts();
    if (id >= fonts.descriptions.size())
        return {};
    const std::string& canonical = fonts.descriptions[id];
    const std::string style = GetFontStyleByName(canonical.c_str());
    return style.empty() ? canonical : canonical + ", style:" + style;
}

} // namespace QV
