#pragma once

#include <windows.h>

#include <NStringEncoding.h>

// The one narrow encoding of the emulation, worked out afresh from the C library's LC_CTYPE locale on every
// call, and the mapping between Windows code page numbers and the kit's encodings.
NStringEncoding GetBrixMultiByteEncoding();
NStringEncoding GetEncodingForBrixCodePage(UINT codePage);
UINT GetBrixCodePageForEncoding(NStringEncoding encoding);

namespace Brixwin
{
// Convert NUL-terminated text through code page 0. The destination must hold the converted text and its
// terminator; a null pointer makes them do nothing.
void BrixWideStringToMultiByte(const WCHAR* source, char* destination);
void BrixMultiByteToWideString(const char* source, WCHAR* destination);
} // namespace Brixwin
