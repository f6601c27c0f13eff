#pragma once

#include "Core/Vodir3DTypes.h"
#include "NMutex.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

class TvnDirect3DShader;
class TvnDirect3DShaderBinary;

// Shares one shader object among creations of the same bytecode for the same stage. The map holds one COM
// reference on every shader in it.
class TvnDirect3DShaderDeduplicator
{
  public:
    // Enabled by the configuration's "EnableShaderDeduplicator".
    TvnDirect3DShaderDeduplicator();
    explicit TvnDirect3DShaderDeduplicator(bool enabled);
    ~TvnDirect3DShaderDeduplicator();
    TvnDirect3DShaderDeduplicator(const TvnDirect3DShaderDeduplicator&) = delete;
    TvnDirect3DShaderDeduplicator& operator=(const TvnDirect3DShaderDeduplicator&) = delete;

    bool IsEnabled() const { return mEnabled != 0; }
    // The registered shader of (stage, hash) in `out`, without a reference added.
    bool GetShader(Vodir3D::ShaderType stage, const TvnDirect3DShaderBinary* binary, TvnDirect3DShader** out);
    // Registers the shader with a reference; false (and the registered one in `out`) when one is there.
    bool AddShader(Vodir3D::ShaderType stage, const TvnDirect3DShaderBinary* binary, TvnDirect3DShader* shader,
                   TvnDirect3DShader** out);
    size_t GetCount();

  private:
    struct Key
    {
        uint32_t stage;
        uint8_t hash[16];
        bool operator==(const Key& other) const
        {
            return stage == other.stage && std::memcmp(hash, other.hash, 16) == 0;
        }
    };
    struct KeyHash
    {
        size_t operator()(const Key& key) const
        {
            uint32_t words[4];
            std::memcpy(words, key.hash, 16);
            return key.stage ^ words[0] ^ words[1] ^ words[2] ^ words[3];
        }
    };
    static Key MakeKey(Vodir3D::ShaderType stage, const TvnDirect3DShaderBinary& binary);

    uint8_t mEnabled = 0;
    std::unordered_map<Key, TvnDirect3DShader*, KeyHash> mShaders;
    NMutex mMutex{3000};
};
