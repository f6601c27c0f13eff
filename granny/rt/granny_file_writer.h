// A writer of bytes to a file through five callbacks, with an optional running CRC.
#pragma once

#include "granny_types.h"

namespace granny
{

enum file_writer_seek_origin
{
    SeekStart = 0,
    SeekEnd = 1,
    SeekCurrent = 2,
};

typedef void delete_file_writer_callback(file_writer* writer);
typedef int32 seek_file_writer_callback(file_writer* writer, int32 offset, int32 origin);
typedef bool write_to_file_writer_callback(file_writer* writer, int32 size, const void* data);
typedef void begin_writer_crc_callback(file_writer* writer);
typedef uint32 end_writer_crc_callback(file_writer* writer);

struct file_writer
{
    delete_file_writer_callback* DeleteFileWriterCallback;
    seek_file_writer_callback* SeekWriterCallback;
    write_to_file_writer_callback* WriteCallback;
    begin_writer_crc_callback* BeginCRCCallback;
    end_writer_crc_callback* EndCRCCallback;
    bool CRCing;
    uint32 CRC;
};

bool InitializeFileWriter(delete_file_writer_callback* deleteCallback, seek_file_writer_callback* seekCallback,
                          write_to_file_writer_callback* writeCallback, begin_writer_crc_callback* beginCRC,
                          end_writer_crc_callback* endCRC, file_writer* writer);

// Opens a file for writing over the C library; null when it cannot be opened.
file_writer* CreatePlatformFileWriter(const char* path, bool eraseExisting);
// Appends the text and a line break to the file.
bool AppendStringToFile(const char* path, const char* text);

inline void DeleteFileWriter(file_writer* writer)
{
    if (writer)
        writer->DeleteFileWriterCallback(writer);
}

} // namespace granny
