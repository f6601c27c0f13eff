#pragma once

#include "NData.h"
#include "NString.h"
#include "NVariant.h"

// Reads JSON text into variants and writes variants as JSON text. Reading: objects become NDictionary, arrays NArray, strings NString, whole numbers
// int64_t, other numbers double, booleans bool. A null member of an object is left out; a null element of an
// array is an empty variant.
class NJSONEncoder
{
  public:
    // The value of the document; an empty variant when the text is not strict JSON (or nests too deeply), and
    // when a string or key holds a NUL (\u0000), which NString cannot keep. A leading UTF-8 byte-order mark is
    // skipped.
    static NVariant Decode(const NData& data);
    static NVariant Decode(const NString& text);

    // Compact JSON text of a value: NDictionary an object (keys in order), NArray an array, NString a string,
    // bool true or false, integers as they are, float and double with a fraction or exponent so that they
    // read back as doubles (not-finite ones become null), an empty variant null. Strings escape quotes,
    // backslashes, control characters and U+2028/U+2029, so the text can stand inside script source. Empty
    // text when the value holds another type or nests too deeply.
    static NString Encode(const NVariant& value);
};
