/*
 * Walks a buffer of host change records, bounds-checking each header and name against the reported
 * byte count. It turns each name into a prefixed, '/'-separated UTF-8 path and reports it with its
 * mapped change type.
 */
#include "FileSystems/fsChangeRecords.h"

#include "dtUTF8.h"

#include <windows.h>

#include <cstring>

namespace YOK
{

namespace
{

struct TChangeRecord
{
    DWORD NextEntryOffset;
    DWORD Action;
    DWORD FileNameLength; // bytes
    WCHAR FileName[1];
};
static_assert(sizeof(TChangeRecord) == 16);
static_assert(offsetof(TChangeRecord, FileName) == 12);

} // namespace

void ParseChangeRecords(const unsigned char* buffer, size_t bytes, const std::string& prefix,
                        const std::function<void(const std::string&, NotificationInfo::ChangeType)>& add)
{
    constexpr size_t head = offsetof(TChangeRecord, FileName);
    size_t at = 0;
    // at <= bytes keeps the subtraction from wrapping, and the second test ensures a whole 12-byte
    // header remains. An offset that runs past the end ends the walk here.
    while (at <= bytes && bytes - at >= head)
    {
        TChangeRecord record;
        // Copying the header out avoids reading DWORD fields at an unaligned address.
        std::memcpy(&record, buffer + at, head);
        const size_t nameAt = at + head;
        if (record.FileNameLength > bytes - nameAt)
            return;
        // Halving drops any odd trailing byte.
        std::u16string name(record.FileNameLength / 2, u'\0');
        std::memcpy(name.data(), buffer + nameAt, name.size() * 2);
        // A name stops at an embedded zero, as the host's terminated texts do.
        std::string path = prefix + UTF8::FromWchar(name.c_str(), nullptr);
        for (char& c : path)
            if (c == '\\')
                c = '/';
        switch (record.Action)
        {
        case 1: // added
        case 5: // renamed, new name
            add(path, NotificationInfo::Created);
            break;
        case 2: // removed
        case 4: // renamed, old name
            add(path, NotificationInfo::Deleted);
            break;
        case 3:
            add(path, NotificationInfo::Modified);
            break;
        default:
            break;
        }
        // A zero offset marks the last record; an offset that is not a multiple of 4 also stops
        // the walk.
        if (record.NextEntryOffset == 0 || record.NextEntryOffset % 4 != 0)
            return;
        at += record.NextEntryOffset;
    }
}

} // namespace YOK
