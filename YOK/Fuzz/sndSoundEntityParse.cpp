#include "Formats/ioXml.h"
#include "Sound/sndSound.h"
#include "blkMemBlock.h"

#include <cstddef>
#include <cstdint>

// One entity file through its reader, then a few picks from what was read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    YOK::CSoundXmlReader reader;
    YOK::XML::CreateXmlParser()->Parse(YOK::CreateStaticMemBlock(data, uint32_t(size)), &reader);
    for (int i = 0; i < 4; ++i)
        reader.m_sound->PickSample();
    return 0;
}
