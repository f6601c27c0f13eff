#pragma once

#include "Device/Vodir3DImGUI.h"
#include "Metal/CMetalPassKeys.h"

class CMetalDevice;

// The debug GUI on Metal: the base with its three Metal programs.
class CMetalImGUI : public Vodir3DImGUI
{
  public:
    CMetalImGUI(CMetalDevice& device, OnlyCreatedByCMetalDevice);

    // True only when all three programs compiled.
    bool CreateShaders() override;

    static const char* const kVertexSource;
    static const char* const kAlphaFragmentSource;
    static const char* const kColorFragmentSource;
};
