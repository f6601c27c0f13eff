#pragma once

#include <string>

// Per-thread names for the next shader and effect created on this thread.
void TvnSetShaderNameHint(const char* name);
void TvnSetShaderEffectNameHint(const char* name);
// Null while the hint is empty; valid until the hint is set again.
const char* TvnGetShaderNameHint();
const char* TvnGetShaderEffectNameHint();
// The shader hint, then "_" and the effect hint when that is set.
std::string TvnGetCombinedShaderNameHint();
