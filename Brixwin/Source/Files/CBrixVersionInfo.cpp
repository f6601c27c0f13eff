// Version information: the block is scanned for its keys rather than walked as a tree.

#include "Files/CBrixVersionInfo.h"

#include "Files/BrixFileText.h"
#include "Files/CBrixPath.h"

#include <winver.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace
{
// The scan of one version block: every read stays below `end`, the block's own length, which the caller has
// checked against the bytes held.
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

bool Brixwin::BrixVersionBlockQuery(const uint8_t* block, size_t held, const std::u16string& subBlock,
                                    const uint8_t*& value, uint32_t& length)
{
    if (block == nullptr || held < 2)
        return false;
    uint16_t blockLength;
    std::memcpy(&blockLength, block, 2);
    // A block that claims more than its buffer holds is refused whole.
    if (blockLength > held)
        return false;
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
// What GetFileVersionInfoW put into a caller's buffer: the buffer's size, the bytes copied and the length the
// block claimed then. VerQueryValueW has only the block's address to go on.
struct FilledVersionBuffer
{
    size_t bufferBytes = 0;
    size_t held = 0;
    uint16_t claimed = 0;
};

std::mutex sFilledMutex;
std::unordered_map<const void*, FilledVersionBuffer> sFilled;

std::optional<FilledVersionBuffer> FilledBufferAt(const void* block)
{
    std::lock_guard<std::mutex> lock(sFilledMutex);
    const auto found = sFilled.find(block);
    if (found == sFilled.end())
        return std::nullopt;
    return found->second;
}

// The bytes a block's buffer holds and its size, as far as they are known: for a buffer GetFileVersionInfoW
// filled, what it copied; for a block the caller made itself, the block's own length and the room
// GetFileVersionInfoSizeW would have given it. False when not even the length word is held.
bool HeldBytes(const void* block, size_t& held, size_t& bufferBytes)
{
    if (block == nullptr)
        return false;
    const std::optional<FilledVersionBuffer> filled = FilledBufferAt(block);
    if (filled && filled->held < 2)
        return false;
    uint16_t length;
    std::memcpy(&length, block, 2);
    if (filled && filled->claimed == length)
    {
        held = filled->held;
        bufferBytes = filled->bufferBytes;
        return true;
    }
    held = length;
    bufferBytes = size_t(length) * 2 + 4;
    return true;
}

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

void Brixwin::BrixVersionBlockFill(void* buffer, size_t bufferBytes, const uint8_t* resource, size_t resourceBytes)
{
    if (buffer == nullptr)
        return;
    FilledVersionBuffer filled;
    filled.bufferBytes = bufferBytes;
    if (resource != nullptr && resourceBytes >= 2)
    {
        std::memcpy(&filled.claimed, resource, 2);
        // The block's own length, never past the resource or the caller's buffer.
        filled.held = std::min<size_t>({filled.claimed, resourceBytes, bufferBytes});
        std::memcpy(buffer, resource, filled.held);
    }
    std::lock_guard<std::mutex> lock(sFilledMutex);
    sFilled[buffer] = filled;
}

void Brixwin::BrixVersionBlockHeldInPlace(const uint8_t* block, size_t bytes)
{
    if (block == nullptr)
        return;
    FilledVersionBuffer held;
    held.bufferBytes = bytes;
    if (bytes >= 2)
    {
        std::memcpy(&held.claimed, block, 2);
        held.held = std::min<size_t>(held.claimed, bytes);
    }
    std::lock_guard<std::mutex> lock(sFilledMutex);
    sFilled[block] = held;
}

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
    if (block != nullptr)
        Brixwin::BrixVersionBlockFill(lpData, dwLen, block, size);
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
    size_t held = 0, bufferBytes = 0;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    if (!HeldBytes(pBlock, held, bufferBytes) ||
        !Brixwin::BrixVersionBlockQuery(static_cast<const uint8_t*>(pBlock), held, lpSubBlock, value, length))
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
    size_t held = 0, bufferBytes = 0;
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    if (!HeldBytes(pBlock, held, bufferBytes) ||
        !Brixwin::BrixVersionBlockQuery(static_cast<const uint8_t*>(pBlock), held,
                                        Brixwin::BrixNarrowToWide(lpSubBlock), value, length))
        return FALSE;
    void* answer = const_cast<uint8_t*>(value);
    if (std::strstr(lpSubBlock, "StringFileInfo") != nullptr && length > 0)
    {
        // Each narrow text goes to its value's own place in the buffer's second half, which
        // GetFileVersionInfo leaves for them; a text that would not fit there fails before anything is
        // written.
        uint16_t blockLength;
        std::memcpy(&blockLength, pBlock, 2);
        std::u16string wide(length - 1, u'\0');
        std::memcpy(wide.data(), value, wide.size() * 2);
        const std::string text = Brixwin::BrixToMultiByte(NString(wide));
        const size_t copied = std::min<size_t>(text.size(), length - 1);
        const size_t at = size_t(value - static_cast<const uint8_t*>(pBlock)) + blockLength + 4;
        if (at > bufferBytes || copied + 1 > bufferBytes - at)
            return FALSE;
        char* narrow = static_cast<char*>(const_cast<void*>(pBlock)) + at;
        std::memcpy(narrow, text.data(), copied);
        narrow[copied] = 0;
        answer = narrow;
    }
    *lplpBuffer = answer;
    if (puLen != nullptr)
        *puLen = length;
    return TRUE;
}
}
