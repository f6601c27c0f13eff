#pragma once

#include "NFile.h"
#include "NString.h"

#include <vector>

// Where the game's data folder lives: the documents folder, the bundle, a folder of the game's choosing, or
// the runtime data folder named by the environment.
class CVodirRuntime
{
  public:
    struct SearchInfo
    {
        NString dataFolderName;
        NString runtimeFolderName;
        NFile preferencesFolder;
        NFile customDataFolder;
    };

    CVodirRuntime() = delete;

    // The first place that holds the data; an invalid file when none does. A folder chosen by the program
    // (its --world option) comes before every other place.
    static NFile FindDataRoot(const SearchInfo& info);
    static void SetChosenDataRoot(const NFile& folder);
    static NFile GetChosenDataRoot();

    // The folders FindDataRoot looks at, in its order, as paths (for the message when none holds the data).
    static std::vector<NString> GetSearchedFolders(const SearchInfo& info);

    // `base` followed along the "/"-separated `path` while every step is a folder (links to folders are
    // followed); an invalid file otherwise. An empty path gives `base`.
    static NFile UseIfExists(const NFile& base, const NString& path);

    static NFile LookupPreferences(const SearchInfo& info);
    static NFile LookupResources(const SearchInfo& info);
    static NFile LookupBesideApp(const SearchInfo& info);
    static NFile LookupRuntimeEnvar(const SearchInfo& info);
    static NFile LookupRuntimeFolder(const SearchInfo& info);

    // Unpacks a zip archive below `destination`. Refuses (as a damaged archive) entries with absolute
    // names, "..", backslashes or symbolic links, and never writes through a link. Each entry goes to a
    // temporary file beside its target, and the targets are replaced only once every entry has passed its
    // CRC check: on any failure nothing existing is changed, and `failure` says why.
    static bool ExtractZip(const NFile& zip, const NFile& destination, NString* failure = nullptr);

    // Asks the user for the data folder; there is nobody to ask on this platform.
    static bool PromptUserForDataRoot(const SearchInfo& info, NFile& root);
};
