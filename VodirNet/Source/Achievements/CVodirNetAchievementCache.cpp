/*
 * Stores one user's achievement set in a scrambled file through CVodirNetScrambledCache, whose
 * parameters, key table, signature and file name are all set in the constructor. Serialize writes
 * the set's XML, or deletes the file when the set is empty. Deserialize opens the file, ReadFrom
 * reads and unscrambles its contents, and ReadContents parses the XML into the caller's set.
 */
#include "Achievements/CVodirNetAchievementCache.h"

#include <string>

namespace
{
const uint8_t kSignature[4] = {'F', 'R', 'O', 'G'};
// The scrambler's key table; cache files are read only by this client.
const uint8_t kKeys[31] = {0x5C, 0xA1, 0x3E, 0x97, 0x0B, 0xD4, 0x62, 0xF8, 0x19, 0x8E, 0x47,
                           0xB3, 0x2A, 0xE5, 0x71, 0x0D, 0xC6, 0x58, 0x9F, 0x34, 0xEB, 0x26,
                           0x83, 0x4A, 0xFD, 0x15, 0x6E, 0xB9, 0x07, 0xD2, 0x7B};
} // namespace

CVodirNetAchievementCache::CVodirNetAchievementCache(CVodirNetUserID user)
{
    mCache.mMultiplier = 17;
    mCache.mAddend = 11;
    mCache.mModulus = 31;
    mCache.mStartPosition = 5;
    mCache.mKeyTable = kKeys;
    mCache.mSignature = kSignature;
    // The file name is the prefix followed by the decimal user id, so each user, and id 0, gets a
    // separate file.
    mCache.mFileName = NString(kFilePrefix + std::to_string(user.GetID()));
}

NStatus CVodirNetAchievementCache::Serialize(const CVodirNetAchievementDict& set)
{
    if (!set.IsEmpty())
        return mCache.WriteScrambled(set.ToXMLData());
    NFile file;
    const NStatus status = mCache.GetFile(false, file);
    // A file that does not exist is nothing to delete, and the lookup status is returned as it is.
    if (status != kNoErr || !file.IsValid() || !file.Exists())
        return status;
    return file.Delete();
}

VodirNetErr CVodirNetAchievementCache::ReadContents(const NData& contents, CVodirNetAchievementDict& set)
{
    CVodirNetAchievementDict read;
    // The caller's set is touched only after a full parse succeeds, so a bad file leaves it
    // intact.
    if (read.FromXMLData(contents) != kKNetErr_None)
        return kKNetErr_UnrecognizedFormat;
    // An empty list adds nothing.
    if (!read.IsEmpty())
        set = std::move(read);
    return kKNetErr_None;
}

VodirNetErr CVodirNetAchievementCache::Deserialize(CVodirNetAchievementDict& set)
{
    NFile file;
    if (mCache.GetFile(false, file) != kNoErr || !file.IsValid() || !file.Exists())
        return kKNetErr_None;
    NFileHandle handle;
    if (handle.Open(file, NFilePermission::Read) != kNoErr)
        return kKNetErr_LocalFileError;
    const VodirNetErr result = ReadFrom(handle, set);
    handle.Close();
    return result;
}

VodirNetErr CVodirNetAchievementCache::ReadFrom(NFileHandle& file, CVodirNetAchievementDict& set)
{
    NData scrambled;
    if (mCache.Read(scrambled, file) != kNoErr)
        return kKNetErr_UnrecognizedFormat;
    return ReadContents(mCache.Scramble(scrambled), set);
}
