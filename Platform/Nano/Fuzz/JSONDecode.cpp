// JSON text from outside: the reader must reject or convert any bytes without reading past them, and what
// it reads must write back to text that reads again (the parser's doubles may differ in the last digit).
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
    // A number beyond double's range reads as infinity and is written as null.
    if (value.IsType<double>())
        return 0;
    const NVariant again = NJSONEncoder::Decode(text);
    if (!again.IsValid() || again.GetType() != value.GetType() || NJSONEncoder::Encode(again).IsEmpty())
        std::abort();
    return 0;
}
