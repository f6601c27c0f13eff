#pragma once

// The XML reader: a whole document in a block is parsed in one pass (by expat), and the caller's reader is
// called when each element opens and when it closes, with the element's tag, attributes, text and parent.

#include "blkBlock.h"
#include "crRefCounted.h"
#include "crStrID.h"

#include <string>
#include <vector>

namespace YOK
{

extern const char* const ErrXmlInvalidPointer;
extern const char* const ErrXmlStackError;
extern const char* const ErrXml;
// One text per expat error code 1 to 27, in expat's order; index 0 is unused.
extern const char* const ErrXmlCodes[28];
// The same texts by name (equal pointers to the table's entries).
extern const char* const ErrXmlNoMemory;
extern const char* const ErrXmlSyntax;
extern const char* const ErrXmlNoElements;
extern const char* const ErrXmlInvalidToken;
extern const char* const ErrXmlUnclosedToken;
extern const char* const ErrXmlPartialChar;
extern const char* const ErrXmlTagMismatch;
extern const char* const ErrXmlDuplicateAttribute;
extern const char* const ErrXmlJunkAfterDocElement;
extern const char* const ErrXmlParamEntityRef;
extern const char* const ErrXmlUndefinedEntity;
extern const char* const ErrXmlRecursiveEntityRef;
extern const char* const ErrXmlAsyncEntity;
extern const char* const ErrXmlBadCharRef;
extern const char* const ErrXmlBinaryEntityRef;
extern const char* const ErrXmlAttrExtrnEntityRef;
extern const char* const ErrXmlMisplacedXmlPi;
extern const char* const ErrXmlUnknownEncoding;
extern const char* const ErrXmlIncorectEncoding;
extern const char* const ErrXmlUnclosedCDataSection;
extern const char* const ErrXmlExternalEntityHandling;
extern const char* const ErrXmlNotStandalone;
extern const char* const ErrXmlUnexpectedState;
extern const char* const ErrXmlEntityDeclaredInPe;
extern const char* const ErrXmlFeatureRequestedInDtd;
extern const char* const ErrXmlCantChangeFeatureOnceParsing;
extern const char* const ErrXmlUnboundPrefix;

class IXmlParser;

class IXmlElement
{
  public:
    virtual ~IXmlElement() = default;
    virtual IXmlParser* GetParser() const = 0;
    virtual const char* GetTag() const = 0;
    virtual const StrID& GetTagStrID() const = 0;
    // Null for the root.
    virtual const IXmlElement* GetParent() const = 0;
    // The value of the first attribute with that name, null when there is none.
    virtual const char* GetAttrib(const StrID& name) const = 0;
    virtual int GetAttribInt(const StrID& name) const = 0;
    // A ',' is read as the decimal point.
    virtual float GetAttribFloat(const StrID& name) const = 0;
    virtual std::string GetAttribString(const StrID& name) const = 0;
    virtual unsigned GetAttribCount() const = 0;
    // StrID::null, or null texts, when the index is out of range.
    virtual const StrID& GetAttrib(unsigned index) const = 0;
    virtual const char* GetAttribName(unsigned index) const = 0;
    virtual const char* GetAttribData(unsigned index) const = 0;
    // The text standing directly inside the element (complete at EndElement).
    virtual const char* GetData() const = 0;
    virtual unsigned GetDataSize() const = 0;
};

// The caller's side. An element lives from its start tag to the return of EndElement.
class IXmlReader
{
  public:
    virtual const char* BeginElement(const IXmlElement* element) = 0;
    virtual const char* EndElement(const IXmlElement* element) = 0;
};

class IXmlParser : public virtual IRefCounted
{
  public:
    ~IXmlParser() override = default;
    // Null on success; the reader's error, the block's, or the document error's text.
    virtual const char* Parse(RCPtr<IBlock> block, IXmlReader* reader) = 0;
    // expat's message, line and column of the last document error (-1 when there is none).
    virtual const char* GetLastError() = 0;
    virtual int GetLastErrorRow() = 0;
    virtual int GetLastErrorColumn() = 0;
};

namespace XML
{
RCPtr<IXmlParser> CreateXmlParser();
}

} // namespace YOK
