#pragma once

#include "NData.h"
#include "NFile.h"
#include "NString.h"
#include "NXMLNode.h"
#include "NanoTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Elements nested deeper than this are refused: no reader of a tree needs more, and a hostile file could
// otherwise make every walk of the tree (and every caller's own) run out of stack.
inline constexpr size_t kNXMLMaxDepth = 256;
// The error code of a document refused for nesting deeper than kNXMLMaxDepth (beyond the parser's own).
inline constexpr int64_t kNXMLErrTooDeep = 1000;

// Where and why a document failed to parse. The code is the parser's error number (0 none), or
// kNXMLErrTooDeep.
struct NXMLStatus
{
    int64_t theError = 0;
    int64_t theLine = 0;
    int64_t theColumn = 0;
    int64_t theOffset = 0;
};

// Options of parsing.
enum NXMLFlags : uint32_t
{
    kNXMLNone = 0,
    kNXMLSkipWhitespace = 1u << 0, // drop text nodes that hold only XML whitespace
};

// Reads XML text into a tree of NXMLNode and writes trees back as text.
class NXMLEncoder
{
  public:
    // Parses a document; null when it is not well-formed or nests deeper than kNXMLMaxDepth (`status` then
    // tells where). The result is a Document node whose children are the top-level nodes.
    static std::unique_ptr<NXMLNode> Decode(const NData& data, NXMLStatus* status = nullptr,
                                            uint32_t flags = kNXMLNone);
    static std::unique_ptr<NXMLNode> Decode(const NString& text, NXMLStatus* status = nullptr,
                                            uint32_t flags = kNXMLNone);
    // Parses a file; null when it cannot be read or is not well-formed.
    static std::unique_ptr<NXMLNode> Load(const NFile& file, NXMLStatus* status = nullptr,
                                          uint32_t flags = kNXMLNone);

    // Text with the markup characters escaped so that a parser gives it back unchanged: the five predefined
    // entities, CR as a character reference (a parser would turn a raw one into LF), and characters XML
    // cannot hold replaced by U+FFFD. Attribute values also keep tab and LF as references, since a parser
    // turns raw ones into spaces there.
    static NString EncodeText(const NString& text, bool forAttribute = false);

    // The node as text (no declaration): elements with their attributes, text escaped, comments and
    // character data as they are. A Document writes its children.
    static NString Encode(const NXMLNode& node);
};
