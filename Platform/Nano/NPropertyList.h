#pragma once

#include "NData.h"
#include "NFile.h"
#include "NString.h"
#include "NVariant.h"

// XML property lists: "plist" documents of dict, array, string, integer, real, true, false, data (base64) and
// date elements. Dictionaries become NDictionary, arrays NArray, integers int64_t, reals double, data NData;
// a date stays its text.
class NPropertyList
{
  public:
    // The document's top-level value; an empty variant when the text is no property list.
    static NVariant Decode(const NData& data);
    static NVariant Load(const NFile& file);

    // The value as a property-list document; values of other types are left out.
    static NString Encode(const NVariant& value);
};
