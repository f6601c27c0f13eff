// JSON text from outside: the reader must reject or convert any bytes without reading past them.
#include "NJSONEncoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NJSONEncoder::Decode(NData(size, data));
    return 0;
}
