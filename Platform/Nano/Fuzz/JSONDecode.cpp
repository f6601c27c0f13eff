// JSON text from outside: the reader must reject or convert any bytes without reading past them, and what
// it reads must write back to text that reads as the same value.
#include "NJSONEncoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NVariant value = NJSONEncoder::Decode(NData(size, data));
    if (!value.IsValid())
        return 0;
    const NString text = NJSONEncoder::Encode(value);
    if (text.IsEmpty())
        std::abort();
    const NString again = NJSONEncoder::Encode(NJSONEncoder::Decode(text));
    if (again != text)
        std::abort();
    return 0;
}
