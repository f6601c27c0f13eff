#pragma once

#include "Core/Vodir3DOverlay.h"
#include "Metal/CMetalPassKeys.h"

class CMetalDevice;

// The image overlay on Metal: the base with its two Metal programs.
class CMetalOverlay : public Vodir3DOverlay
{
  public:
    CMetalOverlay(CMetalDevice& device, OnlyCreatedByCMetalDevice);

    static const char* const kVertexSource;
    static const char* const kFragmentSource;

  protected:
    void CreateShaders() override;
};
