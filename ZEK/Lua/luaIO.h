#pragma once

// The "io" library over the engine file system: file handles hold a block of the file and a position of their own.

#include "blkBlock.h"
#include "crRefCounted.h"

#include <cstdint>
#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// The userdata of a file handle (registry name "TFileHandle").
struct TFileHandle
{
    YOK::RCPtr<YOK::IBlock> block; // null when closed
    uint32_t position = 0;
    bool text = false;
};

// The file system open flags for an io mode text ("r", "w+", "ab"...).
unsigned TransateOpenMode(std::string mode);

} // namespace ZEK
