#pragma once

// The file and folder calls of the log and the system queries, over the emulation's ANSI file API
// (CreateFileA, WriteFile, FindFirstFileA, DeleteFileA, CreateDirectoryA, GetTempPathA,
// SHGetSpecialFolderPathA, GetDiskFreeSpaceA). Paths are Windows paths; '/' and '\\' both separate.

#include <cstdint>
#include <string>
#include <vector>

namespace YOK
{
namespace HostFiles
{

// Creates one folder. True when made; false with alreadyExists set when it was there already.
bool CreateFolder(const char* path, bool& alreadyExists);
// The folder for temporary files, ending in a slash; false on failure.
bool GetTempFolder(std::string& folder);
bool FileExists(const char* path);
bool DeleteFile(const char* path);

struct FoundFile
{
    std::string name;      // without the folder
    uint64_t creationTime; // 100-ns ticks, comparable within one listing
};
// The files in folder whose names end with suffix.
std::vector<FoundFile> ListFiles(const char* folder, const char* suffix);

struct File;
// Creates or empties a file for writing; null on failure.
File* CreateForWriting(const char* path);
bool Write(File* file, const void* data, uint32_t size);
bool Flush(File* file);
void Close(File* file);

// CSIDL_PERSONAL (5), CSIDL_APPDATA (26), CSIDL_MYPICTURES (39); false for other folders.
bool GetSpecialFolder(int csidl, std::string& folder);
// Free bytes of the volume holding path; 0 when unknown.
uint64_t GetFreeDiskBytes(const char* path);

} // namespace HostFiles
} // namespace YOK
