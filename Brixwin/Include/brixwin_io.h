#pragma once

// The emulated C runtime's file-system functions with the Microsoft C runtime's records: stat, the _find
// family and the directory functions. Paths are Windows paths in the current multibyte encoding; failures
// are reported in errno.

#include "windef.h"

#include <cstdint>

// The platform header spells st_atime, st_mtime and st_ctime as members of a time record; included here so
// that those names mean the same thing wherever this header is used.
#include <sys/stat.h>

// One time of the stat record, seconds since 1970, under the platform's spelling of the member.
struct BrixwinStatTime
{
    int64_t tv_sec;
};

// The Microsoft C runtime's 48-byte stat record (64-bit times, 32-bit size).
struct _stat64i32
{
    uint32_t st_dev;
    uint16_t st_ino;
    uint16_t st_mode;
    int16_t st_nlink;
    int16_t st_uid;
    int16_t st_gid;
    uint16_t st_reserved;
    uint32_t st_rdev;
    int32_t st_size;
#ifdef st_atime
    BrixwinStatTime st_atim;
    BrixwinStatTime st_mtim;
    BrixwinStatTime st_ctim;
#else
    int64_t st_atime;
    int64_t st_mtime;
    int64_t st_ctime;
#endif
};
static_assert(sizeof(_stat64i32) == 48, "stat record layout");
static_assert(offsetof(_stat64i32, st_size) == 20, "stat record layout");

// The Microsoft C runtime's 296-byte find record.
struct _finddata64i32_t
{
    uint32_t attrib;
    int64_t time_create;
    int64_t time_access;
    int64_t time_write;
    uint32_t size;
    char name[260];
};
static_assert(sizeof(_finddata64i32_t) == 296, "find record layout");
static_assert(offsetof(_finddata64i32_t, name) == 36, "find record layout");

using _finddata_t = _finddata64i32_t;

extern "C" {
// 0 with the record filled; -1 with errno (ENOENT for a missing path) and a zero-filled record otherwise.
int brixwin_stat(const char* path, _stat64i32* record);

// A find handle, or -1 (errno untouched, record untouched) when nothing matches.
intptr_t _findfirst(const char* pattern, _finddata64i32_t* record);
// 0 with the next entry, -1 after the last one.
int _findnext(intptr_t handle, _finddata64i32_t* record);
// 0, or -1 with EINVAL for a handle that is not open.
int _findclose(intptr_t handle);

// 0, or -1 with errno.
int brixwin_chdir(const char* path);
int brixwin_wchdir(const WCHAR* path);
int brixwin_mkdir(const char* path);
int brixwin_wmkdir(const WCHAR* path);
// Removes an empty directory only: ENOENT when missing, ENOTEMPTY when it holds entries, ENOTDIR for a file.
int brixwin_rmdir(const char* path);
int brixwin_wrmdir(const WCHAR* path);
// The working directory ("C:\\Games", "C:\\" at a drive root). A null buffer gives a block from malloc of the
// larger of size and the length needed; a buffer too small gives null with ERANGE.
char* brixwin_getcwd(char* buffer, int size);
}
