// Journal lines come from a hand-edited text file: any line must parse without harm.
#include "Events/CVodirEventRecorder.h"

#include "NString.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NString line(data, size, NStringEncoding::UTF8);
    CVodirEvent event;
    (void)CVodirEventRecorder::Get()->DecodeEvent(event, line);
    return 0;
}
