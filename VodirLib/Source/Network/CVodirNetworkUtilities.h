#pragma once

#include "NData.h"

class CVodirNetworkUtilities
{
  public:
    // Decodes an HTTP/1.1 chunked body. Chunk extensions and the trailer are skipped; input that ends right
    // after a chunk's data counts as complete. On failure `output` is left as it was.
    static bool DecodeChunkedEncoding(const NData& input, NData& output);
};
