#pragma once

#include "NMutex.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class TvnD3D1xShader;

// A program's identity for sharing: its stage and the 128-bit container checksum at bytes 4-19.
struct TvnD3D1xShaderDeduplicatorKey
{
    uint32_t words[5] = {};
    bool operator==(const TvnD3D1xShaderDeduplicatorKey& other) const;
};

struct TvnD3D1xShaderDeduplicatorKeyHash
{
    size_t operator()(const TvnD3D1xShaderDeduplicatorKey& key) const;
};

// Hands out one shader object per program and stage, so repeated creations share every variant. Each entry
// holds one reference on its shader until the deduplicator goes.
class TvnD3D1xShaderDeduplicator
{
  public:
    // Programs shorter than this hold no whole container header and are never shared.
    static constexpr size_t kMinimumLength = 32;

    explicit TvnD3D1xShaderDeduplicator(bool enabled);
    ~TvnD3D1xShaderDeduplicator();
    TvnD3D1xShaderDeduplicator(const TvnD3D1xShaderDeduplicator&) = delete;
    TvnD3D1xShaderDeduplicator& operator=(const TvnD3D1xShaderDeduplicator&) = delete;

    // The shader made earlier for this program, no reference added.
    bool GetShader(uint32_t type, const void* bytecode, size_t length, TvnD3D1xShader** out);
    // Keeps `shader` for this program (one reference) and answers true; when one is kept already, answers
    // false and writes that one to `existing` (when not null).
    bool AddShader(uint32_t type, const void* bytecode, size_t length, TvnD3D1xShader* shader,
                   TvnD3D1xShader** existing);
    size_t GetCount();

  private:
    static bool MakeKey(uint32_t type, const void* bytecode, size_t length, TvnD3D1xShaderDeduplicatorKey& key);

    bool mEnabled;
    std::unordered_map<TvnD3D1xShaderDeduplicatorKey, TvnD3D1xShader*, TvnD3D1xShaderDeduplicatorKeyHash> mTable;
    NMutex mLock;
};
