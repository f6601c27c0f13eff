#pragma once

// Everyday file work over the facade: copies, whole-file strings, listings, path splitting, file times and the
// in-memory address of packed files. Functions that can fail return null or a constant error text; errors of
// the file systems and blocks pass up unchanged.

#include "FileSystems/fsFileSystem.h"
#include "crDateTime.h"

#include <string>
#include <vector>

namespace YOK
{

// Raw copies the stored bytes as they are (no decompression).
const char* CopyFile(const char* from, const char* to, bool raw);
// The file up to its first zero byte; on error text is unchanged.
const char* ReadStringFromFile(const char* path, std::string& text);
// Replaces the file's contents with the text, without a terminating zero.
const char* WriteStringToFile(const char* path, const std::string& text);

// Append to list the path of every entry whose name matches the pattern ("*", "?", case-insensitive ASCII),
// folders included, in enumeration order: of one folder, or of the whole tree below it.
const char* GetFilesList(std::vector<std::string>& list, const char* folder, const char* pattern);
const char* GetFilesListRec(std::vector<std::string>& list, const char* folder, const char* pattern);

// A depth-first walk below the folder that gives every folder after its contents. e is set also on error
// (then not valid).
const char* EnumRecursively(RCPtr<FS::IEnum>& e, const char* folder);

// folder: before the last '/'; name and extension: the rest split at its last '.'.
void SplitPath(const std::string& path, std::string& folder, std::string& name, std::string& extension);
void SplitPath(const std::string& path, std::string& folder, std::string& file);
// Treats ':' as the separator: "V:F:App" becomes "V:F:" (true); false when there is no parent.
bool GetParentDir(std::string& path);
// Collapses "//", "/./" and "/x/../" in place; returns path.
char* NormalizePath(char* path);

// time is unchanged when the file system keeps no such time.
const char* GetFileCreationTime(const char* path, DateTime& time);
const char* GetFileModificationTime(const char* path, DateTime& time);
// Null and 0 (with success) when the file does not lie in memory.
const char* GetFileMemoryAddress(const char* path, void*& address, unsigned& size);

// Whether the host (not the facade) holds the path as a folder.
bool IsFolderUnpacked(const char* path);
// Unpacked and holding a ".svn" folder.
bool IsFolderSynched(const char* path);

} // namespace YOK
