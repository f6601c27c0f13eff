#pragma once

#include "Achievements/VodirNetAchievementTypes.h"
#include "Types/CVodirNetIDBase.h"
#include "Util/CVodirNetScrambledCache.h"

// The offline record of one user's unlocks (user id 0: the device's), a scrambled "FROG" file in the
// client's cache folder holding the unlocked-achievements XML.
class CVodirNetAchievementCache
{
  public:
    static constexpr const char* kFilePrefix = "VNACHVCACHE0U";

    explicit CVodirNetAchievementCache(CVodirNetUserID user);

    // Writes a non-empty set; an empty one deletes the file. The file status.
    NStatus Serialize(const CVodirNetAchievementDict& set);
    // A missing file is success with the set unchanged; an unreadable one kKNetErr_UnrecognizedFormat.
    VodirNetErr Deserialize(CVodirNetAchievementDict& set);
    // Reads an open cache file into a set: kKNetErr_UnrecognizedFormat for a wrong header or unreadable XML.
    VodirNetErr ReadFrom(NFileHandle& file, CVodirNetAchievementDict& set);
    // Reads the file's unscrambled contents into a set, for any bytes.
    static VodirNetErr ReadContents(const NData& contents, CVodirNetAchievementDict& set);

    NStatus GetFile(NFile& file) { return mCache.GetFile(false, file); }

  private:
    CVodirNetScrambledCache mCache;
};
