#pragma once

#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"

// Dynamic shader linkage is not supported: the object exists so that creating one succeeds.
class TvnD3D1xClassLinkage : public TvnD3D1xDeviceChild
{
  public:
    explicit TvnD3D1xClassLinkage(TvnD3D1xDevice& device) : TvnD3D1xDeviceChild(device, false, false) {}
};
