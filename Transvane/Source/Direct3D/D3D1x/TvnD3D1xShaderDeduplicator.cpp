/*
 * Shares shader objects among creations of the same program. MakeKey builds a key from the stage
 * and bytes 4-19 of the bytecode, GetShader looks it up, and AddShader inserts it and takes one
 * external reference. Every table access runs under mLock, and the destructor gives those
 * references back after emptying the table.
 */
#include "Direct3D/D3D1x/TvnD3D1xShaderDeduplicator.h"

#include "Direct3D/D3D1x/TvnD3D1xShader.h"

#include <cstring>

bool TvnD3D1xShaderDeduplicatorKey::operator==(const TvnD3D1xShaderDeduplicatorKey& other) const
{
    // All five words are compared, stage included, so the same program in two stages gives two
    // entries.
    return std::memcmp(words, other.words, sizeof(words)) == 0;
}

size_t TvnD3D1xShaderDeduplicatorKeyHash::operator()(const TvnD3D1xShaderDeduplicatorKey& key) const
{
    // Equal keys always hash alike because every word takes part.
    return key.words[0] ^ key.words[1] ^ key.words[2] ^ key.words[3] ^ key.words[4];
}

TvnD3D1xShaderDeduplicator::TvnD3D1xShaderDeduplicator(bool enabled) : mEnabled(enabled), mLock(3000)
{
    // The table rehashes as soon as entries outnumber buckets.
    mTable.max_load_factor(1.0f);
}

TvnD3D1xShaderDeduplicator::~TvnD3D1xShaderDeduplicator()
{
    std::unordered_map<TvnD3D1xShaderDeduplicatorKey, TvnD3D1xShader*, TvnD3D1xShaderDeduplicatorKeyHash> table;
    {
        StNMutex lock(mLock);
        // Swapping under the lock and releasing afterwards keeps every ExternalRelease call
        // outside mLock.
        table.swap(mTable);
    }
    for (auto& entry : table)
        entry.second->ExternalRelease();
}

bool TvnD3D1xShaderDeduplicator::MakeKey(uint32_t type, const void* bytecode, size_t length,
                                         TvnD3D1xShaderDeduplicatorKey& key)
{
    if (bytecode == nullptr || length < kMinimumLength)
        return false;
    key.words[0] = type;
    // Copies 16 bytes from offset 4 into words 1-4; kMinimumLength of 32 makes sure those bytes
    // exist.
    std::memcpy(&key.words[1], static_cast<const uint8_t*>(bytecode) + 4, 16);
    return true;
}

bool TvnD3D1xShaderDeduplicator::GetShader(uint32_t type, const void* bytecode, size_t length, TvnD3D1xShader** out)
{
    TvnD3D1xShaderDeduplicatorKey key;
    if (!mEnabled || out == nullptr || !MakeKey(type, bytecode, length, key))
        return false;
    StNMutex lock(mLock);
    const auto found = mTable.find(key);
    if (found == mTable.end())
        return false;
    *out = found->second;
    return true;
}

bool TvnD3D1xShaderDeduplicator::AddShader(uint32_t type, const void* bytecode, size_t length,
                                           TvnD3D1xShader* shader, TvnD3D1xShader** existing)
{
    TvnD3D1xShaderDeduplicatorKey key;
    if (!mEnabled || shader == nullptr || !MakeKey(type, bytecode, length, key))
        return false;
    StNMutex lock(mLock);
    // emplace keeps the first shader on a duplicate key, so a second caller learns the kept one
    // through existing.
    const auto [entry, inserted] = mTable.emplace(key, shader);
    if (!inserted)
    {
        if (existing != nullptr)
            *existing = entry->second;
        return false;
    }
    // The reference is taken only for a new entry; the destructor gives it back.
    shader->ExternalAddRef();
    return true;
}

size_t TvnD3D1xShaderDeduplicator::GetCount()
{
    StNMutex lock(mLock);
    return mTable.size();
}
