#pragma once

#include <cstddef>
#include <cstdint>

// A private copy of shader bytecode with its MetroHash128 (seed 0). Streams that are not shaders, or whose end
// token lies outside `byteLimit`, copy nothing and keep everything zero.
class TvnDirect3DShaderBinary
{
  public:
    TvnDirect3DShaderBinary(const unsigned int* tokens, size_t byteLimit = SIZE_MAX);
    ~TvnDirect3DShaderBinary();
    TvnDirect3DShaderBinary(const TvnDirect3DShaderBinary&) = delete;
    TvnDirect3DShaderBinary& operator=(const TvnDirect3DShaderBinary&) = delete;

    bool IsShader() const { return mIsShader != 0; }
    const unsigned int* GetTokens() const { return mBytecode; }
    uint64_t GetSize() const { return mSize; }
    const uint64_t (&GetHash() const)[2] { return mHash; }

    uint8_t mIsShader = 0;
    uint8_t mShaderModel1 = 0;
    uint8_t mShaderModel3 = 0;
    unsigned int* mBytecode = nullptr;
    uint64_t mSize = 0;
    uint64_t mHash[2] = {0, 0};
};
