#pragma once

// Reporting of Direct3D failures: DX9Error logs the result's name and a message on "DX9"; DX9Critical logs the
// unsupported-hardware message on "QV".

namespace QV
{
void DX9Error(long result, const char* format, ...) __attribute__((format(printf, 2, 3)));
void DX9Critical(long result, const char* format, ...) __attribute__((format(printf, 2, 3)));
} // namespace QV
