/*
 * Checks that a token stream is shader bytecode within the byte limit, copies it to a malloc'ed
 * block and hashes the copy.
 */
#include "Direct3D/Legacy/Shared/TvnDirect3DShaderBinary.h"

#include "Direct3D/Legacy/Shared/TvnShaderBytecode.h"

#include <metrohash/metrohash128.h>

#include <cstdlib>
#include <cstring>

TvnDirect3DShaderBinary::TvnDirect3DShaderBinary(const unsigned int* tokens, size_t byteLimit)
{
    // Fewer than 4 bytes cannot hold even the version token.
    if (tokens == nullptr || byteLimit < 4 || !TvnShaderIsBinaryShader(tokens[0]))
        return;
    const size_t size = TvnGetShaderSize(tokens, byteLimit);
    if (size == 0)
        return;
    mIsShader = 1;
    // Bits 8 to 15 of the version token hold the major version: 0xFFFF0300 gives 3.
    const unsigned major = (tokens[0] >> 8) & 0xFF;
    mShaderModel1 = major == 1;
    mShaderModel3 = major == 3;
    mSize = size;
    mBytecode = static_cast<unsigned int*>(std::malloc(size));
    // When allocation fails, mIsShader and mSize stay set while the copy is null and the hash
    // stays zero.
    if (mBytecode == nullptr)
        return;
    std::memcpy(mBytecode, tokens, size);
    uint8_t hash[16];
    MetroHash128::Hash(reinterpret_cast<const uint8_t*>(mBytecode), size, hash, 0);
    std::memcpy(mHash, hash, 16);
}

TvnDirect3DShaderBinary::~TvnDirect3DShaderBinary()
{
    std::free(mBytecode);
}
