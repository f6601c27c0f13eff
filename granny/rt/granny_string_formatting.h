// The runtime's own printf-like formatter and number-to-text routines.
#pragma once

#include <stdarg.h>

#include "granny_types.h"

namespace granny
{

// Both always end the text with a terminator inside the buffer; the result excludes it.
uint32 ConvertToStringVar(uint32 bufferSize, char* dest, const char* format, ...);
uint32 ConvertToStringList(uint32 bufferSize, char* dest, const char* format, va_list args);

// These two write no terminator.
uint32 ConvertInt32ToString(uint32 bufferSize, char* dest, int32 value, uint32 base, const char* digits);
uint32 ConvertReal64ToString(uint32 bufferSize, char* dest, uint32 precision, const char* digits, real64 value,
                             real64 base);

} // namespace granny
