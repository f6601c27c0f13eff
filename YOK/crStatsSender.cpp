/*
 * Keeps a process-wide registry of statistics senders: each constructor inserts its object into
 * one priority-sorted list under a lock, each destructor removes it, and GetSenders hands out a
 * copy. The list is a function-local static, so it exists when the first sender is built. The
 * alive flag lets senders that outlive the list at exit skip it.
 */
#include "crStatsSender.h"

#include "crSync.h"

#include <list>
#include <utility>

namespace YOK
{

namespace
{

// Entries are (priority, sender) pairs in ascending priority.
struct TSSList
{
    CCriticalSection lock{"stats sender"};
    std::list<std::pair<int, StatsSender*>> entries;
    TSSList() { alive = true; }
    ~TSSList() { alive = false; }
    // Senders destroyed during exit after the list may find it gone.
    static inline bool alive = false;
};

TSSList& List()
{
    // Built on the first call, so a sender constructed during another file's static initialisation
    // still finds the list.
    static TSSList list;
    return list;
}

} // namespace

StatsSender::StatsSender(int priority)
{
    TSSList& list = List();
    CCriticalSectionGuard guard(list.lock);
    auto at = list.entries.begin();
    // Walks past every entry whose priority is at most the new one. For example, priorities 1, 3,
    // 3 plus a new 3 give 1, 3, 3, 3, with the new sender last among equals.
    while (at != list.entries.end() && at->first <= priority)
        ++at;
    list.entries.insert(at, {priority, this});
}

StatsSender::~StatsSender()
{
    if (!TSSList::alive)
        return;
    TSSList& list = List();
    CCriticalSectionGuard guard(list.lock);
    for (auto it = list.entries.begin(); it != list.entries.end(); ++it)
        if (it->second == this)
        {
            list.entries.erase(it);
            break;
        }
}

std::vector<StatsSender*> StatsSender::GetSenders()
{
    std::vector<StatsSender*> out;
    // Returns a copy taken under the lock, so callers walk it without holding the lock; it is
    // empty once the list has been destroyed.
    if (!TSSList::alive)
        return out;
    TSSList& list = List();
    CCriticalSectionGuard guard(list.lock);
    for (const auto& e : list.entries)
        out.push_back(e.second);
    return out;
}

} // namespace YOK
