#pragma once

// Localisation: bracketed texts "[[id][text][note]]" are translated by the script function "TranslateText";
// formatted texts carry numbered placeholders %d1, %s2, %r3 (number, translated text, raw text).

#include "crDebug.h"

#include <cstdarg>
#include <string>
#include <vector>

namespace YOK
{

class ITranslationTable
{
  public:
    virtual ~ITranslationTable() = default;
    virtual std::string Translate(const char* text) = 0;
    virtual std::string Translate(const std::string& text) = 0;
    virtual std::string Translatef(const char* format, ...) = 0;
    virtual void UseAltLanguage(bool use) = 0;
};

class CTranslationTable : public ITranslationTable
{
  public:
    std::string Translate(const char* text) override;
    // Merges the framework's strings into TranslationTable once, then calls TranslateText.
    std::string Translate(const std::string& text) override;
    std::string Translatef(const char* format, ...) override;
    void UseAltLanguage(bool use) override { m_altLanguage = use; }
    // Translation with the parameters already turned into texts.
    std::string Translatef(const char* format, std::vector<std::string>& params);

    bool IsAltLanguage() const { return m_altLanguage; }
    bool IsMerged() const { return m_merged; }

  private:
    void MergeFrameworkStrings();

    bool m_altLanguage = false;
    bool m_merged = false;
};

// Appends the format's parameters 1 .. highest to out; nothing at all when the format has a bad placeholder.
// Number parameters are read as int unless allStrings; every other one as a C string.
void ReadVariableLengthParams(bool allStrings, const char* format, va_list args, std::vector<std::string>& out);

namespace Loc
{

void Init();
void Done();
// The current table, null outside Init .. Done.
CTranslationTable* GetTable();

std::string Translate(const char* text);
std::string Translatef(const char* format, ...);
std::string Translatef_IntsAsStrings(const char* format, std::vector<std::string>& params);
// "format@@@param1@@@param2...": every parameter is taken as a text.
std::string TranslateTuple(const std::string& tuple);
bool IsBracketed(const std::string& text);

void UseAltLanguage(bool use);
bool IsAltLanguage();

std::string Entangle(const std::string& text);
std::string Disentangle(const std::string& text);
bool IsEntangled(const std::string& text);

// The framework's localised strings whose key starts with prefix, as UTF-8 pairs. Installed by the platform
// layer; by default the application framework's string table.
using FrameworkStringsSource = std::vector<std::pair<std::string, std::string>> (*)(const char* prefix);
void SetFrameworkStringsSource(FrameworkStringsSource source);

} // namespace Loc

} // namespace YOK

extern YOK::Debug::Category DbgCat_LocCat;
