#pragma once

#include "Ini/CBrixIniFile.h"

#include <windows.h>

#include <NString.h>

#include <mutex>
#include <string>
#include <vector>

// The process's open INI files, one per host file, and the helpers of the profile functions.
namespace Brixwin
{
// Guards the table and the file objects; the profile functions hold it for a whole call.
std::recursive_mutex& GetBrixPrivateProfileLock();

// The open file for a Windows path (made, and the host file created empty, on first use); null when the path
// names no host file or it cannot be created.
CBrixIniFile* LocateIniFile(const NString& path);
// The same for a path in the current multibyte encoding.
CBrixIniFile* LocateBrixIniFile(const char* path);
BOOL WriteBrixPrivateProfileStringAW(const NString* section, const NString* key, const NString* value,
                                     const NString& path);
// Writes every changed file and forgets them all.
void FlushBrixPrivateProfiles();
// Stored text (UTF-8, as written) in the narrow code page; bytes that are not UTF-8 stand as they are.
std::string StoredIniTextToNarrow(const std::string& stored);
// Stored texts in the narrow code page one after another, each with its terminator, then one more
// terminator, within `size` bytes.
int CopyBrixStringListToBuffer(const std::vector<std::string>& list, char* buffer, int size);
} // namespace Brixwin
