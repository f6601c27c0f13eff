// Text comparison, copying, number parsing and wildcard capture.
#pragma once

#include "granny_types.h"

namespace granny
{

typedef int32 string_comparison_callback(const char* a, const char* b);
extern string_comparison_callback* StringComparisonCallback;

extern const char LowerCaseDigitTable[];
extern const char UpperCaseDigitTable[];

int32 StringLength(const char* text);
bool StringsAreEqual(const char* a, const char* b);
int32 StringDifference(const char* first, const char* second);
int32 StringDifferenceInternal(const char* first, const char* second);
int32 StringDifferenceOrCallback(const char* first, const char* second);
bool StringsAreEqualOrCallback(const char* a, const char* b);
bool StringsAreEqualLowercaseOrCallback(const char* a, const char* b);
// Bytes copied including the terminator.
int32 CopyString(const char* source, char* dest);
bool IsDecimal(char c);
bool IsPlainWildcard(const char* pattern);
// Matches name against pattern ('*' and '?'); what they take is written to captured. captured must hold
// at least StringLength(name) + 1 bytes.
bool WildCardMatch(const char* name, const char* pattern, char* captured);

int32 ConvertToInt32(const char* text);
uint32 ConvertToUInt32(const char* text);
real32 ConvertToReal32(const char* text, bool allowFraction);

} // namespace granny
