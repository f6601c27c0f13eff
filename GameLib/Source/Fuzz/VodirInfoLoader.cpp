// The signed information file from the bundle: any bytes must be refused or read within their length.
#include "Application/CVodirInfo.h"

#include "NJSONEncoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NData payload;
    if (CVodirInfo::ReadSignedPayload(NData(size, data), payload))
        NJSONEncoder::Decode(payload);
    return 0;
}
