#pragma once

#include "NData.h"
#include "NFile.h"
#include "NString.h"
#include "NanoTypes.h"

#include <cerrno>
#include <cstdint>

// Standard folders of the application. They all live below one home folder, laid out like an
// application container.
enum NDirectoryLocation : int32_t
{
    kNLocationAppHome = 0,     // the home folder itself
    kNLocationDocuments = 1,   // "Documents"
    kNLocationCachedData = 2,  // "Library/Caches"
    kNLocationAppSupport = 3,  // "Library/Application Support"
    kNLocationPreferences = 4, // "Library/Preferences"
    kNLocationLogs = 5,        // "Library/Logs"
    kNLocationPictures = 6,    // "Pictures"
    kNLocationTemporary = 7,   // "tmp"
};

// Whose folder: the sandbox has only the user's, so both domains give the same folders.
enum NDirectoryDomain : int32_t
{
    kNDomainUser = 0,
    kNDomainSystem = 1,
};

// What a volume holds, in bytes.
struct NVolumeInfo
{
    uint64_t totalBytes = 0;     // fragment size x total blocks
    uint64_t availableBytes = 0; // fragment size x blocks available to unprivileged users
};

class NFileUtilities
{
  public:
    // The framework status for a POSIX error number.
    static NStatus GetErrno(int sysErr = errno);

    // The home folder: set by SetHomeDirectory, else the folder named by the environment variable
    // "NANO_HOME", else "<data home>/<program name>" (data home being $XDG_DATA_HOME or ~/.local/share).
    // An invalid file resets it to that default.
    static NFile GetHomeDirectory();
    static void SetHomeDirectory(const NFile& folder);

    // A standard folder, created when missing if `create` is set. Unknown locations give an invalid file.
    static NFile GetDirectory(NDirectoryLocation location, NDirectoryDomain domain = kNDomainUser,
                              bool create = true);

    // A new, empty file in the temporary folder, named after `name` ("Temporary" when empty) and made unique.
    static NFile GetTemporaryFile(const NString& name = NString());

    // A file named `name` in `folder` that did not exist before: the name itself when free, else the name
    // with a blank and a random hexadecimal number before the extension. The file is created empty, so the
    // name is reserved; an invalid file when the folder cannot hold it.
    static NFile GetUniqueFile(const NFile& folder, const NString& name);

    // File-system statistics of the volume holding `file`.
    static NStatus GetVolumeInfo(const NFile& file, NVolumeInfo& info);

    // Whole-file helpers. GetFileText detects the encoding from a byte-order mark, else takes UTF-8 when
    // the bytes are valid UTF-8 and Windows-1252 when not.
    static NData GetFileData(const NFile& file);
    static NStatus SetFileData(const NFile& file, const NData& data);
    static NString GetFileText(const NFile& file);
    static NString GetFileText(const NFile& file, NStringEncoding encoding);
    static NStatus SetFileText(const NFile& file, const NString& text,
                               NStringEncoding encoding = NStringEncoding::UTF8);
};
