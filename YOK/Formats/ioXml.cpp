/*
 * Turns a document held in a block into calls on the caller's reader, using expat with its memory
 * taken from the engine allocator. Parse reads the whole block and hands it to expat in one final
 * call. expat's start, text and end callbacks push a new element on a stack, add text to the
 * element on top, and pop the element after the reader's EndElement. The stack gives each element
 * its parent and owns the elements; any left after a failed parse are deleted. A reader's error
 * stops expat and becomes Parse's result, while a document error keeps expat's code, line and
 * column for the GetLastError calls.
 */
#include "Formats/ioXml.h"

#include "memAllocator.h"

#include <expat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace YOK
{

const char* const ErrXmlInvalidPointer = "XML Invalid Pointer";
// Returned when an end tag arrives while no element is open.
const char* const ErrXmlStackError = "XML Stack Error";
const char* const ErrXml = "XML Error";
constexpr const char* ErrXmlCodes[28] = {
    nullptr,
    "XML No Memory",
    "XML Syntax Error",
    "XML No Elements",
    "XML Invalid Token",
    "XML Unclosed Token",
    "XML PartitialChar",
    "XML Tag Mismatch",
    "XML Duplicate Attribute",
    "XML Junk After Doc Element",
    "XML Param Entity Ref",
    "XML Undefined Entity",
    "XML Recursive Entity Ref",
    "XML Async Entity",
    "XML Bad Char Ref",
    "XML Binary Entity Ref",
    "XML Attr Extrn Entity Ref",
    "XML Misplaced Xml Pi",
    "XML Unknown Encoding",
    "XML Incorect Encoding",
    "XML Unclosed CData Section",
    "XML External Entity Handling",
    "XML Not Stand alone",
    "XML Unexpected State",
    "XML Entity Declared In Pe",
    "XML Feature Requested In Dtdm",
    "XML Can't Change Feature Once Parsing",
    "XML Unbound Prefix",
};
const char* const ErrXmlNoMemory = ErrXmlCodes[1];
const char* const ErrXmlSyntax = ErrXmlCodes[2];
const char* const ErrXmlNoElements = ErrXmlCodes[3];
const char* const ErrXmlInvalidToken = ErrXmlCodes[4];
const char* const ErrXmlUnclosedToken = ErrXmlCodes[5];
const char* const ErrXmlPartialChar = ErrXmlCodes[6];
const char* const ErrXmlTagMismatch = ErrXmlCodes[7];
const char* const ErrXmlDuplicateAttribute = ErrXmlCodes[8];
const char* const ErrXmlJunkAfterDocElement = ErrXmlCodes[9];
const char* const ErrXmlParamEntityRef = ErrXmlCodes[10];
const char* const ErrXmlUndefinedEntity = ErrXmlCodes[11];
const char* const ErrXmlRecursiveEntityRef = ErrXmlCodes[12];
const char* const ErrXmlAsyncEntity = ErrXmlCodes[13];
const char* const ErrXmlBadCharRef = ErrXmlCodes[14];
const char* const ErrXmlBinaryEntityRef = ErrXmlCodes[15];
const char* const ErrXmlAttrExtrnEntityRef = ErrXmlCodes[16];
const char* const ErrXmlMisplacedXmlPi = ErrXmlCodes[17];
const char* const ErrXmlUnknownEncoding = ErrXmlCodes[18];
const char* const ErrXmlIncorectEncoding = ErrXmlCodes[19];
const char* const ErrXmlUnclosedCDataSection = ErrXmlCodes[20];
const char* const ErrXmlExternalEntityHandling = ErrXmlCodes[21];
const char* const ErrXmlNotStandalone = ErrXmlCodes[22];
const char* const ErrXmlUnexpectedState = ErrXmlCodes[23];
const char* const ErrXmlEntityDeclaredInPe = ErrXmlCodes[24];
const char* const ErrXmlFeatureRequestedInDtd = ErrXmlCodes[25];
const char* const ErrXmlCantChangeFeatureOnceParsing = ErrXmlCodes[26];
const char* const ErrXmlUnboundPrefix = ErrXmlCodes[27];

// expat's memory, from the engine allocator with the size in a 64-bit word in front.
void* expatAlloc(size_t size)
{
    // Zero gives null, and so does any size that would not fit the allocator's unsigned count once
    // the 8-byte header is added.
    if (size == 0 || size > 0xFFFFFFFFu - 8)
        return nullptr;
    auto* block = static_cast<uint64_t*>(Mem::Alloc(unsigned(size + 8)));
    if (block == nullptr)
        return nullptr;
    // The stored size lets expatRealloc know how many bytes to copy; the caller gets the address
    // just past it, and expatFree steps back one word to the start.
    block[0] = size;
    return block + 1;
}

void expatFree(void* p)
{
    if (p != nullptr)
        Mem::Free(static_cast<uint64_t*>(p) - 1);
}

// Allocates a fresh block and copies the smaller of the two sizes, so shrinking 10 bytes to 4
// copies 4; on failure it returns null and leaves p as it was.
void* expatRealloc(void* p, size_t size)
{
    if (p == nullptr)
        return expatAlloc(size);
    if (size == 0)
    {
        expatFree(p);
        return nullptr;
    }
    void* fresh = expatAlloc(size);
    if (fresh == nullptr)
        return nullptr;
    const size_t old = size_t(static_cast<uint64_t*>(p)[-1]);
    std::memcpy(fresh, p, old < size ? old : size);
    expatFree(p);
    return fresh;
}

namespace
{

class CXmlParser;

class CXmlElement : public IXmlElement
{
  public:
    struct Attribute
    {
        StrID id;
        std::string name;
        std::string value;
    };

    // expat passes attributes as name, value pairs ended by a null name; each pair is kept with an
    // ID made from its name for the lookups.
    CXmlElement(const char* tag, const IXmlElement* parent, IXmlParser* parser, const char** attributes)
        : m_tag(tag), m_id(tag), m_parent(parent), m_parser(parser)
    {
        m_attributes.reserve(8);
        for (const char** a = attributes; a != nullptr && a[0] != nullptr; a += 2)
            m_attributes.push_back({StrID(a[0]), a[0], a[1]});
    }

    // expat can deliver one run of text in several pieces, so each piece is added to the end.
    void Append(const char* text, int length) { m_data.append(text, size_t(length)); }

    IXmlParser* GetParser() const override { return m_parser; }
    const char* GetTag() const override { return m_tag.c_str(); }
    const StrID& GetTagStrID() const override { return m_id; }
    const IXmlElement* GetParent() const override { return m_parent; }
    const char* GetAttrib(const StrID& name) const override
    {
        for (const Attribute& a : m_attributes)
            if (a.id == name)
                return a.value.c_str();
        return nullptr;
    }
    int GetAttribInt(const StrID& name) const override
    {
        const char* value = GetAttrib(name);
        // atoi stops at the first non-digit: "12px" gives 12, and a missing or non-numeric value
        // gives 0.
        return value != nullptr ? std::atoi(value) : 0;
    }
    float GetAttribFloat(const StrID& name) const override
    {
        const char* value = GetAttrib(name);
        if (value == nullptr)
            return 0.0f;
        std::string text = value;
        // Only the first comma is changed: "1,5" gives 1.5, while "1,5,6" is read only up to its
        // second comma.
        const size_t comma = text.find(',');
        if (comma != std::string::npos)
            text[comma] = '.';
        return float(std::atof(text.c_str()));
    }
    std::string GetAttribString(const StrID& name) const override
    {
        const char* value = GetAttrib(name);
        return value != nullptr ? value : "";
    }
    unsigned GetAttribCount() const override { return unsigned(m_attributes.size()); }
    const StrID& GetAttrib(unsigned index) const override
    {
        return index < m_attributes.size() ? m_attributes[index].id : StrID::null;
    }
    const char* GetAttribName(unsigned index) const override
    {
        return index < m_attributes.size() ? m_attributes[index].name.c_str() : nullptr;
    }
    const char* GetAttribData(unsigned index) const override
    {
        return index < m_attributes.size() ? m_attributes[index].value.c_str() : nullptr;
    }
    const char* GetData() const override { return m_data.c_str(); }
    unsigned GetDataSize() const override { return unsigned(m_data.size()); }

  private:
    std::string m_tag;
    StrID m_id;
    std::string m_data;
    const IXmlElement* m_parent;
    IXmlParser* m_parser;
    std::vector<Attribute> m_attributes;
};

class CXmlParser : public IXmlParser, public virtual CRefCounted
{
  public:
    CXmlParser()
    {
        // expat makes every allocation through these three functions; the parser gets no encoding
        // override and no namespace processing.
        m_memory = {expatAlloc, expatRealloc, expatFree};
        m_parser = XML_ParserCreate_MM(nullptr, &m_memory, nullptr);
        XML_SetElementHandler(m_parser, &CXmlParser::OnStart, &CXmlParser::OnEnd);
        XML_SetCharacterDataHandler(m_parser, &CXmlParser::OnText);
        XML_SetUserData(m_parser, this);
        m_stack.reserve(8);
    }
    ~CXmlParser() override
    {
        ClearStack();
        if (m_parser != nullptr)
            XML_ParserFree(m_parser);
    }

    const char* Parse(RCPtr<IBlock> block, IXmlReader* reader) override
    {
        if (!block || reader == nullptr)
            return ErrXmlInvalidPointer;
        if (m_parser == nullptr)
            return ErrXmlCodes[1];
        m_reader = reader;
        // expat takes the document's length as an int.
        if (block->GetSize() > uint64_t(INT32_MAX))
            return ErrXmlNoMemory;
        std::vector<char> buffer(block->GetSize());
        if (const char* err = block->Read(0, buffer.data(), uint32_t(buffer.size())))
            return err;
        m_abort = nullptr;
        // The final flag 1 marks this buffer as the whole input, so unclosed elements are reported
        // as errors.
        m_status = XML_Parse(m_parser, buffer.data(), int(buffer.size()), 1);
        if (m_status == XML_STATUS_OK)
        {
            m_code = 0;
            m_row = m_column = -1;
            return nullptr;
        }
        // The elements still open when parsing stopped are deleted here; their reader never sees
        // EndElement.
        ClearStack();
        // A stop asked for by a callback wins over expat's own code, and the row and column keep
        // their earlier values.
        if (m_abort != nullptr)
            return m_abort;
        m_code = int(XML_GetErrorCode(m_parser));
        m_row = int(XML_GetCurrentLineNumber(m_parser));
        m_column = int(XML_GetCurrentColumnNumber(m_parser));
        // expat codes above 27 fall back to the generic text.
        return m_code >= 1 && m_code <= 27 ? ErrXmlCodes[m_code] : ErrXml;
    }

    const char* GetLastError() override
    {
        // Uses the code kept by the last failed Parse; when expat gives no text for it, an empty
        // text is returned.
        const char* text = XML_ErrorString(XML_Error(m_code));
        return text != nullptr ? text : "";
    }
    int GetLastErrorRow() override { return m_row; }
    int GetLastErrorColumn() override { return m_column; }

  private:
    void ClearStack()
    {
        for (CXmlElement* e : m_stack)
            delete e;
        m_stack.clear();
    }
    // The error is stored first, so every callback expat still makes returns early and Parse can
    // return the error once XML_Parse fails.
    void Abort(const char* error)
    {
        m_abort = error;
        XML_StopParser(m_parser, XML_FALSE);
    }

    static void OnStart(void* user, const XML_Char* tag, const XML_Char** attributes)
    {
        auto* self = static_cast<CXmlParser*>(user);
        if (self->m_abort != nullptr)
            return;
        // The top of the stack is the innermost open element, so it becomes the parent; the root
        // gets null.
        const IXmlElement* parent = self->m_stack.empty() ? nullptr : self->m_stack.back();
        // Pushed before BeginElement, so ClearStack frees the element even if the reader fails.
        self->m_stack.push_back(new CXmlElement(tag, parent, self, attributes));
        if (const char* err = self->m_reader->BeginElement(self->m_stack.back()))
            self->Abort(err);
    }
    static void OnEnd(void* user, const XML_Char*)
    {
        auto* self = static_cast<CXmlParser*>(user);
        if (self->m_abort != nullptr)
            return;
        // expat matches end tags to start tags, so an empty stack here is reported as a stack
        // error.
        if (self->m_stack.empty())
            return self->Abort(ErrXmlStackError);
        // On a reader error the element stays on the stack for ClearStack to delete.
        if (const char* err = self->m_reader->EndElement(self->m_stack.back()))
            return self->Abort(err);
        // Deleted only after EndElement returns, so the pointer the reader got stays valid for the
        // whole call.
        delete self->m_stack.back();
        self->m_stack.pop_back();
    }
    static void OnText(void* user, const XML_Char* text, int length)
    {
        auto* self = static_cast<CXmlParser*>(user);
        // Text outside every element has no element to go to and is dropped.
        if (self->m_abort == nullptr && !self->m_stack.empty())
            self->m_stack.back()->Append(text, length);
    }

    XML_Memory_Handling_Suite m_memory;
    int m_status = 0;
    int m_code = 0;
    int m_row = -1;
    int m_column = -1;
    XML_Parser m_parser = nullptr;
    IXmlReader* m_reader = nullptr;
    std::vector<CXmlElement*> m_stack;
    // Set by Abort and cleared at the start of each Parse.
    const char* m_abort = nullptr;
};

} // namespace

namespace XML
{
RCPtr<IXmlParser> CreateXmlParser()
{
    return RCPtr<IXmlParser>(new CXmlParser());
}
} // namespace XML

} // namespace YOK
