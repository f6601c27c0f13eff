/*
 * Loads the two buffer switches from the configuration key, changing each one only when its value
 * exists.
 */
#include "Direct3D/Shared/TvnD3D1xBufferSwitches.h"

#include "Direct3D/Shared/TvnD3DConfigRegistry.h"

void TvnD3D1xBufferSwitches::ReadFromRegistry()
{
    const NString align = "AlignStructuredBuffers";
    // Has is checked first because GetBoolean reads an absent value as false, which would clear a
    // switch set earlier.
    if (TvnD3DConfigRegistry::Has(align))
        sAlignStructuredBuffers = TvnD3DConfigRegistry::GetBoolean(align);
    const NString batch = "BatchStructuredUAVsAccess";
    if (TvnD3DConfigRegistry::Has(batch))
        sBatchStructuredUAVsAccess = TvnD3DConfigRegistry::GetBoolean(batch);
}
