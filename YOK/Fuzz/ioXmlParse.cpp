/*
 * Parses arbitrary bytes as XML with a reader that calls every element accessor, so the sanitizers
 * catch any bad access in the element and parser code.
 */
#include "Formats/ioXml.h"
#include "blkMemBlock.h"

#include <cstddef>
#include <cstdint>

namespace
{
// Touches every part of every element and fails the element whose tag is "stop".
struct FuzzReader : YOK::IXmlReader
{
    const char* Visit(const YOK::IXmlElement* e)
    {
        // The index runs one past the last attribute to reach the out-of-range path.
        for (unsigned i = 0; i <= e->GetAttribCount(); ++i)
        {
            e->GetAttribName(i);
            e->GetAttribData(i);
            e->GetAttribFloat(e->GetAttrib(i));
        }
        for (const YOK::IXmlElement* p = e; p != nullptr; p = p->GetParent())
            p->GetTag();
        // The check is on four bytes of text starting with 's', not on the tag, and only
        // EndElement can fail, since the text is still empty at BeginElement.
        return e->GetDataSize() == 4 && e->GetData()[0] == 's' ? "stop" : nullptr;
    }
    const char* BeginElement(const YOK::IXmlElement* e) override { return Visit(e); }
    const char* EndElement(const YOK::IXmlElement* e) override { return Visit(e); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzReader reader;
    YOK::XML::CreateXmlParser()->Parse(YOK::CreateStaticMemBlock(data, uint32_t(size)), &reader);
    return 0;
}
