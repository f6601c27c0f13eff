/*
 * Records (record, definition) pairs, with one value each. A pointer hash maps a record address to
 * the newest entry index for that record plus one. Entries for the same record form a chain
 * through Next in a stack allocator, newest first. The plus one keeps entry 0 from being stored as
 * a null pointer.
 */
#include "granny_visit_set.h"

namespace granny
{

namespace
{
// Next is the index of the older entry for the same record, or -1 at the chain's end.
struct visit_entry
{
    const void* Type;
    void* Value;
    int32 Next;
};

// head receives the chain's first index, or -1 for a record not yet seen, so AddVisit can link a
// new entry in front of it.
visit_entry* FindEntry(visit_set& set, const void* record, const void* type, int32* head)
{
    void* stored = nullptr;
    *head = -1;
    if (!GetHashedPointerData(*set.Records, record, stored))
        return nullptr;
    *head = int32(uintaddrx(stored)) - 1;
    for (int32 index = *head; index >= 0;)
    {
        visit_entry* entry = static_cast<visit_entry*>(GetStackUnit(set.Entries, index));
        if (!entry)
            return nullptr;
        if (entry->Type == type)
            return entry;
        index = entry->Next;
    }
    return nullptr;
}
} // namespace

bool InitializeVisitSet(visit_set& set)
{
    set.Records = NewPointerHash();
    if (!set.Records)
        return false;
    StackInitialize(set.Entries, sizeof(visit_entry), 1024);
    return true;
}

void FreeVisitSet(visit_set& set)
{
    DeletePointerHash(set.Records);
    set.Records = nullptr;
    StackCleanUp(set.Entries);
}

// A duplicate pair returns 0 and keeps its first value. If the hash update fails after the entry
// is allocated, -1 is returned.
int32 AddVisit(visit_set& set, const void* record, const void* type, void* value)
{
    int32 head;
    if (FindEntry(set, record, type, &head))
        return 0;
    int32 index;
    visit_entry* entry = static_cast<visit_entry*>(NewStackUnit(set.Entries, &index));
    if (!entry)
        return -1;
    entry->Type = type;
    entry->Value = value;
    entry->Next = head;
    if (!SetHashedPointerData(*set.Records, record, reinterpret_cast<void*>(uintaddrx(index + 1))))
        return -1;
    return 1;
}

// When value is given, it is set to null whenever the pair is absent.
bool FindVisit(visit_set& set, const void* record, const void* type, void** value)
{
    int32 head;
    visit_entry* entry = FindEntry(set, record, type, &head);
    if (value)
        *value = entry ? entry->Value : nullptr;
    return entry != nullptr;
}

} // namespace granny
