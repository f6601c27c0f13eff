// The file mapping API over CHFileMap.

#include "Files/CHFile.h"
#include "Files/CHFileMap.h"
#include "Files/CVodirBrixFiles.h"
#include "Text/BrixCodePage.h"

#include <windows.h>

#include <cstring>

extern "C" {
HANDLE WINAPI CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                 DWORD dwMaximumSizeLow, LPCWSTR lpName)
{
    // The file layer is set up before any handle lookup.
    Brixwin::InitializeBrixFiles();
    std::shared_ptr<VFile> file;
    if (hFile != INVALID_HANDLE_VALUE)
    {
        // Any handle other than INVALID_HANDLE_VALUE must be a file object; an unknown one fails
        // with ERROR_INVALID_HANDLE.
        CHFile* object = CHFile::FromHandle(hFile);
        if (object == nullptr)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        file = object->GetVFile();
    }
    uint64_t size = (uint64_t(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
    // A zero size maps the whole file. A zero size with no file, or an empty file, is refused with
    // ERROR_FILE_INVALID.
    if (size == 0 && file != nullptr)
        size = file->GetSize();
    if (size == 0)
    {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    // A mapping without file holds its memory: a size this host cannot hold is refused up front.
    if (file == nullptr && size > (uint64_t(1) << 40))
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const NString name = lpName != nullptr ? NString(lpName) : NString();
    // The map object is created here and handed out as its handle. Views take further references
    // through Retain, and UnmapViewOfFile releases them.
    return (new CHFileMap(name, std::move(file), size, flProtect))->AsHandle();
}

HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                 DWORD dwMaximumSizeLow, LPCSTR lpName)
{
    std::u16string name;
    if (lpName != nullptr)
        name = NString(lpName, std::strlen(lpName), GetBrixMultiByteEncoding()).GetUTF16();
    return CreateFileMappingW(hFile, nullptr, flProtect, dwMaximumSizeHigh, dwMaximumSizeLow,
                              lpName != nullptr ? name.c_str() : nullptr);
}

LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap)
{
    CHFileMap* map = CHFileMap::FromHandle(hFileMappingObject);
    if (map == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Example: high 1 and low 0 give an offset of 4294967296.
    const uint64_t offset = (uint64_t(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
    void* view = map->Map(offset, dwNumberOfBytesToMap, dwDesiredAccess);
    if (view != nullptr && CHFileMap::SetMappedOwner(view, map) != map)
        map->Retain(); // a second view at the same address shares the first one's reference
    return view;
}

LPVOID WINAPI MapViewOfFileEx(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                              DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap, LPVOID)
{
    return MapViewOfFile(hFileMappingObject, dwDesiredAccess, dwFileOffsetHigh, dwFileOffsetLow,
                         dwNumberOfBytesToMap);
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress)
{
    // Clearing the owner record both finds the mapping and makes a second unmap of the same
    // address return FALSE.
    CHFileMap* owner = CHFileMap::SetMappedOwner(lpBaseAddress, nullptr);
    if (owner == nullptr)
        return FALSE;
    owner->Unmap(lpBaseAddress);
    // Drops the reference that was taken for this view.
    owner->Release();
    return TRUE;
}

BOOL WINAPI FlushViewOfFile(LPCVOID, SIZE_T)
{
    // Flushing always reports failure.
    return FALSE;
}
}
