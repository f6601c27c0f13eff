/*
 * Fixed numbers for the languages the framework names. The values are sparse, so they cannot serve
 * as a dense index, and 0 stands for an unknown language.
 */
#pragma once

#include <cstdint>

// The framework's language numbers; the full list is the code table of CVodirLanguage.
enum ISOLanguage : int32_t
{
    kISOLanguageUnknown = 0,
    kISOLanguageEnglish = 1,
    kISOLanguageEnglishBritish = 2,
    kISOLanguageChineseSimplified = 3,
    kISOLanguageChineseTraditional = 4,
    kISOLanguageCzech = 23,
    kISOLanguageGerman = 26,
    kISOLanguageSpanish = 30,
    kISOLanguageFrench = 37,
    kISOLanguageItalian = 55,
    kISOLanguageJapanese = 57,
    kISOLanguageKorean = 64,
    kISOLanguagePortuguese = 93,
    kISOLanguageRussian = 98,
    kISOLanguageChinese = 141,
    kISOLanguageSpanishMexican = 143,
    kISOLanguagePortugueseBrazilian = 144,
    kISOLanguageSpanishLatinAmerican = 145,
    kISOLanguageDutchBelgian = 146,
    kISOLanguageFrenchCanadian = 147,
};
