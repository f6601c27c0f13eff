/*
 * Adapts the realm module's global realm list to IRealmList. Each call that can change that list
 * (Init, Done, LoadFile) copies it afterwards into a vector of RealmEntry, and lookups search the
 * copy. GetRealmsBrowserList returns one function-local instance. Entries returned by FindRealm
 * and GetDefault point into the copy, so they are invalid after the next refresh.
 */
#include "zekRealmList.h"

#include "zekRealmsBrowser.h"

namespace ZEK
{

namespace
{
class RealmsBrowserList final : public IRealmList
{
  public:
    void Init() override
    {
        RealmsBrowser::Init();
        Refresh();
    }
    void Done() override
    {
        RealmsBrowser::Done();
        Refresh();
    }
    bool LoadFile(const std::string& path) override
    {
        const bool loaded = RealmsBrowser::LoadFile(path);
        Refresh();
        return loaded;
    }
    const std::vector<RealmEntry>& GetRealms() override { return m_entries; }
    const RealmEntry* GetDefault() override
    {
        const RealmInfo* info = RealmsBrowser::GetDefault();
        // The default is looked up by id in the copy; null when the module has none or it is
        // missing there.
        return info != nullptr ? FindRealm(info->m_id) : nullptr;
    }
    const RealmEntry* FindRealm(const YOK::StrID& id) override
    {
        for (const RealmEntry& entry : m_entries)
        {
            // Linear search; the first entry with the id wins.
            if (entry.id == id)
                return &entry;
        }
        return nullptr;
    }

  private:
    // The entries mirror the browser's list after every change of it.
    void Refresh()
    {
        m_entries.clear();
        for (const RealmInfo& info : RealmsBrowser::GetRealms())
            m_entries.push_back(RealmEntry{info.m_id, info.m_strDir, info.m_strDesc});
    }
    std::vector<RealmEntry> m_entries;
};
} // namespace

IRealmList& GetRealmsBrowserList()
{
    static RealmsBrowserList list;
    return list;
}

} // namespace ZEK
