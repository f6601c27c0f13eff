#pragma once

#include "NString.h"

// Escaping of text for XML and URLs.
class CTextUtilities
{
  public:
    // The five XML special characters as entities; everything else unchanged.
    static NString XMLEncodeString(const NString& text);
    // Percent-encodes every UTF-8 byte except letters, digits, "-", ".", "_", "~" and `extra` (0: none).
    static NString URLEncodeString(const NString& text, char extra = 0);
    // Decodes "%hh" escapes (either case); a "%" without two hexadecimal digits stays as it is.
    static NString URLDecodeString(const NString& text);
};
