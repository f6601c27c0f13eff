#pragma once

#include "NData.h"
#include "NString.h"

#include <cstddef>
#include <cstdint>
#include <optional>

// Keychain items over a store held in this process's memory only: nothing is ever written to a file or a
// log. Items are matched on their class and on every attribute the query names; an attribute left unset
// matches any value.
using OSStatus = int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;

enum SecItemClass : int32_t
{
    kSecClassGenericPassword = 1,
};

struct SecItemQuery
{
    SecItemClass itemClass = kSecClassGenericPassword;
    std::optional<NString> service;
    std::optional<NString> account;
    std::optional<NString> accessGroup;
    NData data; // the secret, for SecItemAdd
};

// What a match gives back; an item may lack an account.
struct SecItemResult
{
    NString service;
    std::optional<NString> account;
    NString accessGroup;
    NData data;
};

// Adds an item; errSecDuplicateItem when one with the same class, service, account and group exists,
// errSecParam without a service.
OSStatus SecItemAdd(const SecItemQuery& item);
// The first matching item; errSecItemNotFound when none matches.
OSStatus SecItemCopyMatching(const SecItemQuery& query, SecItemResult* result);
// Deletes every matching item; errSecItemNotFound when none matches.
OSStatus SecItemDelete(const SecItemQuery& query);

// Test surface: the number of items, the number of look-ups made, an item without an account, and an
// empty store.
size_t SecItemCountForTesting();
size_t SecItemLookupsForTesting();
OSStatus SecItemAddWithoutAccountForTesting(const SecItemQuery& item);
void SecItemResetForTesting();
