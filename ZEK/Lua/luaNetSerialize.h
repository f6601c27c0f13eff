#pragma once

// The script value serialiser of the table "Network" (compact tagged bytes for peer messages), two hashes of
// script values, and the global Compress / Decompress / IsCompressed functions.

#include <cstddef>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// Deepest table nesting written; a reader accepts one level more (the empty table written at the limit).
inline constexpr int kSerializeMaxDepth = 9;
inline constexpr int kUnserializeMaxDepth = 10;
// Decompress refuses stored lengths above this, or above kMaxInflateRatio times the input.
inline constexpr size_t kMaxDecompressedSize = 64u << 20;
inline constexpr size_t kMaxInflateRatio = 1032;

void LoadLuaNetSerializeFuncs(lua_State* L);

void Helper_WriteValue(std::vector<unsigned char>& out, lua_State* L, int index, int depth);
// Pushes one decoded value and advances pos; false (nothing pushed) on truncated or unknown data.
bool Helper_ReadAndPushValue(lua_State* L, const std::vector<unsigned char>& in, size_t& pos);
void Helper_GetByAuthorityAndHandle(lua_State* L, int authority, int handle);

// The world-change hash hook; does nothing.
void UpdateHash(const char* event, const char* format, ...);

// The compressed form: "TSCLGL-J", the length, the zlib stream. Decompress gives false on any bad input.
bool CompressString(const unsigned char* data, size_t size, std::vector<unsigned char>& out);
bool DecompressString(const unsigned char* data, size_t size, std::vector<unsigned char>& out);

} // namespace ZEK
