/*
 * Keeps keychain items in a vector inside one process-wide Store, created on first use and never
 * freed. Every call locks the store's mutex. Matches compares the class and each attribute the
 * query sets. Add copies a query into a StoredItem, refusing a query without a service and any
 * exact duplicate. Look-ups are counted for tests, and the test reset clears both the items and
 * the counter.
 */
#include "SecItem.h"

#include <mutex>
#include <vector>

namespace
{
struct StoredItem
{
    SecItemClass itemClass;
    NString service;
    // nullopt only for items added through SecItemAddWithoutAccountForTesting.
    std::optional<NString> account;
    NString accessGroup;
    NData data;
};

struct Store
{
    std::mutex lock;
    std::vector<StoredItem> items;
    size_t lookups = 0;
};

Store& GetStore()
{
    static auto* sStore = new Store();
    return *sStore;
}

bool Matches(const StoredItem& item, const SecItemQuery& query)
{
    if (item.itemClass != query.itemClass)
        return false;
    if (query.service && *query.service != item.service)
        return false;
    // A query that names an account never matches an item without one, not even when the query's
    // account is empty.
    if (query.account && (!item.account || *query.account != *item.account))
        return false;
    return !query.accessGroup || *query.accessGroup == item.accessGroup;
}

OSStatus Add(const SecItemQuery& item, bool withAccount)
{
    if (!item.service)
        return errSecParam;
    Store& store = GetStore();
    std::lock_guard guard(store.lock);
    // A missing group is stored as an empty NString, which a query for an empty group then
    // matches.
    StoredItem stored{item.itemClass, *item.service, std::nullopt, item.accessGroup.value_or(NString()), item.data};
    if (withAccount)
        stored.account = item.account.value_or(NString());
    // Exact equality on all four keys, unlike Matches: unset query fields are not wildcards here.
    for (const StoredItem& existing : store.items)
        if (existing.itemClass == stored.itemClass && existing.service == stored.service &&
            existing.account == stored.account && existing.accessGroup == stored.accessGroup)
            return errSecDuplicateItem;
    store.items.push_back(std::move(stored));
    return errSecSuccess;
}
} // namespace

OSStatus SecItemAdd(const SecItemQuery& item)
{
    return Add(item, true);
}

OSStatus SecItemCopyMatching(const SecItemQuery& query, SecItemResult* result)
{
    Store& store = GetStore();
    std::lock_guard guard(store.lock);
    // Counted even when nothing matches.
    store.lookups++;
    for (const StoredItem& item : store.items)
    {
        if (!Matches(item, query))
            continue;
        // Result may be null, which only tests whether an item exists; the first match in
        // insertion order wins.
        if (result != nullptr)
            *result = SecItemResult{item.service, item.account, item.accessGroup, item.data};
        return errSecSuccess;
    }
    return errSecItemNotFound;
}

OSStatus SecItemDelete(const SecItemQuery& query)
{
    Store& store = GetStore();
    std::lock_guard guard(store.lock);
    const size_t before = store.items.size();
    std::erase_if(store.items, [&query](const StoredItem& item) { return Matches(item, query); });
    // Success when the erase shrank the vector by at least one item.
    return store.items.size() == before ? errSecItemNotFound : errSecSuccess;
}

size_t SecItemCountForTesting()
{
    Store& store = GetStore();
    std::lock_guard guard(store.lock);
    return store.items.size();
}

size_t SecItemLookupsForTesting()
{
    Store& store = GetStore();
    std::lock_guard guard(store.lock);
    return store.lookups;
}

OSStatus SecItemAddWithoutAccountForTesting(const SecItemQuery& item)
{
    return Add(item, false);
}

void SecItemResetForTesting()
{
    Store& store = GetStore();
    std::lock_guard guard(store.lock);
    store.items.clear();
    store.lookups = 0;
}
