#pragma once

#include <cstdint>

// Storage behind a mapping destination.
enum KVFSType : uint32_t
{
    kVFSTypeNone = 0,
    kVFSTypeFile = 1,
    kVFSTypePacked = 2,
    kVFSTypeRemote = 3,
    kVFSTypeGzip = 4,
};

// Casing rule of a mapping destination.
enum VSubpathSearchMethod : uint32_t
{
    kSubpathSearchUnset = 0,
    kSubpathSearchNative = 1,
    kSubpathSearchLower = 2,
    kSubpathSearchIgnore = 3,
};
