#pragma once

// The font registry: font descriptions ("face, size, flags" or a "style:" reference to the script table
// FontStyles) brought into one canonical form and turned into small, stable font ids, one face per id.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace QV
{

class IFontFace;

struct FontProperties
{
    std::string faceName;
    int size = 0;
    bool bold = false, italic = false, underline = false, strikeout = false;
    bool noAntialias = false, antialias = false;
    bool japanese = false, chinese = false;
};

inline constexpr int kLanguageJapanese = 57;
inline constexpr int kLanguageRussian = 98;
inline constexpr int kAspect4x3 = 1, kAspect16x9 = 2, kAspect13x6 = 3;

// What the registry and the faces ask of the layers above (preferences, language, the touch interface's screen).
// Unset hooks read as: no override, the language from YOK::GetLanguage, no touch interface.
struct FontSettings
{
    std::string (*fontOverrideName)() = nullptr; // the preference "FontOverrideName"
    int (*languageNumber)() = nullptr;           // ISO language number of the game
    bool (*useMobileUI)() = nullptr;
    int (*aspectRatio)() = nullptr; // kAspect...
    int (*screenHeight)() = nullptr;
    double (*fontScaleModifier)() = nullptr; // the registry value "FontScaleModifier"
    // Measures UTF-8 text with the font selected into the device context (the faces measure through it);
    // unset, the faces measure the UTF-16 text themselves.
    BOOL (*textExtentUTF8)(HDC dc, const char* text, SIZE* size) = nullptr;
};
// Setting the hooks also forgets the override name read so far.
void SetFontSettings(const FontSettings& settings);
const FontSettings& GetFontSettings();

bool GetFontProperties(const char* description, FontProperties& out);
bool GetCanonizedFontDescription(const char* description, std::string& out);

// Styles from the script table FontStyles; the second form takes (name, description) pairs in order.
void InitStyles();
void InitStyles(const std::vector<std::pair<std::string, std::string>>& styles);
void FontsInit();
void FontsDone();
// The style whose canonical description this is, "" when none.
std::string GetFontStyleByName(const char* canonicalDescription);
size_t CountFontFaces();

} // namespace QV
