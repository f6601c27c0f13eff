#pragma once

#include "NData.h"
#include "NFile.h"
#include "NString.h"
#include "NanoTypes.h"

// Checksum files of the packs: an MD5 digest as 32 lowercase hexadecimal digits, UTF-8, nothing else.
class CVodirRemoteResourceChecksum
{
  public:
    // A checksum file larger than this is not one we wrote; it reads as empty.
    static constexpr uint64_t kMaxFileSize = 1024;

    // The file's text; empty when it is missing, unreadable or too large.
    static NString ReadFile(const NFile& file);
    // Replaces the file's content with `text` (an empty text leaves an empty file).
    static NStatus WriteFile(const NFile& file, const NString& text);
    // The text of checksum file content.
    static NString ParseText(const NData& data);

    // The server's announcement as stored: the header value whole, lowercased.
    static NString NormaliseAnnouncement(const NString& value);

    // MD5 of the file, read in blocks of 64 KiB, as 32 lowercase digits; empty when it cannot be read.
    static NString ComputeFileMD5(const NFile& file);
    static NString ComputeMD5(const NData& data);
};
