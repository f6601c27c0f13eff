#pragma once

namespace Vodir3D
{
// Gives the framework's crash reports the GPU list (model, device, video memory, graphics-API version,
// the current one marked) for their machine description. Called once at start.
void RegisterCrashReportGPUs();
} // namespace Vodir3D
