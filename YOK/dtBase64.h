#pragma once

#include <cstdint>
#include <string>

namespace YOK
{
namespace Base64
{

// The alphabet of RFC 4648 followed by its pad character; a character's value is its position.
extern const char mimeTable[66];

// Base64 text of the bytes, a line break after every 76 output characters (line breaks included in the
// count). With escapedBreaks each break is a backslash and LF, so the text can sit inside a script string.
std::string Encode(const void* data, uint32_t size, bool escapedBreaks);

// Decodes text, skipping characters outside the alphabet. Returns the number of decoded bytes; at most
// outSize bytes are stored, and nothing when out is null.
uint32_t Decode(const char* text, void* out, uint32_t outSize);

} // namespace Base64
} // namespace YOK
