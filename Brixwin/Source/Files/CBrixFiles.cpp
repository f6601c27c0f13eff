// The file API: opening, reading, writing, sizes, positions, attributes, times, moving, copying, deleting.

#include "Files/CBrixFiles.h"

#include "Files/BrixFileText.h"
#include "Files/BrixFilesInternal.h"
#include "Files/CBrixDrive.h"
#include "Files/CBrixPath.h"
#include "Files/CHFileNonOverlapped.h"
#include "Files/CHFileOverlapped.h"
#include "Files/CVodirBrixFiles.h"
#include "Time/CBrixTime.h"
#include "VFS/VFileHandle.h"
#include "VFS/VFileHandleAsync.h"

#include <NRandom.h>

#include <cstring>

using namespace Brixwin;

namespace
{
// Stored in Internal while a transfer is in flight. GetOverlappedResult compares against it to
// tell a pending transfer from a finished one.
constexpr ULONG_PTR kOverlappedPending = 0x103;
// The rights that count as reading; PermissionFor tests these before any write rights.
constexpr DWORD kReadRights = GENERIC_READ | FILE_READ_DATA | FILE_READ_EA | FILE_EXECUTE | FILE_READ_ATTRIBUTES;
constexpr DWORD kWriteRights = GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA;

// The file handle object of a handle that is neither null nor INVALID_HANDLE_VALUE, else null.
CHFile* FileFromHandle(HANDLE h)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return nullptr;
    return CHFile::FromHandle(h);
}

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

BOOL FailBool(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Example: GENERIC_READ|GENERIC_WRITE gives ReadWrite, and FILE_WRITE_DATA alone also gives
// ReadWrite. FILE_APPEND_DATA alone gives Write. Access with none of these bits falls back to
// Read.
NFilePermission PermissionFor(DWORD access)
{
    if ((access & kReadRights) != 0)
        return (access & kWriteRights) != 0 ? NFilePermission::ReadWrite : NFilePermission::Read;
    if ((access & (GENERIC_WRITE | FILE_WRITE_DATA)) != 0)
        return NFilePermission::ReadWrite;
    if ((access & FILE_APPEND_DATA) != 0)
        return NFilePermission::Write;
    return NFilePermission::Read;
}

void FillTimes(const NFileStat& stat, LPFILETIME creation, LPFILETIME access, LPFILETIME write)
{
    if (creation != nullptr)
        BrixToFileTime(stat.creationTime, *creation);
    if (access != nullptr)
        BrixToFileTime(stat.accessTime, *access);
    if (write != nullptr)
        BrixToFileTime(stat.modificationTime, *write);
}

// Checked before moving, so a negative target is refused without touching the position. Example:
// with size 100 and FILE_END, -150 is refused while -100 lands on 0 and passes. Any method other
// than FILE_END or FILE_BEGIN is treated as relative to the current position.
bool IsNegativeTarget(CHFile& file, int64_t distance, DWORD method)
{
    if (method == FILE_END)
        return distance < 0 && -distance > file.GetSize();
    if (method == FILE_BEGIN)
        return distance < 0;
    return file.GetPosition() + distance < 0;
}

// Moves the handle; on failure the position is put back. Answers whether the move worked.
bool Seek(CHFile& file, int64_t distance, DWORD method)
{
    // The old position is put back in case the failed move changed it.
    const int64_t before = file.GetPosition();
    if (file.SetPosition(distance, method) == kNoErr)
        return true;
    file.SetPosition(before, FILE_BEGIN);
    return false;
}
} // namespace

bool Brixwin::BrixStripPath(std::string& path)
{
    return BrixPathTestAndStripPrefix(path) != 4;
}

extern "C" {
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    // An empty converted name fails without setting a last error.
    std::string path = BrixWideToUTF8(lpFileName);
    if (path.empty())
        return INVALID_HANDLE_VALUE;
    // Only unprefixed paths and the Win32 API prefix kind go further; every other kind fails.
    const int kind = BrixPathTestAndStripPrefix(path);
    if (kind != 0 && kind != kBrixPathProcessingWin32API)
        return INVALID_HANDLE_VALUE;
    InitializeBrixFiles();
    auto file = std::make_shared<VFile>(CBrixDrive::TranslateToFile(path));

    // Both states are read once, up front. The later steps use these snapshots, so the file is not
    // read again after it has been created.
    const bool isDirectory = file->IsDirectory();
    const bool exists = file->Exists();
    if (isDirectory)
    {
        // A directory opens only as an existing one with FILE_FLAG_BACKUP_SEMANTICS. CREATE_NEW on
        // an existing file fails.
        if (dwCreationDisposition != OPEN_EXISTING || (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0)
            return Fail(ERROR_INVALID_HANDLE);
    }
    else if (dwCreationDisposition == CREATE_NEW && exists)
        return Fail(ERROR_INVALID_HANDLE);
    if (dwCreationDisposition == OPEN_EXISTING && !exists)
        return Fail(ERROR_FILE_NOT_FOUND);
    if (!file->IsValid())
        return Fail(ERROR_INVALID_HANDLE);
    // A file is only ever made inside a folder that exists.
    const bool creates = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == CREATE_NEW ||
                         dwCreationDisposition == OPEN_ALWAYS;
    if (creates && !exists && !file->GetParent().IsDirectory())
        return Fail(ERROR_PATH_NOT_FOUND);
    // A not-found status from making the file means its folder is missing, so it maps to
    // ERROR_PATH_NOT_FOUND.
    const auto makeFailure = [](NStatus status) {
        return Fail(status == kNErrNotFound ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_HANDLE);
    };

    if (dwCreationDisposition == CREATE_ALWAYS)
    {
        // CREATE_ALWAYS replaces an existing file by deleting it and making a new, empty one.
        if (exists && file->Delete(false) != kNoErr)
            return Fail(ERROR_INVALID_HANDLE);
        if (NStatus status = file->MakeFile(); status != kNoErr)
            return makeFailure(status);
    }
    else if (dwCreationDisposition == CREATE_NEW || (dwCreationDisposition == OPEN_ALWAYS && !exists))
    {
        if (NStatus status = file->MakeFile(); status != kNoErr)
            return makeFailure(status);
    }
    // Opening a directory succeeds with a null handle instead of a file object, and the last error
    // is set to success.
    if (isDirectory)
    {
        SetLastError(ERROR_SUCCESS);
        return nullptr;
    }

    const NFilePermission permission = PermissionFor(dwDesiredAccess);
    CHFile* handle = nullptr;
    // FILE_FLAG_OVERLAPPED chooses the async handle class. The VFile is shared with the handle
    // object in both branches.
    if ((dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0)
    {
        VFileHandleAsync async;
        if (file->OpenAsyncHandle(async, permission, false, false) != kNoErr)
            return Fail(ERROR_INVALID_HANDLE);
        handle = new CHFileOverlapped(std::move(async), file, NString(), dwFlagsAndAttributes);
    }
    else
    {
        VFileHandle sync;
        if (file->OpenHandle(sync, permission, false, false) != kNoErr)
            return Fail(ERROR_INVALID_HANDLE);
        handle = new CHFileNonOverlapped(std::move(sync), file, NString(), dwFlagsAndAttributes);
    }

    NStatus status = kNoErr;
    // TRUNCATE_EXISTING empties the file through the VFile. Otherwise a synchronous handle starts
    // at 0, or at the end when append access was asked for; overlapped handles are left as opened.
    if (dwCreationDisposition == TRUNCATE_EXISTING)
        status = file->SetSize(0);
    else if (!handle->IsOverlapped())
        status = handle->SetPosition(0, (dwDesiredAccess & FILE_APPEND_DATA) != 0 ? FILE_END : FILE_BEGIN);
    if (status != kNoErr)
    {
        // The half-made handle is released before the call fails.
        handle->Release();
        return Fail(ERROR_INVALID_HANDLE);
    }
    // OPEN_ALWAYS on an existing file reports ERROR_ALREADY_EXISTS alongside a valid handle.
    SetLastError(dwCreationDisposition == OPEN_ALWAYS && exists ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle->AsHandle();
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    const std::u16string path = BrixNarrowToWide(lpFileName);
    // Share mode, security and template are not passed on; the wide call ignores them anyway.
    return CreateFileW(path.c_str(), dwDesiredAccess, 0, nullptr, dwCreationDisposition, dwFlagsAndAttributes,
                       nullptr);
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped)
{
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    // Overlapped handles take the shared async path as a non-Ex call. Without a routine, that path
    // resets the event and reports pending.
    if (file->IsOverlapped())
        return ReadFileEx_Core(hFile, lpBuffer, nNumberOfBytesToRead, lpOverlapped, nullptr, false);
    if (lpOverlapped != nullptr)
    {
        // On a synchronous handle the record only supplies the start offset; the read itself still
        // runs synchronously.
        const uint64_t offset = (uint64_t(lpOverlapped->OffsetHigh) << 32) | lpOverlapped->Offset;
        file->SetPosition(int64_t(offset), FILE_BEGIN);
    }
    uint64_t count = nNumberOfBytesToRead;
    const NStatus status = file->Read(count, lpBuffer);
    if (lpNumberOfBytesRead != nullptr)
        *lpNumberOfBytesRead = DWORD(count);
    // A read that got some bytes succeeds even with an error status. Only a read of zero bytes
    // with an error fails, so a zero-byte read at the end of the file with kNoErr succeeds.
    if (count == 0 && status != kNoErr)
        return FailBool(ERROR_INVALID_FUNCTION);
    return TRUE;
}

BOOL WINAPI ReadFileEx(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPOVERLAPPED lpOverlapped,
                       LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine)
{
    return ReadFileEx_Core(hFile, lpBuffer, nNumberOfBytesToRead, lpOverlapped, lpCompletionRoutine, true);
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped)
{
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    if (file->IsOverlapped())
        return WriteFileEx_Core(hFile, lpBuffer, nNumberOfBytesToWrite, lpOverlapped, nullptr, false);
    uint64_t count = nNumberOfBytesToWrite;
    const NStatus status = file->Write(count, lpBuffer);
    if (lpNumberOfBytesWritten != nullptr)
        *lpNumberOfBytesWritten = DWORD(count);
    // Unlike ReadFile, any error status fails even after a partial write, though the partial count
    // is still reported.
    if (status != kNoErr)
        return FailBool(ERROR_INVALID_FUNCTION);
    return TRUE;
}

BOOL WINAPI WriteFileEx(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPOVERLAPPED lpOverlapped,
                        LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine)
{
    return WriteFileEx_Core(hFile, lpBuffer, nNumberOfBytesToWrite, lpOverlapped, lpCompletionRoutine, true);
}
}

namespace
{
// Prepares the record and answers the core's result; the caller then starts the transfer.
BOOL BeginOverlapped(LPOVERLAPPED overlapped, LPOVERLAPPED_COMPLETION_ROUTINE routine, bool ex)
{
    // The record is marked pending before the transfer starts. A completion that arrives quickly
    // then overwrites the mark, not the other way round.
    overlapped->Internal = kOverlappedPending;
    overlapped->InternalHigh = 0;
    if (routine != nullptr)
    {
        // With a completion routine, InternalHigh carries a heap record that holds the OVERLAPPED,
        // the routine and the calling thread, and TRUE is returned.
        overlapped->InternalHigh = ULONG_PTR(new BrixFileAPCRecord{overlapped, routine, GetCurrentThread()});
        return TRUE;
    }
    // Ex calls without a routine also answer TRUE. Plain calls reset their event and answer FALSE,
    // which StartOverlapped turns into ERROR_IO_PENDING.
    if (ex)
        return TRUE;
    if (overlapped->hEvent != nullptr)
        ResetEvent(overlapped->hEvent);
    return FALSE;
}

// The shared course of the overlapped read and write: `start` begins the transfer on the file.
template <typename Start>
BOOL StartOverlapped(HANDLE h, LPOVERLAPPED overlapped, LPOVERLAPPED_COMPLETION_ROUTINE routine, bool ex,
                     Start start)
{
    CHFile* file = FileFromHandle(h);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    // A missing record, or a synchronous handle, fails without a last error.
    if (overlapped == nullptr || !file->IsOverlapped())
        return FALSE;
    const BOOL result = BeginOverlapped(overlapped, routine, ex);
    // The transfer starts only after the record is prepared. The result chosen beforehand is
    // returned whatever the transfer does.
    start(*file);
    if (!result)
        SetLastError(ERROR_IO_PENDING);
    return result;
}
} // namespace

BOOL Brixwin::ReadFileEx_Core(HANDLE h, LPVOID buffer, DWORD count, LPOVERLAPPED overlapped,
                              LPOVERLAPPED_COMPLETION_ROUTINE routine, bool ex)
{
    return StartOverlapped(h, overlapped, routine, ex,
                           [&](CHFile& file) { file.ReadAsync(buffer, count, overlapped); });
}

BOOL Brixwin::WriteFileEx_Core(HANDLE h, LPCVOID buffer, DWORD count, LPOVERLAPPED overlapped,
                               LPOVERLAPPED_COMPLETION_ROUTINE routine, bool ex)
{
    return StartOverlapped(h, overlapped, routine, ex,
                           [&](CHFile& file) { file.WriteAsync(buffer, count, overlapped); });
}

extern "C" {
BOOL WINAPI GetOverlappedResult(HANDLE, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait)
{
    if (lpOverlapped == nullptr)
        return FailBool(ERROR_INVALID_PARAMETER);
    // Waiting works only through the event. With bWait and no event, the current state is read at
    // once and a pending transfer returns FALSE.
    if (bWait && lpOverlapped->hEvent != nullptr)
        WaitForSingleObject(lpOverlapped->hEvent, INFINITE);
    // The completion stores Internal last, on another thread.
    const ULONG_PTR internal = __atomic_load_n(&lpOverlapped->Internal, __ATOMIC_ACQUIRE);
    if (internal == kOverlappedPending)
    {
        if (!bWait)
            SetLastError(ERROR_IO_INCOMPLETE);
        return FALSE;
    }
    if (lpNumberOfBytesTransferred != nullptr)
        *lpNumberOfBytesTransferred = DWORD(lpOverlapped->InternalHigh);
    // Internal is kept, so every later call reports the same result.
    SetLastError(DWORD(internal));
    return internal == ERROR_SUCCESS;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    // Example: a size of 5 GiB gives high 1 and low 1 GiB. Without a high pointer, only the low 32
    // bits come back.
    const uint64_t size = uint64_t(file->GetSize());
    if (lpFileSizeHigh != nullptr)
        *lpFileSizeHigh = DWORD(size >> 32);
    return DWORD(size);
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize)
{
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    if (lpFileSize == nullptr)
        return FailBool(ERROR_INVALID_FUNCTION);
    lpFileSize->QuadPart = file->GetSize();
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod)
{
    // Example: low -1 with high 0 makes 4294967295, not -1. Without the high pointer the low part
    // is sign-extended.
    const int64_t distance =
        lpDistanceToMoveHigh != nullptr
            ? int64_t((uint64_t(uint32_t(*lpDistanceToMoveHigh)) << 32) | uint32_t(lDistanceToMove))
            : int64_t(lDistanceToMove);
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    if (IsNegativeTarget(*file, distance, dwMoveMethod))
    {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    if (!Seek(*file, distance, dwMoveMethod))
    {
        SetLastError(ERROR_INVALID_FUNCTION);
        return INVALID_SET_FILE_POINTER;
    }
    const uint64_t position = uint64_t(file->GetPosition());
    if (lpDistanceToMoveHigh != nullptr)
        *lpDistanceToMoveHigh = LONG(position >> 32);
    return DWORD(position);
}

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod)
{
    CHFile* file = FileFromHandle(hFile);
    // An invalid handle reports ERROR_INVALID_PARAMETER here, where SetFilePointer reports
    // ERROR_INVALID_HANDLE.
    if (file == nullptr)
        return FailBool(ERROR_INVALID_PARAMETER);
    if (IsNegativeTarget(*file, liDistanceToMove.QuadPart, dwMoveMethod))
        return FailBool(ERROR_NEGATIVE_SEEK);
    if (!Seek(*file, liDistanceToMove.QuadPart, dwMoveMethod))
        return FailBool(0xFFFFFFFF);
    if (lpNewFilePointer != nullptr)
        lpNewFilePointer->QuadPart = file->GetPosition();
    return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE hFile)
{
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    // The size is cut or grown to the current position, then the position moves to the new end.
    if (file->SetSize(file->GetPosition()) != kNoErr || file->SetPosition(0, FILE_END) != kNoErr)
        return FailBool(ERROR_INVALID_FUNCTION);
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile)
{
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    if (file->Flush() != kNoErr)
        return FailBool(ERROR_INVALID_FUNCTION);
    return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName)
{
    const DWORD bits = BrixGetFileAttributes(TranslateWide(lpFileName));
    // Every failure is reported as file not found, whatever its cause.
    if (bits == INVALID_FILE_ATTRIBUTES)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return bits;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName)
{
    return GetFileAttributesW(BrixNarrowToWide(lpFileName).c_str());
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS, LPVOID lpFileInformation)
{
    const DWORD bits = GetFileAttributesW(lpFileName);
    if (bits == INVALID_FILE_ATTRIBUTES || lpFileInformation == nullptr)
        return bits != INVALID_FILE_ATTRIBUTES;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation);
    data->dwFileAttributes = bits;
    // A directory gets its attributes only; its times and size stay as the caller had them.
    if (bits == FILE_ATTRIBUTE_DIRECTORY)
        return TRUE;
    // The internal open must not change the last error the caller sees, so it is saved before
    // CreateFileW and restored after.
    const DWORD lastError = GetLastError();
    const HANDLE h = CreateFileW(lpFileName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetLastError(lastError);
    // If the open fails, the attributes are still returned with TRUE and the time and size fields
    // are left untouched.
    if (h != INVALID_HANDLE_VALUE && h != nullptr)
    {
        GetFileTime(h, &data->ftCreationTime, &data->ftLastAccessTime, &data->ftLastWriteTime);
        data->nFileSizeLow = GetFileSize(h, &data->nFileSizeHigh);
        CloseHandle(h);
    }
    return TRUE;
}

BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS level, LPVOID lpFileInformation)
{
    return GetFileAttributesExW(BrixNarrowToWide(lpFileName).c_str(), level, lpFileInformation);
}

BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes)
{
    // Attributes are applied to the host file behind the VFS entry, so an entry without a valid,
    // existing host file fails as not found.
    NFile host = TranslateWide(lpFileName).GetSystemFile();
    if (!host.IsValid() || !host.Exists())
        return FailBool(ERROR_FILE_NOT_FOUND);
    const bool hidden = (dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    // The read-only bit sets the writeable flag on every call, whether or not it changes.
    if (host.SetWriteable((dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) != kNoErr)
        return FailBool(ERROR_ACCESS_DENIED);
    // Clearing a flag that is not there needs no extended-attribute support of the host.
    if (host.IsHidden() != hidden && host.SetHidden(hidden) != kNoErr)
        return FailBool(ERROR_ACCESS_DENIED);
    return TRUE;
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes)
{
    return SetFileAttributesW(BrixNarrowToWide(lpFileName).c_str(), dwFileAttributes);
}

BOOL WINAPI GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                        LPFILETIME lpLastWriteTime)
{
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    const NFileStat stat = file->GetVFile()->Stat();
    if (!stat.exists)
        return FailBool(ERROR_INVALID_FUNCTION);
    FillTimes(stat, lpCreationTime, lpLastAccessTime, lpLastWriteTime);
    return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                        const FILETIME* lpLastWriteTime)
{
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    NFile host = file->GetVFile()->GetSystemFile();
    if (!host.IsValid() || !host.Exists())
        return FailBool(ERROR_FILE_NOT_FOUND);
    NDate date;
    if (lpCreationTime != nullptr)
    {
        // Each FILETIME is converted into the one shared date before it is applied.
        BrixToNDate(*lpCreationTime, date);
        // The host keeps no settable birth time: that part alone is skipped.
        const NStatus status = host.SetCreationTime(date);
        if (status != kNoErr && status != kNErrNotSupported)
            return FailBool(ERROR_ACCESS_DENIED);
    }
    if (lpLastAccessTime != nullptr)
    {
        BrixToNDate(*lpLastAccessTime, date);
        if (host.SetAccessTime(date) != kNoErr)
            return FailBool(ERROR_ACCESS_DENIED);
    }
    if (lpLastWriteTime != nullptr)
    {
        BrixToNDate(*lpLastWriteTime, date);
        if (host.SetModificationTime(date) != kNoErr)
            return FailBool(ERROR_ACCESS_DENIED);
    }
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    // A null handle fails with no last error, and a null output pointer succeeds without the
    // handle being looked up.
    if (hFile == nullptr)
        return FALSE;
    if (lpFileInformation == nullptr)
        return TRUE;
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    std::memset(lpFileInformation, 0, sizeof(*lpFileInformation));
    // Always reported as a normal file with one link; the volume and index fields stay zero.
    lpFileInformation->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    FillTimes(file->GetVFile()->Stat(), &lpFileInformation->ftCreationTime, &lpFileInformation->ftLastAccessTime,
              &lpFileInformation->ftLastWriteTime);
    const uint64_t size = uint64_t(file->GetSize());
    lpFileInformation->nFileSizeHigh = DWORD(size >> 32);
    lpFileInformation->nFileSizeLow = DWORD(size);
    lpFileInformation->nNumberOfLinks = 1;
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                         LPVOID lpFileInformation, DWORD dwBufferSize)
{
    // Only FileStandardInfo with a large enough buffer is served. Other classes and short buffers
    // fail with no last error.
    if (hFile == nullptr || FileInformationClass != FileStandardInfo || lpFileInformation == nullptr ||
        dwBufferSize < sizeof(FILE_STANDARD_INFO))
        return FALSE;
    CHFile* file = FileFromHandle(hFile);
    if (file == nullptr)
        return FailBool(ERROR_INVALID_HANDLE);
    auto* info = static_cast<FILE_STANDARD_INFO*>(lpFileInformation);
    std::memset(info, 0, sizeof(*info));
    // The allocation size is reported as equal to the end of file.
    info->AllocationSize.QuadPart = file->GetSize();
    info->EndOfFile.QuadPart = info->AllocationSize.QuadPart;
    info->NumberOfLinks = 1;
    return TRUE;
}

BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags)
{
    const VFile from = TranslateWide(lpExistingFileName);
    const VFile to = TranslateWide(lpNewFileName);
    // Packed entries are refused as not found.
    if (!from.Exists() || from.IsPacked())
        return FailBool(ERROR_FILE_NOT_FOUND);
    NStatus status = from.RenameTo(to, (dwFlags & MOVEFILE_REPLACE_EXISTING) != 0);
    // A rename across devices falls back to copy and delete only with MOVEFILE_COPY_ALLOWED, which
    // MoveFileW always passes.
    if (status == kNErrCrossDevice && (dwFlags & MOVEFILE_COPY_ALLOWED) != 0)
    {
        if (to.Exists() && (dwFlags & MOVEFILE_REPLACE_EXISTING) == 0)
            return FailBool(ERROR_ALREADY_EXISTS);
        status = from.CopyTo(to);
        // The source is removed only when the copy succeeded and the target is seen to exist. The
        // move then reports the copy's status.
        if (status == kNoErr && to.Exists())
            from.Delete(true);
    }
    if (status == kNoErr)
        return TRUE;
    if (status == kNErrDuplicate)
        return FailBool(ERROR_ALREADY_EXISTS);
    if (status == kNErrNotFound)
        return FailBool(ERROR_FILE_NOT_FOUND);
    return FailBool(ERROR_INVALID_FUNCTION);
}

BOOL WINAPI MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName)
{
    return MoveFileExW(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName)
{
    return MoveFileW(BrixNarrowToWide(lpExistingFileName).c_str(), BrixNarrowToWide(lpNewFileName).c_str());
}

BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists)
{
    const VFile from = TranslateWide(lpExistingFileName);
    const VFile to = TranslateWide(lpNewFileName);
    if (!from.Exists())
        return FailBool(ERROR_FILE_NOT_FOUND);
    const bool targetExists = to.Exists();
    // With bFailIfExists, an existing target fails before anything is written.
    if (targetExists && bFailIfExists)
        return FailBool(ERROR_ALREADY_EXISTS);
    NFile target = to.GetSystemFile();
    // The target must have a valid host file, must not be packed and must not be a directory.
    if (!target.IsValid() || to.IsPacked() || to.IsDirectory())
        return FailBool(ERROR_INVALID_FUNCTION);
    if (!to.GetParent().IsDirectory())
        return FailBool(ERROR_PATH_NOT_FOUND);

    // Copied beside the target first and renamed over it in one step: a failed copy leaves the old target.
    const NString tempName = NString::Format("%@.brixcopy-%08X", target.GetName(), uint32_t(NRandom::GetUInt32()));
    // Example: the target "a.dat" gets a sibling named like "a.dat.brixcopy-1A2B3C4D" in the same
    // folder, so the replacement stays inside that folder.
    const VFile temp = to.GetParent().GetChild(tempName);
    const NFile tempHost = temp.GetSystemFile();
    NStatus status = tempHost.IsValid() ? from.CopyTo(temp) : kNErrParam;
    if (status == kNoErr)
        status = target.ReplaceWith(tempHost);
    if (status != kNoErr)
    {
        // Any leftover temporary file is removed before the call fails.
        if (tempHost.IsValid() && tempHost.Exists())
            NFile(tempHost).Delete();
        return FailBool(ERROR_INVALID_FUNCTION);
    }
    return TRUE;
}

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists)
{
    return CopyFileW(BrixNarrowToWide(lpExistingFileName).c_str(), BrixNarrowToWide(lpNewFileName).c_str(),
                     bFailIfExists);
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName)
{
    const VFile file = TranslateWide(lpFileName);
    if (!file.Exists())
        return FailBool(ERROR_FILE_NOT_FOUND);
    // A file that vanished between the existence check and the delete still reads as not found.
    const NStatus status = file.Delete(false);
    if (status == kNoErr)
        return TRUE;
    return FailBool(status == kNErrNotFound ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_FUNCTION);
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName)
{
    return DeleteFileW(BrixNarrowToWide(lpFileName).c_str());
}
}

// Folds the path to an absolute, normalised form and writes it in the given encoding, sized in
// bytes. With enough room it returns the byte count without the terminator. Otherwise it writes
// nothing and returns the bytes needed, terminator included. filePartBytes is the encoded length
// up to and including the last backslash.
DWORD Brixwin::GetFullPathName_NString(const std::string& path, DWORD bufferBytes, void* buffer,
                                       size_t& filePartBytes, NStringEncoding encoding)
{
    filePartBytes = 0;
    std::string folded = CBrixDrive::MakeAbsolute(path);
    if (!BrixPathNormalise(folded))
        return 0;
    const NString text(folded);
    const NData encoded = text.GetData(encoding, false);
    const size_t terminator = NStringEncodingGetUnitSize(encoding);
    const size_t slash = folded.rfind('\\');
    if (slash != std::string::npos)
        filePartBytes = NString(folded.substr(0, slash + 1)).GetData(encoding, false).GetSize();
    // Example: a 10-byte UTF-16 text needs 12 bytes. A 12-byte buffer receives it and 10 comes
    // back, while an 11-byte buffer gets 12 back.
    if (encoded.GetSize() + terminator > bufferBytes || buffer == nullptr)
        return DWORD(encoded.GetSize() + terminator);
    std::memcpy(buffer, encoded.begin(), encoded.GetSize());
    std::memset(static_cast<char*>(buffer) + encoded.GetSize(), 0, terminator);
    return DWORD(encoded.GetSize());
}

extern "C" {
DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart)
{
    size_t filePart = 0;
    // Units become bytes by doubling and are turned back by halving, since each UTF-16 unit is two
    // bytes. filePart is a byte offset, so it is halved too.
    const DWORD bytes = GetFullPathName_NString(BrixWideToUTF8(lpFileName), nBufferLength * 2, lpBuffer, filePart,
                                                NStringEncoding::UTF16);
    if (lpFilePart != nullptr)
        *lpFilePart = lpBuffer + filePart / 2;
    return bytes / 2;
}

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart)
{
    size_t filePart = 0;
    const DWORD result =
        GetFullPathName_NString(BrixNarrowToString(lpFileName).GetStdString(), nBufferLength, lpBuffer, filePart,
                                GetBrixMultiByteEncoding());
    if (lpFilePart != nullptr)
        *lpFilePart = lpBuffer + filePart;
    return result;
}

DWORD WINAPI SearchPathA(LPCSTR lpPath, LPCSTR lpFileName, LPCSTR lpExtension, DWORD nBufferLength, LPSTR lpBuffer,
                         LPSTR* lpFilePart)
{
    // Any request for a file part makes the search fail outright.
    if (lpFilePart != nullptr)
        return 0;
    // The three parts are joined as given, with no separator inserted and no splitting of a list
    // of folders.
    const std::string joined = BrixNarrowToString(lpPath).GetStdString() +
                               BrixNarrowToString(lpFileName).GetStdString() +
                               BrixNarrowToString(lpExtension).GetStdString();
    const VFile file = CBrixDrive::TranslateToFile(joined);
    if (!file.Exists())
        return 0;
    // Folded: the walk keeps "." and ".." of the part below the mapped folder as written.
    const NString virtualPath = file.GetVirtualPath(1);
    const DWORD length = DWORD(BrixToMultiByte(virtualPath).size());
    // Copies only when the buffer holds the text and a terminator. In either case the length
    // without the terminator is returned.
    if (lpBuffer != nullptr && nBufferLength > 0 && nBufferLength - 1 >= length)
        CopyNarrow(virtualPath, lpBuffer, nBufferLength);
    return length;
}

HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT, UINT uStyle)
{
    // Only the existence check style is served, and it answers 1 when the file is found.
    if (uStyle != OF_EXIST)
        return HFILE_ERROR;
    return CBrixDrive::TranslateToFile(BrixNarrowToString(lpFileName).GetStdString()).Exists() ? 1 : HFILE_ERROR;
}

DWORD WINAPI GetLongPathNameW(LPCWSTR, LPWSTR, DWORD)
{
    return 0;
}

DWORD WINAPI GetLongPathNameA(LPCSTR, LPSTR, DWORD)
{
    return 0;
}

DWORD WINAPI GetFileType(HANDLE)
{
    // Every handle reports an unknown type.
    return FILE_TYPE_UNKNOWN;
}

DWORD WINAPI QueryDosDeviceW(LPCWSTR, LPWSTR, DWORD)
{
    return 0;
}

BOOL WINAPI CancelIo(HANDLE)
{
    // Cancelling pending transfers always reports failure.
    return FALSE;
}

BOOL WINAPI CancelIoEx(HANDLE, LPOVERLAPPED)
{
    return FALSE;
}

BOOL WINAPI LockFile(HANDLE, DWORD, DWORD, DWORD, DWORD)
{
    // Every lock and unlock request reports failure without setting a last error.
    return FALSE;
}

BOOL WINAPI LockFileEx(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED)
{
    return FALSE;
}

BOOL WINAPI UnlockFile(HANDLE, DWORD, DWORD, DWORD, DWORD)
{
    return FALSE;
}

BOOL WINAPI UnlockFileEx(HANDLE, DWORD, DWORD, DWORD, LPOVERLAPPED)
{
    return FALSE;
}

BOOL WINAPI SetFileInformationByHandle(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)
{
    return FALSE;
}

BOOL WINAPI DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)
{
    // Device control always fails without setting a last error.
    return FALSE;
}

BOOLEAN WINAPI CreateSymbolicLinkW(LPCWSTR, LPCWSTR, DWORD)
{
    // Both kinds of link are refused with ERROR_NOT_SUPPORTED.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL WINAPI CreateHardLinkW(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL WINAPI AreFileApisANSI(void)
{
    // Narrow names are reported as using the ANSI code page.
    return TRUE;
}

HANDLE WINAPI CreateIoCompletionPort(HANDLE, HANDLE, ULONG_PTR, DWORD)
{
    // No completion port is ever made, and the queue calls below fail likewise.
    return nullptr;
}

BOOL WINAPI GetQueuedCompletionStatus(HANDLE, LPDWORD, PULONG_PTR, LPOVERLAPPED*, DWORD)
{
    return FALSE;
}

BOOL WINAPI PostQueuedCompletionStatus(HANDLE, DWORD, ULONG_PTR, LPOVERLAPPED)
{
    return FALSE;
}
}
