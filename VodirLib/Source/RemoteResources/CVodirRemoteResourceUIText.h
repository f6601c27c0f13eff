#pragma once

#include "Strings/CVodirStrings.h"

// The localised text of a key.
inline NString Text(const char* key)
{
    return CVodirStrings::Get().GetString(key);
}
