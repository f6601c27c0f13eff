#pragma once

#include "AudioFile.h"
#include "SoundFileReader.h"

// What an AudioFileID points at.
struct AudioFileObject
{
    SoundFileReader reader;
    bool wrapped = false; // an extended-file wrapper reads it
};
