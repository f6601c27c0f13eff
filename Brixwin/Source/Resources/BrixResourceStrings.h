#pragma once

#include <windows.h>

#include <NString.h>

#include <string>

namespace Brixwin
{
// Entry id % 16 of string block id / 16 + 1; empty when the block or entry is missing or damaged.
std::u16string CreateStringFromResource(HMODULE module, UINT id);
} // namespace Brixwin
