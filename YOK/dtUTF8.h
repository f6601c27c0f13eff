#pragma once

#include <cstdint>
#include <string>

namespace YOK
{
namespace UTF8
{

// "UTF8 buffer overflow": the output range is too small. Compared by address.
extern const char* const ErrBufferOverflow;

// ToWchar's count for "every character and the terminating zero".
inline constexpr uint32_t AllChars = 0xFFFFFFFFu;

// Bytes of the zero-terminated text that start a character (everything outside 0x80-0xBF).
uint32_t GetCharsCount(const char* text);

// The position count characters forward (count >= 0) or back. The caller keeps the result inside the text.
const char* Advance(const char* text, int count);

// Converts count characters of UTF-8 text to UTF-16 (characters above U+FFFF become surrogate pairs),
// never reading past the terminating zero; conversion ends after the terminator is stored. Malformed
// sequences become U+FFFD. Null on success, ErrBufferOverflow when the output fills first (what was
// converted stays, not terminated).
const char* ToWchar(const char* text, char16_t* out, const char16_t* outEnd, uint32_t count);

// Converts the whole text and its terminating zero; written (when not null) receives the bytes written,
// the zero included. Surrogate pairs become one four-byte character; a lone surrogate is encoded by itself.
const char* FromWchar(const char16_t* text, char* out, const char* outEnd, uint32_t* written);

// The UTF-8 form of text as a string; error (when not null) receives the conversion's result.
std::string FromWchar(const char16_t* text, const char** error);

} // namespace UTF8
} // namespace YOK
