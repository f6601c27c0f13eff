#include "Device/Vodir3DDevice.h"

#include "Device/Vodir3DProfiler.h"
#include "Warmer/Vodir3DWarmer.h"

Vodir3DDevice::Vodir3DDevice() : mWarmer(std::make_unique<Vodir3DWarmer>(this)) {}

Vodir3DDevice::~Vodir3DDevice()
{
    DestroyWarmer();
}

void Vodir3DDevice::DestroyWarmer()
{
    mWarmer.reset();
}

void Vodir3DDevice::SetShowStatistics(bool show)
{
    if (show && !mProfiler)
        mProfiler = std::make_unique<Vodir3DProfiler>();
    else if (!show)
        mProfiler.reset();
}
