#pragma once

#include "NData.h"
#include "NString.h"

// The text's UTF-8 bytes, for a request body.
inline NData UTF8(const NString& text)
{
    return NData(text.GetUTF8Size(), text.GetUTF8());
}
