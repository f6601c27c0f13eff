// XML from outside (rules, stock files, property lists, shared preferences, configuration): any bytes parse or
// fail cleanly, and a parsed tree copies, strips, searches and writes back as text that parses again.
#include "NXMLEncoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NData bytes(size, data);
    for (const uint32_t flags : {uint32_t(kNXMLNone), uint32_t(kNXMLSkipWhitespace)})
    {
        std::unique_ptr<NXMLNode> document = NXMLEncoder::Decode(bytes, nullptr, flags);
        if (document == nullptr)
            continue;
        const NXMLNode copy(*document);
        copy.FindElement("a");
        if (NXMLEncoder::Decode(NXMLEncoder::Encode(copy)) == nullptr)
            std::abort(); // what was written must read back
    }
    return 0;
}
