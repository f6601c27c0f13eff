#pragma once

#include "Types/VodirNetErr.h"

#include "NData.h"
#include "NXMLNode.h"

// Something read from an XML node of a document from outside.
class IVodirNetXMLReader
{
  public:
    virtual ~IVodirNetXMLReader() = default;
    virtual VodirNetErr FromXMLNode(const NXMLNode& node) = 0;
    // Parses the bytes as a UTF-8 document and reads its top; kKNetErr_Unknown when they are not well-formed.
    VodirNetErr FromXMLData(const NData& bytes);
};

// Something written as XML text.
class IVodirNetXMLWriter
{
  public:
    virtual ~IVodirNetXMLWriter() = default;
    virtual NData ToXMLData() const = 0;
};
