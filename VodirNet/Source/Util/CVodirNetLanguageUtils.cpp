#include "Util/CVodirNetLanguageUtils.h"

#include <algorithm>
#include <iterator>

ISOLanguage CVodirNetLanguageUtils::GetClosestLanguage(ISOLanguage language)
{
    // No language, en, zh_CN, zh_TW, bg, cs, da, de, el, es, fi, fr, hu, it, ja, ko, nl, no, pl, pt, ro, ru,
    // sv, th, tr, uk, pt_BR.
    static const int32_t kSupported[] = {0,  1,  3,  4,  15, 23, 25, 26,  28,  30,  34,  37,  48, 55,
                                         57, 64, 85, 86, 91, 93, 97, 98, 115, 120, 126, 131, 144};
    if (std::find(std::begin(kSupported), std::end(kSupported), int32_t(language)) != std::end(kSupported))
        return language;
    if (language == kISOLanguageSpanishLatinAmerican)
        return kISOLanguageSpanish;
    return kISOLanguageEnglish;
}
