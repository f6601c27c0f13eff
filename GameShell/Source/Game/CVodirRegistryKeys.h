#pragma once

// The registry keys the shell's source files share.

#include <windows.h>

constexpr const char* kDirect3DKey = "Software\\Transvane\\Direct3D\\Config";
constexpr const char* kBrixConfigKey = "Software\\Brixwin\\Config";
inline const HKEY kRoot = HKEY_CURRENT_USER;
