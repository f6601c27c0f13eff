#pragma once

#include <windows.h>

#include <NString.h>

#include <string>
#include <string_view>

namespace Brixwin
{
// The text lower-cased.
inline std::u16string Lower(const std::u16string& text)
{
    return NString(std::u16string_view(text)).GetLower().GetUTF16();
}

// The sort weight of a UTF-16 unit: ASCII by the emulation's table (controls, then apostrophe, hyphen,
// space, punctuation, digits, and letters with each lower-case letter just before its capital); every unit
// from 128 up weighs its own value, after all of ASCII.
uint32_t LexicalCharConvert(WCHAR unit);

// CSTR_LESS_THAN, CSTR_EQUAL or CSTR_GREATER_THAN by weights; lower-cased first when ignoreCase.
int CompareStringWeights(std::u16string a, std::u16string b, bool ignoreCase);
// -1, 0 or 1 by word sort: apostrophes and hyphens are skipped and only decide between otherwise equal
// texts (the text that had one first sorts after).
int CompareStringWords(const std::u16string& a, const std::u16string& b);
} // namespace Brixwin
