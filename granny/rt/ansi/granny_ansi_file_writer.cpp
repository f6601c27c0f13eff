/*
 * Implements the file writer over C stdio. CreatePlatformFileWriter checks the path, and the
 * internal creator opens the FILE and allocates an ansi_file_writer whose Base gets its callbacks
 * from InitializeFileWriter. Each callback receives the Base pointer and casts it back to the
 * containing struct, which relies on Base being its first member. While CRCing is set between the
 * begin and end callbacks, writes add to the running CRC. Each C call clears errno first so that
 * ANSILogLastError reports only that call's failure.
 */
#include <errno.h>
#include <string.h>

#include "ansi/granny_ansi.h"
#include "granny_crc.h"
#include "granny_log.h"
#include "granny_memory.h"

namespace granny
{

void ANSILogLastError(bool isError, const char* sourceFile, int32 line, const char* functionName)
{
    // Nothing is logged when errno is 0, which is why callers clear it before each C call.
    if (errno == 0)
        return;
    _Log(isError ? ErrorLogMessage : WarningLogMessage, CLibraryLogMessage, sourceFile, line,
         "%s(%d) : %s failed with error \"%s\"", sourceFile, line, functionName, strerror(errno));
}

int32 ANSISeek(FILE* file, int32 offset, int32 origin)
{
    int whence;
    switch (origin)
    {
    case SeekStart: whence = SEEK_SET; break;
    case SeekEnd: whence = SEEK_END; break;
    case SeekCurrent: whence = SEEK_CUR; break;
    // An unknown origin returns 0 without seeking.
    default: return 0;
    }
    errno = 0;
    if (fseek(file, offset, whence) != 0)
        ANSILogLastError(true, __FILE__, __LINE__, "fseek");
    // The ftell position is returned even after a failed seek, which has already been logged.
    return int32(ftell(file));
}

namespace
{

void AnsiDeleteFileWriter(file_writer* writer)
{
    ansi_file_writer* self = reinterpret_cast<ansi_file_writer*>(writer);
    errno = 0;
    if (fclose(self->File) != 0)
        ANSILogLastError(true, __FILE__, __LINE__, "fclose");
    CallDeallocateCallback(__FILE__, __LINE__, self);
}

int32 AnsiSeekWriter(file_writer* writer, int32 offset, int32 origin)
{
    return ANSISeek(reinterpret_cast<ansi_file_writer*>(writer)->File, offset, origin);
}

bool AnsiWrite(file_writer* writer, int32 size, const void* data)
{
    ansi_file_writer* self = reinterpret_cast<ansi_file_writer*>(writer);
    // A negative size fails, and a size of zero succeeds with nothing written.
    if (size <= 0)
        return size == 0;
    if (writer->CRCing)
        AddToCRC32(writer->CRC, uint64(size), data);
    errno = 0;
    if (fwrite(data, size_t(size), 1, self->File) != 1)
    {
        ANSILogLastError(true, __FILE__, __LINE__, "fwrite");
        return false;
    }
    return true;
}

void AnsiBeginWriterCRC(file_writer* writer)
{
    writer->CRCing = true;
    BeginCRC32(writer->CRC);
}

uint32 AnsiEndWriterCRC(file_writer* writer)
{
    writer->CRCing = false;
    EndCRC32(writer->CRC);
    return writer->CRC;
}

} // namespace

file_writer* CreatePlatformFileWriterInternal(const char* sourceFile, int32 line, const char* path,
                                              bool eraseExisting)
{
    errno = 0;
    // Without erasing, "r+b" keeps the existing content; if that open fails, "ab" creates the
    // file.
    FILE* handle = fopen(path, eraseExisting ? "wb" : "r+b");
    if (!handle && !eraseExisting)
    {
        errno = 0;
        handle = fopen(path, "ab");
    }
    if (!handle)
    {
        ANSILogLastError(true, sourceFile, line, "fopen");
        return nullptr;
    }
    ansi_file_writer* writer = static_cast<ansi_file_writer*>(
        CallAllocateCallback(sourceFile, line, alignof(ansi_file_writer), sizeof(ansi_file_writer), 0));
    if (!writer)
    {
        // The handle is closed so that a failed allocation leaves no file open.
        fclose(handle);
        return nullptr;
    }
    InitializeFileWriter(AnsiDeleteFileWriter, AnsiSeekWriter, AnsiWrite, AnsiBeginWriterCRC, AnsiEndWriterCRC,
                         &writer->Base);
    writer->File = handle;
    return &writer->Base;
}

file_writer* CreatePlatformFileWriter(const char* path, bool eraseExisting)
{
    if (!path)
    {
        GrannyLogParameterCheck(FileWriterLogMessage);
        return nullptr;
    }
    return CreatePlatformFileWriterInternal(__FILE__, __LINE__, path, eraseExisting);
}

} // namespace granny
