/*
 * Maps a shader stage and bytecode hash to one shader object, so that bytecode already seen for a
 * stage can reuse that object; a registry flag turns it on. The map holds an external reference on
 * each stored shader, released when the deduplicator is destroyed, and lookups and inserts run
 * under a mutex.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderDeduplicator.h"

#include "Direct3D/Legacy/Shared/TvnDirect3DShader.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderBinary.h"
#include "Registry/CBrixRegistryAccessors.h"

// The registry flag is read once, when the deduplicator is constructed.
TvnDirect3DShaderDeduplicator::TvnDirect3DShaderDeduplicator()
    : TvnDirect3DShaderDeduplicator(
          GetBrixRegistryBoolean("Software\\Transvane\\Direct3D\\Config", "EnableShaderDeduplicator", HKEY_CURRENT_USER))
{
}

TvnDirect3DShaderDeduplicator::TvnDirect3DShaderDeduplicator(bool enabled) : mEnabled(enabled ? 1 : 0)
{
    mShaders.max_load_factor(1.0f);
}

TvnDirect3DShaderDeduplicator::~TvnDirect3DShaderDeduplicator()
{
    for (auto& [key, shader] : mShaders)
        shader->ExternalRelease();
    mShaders.clear();
}

TvnDirect3DShaderDeduplicator::Key TvnDirect3DShaderDeduplicator::MakeKey(Vodir3D::ShaderType stage,
                                                                          const TvnDirect3DShaderBinary& binary)
{
    // The stage is part of the key, so equal bytecode under two stages gives two entries.
    Key key{uint32_t(stage), {}};
    std::memcpy(key.hash, binary.GetHash(), 16);
    return key;
}

bool TvnDirect3DShaderDeduplicator::GetShader(Vodir3D::ShaderType stage, const TvnDirect3DShaderBinary* binary,
                                              TvnDirect3DShader** out)
{
    // When disabled every lookup is a miss; a hit hands out the stored pointer without adding a
    // reference.
    if (binary == nullptr || !mEnabled)
        return false;
    StNMutex lock(mMutex);
    auto found = mShaders.find(MakeKey(stage, *binary));
    if (found == mShaders.end())
        return false;
    if (out != nullptr)
        *out = found->second;
    return true;
}

bool TvnDirect3DShaderDeduplicator::AddShader(Vodir3D::ShaderType stage, const TvnDirect3DShaderBinary* binary,
                                              TvnDirect3DShader* shader, TvnDirect3DShader** out)
{
    if (!mEnabled || binary == nullptr || shader == nullptr)
        return false;
    StNMutex lock(mMutex);
    auto [at, inserted] = mShaders.emplace(MakeKey(stage, *binary), shader);
    // On a duplicate key the stored shader comes back through out, the call returns false and the
    // given shader gains no reference.
    if (!inserted)
    {
        if (out != nullptr)
            *out = at->second;
        return false;
    }
    // Only inserted shaders gain a reference, matched by the release in the destructor.
    shader->ExternalAddRef();
    return true;
}

size_t TvnDirect3DShaderDeduplicator::GetCount()
{
    StNMutex lock(mMutex);
    return mShaders.size();
}
