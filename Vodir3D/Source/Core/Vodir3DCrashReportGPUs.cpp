/*
 * Gives the crash reporter a callback that, on each call, lists every GPU with its model, device,
 * video memory and API version, marking the current one.
 */
#include "Core/Vodir3DCrashReportGPUs.h"

#include "Analytics/CCrashReporter.h"
#include "Core/CVodirGPU.h"

void Vodir3D::RegisterCrashReportGPUs()
{
    CCrashReporter::SetGPUListProvider([] {
        std::vector<CCrashReporter::GPU> gpus;
        const CVodirGPU* current = CVodirGPU::GetCurrentGPU();
        for (const CVodirGPU* gpu : CVodirGPU::GetGPUList())
            gpus.push_back({gpu->modelName, gpu->deviceName, gpu->vramMegabytes, gpu->glVersion, gpu == current});
        return gpus;
    });
}
