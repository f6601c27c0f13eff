#pragma once

#include "NData.h"
#include "NString.h"
#include "NVariant.h"

// Reads JSON text into variants: objects become NDictionary, arrays NArray, strings NString, whole numbers
// int64_t, other numbers double, booleans bool. A null member of an object is left out; a null element of an
// array is an empty variant.
class NJSONEncoder
{
  public:
    // The value of the document; an empty variant when the text is not JSON (or nests too deeply). A leading
    // UTF-8 byte-order mark is skipped.
    static NVariant Decode(const NData& data);
    static NVariant Decode(const NString& text);
};
