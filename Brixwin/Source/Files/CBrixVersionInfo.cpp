// Version information: the block is scanned for its keys rather than walked as a tree.

#include "Files/CBrixVersionInfo.h"

#include "Files/BrixFileText.h"
#include "Files/CBrixPath.h"

#include <winver.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The scan of one version block: every read stays below `end`, the block's own length.
class VersionScan
{
  public:
    VersionScan(const uint8_t* block, uint16_t length)
        : mBlock(block), mEnd(block + length), mScanEnd(block + size_t(length) + 4)
    {
    }

    // The first position from `from`, in 2-byte steps, where `key` with its terminator stands; null if none.
    const uint8_t* Seek(const uint8_t* from, const std::u16string& key) const
    {
        const size_t keyBytes = (key.size() + 1) * 2;
        for (const uint8_t* at = from; at + 2 * keyBytes < mScanEnd && at + keyBytes <= mEnd; at += 2)
            if (StandsAt(at, key))
                return at;
        return nullptr;
    }

    bool StandsAt(const uint8_t* at, const std::u16string& key) const
    {
        const size_t keyBytes = (key.size() + 1) * 2;
        if (at < mBlock || at + keyBytes > mEnd)
            return false;
        for (size_t i = 0; i <= key.size(); ++i)
            if (UnitAt(at + 2 * i) != (i < key.size() ? key[i] : u'\0'))
                return false;
        return true;
    }

    char16_t UnitAt(const uint8_t* at) const
    {
        char16_t unit;
        std::memcpy(&unit, at, 2);
        return unit;
    }

    bool Holds(const uint8_t* at, size_t bytes) const { return at >= mBlock && at <= mEnd && bytes <= size_t(mEnd - at); }
    const uint8_t* Start() const { return mBlock; }
    const uint8_t* End() const { return mEnd; }
    const uint8_t* ScanEnd() const { return mScanEnd; }

  private:
    const uint8_t* mBlock;
    const uint8_t* mEnd;
    const uint8_t* mScanEnd;
};
} // namespace

bool Brixwin::BrixVersionBlockQuery(const uint8_t* block, const std::u16string& subBlock, const uint8_t*& value,
                                    uint32_t& length)
{
    if (block == nullptr)
        return false;
    uint16_t blockLength;
    std::memcpy(&blockLength, block, 2);
    const VersionScan scan(block, blockLength);
    const uint8_t* start = block + 4;

    if (subBlock == u"\\")
    {
        if (blockLength < 65)
            return false;
        const uint8_t* key = scan.Seek(start, u"VS_VERSION_INFO");
        if (key == nullptr || key + 10 >= scan.ScanEnd())
            return false;
        for (const uint8_t* at = key + 2; at + 8 < scan.ScanEnd() && scan.Holds(at, 4); at += 2)
        {
            uint32_t signature;
            std::memcpy(&signature, at, 4);
            if (signature != VS_FFI_SIGNATURE)
                continue;
            if (!scan.Holds(at, sizeof(VS_FIXEDFILEINFO)))
                return false;
            value = at;
            length = sizeof(VS_FIXEDFILEINFO);
            return true;
        }
        return false;
    }
    if (subBlock == u"\\VarFileInfo\\Translation")
    {
        if (blockLength < 49)
            return false;
        const uint8_t* key = scan.Seek(start, u"VarFileInfo");
        if (key == nullptr || !scan.StandsAt(key + 32, u"Translation") || !scan.Holds(key + 58, 4))
            return false;
        value = key + 58;
        length = 4;
        return true;
    }
    if (subBlock.compare(0, 16, u"\\StringFileInfo\\") == 0)
    {
        if (blockLength < 61)
            return false;
        const std::vector<std::u16string> parts = BrixPathSplitParts(subBlock);
        const uint8_t* key = scan.Seek(start, u"StringFileInfo");
        if (key == nullptr || parts.size() != 3 || !scan.StandsAt(key + 36, parts[1]))
            return false;
        const uint8_t* name = scan.Seek(key + 36 + 2 * parts[1].size() + 8, parts[2]);
        if (name == nullptr)
            return false;
        const uint8_t* text = name + 2 * (parts[2].size() + 1);
        if (scan.Holds(text, 2) && scan.UnitAt(text) == 0)
            text += 2;
        // The value must end inside the block.
        size_t units = 0;
        while (scan.Holds(text + 2 * units, 2) && scan.UnitAt(text + 2 * units) != 0)
            ++units;
        if (!scan.Holds(text + 2 * units, 2))
            return false;
        value = text;
        length = uint32_t(units + 1);
        return true;
    }
    return false;
}

namespace
{
// The version resource (identifier 1) of a loaded module named by a path's leaf; null when either is missing.
HMODULE VersionResourceOf(LPCWSTR path, HRSRC& resource)
{
    resource = nullptr;
    if (path == nullptr)
        return nullptr;
    std::u16string name(path);
    const size_t cut = name.rfind(u'\\');
    if (cut != std::u16string::npos)
        name.erase(0, cut + 1);
    const HMODULE module = GetModuleHandleW(name.c_str());
    if (module != nullptr)
        resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
    return module;
}
} // namespace

extern "C" {
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD)
{
    HRSRC resource = nullptr;
    const HMODULE module = VersionResourceOf(lptstrFilename, resource);
    if (resource == nullptr)
        return 0;
    // The second half is room for the narrow texts of VerQueryValueA.
    return SizeofResource(module, resource) * 2 + 4;
}

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle)
{
    if (lptstrFilename == nullptr)
        return 0;
    return GetFileVersionInfoSizeW(Brixwin::BrixNarrowToWide(lptstrFilename).c_str(), lpdwHandle);
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    if (lptstrFilename == nullptr || dwLen == 0)
        return FALSE;
    HRSRC resource = nullptr;
    const HMODULE module = VersionResourceOf(lptstrFilename, resource);
    if (resource == nullptr || lpData == nullptr)
        return lpData != nullptr ? TRUE : FALSE; // module or resource missing: data untouched
    HGLOBAL loaded = LoadResource(module, resource);
    const auto* block = static_cast<const uint8_t*>(LockResource(loaded));
    const DWORD size = SizeofResource(module, resource);
    if (block != nullptr && size >= 2)
    {
        uint16_t length = 0;
        std::memcpy(&length, block, 2);
        // The block's own length, never past the resource or the caller's buffer.
        std::memcpy(lpData, block, std::min<size_t>({length, size, dwLen}));
    }
    FreeResource(loaded);
    return TRUE;
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData)
{
    if (lptstrFilename == nullptr)
        return FALSE;
    return GetFileVersionInfoW(Brixwin::BrixNarrowToWide(lptstrFilename).c_str(), dwHandle, dwLen, lpData);
}

BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen)
{
    if (lplpBuffer == nullptr || lpSubBlock == nullptr)
        return FALSE;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    if (!Brixwin::BrixVersionBlockQuery(static_cast<const uint8_t*>(pBlock), lpSubBlock, value, length))
        return FALSE;
    *lplpBuffer = const_cast<uint8_t*>(value);
    if (puLen != nullptr)
        *puLen = length;
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen)
{
    if (lplpBuffer == nullptr || lpSubBlock == nullptr)
        return FALSE;
    UINT length = 0;
    if (!VerQueryValueW(pBlock, Brixwin::BrixNarrowToWide(lpSubBlock).c_str(), lplpBuffer, &length))
        return FALSE;
    if (std::strstr(lpSubBlock, "StringFileInfo") != nullptr && length > 0)
    {
        // The narrow text goes to the same place in the buffer's second half, which GetFileVersionInfo leaves
        // for it.
        uint16_t blockLength;
        std::memcpy(&blockLength, pBlock, 2);
        auto* wide = static_cast<const char16_t*>(*lplpBuffer);
        const std::string utf8 = Brixwin::BrixToMultiByte(NString(std::u16string_view(wide, length - 1)));
        char* narrow = static_cast<char*>(*lplpBuffer) + blockLength + 4;
        const size_t copied = std::min<size_t>(utf8.size(), length - 1);
        std::memcpy(narrow, utf8.data(), copied);
        narrow[copied] = 0;
        *lplpBuffer = narrow;
    }
    if (puLen != nullptr)
        *puLen = length;
    return TRUE;
}
}
