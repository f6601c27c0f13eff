#pragma once

// Reporting of Direct3D failures: DX9Error logs the result's name and a message on "DX9"; DX9Critical logs the
// unsupported-hardware message on "QV".

#include <string>

namespace QV
{
void DX9Error(long result, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DX9Critical(long result, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text of the last DX9Error (diagnostics and tests).
std::string GetLastDX9ErrorText();
} // namespace QV
