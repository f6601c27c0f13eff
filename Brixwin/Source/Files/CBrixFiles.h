#pragma once

#include <windows.h>

#include <NStringEncoding.h>

#include <string>

// The private cores of the file API.
namespace Brixwin
{
BOOL ReadFileEx_Core(HANDLE h, LPVOID buffer, DWORD count, LPOVERLAPPED overlapped,
                     LPOVERLAPPED_COMPLETION_ROUTINE routine, bool ex);
BOOL WriteFileEx_Core(HANDLE h, LPCVOID buffer, DWORD count, LPOVERLAPPED overlapped,
                      LPOVERLAPPED_COMPLETION_ROUTINE routine, bool ex);
// The folded absolute path written into a buffer of `bufferBytes` bytes in `encoding`: its length in bytes, the
// size it needs with the terminator when it does not fit, or 0 when ".." climbs above the drive.
DWORD GetFullPathName_NString(const std::string& path, DWORD bufferBytes, void* buffer, size_t& filePartBytes,
                              NStringEncoding encoding);
// The path with its prefix stripped; false for a device-namespace path.
bool BrixStripPath(std::string& path);
} // namespace Brixwin
