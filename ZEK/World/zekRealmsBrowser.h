#pragma once

// The realm list of a world: "realms.xml" names the realms (id, folder, description) and the default one.

#include "blkBlock.h"
#include "crStrID.h"

#include <string>
#include <vector>

namespace ZEK
{

struct RealmInfo
{
    RealmInfo(const YOK::StrID& id, const std::string& dir, const std::string& desc)
        : m_id(id), m_strDir(dir), m_strDesc(desc)
    {
    }
    YOK::StrID m_id;
    std::string m_strDir; // the world folder, "/", the folder named in the file, a final "/"
    std::string m_strDesc;
};

// Reads a realm list file, appending to list; the default index is the first entry with the default id (0
// when none matches). False when the file is missing or does not parse (entries read before stay).
bool RealLoadFile(const std::string& path, std::vector<RealmInfo>& list, unsigned& defaultIndex);
// The same over the file's bytes already in a block; path names the file (its folder is the realms' base).
bool RealLoadBlock(YOK::RCPtr<YOK::IBlock> block, const std::string& path, std::vector<RealmInfo>& list,
                   unsigned& defaultIndex);

namespace RealmsBrowser
{
void Init();
void Done();
bool LoadFile(const std::string& path);
const std::vector<RealmInfo>& GetRealms();
// Null when the default index is not below the list's size.
RealmInfo* GetDefault();
// Reads the file aside and copies its default entry; the process-wide list is not touched.
bool GetDefaultRealm(const std::string& path, RealmInfo& out);
RealmInfo* FindRealm(const YOK::StrID& id);
} // namespace RealmsBrowser

} // namespace ZEK
