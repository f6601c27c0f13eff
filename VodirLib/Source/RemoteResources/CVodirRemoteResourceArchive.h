#pragma once

#include "NFile.h"
#include "NString.h"
#include "NanoTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Reads a zip archive of a remote-resource pack: its entries in archive order, each extracted to a file or
// folder. Entry names are outside data; they are only written below a folder after IsSafeEntryName and
// ResolveDestination have accepted them.
class CVodirRemoteResourceArchive
{
  public:
    struct Entry
    {
        std::string name; // as stored: '/' between components, a trailing '/' for a folder
        bool isFolder = false;
        uint64_t size = 0; // uncompressed bytes as the directory declares them
    };

    CVodirRemoteResourceArchive() = default;
    ~CVodirRemoteResourceArchive();
    CVodirRemoteResourceArchive(const CVodirRemoteResourceArchive&) = delete;
    CVodirRemoteResourceArchive& operator=(const CVodirRemoteResourceArchive&) = delete;

    // False when the file is missing or not a zip archive. An archive of no entries opens with a count of 0.
    bool Open(const NFile& file);
    void Close();
    bool IsOpen() const { return mHandle != nullptr || mEmpty; }
    uint64_t GetEntryCount() const { return mCount; }

    // Visits the entries in archive order, stopping at the first non-zero result of `visit`, which is
    // returned; kNErrMalformed when the directory cannot be read.
    NStatus VisitEntries(const std::function<NStatus(const Entry&)>& visit);
    // Inside VisitEntries: writes the current entry to `destination` (a folder entry makes the folder).
    // 0; kNErrDiskFull when a write fails; kNErrMalformed when the entry's data is bad.
    NStatus ExtractCurrent(const Entry& entry, const NFile& destination);

    // Whether a name may be written below a folder: a relative path of valid UTF-8 whose components are
    // neither empty, "." nor ".."; no backslash, no drive or stream colon, no control character.
    static bool IsSafeEntryName(std::string_view name);
    // folder/name for a safe name whose folders, made when missing, stay inside `folder` (no link leads
    // out). kNErrPermission for an unsafe name or a link leading out; kNErrIO when a folder cannot be made.
    static NStatus ResolveDestination(const NFile& folder, std::string_view name, NFile& destination);

  private:
    void* mHandle = nullptr; // unzFile
    bool mEmpty = false;     // open on an archive of no entries, which the zip reader cannot open
    uint64_t mCount = 0;
};
