#pragma once

#include "Core/Vodir3DTypes.h"
#include "NFunctionView.h"

#include <regex>
#include <string>

class TvnD3DShaderTranslation;

// What the game's override callback may do to a translated shader: rewrite its text and declare
// specialisation constants.
namespace ShaderOverrideUtilities
{
using Match = std::match_results<std::string::const_iterator>;

// Replaces every non-overlapping match of `pattern` by what `replace` returns for it. An empty match is
// replaced and then passed over by one character, so every pattern comes to an end.
void RegexReplace(std::string& text, const std::basic_regex<char>& pattern,
                  NFunctionView<std::string(const Match&)> replace);

// Registers the constant in the job's reflection and, when that succeeds, declares it in the job's text (Metal:
// before "using namespace metal;"; GLSL: before "void main()"). A null default takes the type's own.
void AddSpecConstant(TvnD3DShaderTranslation& job, const char* name, Vodir3D::SpecConstantType type, unsigned int index,
                     const char* defaultValue);
} // namespace ShaderOverrideUtilities
