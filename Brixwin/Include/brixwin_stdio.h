#pragma once

// The emulated C runtime's formatted text functions, with the Microsoft C runtime's rules.
//
// Arguments on this 64-bit host: every variadic argument takes one 64-bit slot. "%d", "%i", "%u", "%x", "%o",
// "%c" and a width or precision from "*" read the low 32 bits of their slot, and so do "%ld", "%lx" and
// "%I32d": "l" is 32 bits as on Windows. Callers pass LONG, DWORD or int for them; a 64-bit value (a host long,
// an int64_t) passed there prints as its low 32 bits. "%lld", "%I64d", "%Id" and "%zd" read all 64 bits and
// need an int64_t, uint64_t or size_t argument. Floating-point conversions take a double ("%Lf" too, since a
// Windows long double is a double). "%s" is narrow text and "%S" wide (WCHAR) text in the narrow functions;
// the wide functions swap the two. "%p" prints 16 upper-case hexadecimal digits. "%n" is refused: the call
// fails and nothing is written through its argument.
//
// Counts never include the terminator. A terminator is stored only when the output left room for it.

#include "windef.h"

#include <cstdarg>
#include <cstdio>
#include <cstddef>

extern "C" {
// -1 with EINVAL for a null buffer and a non-zero count, -1 with ERANGE for a buffer and a count of 0, -1 when
// the text is longer than count (count bytes stored, no terminator) or the format fails; otherwise the length.
// A null buffer with count 0 measures.
int brixwin_snprintf(char* buffer, size_t count, const char* format, ...);
int sprintf_s(char* buffer, size_t count, const char* format, ...);
int brixwin_vsnprintf(char* buffer, size_t count, const char* format, va_list args);

// -1 when the length exceeds count (count units stored) or the format fails; otherwise the length, so a length
// equal to count is a full buffer without terminator.
int vodir_snwprintf_2(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vodir_vsnwprintf_2(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// The full length also when the output was cut; -1 only when the format fails.
int vodir_vswprintf_2(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);

// Format into a buffer of 1024 units at most.
int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...);
int WINAPIV wsprintfW(LPWSTR buffer, LPCWSTR format, ...);
int WINAPI wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);
int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args);

// Scans text: one pointer per assigning conversion ("%ld" and "%d" store 32 bits, "%lld", "%I64d" and "%Id"
// 64 bits, "%hd" 16 bits, "%f" a float, "%lf" a double). Answers the number of fields assigned, or -1 when
// the input ended (or a null argument was given) before any was.
int brixwin_sscanf(const char* text, const char* format, ...);

// Streams opened by Windows path: a host C stream, or a read-only stream for files inside packs and
// compressed files (modes beginning with "r" only). The FILE* is the emulation's stream object, to be used
// only with these functions; the address of an entry of the __iob_func table stands for its standard stream.
// brixwin_fgetc reads CR LF as LF. A null stream gives EINVAL and the failure value (brixwin_fclose: 0).
FILE* brixwin_fopen(const char* path, const char* mode);
int brixwin_fclose(FILE* stream);
int brixwin_feof(FILE* stream);
int brixwin_ferror(FILE* stream);
size_t brixwin_fread(void* buffer, size_t size, size_t count, FILE* stream);
size_t brixwin_fwrite(const void* data, size_t size, size_t count, FILE* stream);
int brixwin_fgetc(FILE* stream);
int brixwin_ungetc(int c, FILE* stream);
char* brixwin_fgets(char* buffer, int size, FILE* stream);
int brixwin_fputs(const char* text, FILE* stream);
// The stream's number (0, 1, 2 for the standard streams, 3 upward for opened files), never a descriptor.
int brixwin_fileno(FILE* stream);
// The byte count written; 0 with EINVAL when the text is empty or the format fails.
int brixwin_fprintf(FILE* stream, const char* format, ...);
int brixwin_vfprintf(FILE* stream, const char* format, va_list args);

extern FILE* brixwin_stdin;
extern FILE* brixwin_stdout;
extern FILE* brixwin_stderr;

// One 48-byte entry of the standard-stream table: the stream pointer, then zeros.
struct BrixIobEntry
{
    void* stream;
    unsigned char reserved[40];
};

// The table of standard input, output and error, made on the first call.
BrixIobEntry* __iob_func(void);
}

static_assert(sizeof(BrixIobEntry) == 48, "standard-stream table entry");
