/*
 * Ties each restorer's lifetime to RenderDevice's restorer list, registering on construction and
 * removing on destruction.
 */
#include "reDeviceLostRestorer.h"

#include "reRenderDevice.h"

namespace QV
{

DeviceLostRestorer::DeviceLostRestorer(unsigned flags) : m_uFlags(flags)
{
    RenderDevice::RegisterRestorerObject(this);
}

DeviceLostRestorer::~DeviceLostRestorer()
{
    RenderDevice::UnregisterRestorerObject(this);
}

} // namespace QV
