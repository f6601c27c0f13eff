#pragma once

#include <fileapi.h>

// Orders listing entries by name, code point by code point and exactly (capitals before small letters); a
// name that begins another comes first.
struct CWBrixNTFSFileSorter
{
    bool operator()(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) const;
};
