// Shared by the sound fuzz programs.
#pragma once

#include "Sound/CSoundEffect.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

// OpenAL's null output, so that the effects may lock their data; started once per program.
inline void StartFuzzSound()
{
    static const bool sStarted = []
    {
        std::string folder = "/tmp/vodirlib-fuzz-openal-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr)
            std::abort();
        const std::string config = folder + "/alsoft.conf";
        std::ofstream(config) << "[general]\ndrivers = null\n";
        setenv("ALSOFT_CONF", config.c_str(), 1);
        CSoundEffect::Initialize3DSupport();
        return true;
    }();
    (void)sStarted;
}
