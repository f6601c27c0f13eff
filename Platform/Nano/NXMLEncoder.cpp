/*
 * Builds an NXMLNode tree from XML through expat's callbacks, and writes trees back as text.
 * Decode makes a Document node, points a ParseState at it and registers the handlers. OnStart
 * descends into each new element and OnEnd climbs back through GetParent, while the text, comment
 * and character-data handlers add children to the current node. Nesting beyond kNXMLMaxDepth sets
 * a flag that stops the parser and makes every later handler return early. Encoding walks the tree
 * with an explicit stack and escapes text through EncodeText.
 */
#include "NXMLEncoder.h"

#include <expat.h>

#include <string>
#include <string_view>
#include <vector>

namespace
{
// Shared by every handler through expat's user data. current is the node that new children join,
// starting at the Document.
struct ParseState
{
    XML_Parser parser = nullptr;
    NXMLNode* current = nullptr;
    size_t depth = 0; // open elements
    bool inCData = false;
    // Once set, it stays set for the rest of the parse, so no handler changes the tree again.
    bool tooDeep = false;
};

// Joins the new piece to the last child when that child has the same type; otherwise adds a new
// child. Text delivered as "ab" then "c" becomes one Text node "abc".
void AppendText(ParseState& state, NXMLNodeType type, const char* text, size_t size)
{
    NXMLNode* last = state.current->GetChildCount() == 0
                         ? nullptr
                         : state.current->GetChild(state.current->GetChildCount() - 1);
    // The parser delivers text in pieces; neighbouring pieces form one node.
    if (last != nullptr && last->GetType() == type)
    {
        // In place: copying the text for each piece would make long text quadratic.
        last->AppendTextValue(NString(std::string_view(text, size)));
        return;
    }
    state.current->AddChild(std::make_unique<NXMLNode>(type, NString(std::string_view(text, size))));
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes)
{
    auto& state = *static_cast<ParseState*>(user);
    if (state.tooDeep)
        return;
    // depth is raised before the test, so the element at depth 257 is the first one refused, and
    // the stop surfaces as a failed XML_Parse.
    if (++state.depth > kNXMLMaxDepth)
    {
        state.tooDeep = true;
        XML_StopParser(state.parser, XML_FALSE);
        return;
    }
    auto element = std::make_unique<NXMLNode>(NXMLNodeType::Element, NString(name));
    // Expat gives attributes as a null-terminated list of alternating names and values.
    for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
        element->SetElementAttribute(NString(attributes[i]), NString(attributes[i + 1]));
    // The new element becomes current, so its content goes under it until OnEnd.
    state.current = state.current->AddChild(std::move(element));
}

void XMLCALL OnEnd(void* user, const XML_Char*)
{
    auto& state = *static_cast<ParseState*>(user);
    if (state.tooDeep)
        return; // the parser may still report the end of the refused element
    // Stepping back to the parent makes the following siblings join it.
    --state.depth;
    state.current = state.current->GetParent();
}

void XMLCALL OnText(void* user, const XML_Char* text, int size)
{
    auto& state = *static_cast<ParseState*>(user);
    if (state.tooDeep)
        return;
    // Text inside a CDATA section joins the CData node that OnCDataStart opened, because
    // AppendText merges pieces of the same type.
    AppendText(state, state.inCData ? NXMLNodeType::CData : NXMLNodeType::Text, text, size_t(size));
}

void XMLCALL OnComment(void* user, const XML_Char* text)
{
    auto& state = *static_cast<ParseState*>(user);
    if (state.tooDeep)
        return;
    state.current->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Comment, NString(text)));
}

void XMLCALL OnCDataStart(void* user)
{
    auto& state = *static_cast<ParseState*>(user);
    if (state.tooDeep)
        return;
    // The node is added before any text arrives. Because of that, a second adjacent section's text
    // joins its own new node instead of the first section's.
    state.inCData = true;
    // An empty section still counts as a node.
    state.current->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::CData));
}

void XMLCALL OnCDataEnd(void* user)
{
    // Needs no depth check, because it only clears the flag.
    static_cast<ParseState*>(user)->inCData = false;
}

// Only the four XML whitespace characters count, and empty text counts as whitespace too.
bool IsXMLWhitespace(const NString& text)
{
    for (char c : text.GetStdString())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

void DropWhitespace(NXMLNode& root)
{
    std::vector<NXMLNode*> pending{&root};
    while (!pending.empty())
    {
        NXMLNode& node = *pending.back();
        pending.pop_back();
        // Children are filtered before the push loop, so removed nodes are never visited. Only
        // Text nodes are tested, so blank CData nodes stay.
        node.RemoveChildrenIf([](const NXMLNode& child)
                              { return child.GetType() == NXMLNodeType::Text && IsXMLWhitespace(child.GetTextValue()); });
        for (const auto& child : node.GetChildren())
            if (child->GetChildCount() != 0)
                pending.push_back(child.get());
    }
}

bool IsAllowedCharacter(char32_t c)
{
    // Below 0x20 only tab, LF and CR are allowed; at 0x20 and above, surrogate halves, U+FFFE and
    // U+FFFF are refused.
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    return !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
}

void AppendUTF8(std::string& out, char32_t c)
{
    // Writes one code point as one to four bytes, chosen by its range. U+00E9 gives
    // 0xC0|(0xE9>>6)=0xC3, then 0x80|(0xE9&0x3F)=0xA9.
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    else
    {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void EncodeStart(const NXMLNode& node, std::string& out)
{
    // Writes what comes before a node's children: the whole node for text, comments and character
    // data, the opening tag for an element, and nothing for a Document.
    switch (node.GetType())
    {
    case NXMLNodeType::Document:
        break;
    case NXMLNodeType::Text:
        out += NXMLEncoder::EncodeText(node.GetTextValue()).GetStdString();
        break;
    case NXMLNodeType::Comment:
        out += "<!--" + node.GetTextValue().GetStdString() + "-->";
        break;
    case NXMLNodeType::CData:
        out += "<![CDATA[" + node.GetTextValue().GetStdString() + "]]>";
        break;
    case NXMLNodeType::Element:
        out += "<" + node.GetTextValue().GetStdString();
        for (const auto& attribute : node.GetElementAttributes())
            out += " " + attribute.first.GetStdString() + "=\"" +
                   NXMLEncoder::EncodeText(attribute.second, true).GetStdString() + "\"";
        // A childless element closes itself and is never pushed, so no end tag follows it.
        out += node.GetChildCount() == 0 ? "/>" : ">";
        break;
    }
}

// Written with a work list, like every walk of a tree.
void EncodeNode(const NXMLNode& root, std::string& out)
{
    // Each entry is a node and the index of its next child to write; the end tag is written when
    // the index reaches the count. For <a><b/></a>: write <a> and push (a,0), write <b/> without
    // pushing b, then the index 1 equals the count and </a> is written.
    std::vector<std::pair<const NXMLNode*, size_t>> stack;
    EncodeStart(root, out);
    if (root.GetChildCount() != 0)
        stack.emplace_back(&root, 0);
    while (!stack.empty())
    {
        auto& [node, next] = stack.back();
        if (next == node->GetChildCount())
        {
            if (node->IsElement())
                out += "</" + node->GetTextValue().GetStdString() + ">";
            stack.pop_back();
            continue;
        }
        const NXMLNode* child = node->GetChild(next++);
        EncodeStart(*child, out);
        // Only elements and Documents have their children written.
        if (child->GetChildCount() != 0 && (child->IsElement() || child->GetType() == NXMLNodeType::Document))
            stack.emplace_back(child, 0);
    }
}
} // namespace

std::unique_ptr<NXMLNode> NXMLEncoder::Decode(const NData& data, NXMLStatus* status, uint32_t flags)
{
    // status is reset first, so a success leaves every field 0.
    if (status != nullptr)
        *status = NXMLStatus();
    auto document = std::make_unique<NXMLNode>(NXMLNodeType::Document);
    ParseState state;
    state.current = document.get();

    // The encoding given here overrides any encoding the document declares.
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr)
    {
        if (status != nullptr)
            status->theError = XML_ERROR_NO_MEMORY;
        return nullptr;
    }
    state.parser = parser;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetCommentHandler(parser, OnComment);
    XML_SetCdataSectionHandler(parser, OnCDataStart, OnCDataEnd);

    // Feed in pieces: expat takes an int length.
    const uint8_t* bytes = data.GetData();
    size_t remaining = data.GetSize();
    bool ok = true;
    do
    {
        // Each piece is at most 2^30 bytes, which fits in int, and last is true only for the piece
        // that ends the data. Empty data still makes one final call with zero bytes, so the parser
        // judges it.
        const size_t piece = remaining > (1u << 30) ? (1u << 30) : remaining;
        const bool last = piece == remaining;
        if (XML_Parse(parser, reinterpret_cast<const char*>(bytes), int(piece), last) != XML_STATUS_OK)
        {
            ok = false;
            break;
        }
        bytes += piece;
        remaining -= piece;
    } while (remaining > 0);

    if (!ok && status != nullptr)
    {
        // A refused nesting reports kNXMLErrTooDeep instead of the parser's own stop code. The
        // position is where the parser stopped.
        status->theError = state.tooDeep ? kNXMLErrTooDeep : int64_t(XML_GetErrorCode(parser));
        status->theLine = int64_t(XML_GetCurrentLineNumber(parser));
        status->theColumn = int64_t(XML_GetCurrentColumnNumber(parser));
        status->theOffset = int64_t(XML_GetCurrentByteIndex(parser));
    }
    // The parser is freed on both paths; on failure, the partly built tree goes with document.
    XML_ParserFree(parser);
    if (!ok)
        return nullptr;
    // Whitespace is dropped only after parsing, when each run of text has been joined into one
    // node, so a run is judged as a whole.
    if (flags & kNXMLSkipWhitespace)
        DropWhitespace(*document);
    return document;
}

std::unique_ptr<NXMLNode> NXMLEncoder::Decode(const NString& text, NXMLStatus* status, uint32_t flags)
{
    const std::string& utf8 = text.GetStdString();
    return Decode(NData(utf8.size(), utf8.data()), status, flags);
}

std::unique_ptr<NXMLNode> NXMLEncoder::Load(const NFile& file, NXMLStatus* status, uint32_t flags)
{
    NStatus readStatus = kNoErr;
    const NData data = file.GetData(&readStatus);
    // A read failure is reported as XML_ERROR_NO_ELEMENTS with no position, and no parser is
    // created.
    if (readStatus != kNoErr)
    {
        if (status != nullptr)
        {
            *status = NXMLStatus();
            status->theError = XML_ERROR_NO_ELEMENTS;
        }
        return nullptr;
    }
    return Decode(data, status, flags);
}

NString NXMLEncoder::EncodeText(const NString& text, bool forAttribute)
{
    const std::u32string codePoints = text.GetUTF32();
    std::string out;
    // The UTF-8 size is a lower bound, because escapes only lengthen the text.
    out.reserve(text.GetUTF8Size());
    for (char32_t c : codePoints)
    {
        switch (c)
        {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // CR is always written as a reference. LF and tab stay raw in content but become
        // references in attributes.
        case '\r': out += "&#13;"; break;
        case '\n': out += forAttribute ? "&#10;" : "\n"; break;
        case '\t': out += forAttribute ? "&#9;" : "\t"; break;
        default: AppendUTF8(out, IsAllowedCharacter(c) ? c : char32_t(0xFFFD)); break;
        }
    }
    return NString(out);
}

NString NXMLEncoder::Encode(const NXMLNode& node)
{
    std::string out;
    // A Document writes nothing of its own, so the result is its children in order.
    EncodeNode(node, out);
    return NString(out);
}
