// The C runtime's stream functions that open, read and write files by Windows path, and the standard streams.

#include "Files/BrixFileText.h"
#include "Files/CBrixDrive.h"
#include "Files/CVodirBrixFiles.h"
#include "Files/CWFileStream.h"

#include <brixwin_stdio.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

extern "C" {
// Made in this order before any file can be opened.
FILE* brixwin_stdin = reinterpret_cast<FILE*>(CWFileStream::GetCStdIn());
// Each standard pointer is the CWFileStream object itself cast to FILE*, and StreamOf casts it
// straight back.
FILE* brixwin_stdout = reinterpret_cast<FILE*>(CWFileStream::GetCStdOut());
FILE* brixwin_stderr = reinterpret_cast<FILE*>(CWFileStream::GetCStdErr());
}

namespace
{
// The table that __iob_func hands out has one entry per standard stream: stdin, stdout and stderr
// at indices 0, 1 and 2.
constexpr size_t kIobEntries = 3;

// This stays null until __iob_func first runs. StreamOf reads it with acquire ordering, so a table
// published on another thread is seen with its entries already filled.
std::atomic<const BrixIobEntry*> sIobTable{nullptr};

// A stream argument: an entry of the standard-stream table stands for the stream it holds.
CWFileStream* StreamOf(FILE* stream)
{
    // A pointer inside the table's byte range is mapped to its entry by division. For instance,
    // were an entry 16 bytes, start + 20 gives index 1, which is stdout. Any other pointer,
    // including every pointer before the table exists, is taken to be a CWFileStream itself.
    const BrixIobEntry* table = sIobTable.load(std::memory_order_acquire);
    const auto address = reinterpret_cast<uintptr_t>(stream);
    const auto start = reinterpret_cast<uintptr_t>(table);
    if (table != nullptr && address >= start && address < start + kIobEntries * sizeof(BrixIobEntry))
        return static_cast<CWFileStream*>(table[(address - start) / sizeof(BrixIobEntry)].stream);
    return reinterpret_cast<CWFileStream*>(stream);
}

// Sets errno to EINVAL and passes the given value back, so each wrapper can reject bad arguments
// in a single expression.
template <class Result> Result Invalid(Result value)
{
    errno = EINVAL;
    return value;
}
} // namespace

extern "C" {
// The table is built once, on the first call, and is never freed. It is published to sIobTable
// only after all three entries are set, so StreamOf never sees a partly filled table.
BrixIobEntry* __iob_func(void)
{
    static BrixIobEntry* const sTable = []
    {
        auto* table = new BrixIobEntry[kIobEntries]{};
        table[0].stream = CWFileStream::GetCStdIn();
        table[1].stream = CWFileStream::GetCStdOut();
        table[2].stream = CWFileStream::GetCStdErr();
        sIobTable.store(table, std::memory_order_release);
        return table;
    }();
    return sTable;
}

// A null path or mode fails with EINVAL before anything else happens. Otherwise the file system is
// initialised, the Windows path is translated into a VFile, and the open is left to
// CWFileStream::Open, whose null result comes back as a null FILE*.
FILE* brixwin_fopen(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr)
        return Invalid<FILE*>(nullptr);
    Brixwin::InitializeBrixFiles();
    const VFile file = CBrixDrive::TranslateToFile(Brixwin::BrixNarrowToString(path).GetStdString());
    return reinterpret_cast<FILE*>(CWFileStream::Open(file, Brixwin::BrixNarrowToString(mode)));
}

// Closing a null stream does nothing and returns 0. The standard streams survive Close, so
// fclose(stdout) leaves stdout usable.
int brixwin_fclose(FILE* stream)
{
    return stream != nullptr ? StreamOf(stream)->Close() : 0;
}

int brixwin_feof(FILE* stream)
{
    return stream != nullptr ? StreamOf(stream)->EndOfFile() : Invalid(0);
}

int brixwin_ferror(FILE* stream)
{
    return stream != nullptr ? StreamOf(stream)->Error() : Invalid(0);
}

// A null buffer or stream gives 0 items and sets EINVAL. A zero size or count is passed on to Read
// unchanged.
size_t brixwin_fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    if (buffer == nullptr || stream == nullptr)
        return Invalid<size_t>(0);
    return StreamOf(stream)->Read(buffer, size, count);
}

size_t brixwin_fwrite(const void* data, size_t size, size_t count, FILE* stream)
{
    if (data == nullptr || stream == nullptr)
        return Invalid<size_t>(0);
    return StreamOf(stream)->Write(data, size, count);
}

int brixwin_fgetc(FILE* stream)
{
    return stream != nullptr ? StreamOf(stream)->GetCharacter() : Invalid(-1);
}

int brixwin_ungetc(int c, FILE* stream)
{
    // The value is narrowed to char before it reaches the stream, so only its low byte is pushed
    // back.
    return stream != nullptr ? StreamOf(stream)->UngetCharacter(char(c)) : Invalid(-1);
}

char* brixwin_fgets(char* buffer, int size, FILE* stream)
{
    if (buffer == nullptr || stream == nullptr)
        return Invalid<char*>(nullptr);
    return StreamOf(stream)->GetString(buffer, size);
}

int brixwin_fputs(const char* text, FILE* stream)
{
    if (text == nullptr || stream == nullptr)
        return Invalid(EINVAL);
    return StreamOf(stream)->PutString(text);
}

// The standard streams answer numbers below 3, and opened files answer numbers from 3 upward.
int brixwin_fileno(FILE* stream)
{
    return stream != nullptr ? StreamOf(stream)->GetNumber() : Invalid(-1);
}

// The text is formatted twice. The first pass uses a null buffer to learn the length, and the
// second formats into a buffer one byte longer, for the terminator. Each pass takes its own
// va_copy because a va_list can be consumed only once. An empty result or a formatter failure
// returns 0 with EINVAL and writes nothing.
int brixwin_vfprintf(FILE* stream, const char* format, va_list args)
{
    if (stream == nullptr || format == nullptr)
        return Invalid(0);
    va_list measure;
    va_copy(measure, args);
    const int length = brixwin_vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return Invalid(0);
    // The formatter already writes the current multibyte encoding: the bytes go out as they are.
    std::vector<char> text(size_t(length) + 1, '\0');
    va_list format2;
    va_copy(format2, args);
    const int written = brixwin_vsnprintf(text.data(), text.size(), format, format2);
    va_end(format2);
    if (written <= 0)
        return Invalid(0);
    // Only the formatted characters are written, not the terminator. With an item size of 1,
    // Write's item count is the number of bytes written.
    return int(StreamOf(stream)->Write(text.data(), 1, (unsigned long)written));
}

// Gathers the variadic arguments into a va_list and leaves all the work to brixwin_vfprintf.
int brixwin_fprintf(FILE* stream, const char* format, ...)
{
    if (stream == nullptr || format == nullptr)
        return Invalid(EINVAL);
    va_list args;
    va_start(args, format);
    const int result = brixwin_vfprintf(stream, format, args);
    va_end(args);
    return result;
}
}
