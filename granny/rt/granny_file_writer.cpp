/*
 * Sets up a file_writer from five caller-supplied callbacks with CRC tracking off and the CRC at
 * zero. Also appends one line of text to a file: it opens a platform writer without erasing the
 * file, seeks to the end, writes the text and then a newline, and deletes the writer.
 */
#include "granny_file_writer.h"

#include "granny_log.h"
#include "granny_string.h"

namespace granny
{

bool InitializeFileWriter(delete_file_writer_callback* deleteCallback, seek_file_writer_callback* seekCallback,
                          write_to_file_writer_callback* writeCallback, begin_writer_crc_callback* beginCRC,
                          end_writer_crc_callback* endCRC, file_writer* writer)
{
    // All five callbacks and the writer must be non-null. If any is null the check fails with
    // false, before any field of the writer is set.
    GrannyCheck(deleteCallback && seekCallback && writeCallback && beginCRC && endCRC && writer,
                FileWriterLogMessage, false);
    writer->DeleteFileWriterCallback = deleteCallback;
    writer->SeekWriterCallback = seekCallback;
    writer->WriteCallback = writeCallback;
    writer->BeginCRCCallback = beginCRC;
    writer->EndCRCCallback = endCRC;
    writer->CRCing = false;
    writer->CRC = 0;
    return true;
}

bool AppendStringToFile(const char* path, const char* text)
{
    GrannyCheck(path && text, FileOperationLogMessage, false);
    file_writer* writer = CreatePlatformFileWriter(path, false);
    if (!writer)
        return false;
    // The writer was opened with eraseExisting false, and seeking to SeekEnd places the new text
    // after the existing content.
    writer->SeekWriterCallback(writer, 0, SeekEnd);
    // && short-circuits, so the newline is written only after the text write succeeds. ok is false
    // if either write fails.
    bool ok = writer->WriteCallback(writer, StringLength(text), text) && writer->WriteCallback(writer, 1, "\n");
    // The writer is deleted whether or not the writes succeeded.
    DeleteFileWriter(writer);
    return ok;
}

} // namespace granny
