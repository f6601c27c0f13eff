#pragma once

#include <NString.h>

#include <vector>

// The Windows command line, assembled from the launch arguments.
namespace Brixwin
{
// The executable's virtual path in double quotes (the launch program when no location answers).
NString GetBrixExecutableArgument();
// The launch arguments with the executable argument first, filtered.
std::vector<NString> GetCurrentArguments();
// The arguments that are not empty joined by spaces, plus the extra text of the emulation's settings.
NString AssembleBrixCommandLine();
// Rewrites the GetCommandLine buffers when the assembled text changed.
void UpdateCommandLine();

// Removes the registered switches from the list, in place (after the platform's own filter).
void FilterBrixCommandLineArguments(std::vector<NString>& arguments);
void FilterBrixNativeArgs(std::vector<NString>& arguments);

// "--name" and "-name" name the switch "name".
NString GetTrimmedArgument(const NString& name);
} // namespace Brixwin
