#pragma once

// C runtime-style helpers on 16-bit UTF-16 units (the platform's own wchar_t is 32 bits wide).

#include <windows.h>

#include <cstddef>

extern "C" {
WCHAR* vodir_wcsncpy_2(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* vodir_wcscpy_2(WCHAR* dst, const WCHAR* src);
size_t vodir_wcslen_2(const WCHAR* s);
size_t vodir_wcsnlen_2(const WCHAR* s, size_t n);
int vodir_wcscmp_2(const WCHAR* a, const WCHAR* b);
WCHAR* vodir_wcsstr_2(const WCHAR* haystack, const WCHAR* needle);
WCHAR* vodir_wcslwr_2(WCHAR* s);
int vodir_iswalpha_2(WCHAR c);
int vodir_iswdigit_2(WCHAR c);
}
