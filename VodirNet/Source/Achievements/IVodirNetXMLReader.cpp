#include "Achievements/IVodirNetXMLReader.h"

#include "NXMLEncoder.h"

VodirNetErr IVodirNetXMLReader::FromXMLData(const NData& bytes)
{
    // White space between elements is layout, not content.
    const std::unique_ptr<NXMLNode> document = NXMLEncoder::Decode(bytes, nullptr, kNXMLSkipWhitespace);
    if (document == nullptr)
        return kKNetErr_Unknown;
    return FromXMLNode(*document);
}
