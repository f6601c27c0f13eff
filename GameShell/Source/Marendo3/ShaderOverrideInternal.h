#pragma once

// Text helpers and shader checksums the HLSL and GLSL overrides share.

#include <array>
#include <string>

namespace ShaderOverrideText
{

// Constant types of the shader constant tables.
constexpr unsigned kBool = 0, kFloat = 1, kInt = 2;

inline bool IsChecksum(const std::string& checksum, const char* key)
{
    return checksum.size() == 32 && checksum == key;
}

inline bool Contains(const std::string& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

// Replaces the first match; false when there is none.
inline bool Replace(std::string& text, const std::string& find, const std::string& with)
{
    const size_t at = text.find(find);
    if (at == std::string::npos)
        return false;
    text.replace(at, find.size(), with);
    return true;
}

// Inserts before the first match; false when there is none.
inline bool InsertBefore(std::string& text, const std::string& find, const std::string& with)
{
    const size_t at = text.find(find);
    if (at == std::string::npos)
        return false;
    text.insert(at, with);
    return true;
}

// The game's water pixel shaders.
constexpr std::array<const char*, 6> kWaterChecksums = {
    "8ccd177e40bc2d2722892ccbbf66ed16", "f5d92d9ea63a70911a10501d449d345e",
    "a5f18d73897b1158fc0098afed33867d", "a4d1d4a1daa3852c5b74af3dbd92f3b1",
    "c247939196edd01c1bae5e8012a14feb", "88d0aef09c06df196981534f0281f3fe"};

} // namespace ShaderOverrideText
