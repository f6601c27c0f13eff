#include "Formats/ioIni.h"
#include "blkMemBlock.h"

#include <cstddef>
#include <cstdint>

// Loads arbitrary text, reads every key back, and saves it; a second load of the saved text must succeed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    YOK::RCPtr<YOK::CHashIni> ini(new YOK::CHashIni());
    ini->Load(YOK::CreateStaticMemBlock(data, uint32_t(size)));
    YOK::RCPtr<YOK::IIni::IEnum> sections = ini->EnumSections();
    while (sections->Next())
    {
        YOK::RCPtr<YOK::IIni::IEnum> keys = ini->EnumKeys(sections->Name());
        while (keys->Next())
        {
            float values[3];
            ini->GetInt(sections->Name(), keys->Name());
            ini->GetFloats(sections->Name(), keys->Name(), values, 3);
            ini->GetColor(sections->Name(), keys->Name());
        }
    }
    YOK::RCPtr<YOK::IBlock> saved = YOK::CreateDynamicMemBlock(256);
    if (!ini->Save(saved) || !ini->Load(saved))
        __builtin_trap();
    return 0;
}
