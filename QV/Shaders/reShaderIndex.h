#pragma once

// The shader pack's "binary.idx": lines SOURCEHASH "=" BINARYHASH separated by "\n".

#include <cstddef>
#include <string>
#include <unordered_map>

namespace QV
{

using ShaderIndex = std::unordered_map<std::string, std::string>;

// Adds the lines of the text (size bytes, need not be terminated) to the index: the part before the first
// "=" in lower case is the key, the rest of the line as it stands (a "\r" included) the value; a later key
// replaces an earlier one, lines without "=" are skipped.
void ParseShaderIndex(const char* data, size_t size, ShaderIndex& index);

} // namespace QV
