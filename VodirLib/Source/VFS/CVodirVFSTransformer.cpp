/*
 * Implements a copy-on-write handle over a reference-counted value holding a casing rule,
 * extension maps both ways and a storage type, and the sub-path rewriting that reads it. Copies
 * add to the count, Release frees the value with its last holder, and setters go through
 * MakePrivate, which copies a shared value before changing it. Going from game to host, text is
 * appended with its case changed by the search method, separators made '/', and the final
 * extension remapped; going from host to game, only the extension is remapped. The "ignore" rule
 * lists host folders to find each component's real spelling.
 */
#include "VFS/CVodirVFSTransformer.h"

#include "VFS/CVodirVFSUtilities.h"

#include <dirent.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstring>

namespace
{
bool IsComponentEnd(char c)
{
    return c == '/' || c == '\\' || c == '\0';
}

// The first entry of the folder whose name matches without regard to case, or empty.
std::string FindEntryNoCase(const std::string& folder, const char* name, size_t length)
{
    // An empty base is the host root, as when the base text is just "/".
    DIR* directory = opendir(folder.empty() ? "/" : folder.c_str());
    if (directory == nullptr)
        return {};
    std::string found;
    while (const dirent* entry = readdir(directory))
    {
        // When several entries fold to the same name, the first in readdir order wins.
        if (CVodirVFSUtilities::StrCmpNoCase(entry->d_name, -1, name, int64_t(length)) == 0)
        {
            found = entry->d_name;
            break;
        }
    }
    closedir(directory);
    return found;
}
} // namespace

CVodirVFSTransformer::CVodirVFSTransformer(const CVodirVFSTransformer& other) : mValue(other.mValue)
{
    // Relaxed suffices: the source already holds a reference, so the value cannot be freed
    // meanwhile.
    if (mValue != nullptr)
        mValue->referenceCount.fetch_add(1, std::memory_order_relaxed);
}

CVodirVFSTransformer::CVodirVFSTransformer(CVodirVFSTransformer&& other) noexcept : mValue(other.mValue)
{
    other.mValue = nullptr;
}

CVodirVFSTransformer& CVodirVFSTransformer::operator=(const CVodirVFSTransformer& other)
{
    if (mValue != other.mValue)
    {
        if (other.mValue != nullptr)
            other.mValue->referenceCount.fetch_add(1, std::memory_order_relaxed);
        Release();
        mValue = other.mValue;
    }
    return *this;
}

CVodirVFSTransformer& CVodirVFSTransformer::operator=(CVodirVFSTransformer&& other) noexcept
{
    // Without this check a self-move would release the value and then take the pointer Release
    // just cleared.
    if (this != &other)
    {
        Release();
        mValue = other.mValue;
        other.mValue = nullptr;
    }
    return *this;
}

CVodirVFSTransformer::~CVodirVFSTransformer()
{
    Release();
}

void CVodirVFSTransformer::Release()
{
    if (mValue != nullptr && mValue->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete mValue;
    mValue = nullptr;
}

const CKVFSTransformerValue& CVodirVFSTransformer::GetNullValue()
{
    // Created once, never freed and never counted, since a null mValue stands for it.
    static const CKVFSTransformerValue* const value = new CKVFSTransformerValue();
    return *value;
}

CKVFSTransformerValue& CVodirVFSTransformer::MakePrivate()
{
    // A sole holder edits in place; otherwise, the null state included, a copy with a count of one
    // replaces this handle's share.
    if (mValue != nullptr && mValue->referenceCount.load(std::memory_order_acquire) == 1)
        return *mValue;
    auto* copy = new CKVFSTransformerValue(GetValue());
    copy->referenceCount.store(1, std::memory_order_relaxed);
    Release();
    mValue = copy;
    return *mValue;
}

void CVodirVFSTransformer::SetSearchMethod(VSubpathSearchMethod method)
{
    // An unchanged setting skips MakePrivate, so the transformer keeps sharing its value and stays
    // equal to its copies.
    if (GetSearchMethod() != method)
        MakePrivate().searchMethod = method;
}

void CVodirVFSTransformer::SetType(KVFSType type)
{
    if (GetType() != type)
        MakePrivate().type = type;
}

void CVodirVFSTransformer::SetExtensions(const std::unordered_map<NString, NString>& pairs)
{
    // Makes the value private even for an empty map, so this transformer stops equaling its former
    // copies. Game extensions differing only in case share one lowered key, and whichever the map
    // yields last wins.
    CKVFSTransformerValue& value = MakePrivate();
    for (const auto& [game, host] : pairs)
    {
        value.virtualToHost[game.GetLower()] = host;
        value.hostToVirtual[host.GetLower()] = game;
    }
}

int CVodirVFSTransformer::Compare(const CVodirVFSTransformer& other) const
{
    const CKVFSTransformerValue* mine = GetIdentity();
    const CKVFSTransformerValue* theirs = other.GetIdentity();
    // std::less gives a total order on unrelated pointers, which the built-in < does not promise.
    return std::less<const CKVFSTransformerValue*>()(mine, theirs) ? -1 : (mine == theirs ? 0 : 1);
}

size_t CVodirVFSTransformer::ApplyTransformation(const VodirVFS_SFile_t*, const char* subPath, size_t length,
                                                 std::string& buffer, size_t position) const
{
    // An empty or null sub-path returns 0 and leaves the buffer untouched rather than cut at
    // position.
    if (length == 0 || subPath == nullptr)
        return 0;
    size_t end = AppendChangedCase(subPath, length, buffer, position);
    // The "ignore" rule can copy an unmatched tail as given, so backslashes in the appended part
    // are converted afterwards.
    for (size_t at = position; at < end; ++at)
        if (buffer[at] == '\\')
            buffer[at] = '/';
    // Keys are lower case and compared byte for byte, so an upper-case ending matches only after
    // the lower rule. With kSubpathSearchLower and ".tga" -> ".png", "Maps\\Wall.TGA" becomes
    // "maps/wall.tga", then "maps/wall.png".
    end = RemapExtension(GetValue().virtualToHost, buffer, end);
    buffer.resize(end);
    return end;
}

size_t CVodirVFSTransformer::ApplyTransformation(const VodirVFS_VFile_t*, const char* subPath, size_t length,
                                                 std::string& buffer, size_t position) const
{
    if (length == 0 || subPath == nullptr)
        return 0;
    buffer.resize(position);
    buffer.append(subPath, length);
    const size_t end = RemapExtension(GetValue().hostToVirtual, buffer, buffer.size());
    buffer.resize(end);
    return end;
}

NString CVodirVFSTransformer::MakeSystemSubpath(const VodirVFS_SFile_t* node, const NString& subPath) const
{
    std::string buffer;
    // Position 0 means no base folder, so the "ignore" rule passes names unchanged here.
    ApplyTransformation(node, subPath.GetUTF8(), subPath.GetUTF8Size(), buffer, 0);
    return NString(buffer);
}

NString CVodirVFSTransformer::MakeVirtualSubpath(const NString& name) const
{
    std::string buffer;
    ApplyTransformation(static_cast<const VodirVFS_VFile_t*>(nullptr), name.GetUTF8(), name.GetUTF8Size(),
                        buffer, 0);
    return NString(buffer);
}

size_t CVodirVFSTransformer::AppendChangedCase(const char* text, size_t length, std::string& buffer,
                                               size_t position) const
{
    switch (GetSearchMethod())
    {
        case kSubpathSearchIgnore:
            return AppendCaseInsensitive(text, length, buffer, position);
        case kSubpathSearchLower:
            return AppendLowerCase(text, length, buffer, position);
        default:
            buffer.resize(position);
            buffer.append(text, length);
            return buffer.size();
    }
}

size_t CVodirVFSTransformer::RemapExtension(const std::unordered_map<NString, NString>& map,
                                            std::string& buffer, size_t end)
{
    // Where two keys match (one a suffix of the other), the longer one wins, whatever the map's order.
    const std::pair<const NString, NString>* best = nullptr;
    for (const auto& entry : map)
    {
        const std::string& key = entry.first.GetStdString();
        if (key.empty() || key.size() > end || buffer.compare(end - key.size(), key.size(), key) != 0)
            continue;
        // For "a.tar.gz" with keys ".gz" and ".tar.gz" both match, and the 7-byte key beats the
        // 3-byte one.
        if (best == nullptr || key.size() > best->first.GetUTF8Size())
            best = &entry;
    }
    if (best == nullptr)
        return end;
    const size_t start = end - best->first.GetUTF8Size();
    buffer.replace(start, best->first.GetUTF8Size(), best->second.GetStdString());
    return start + best->second.GetUTF8Size();
}

size_t CVodirVFSTransformer::AppendLowerCase(const char* text, size_t length, std::string& buffer,
                                             size_t position)
{
    buffer.resize(position);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    size_t at = 0;
    while (at < length)
    {
        if (bytes[at] < 0x80)
        {
            const char c = text[at++];
            buffer.push_back((c >= 'A' && c <= 'Z') ? char(c + 32) : c);
            continue;
        }
        const int32_t limit = length - at > 8 ? 8 : int32_t(length - at);
        int32_t used = 0;
        UChar32 code = 0;
        U8_NEXT(bytes + at, used, limit, code);
        if (used < 1)
            used = 1;
        const UChar32 lower = code < 0 ? code : u_tolower(code);
        if (code < 0 || lower == code)
            buffer.append(text + at, size_t(used)); // unchanged or undecodable: the bytes as they are
        else
        {
            uint8_t encoded[U8_MAX_LENGTH];
            int32_t size = 0;
            // The lower form may need a different byte count, e.g. U+0130 (2 bytes) lowers to "i"
            // (1 byte), so it is encoded afresh.
            U8_APPEND_UNSAFE(encoded, size, lower);
            buffer.append(reinterpret_cast<const char*>(encoded), size_t(size));
        }
        at += size_t(used);
    }
    return buffer.size();
}

size_t CVodirVFSTransformer::AppendCaseInsensitive(const char* text, size_t length, std::string& buffer,
                                                   size_t position)
{
    errno = 0;
    buffer.resize(position);
    // Without a base folder there is nothing to list: the names pass as given.
    if (position == 0)
    {
        buffer.append(text, length);
        return buffer.size();
    }
    // The caller leaves a separator just before position, as MergePaths does, so the base folder
    // is the text before it. E.g. with buffer "/data/", position 6 and "Maps\\Level1.bsp", "/data"
    // is listed for "Maps", then "/data/" followed by its found spelling is listed for
    // "Level1.bsp".
    size_t separator = position - 1;
    bool first = true;
    size_t at = 0;
    while (at < length)
    {
        // Empty components (doubled or leading separators, NULs) add nothing.
        if (IsComponentEnd(text[at]))
        {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < length && !IsComponentEnd(text[end]))
            ++end;
        if (!first)
        {
            separator = buffer.size();
            buffer.push_back('/');
        }
        const std::string name = FindEntryNoCase(buffer.substr(0, separator), text + at, end - at);
        if (name.empty())
        {
            // No match, or a folder that cannot be listed: the rest goes as given.
            buffer.append(text + at, length - at);
            break;
        }
        buffer.append(name);
        first = false;
        at = end;
    }
    // When every component matched, separators come out as single '/' and a trailing one is
    // dropped, so "a//b/" yields the found "a" and "b" joined by one '/'.
    return buffer.size();
}
