// Recordings are files a tester hands in: any bytes must load without harm, and what loads must write back.
#include "Events/CVodirRecorder.h"

#include "NString.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NString text(data, size, NStringEncoding::UTF8);
    CVodirRecorder& recorder = CVodirRecorder::sRecorder;
    if (recorder.LoadRecordedEvents(text))
        (void)recorder.EncodeRecording(recorder.GetEntries());
    return 0;
}
