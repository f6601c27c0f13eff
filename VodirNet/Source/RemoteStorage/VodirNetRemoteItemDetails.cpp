/*
 * Translates shared-item records to and from the storage service's XML. The word helpers map enum
 * values to their wire words and back, falling back to private access or the plain item category
 * for anything unknown. The number readers turn malformed or overflowing decimal text into 0. Read
 * fills a VodirNetRemoteItemDetails from one storage-file element. AppendUpdate and AppendCreate
 * add request elements to a list made by MakeList, and FindList with GetItems walk a reply
 * document down to its storage-file elements.
 */
#include "RemoteStorage/VodirNetRemoteItemDetails.h"

#include <limits>
#include <string>

namespace VodirNetRemoteItemWords
{
// Any value other than public or invisible, including values outside the enum, is written as
// "private".
const char* AccessWord(int32_t access)
{
    if (access == kVodirNetRemoteItemAccessPublic)
        return "public";
    if (access == kVodirNetRemoteItemAccessInvisible)
        return "invisible";
    return "private";
}

// Matching is exact and case-sensitive; an unknown or empty word reads as private, so a reply
// never yields a value outside the enum.
EVodirNetRemoteItemAccess AccessFromWord(const NString& word)
{
    if (word == "public")
        return kVodirNetRemoteItemAccessPublic;
    if (word == "invisible")
        return kVodirNetRemoteItemAccessInvisible;
    return kVodirNetRemoteItemAccessPrivate;
}

// Unknown values and the plain item category both fall to the default word "item".
const char* CategoryWord(int32_t category)
{
    switch (category)
    {
        case kVodirNetRemoteStorageCategoryCollection:
            return "collection";
        case kVodirNetRemoteStorageCategorySave:
            return "save";
        case kVodirNetRemoteStorageCategorySaveManifest:
            return "save_manifest";
        default:
            return "item";
    }
}

// An unknown or empty word reads as the plain item category, the same as "item" would.
EVodirNetRemoteStorageCategory CategoryFromWord(const NString& word)
{
    if (word == "collection")
        return kVodirNetRemoteStorageCategoryCollection;
    if (word == "save")
        return kVodirNetRemoteStorageCategorySave;
    if (word == "save_manifest")
        return kVodirNetRemoteStorageCategorySaveManifest;
    return kVodirNetRemoteStorageCategoryItem;
}

uint64_t ReadUInt64(const NString& text)
{
    const std::string& digits = text.GetStdString();
    // Empty text gives 0, the same as malformed or overflowing text, so a result of 0 does not
    // prove the text held "0".
    if (digits.empty())
        return 0;
    uint64_t value = 0;
    for (char c : digits)
    {
        // No sign, space or separator is accepted: " 42", "+7" and "-1" all read as 0.
        if (c < '0' || c > '9')
            return 0;
        const uint64_t digit = uint64_t(c - '0');
        // Checked before multiplying so value*10+digit never wraps. "18446744073709551615" reads
        // in full. "18446744073709551616" fails at its last digit because 1844674407370955161
        // exceeds (max-6)/10 = 1844674407370955160.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

uint32_t ReadUInt32(const NString& text)
{
    const uint64_t value = ReadUInt64(text);
    // Values above 4294967295 give 0 rather than being cut to 32 bits, so 4294967297 reads as 0,
    // not 1.
    return value > std::numeric_limits<uint32_t>::max() ? 0 : uint32_t(value);
}
} // namespace VodirNetRemoteItemWords

NXMLNode* SimpleXMLNode::AddKeyValue(NXMLNode& parent, const NString& key, const NString& value)
{
    // The value is a separate text child; the pointer returned is the element, so callers can
    // still set attributes on it.
    NXMLNode* element = parent.AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Element, key));
    element->AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Text, value));
    return element;
}

bool SimpleXMLNode::GetNodeValue(const NXMLNode* node, NString& out)
{
    if (node == nullptr)
    {
        // Clearing keeps a reused output string from carrying an earlier value when the node is
        // missing.
        out.Clear();
        return false;
    }
    out = node->GetElementContents();
    return true;
}

namespace VodirNetRemoteItemXML
{
namespace
{
using namespace VodirNetRemoteItemWords;

// The child elements, whitespace and comments left out.
std::vector<const NXMLNode*> ChildElements(const NXMLNode* node)
{
    std::vector<const NXMLNode*> elements;
    if (node == nullptr)
        return elements;
    for (const auto& child : node->GetChildren())
        if (child->IsElement())
            elements.push_back(child.get());
    return elements;
}

// A missing node gives an empty string, which the word and number readers then turn into their
// fallbacks.
NString Text(const NXMLNode* node)
{
    NString text;
    SimpleXMLNode::GetNodeValue(node, text);
    return text;
}

NXMLNode* AddElement(NXMLNode& parent, const char* name)
{
    return parent.AddChild(std::make_unique<NXMLNode>(NXMLNodeType::Element, NString(name)));
}

NString Decimal(uint64_t value)
{
    return NString(std::to_string(value));
}

// Produces name > string xml:lang="en" > text; only the one English string is ever written.
void AddLocalised(NXMLNode& parent, const char* name, const NString& text)
{
    NXMLNode* holder = AddElement(parent, name);
    NXMLNode* string = SimpleXMLNode::AddKeyValue(*holder, "string", text);
    string->SetElementAttribute("xml:lang", "en");
}

// An empty id vector still writes the empty list element.
void AddIdList(NXMLNode& parent, const char* name, const char* itemName, const std::vector<uint64_t>& ids)
{
    NXMLNode* list = AddElement(parent, name);
    for (uint64_t id : ids)
        SimpleXMLNode::AddKeyValue(*list, itemName, Decimal(id));
}
} // namespace

bool Read(const NXMLNode& element, VodirNetRemoteItemDetails& record, NString* manifestName)
{
    bool ok = true;
    // After the first missing required element this returns null for every later name, so the
    // remaining required fields are left alone. Fields already filled keep their new values even
    // though Read returns false.
    const auto required = [&](const char* name) -> const NXMLNode* {
        if (!ok)
            return nullptr;
        const NXMLNode* node = element.GetChildElement(name);
        if (node == nullptr)
            ok = false;
        return node;
    };

    if (const NXMLNode* node = required("file-id"))
        record.fileId = ReadUInt64(Text(node));
    if (const NXMLNode* node = required("owner-id"))
        record.ownerId = CVodirNetUserID(VodirNetIDConvertFromIDString(Text(node)));
    // Divided by 1000 into the seconds the record keeps, dropping the remainder: 1500 becomes 1.
    if (const NXMLNode* node = required("last-modified-time"))
        record.updatedTime = ReadUInt64(Text(node)) / 1000;
    if (const NXMLNode* node = required("created-time"))
        record.createdTime = ReadUInt64(Text(node)) / 1000;
    if (const NXMLNode* node = required("checksum-crc32"))
        record.checksumCrc32 = ReadUInt32(Text(node));
    if (const NXMLNode* node = required("access"))
        record.access = AccessFromWord(Text(node));
    if (const NXMLNode* score = required("score"))
    {
        const NXMLNode* up = score->GetChildElement("up");
        const NXMLNode* down = score->GetChildElement("down");
        // Either child missing sets ok false, so num-subscribers is then skipped like any later
        // required element.
        if (up == nullptr || down == nullptr)
            ok = false;
        else
        {
            record.votesUp = ReadUInt32(Text(up));
            record.votesDown = ReadUInt32(Text(down));
        }
    }
    if (const NXMLNode* node = required("num-subscribers"))
        record.numSubscribers = ReadUInt32(Text(node));

    // The caller's string is only written when every required element was present and
    // manifest-name exists; otherwise it keeps its previous contents.
    if (ok && manifestName != nullptr)
        if (const NXMLNode* node = element.GetChildElement("manifest-name"))
            *manifestName = Text(node);

    if (ok)
    {
        // With several children the last one wins.
        if (const NXMLNode* title = element.GetChildElement("title"))
            for (const NXMLNode* child : ChildElements(title))
                record.title = Text(child);
        if (const NXMLNode* description = element.GetChildElement("description"))
            for (const NXMLNode* child : ChildElements(description))
                record.description = Text(child);
    }

    // These optional fields are reset on every call, success or not, so a reused record never
    // keeps an earlier item's values; on failure they stay at these defaults.
    record.childFileIds.clear();
    record.previewFileIds.clear();
    record.dictionary.clear();
    record.tags.clear();
    record.isUserSubscribed = false;
    record.userVote = 0;
    record.category = kVodirNetRemoteStorageCategoryItem;
    record.filename.Clear();
    if (!ok)
        return false;

    // A missing list element yields no children because ChildElements accepts null; ids that fail
    // to parse are kept as 0 entries.
    for (const NXMLNode* child : ChildElements(element.GetChildElement("child-file-ids")))
        record.childFileIds.push_back(ReadUInt64(Text(child)));
    for (const NXMLNode* child : ChildElements(element.GetChildElement("preview-file-ids")))
        record.previewFileIds.push_back(ReadUInt64(Text(child)));
    // Entries come from the key and value attributes, not the text; a repeated key keeps its last
    // value.
    for (const NXMLNode* child : ChildElements(element.GetChildElement("dictionary")))
        record.dictionary[child->GetElementAttribute("key")] = child->GetElementAttribute("value");
    for (const NXMLNode* child : ChildElements(element.GetChildElement("tags")))
        record.tags.push_back(Text(child));
    // Only the exact text "true" counts as subscribed.
    if (const NXMLNode* node = element.GetChildElement("is-user-subscribed"))
        record.isUserSubscribed = Text(node) == "true";
    if (const NXMLNode* node = element.GetChildElement("user-vote"))
    {
        const NString vote = Text(node);
        // Anything other than exactly "-1" or "1" is treated as no vote.
        record.userVote = vote == "-1" ? -1 : vote == "1" ? 1 : 0;
    }
    if (const NXMLNode* node = element.GetChildElement("category"))
        record.category = CategoryFromWord(Text(node));
    if (const NXMLNode* node = element.GetChildElement("filename"))
        record.filename = Text(node);
    return true;
}

// Update elements carry the file id but no owner, times, score or checksum. Title, description,
// both id lists, dictionary and tags are always written, even when empty; filename and
// manifest-name only when non-empty.
void AppendUpdate(NXMLNode& list, const VodirNetRemoteItemDetails& record, const NString& manifestName)
{
    NXMLNode* item = AddElement(list, "storage-file");
    SimpleXMLNode::AddKeyValue(*item, "file-id", Decimal(record.fileId));
    SimpleXMLNode::AddKeyValue(*item, "type", "update");
    SimpleXMLNode::AddKeyValue(*item, "category", CategoryWord(record.category));
    SimpleXMLNode::AddKeyValue(*item, "access", AccessWord(record.access));
    AddLocalised(*item, "title", record.title);
    AddLocalised(*item, "description", record.description);
    AddIdList(*item, "child-file-ids", "child-file-id", record.childFileIds);
    AddIdList(*item, "preview-file-ids", "preview-file-id", record.previewFileIds);
    NXMLNode* dictionary = AddElement(*item, "dictionary");
    // Iteration follows the unordered_map, so the order of dictionary entries in the output is not
    // fixed.
    for (const auto& [key, value] : record.dictionary)
    {
        NXMLNode* entry = AddElement(*dictionary, "element");
        entry->SetElementAttribute("key", key);
        entry->SetElementAttribute("value", value);
    }
    NXMLNode* tags = AddElement(*item, "tags");
    for (const NString& tag : record.tags)
        SimpleXMLNode::AddKeyValue(*tags, "tag", tag);
    if (!record.filename.IsEmpty())
        SimpleXMLNode::AddKeyValue(*item, "filename", record.filename);
    if (!manifestName.IsEmpty())
        SimpleXMLNode::AddKeyValue(*item, "manifest-name", manifestName);
}

// Create elements have no file id; the owner goes out as its decimal id and the game code as
// given.
void AppendCreate(NXMLNode& list, CVodirNetUserID owner, const NString& gameCode, int32_t access, int32_t category,
                  const NString& filename, const NString& manifestName)
{
    NXMLNode* item = AddElement(list, "storage-file");
    SimpleXMLNode::AddKeyValue(*item, "type", "create");
    SimpleXMLNode::AddKeyValue(*item, "owner-id", Decimal(owner.GetID()));
    SimpleXMLNode::AddKeyValue(*item, "game-code", gameCode);
    SimpleXMLNode::AddKeyValue(*item, "category", CategoryWord(category));
    SimpleXMLNode::AddKeyValue(*item, "access", AccessWord(access));
    if (!filename.IsEmpty())
        SimpleXMLNode::AddKeyValue(*item, "filename", filename);
    if (!manifestName.IsEmpty())
        SimpleXMLNode::AddKeyValue(*item, "manifest-name", manifestName);
}

std::unique_ptr<NXMLNode> MakeList()
{
    return std::make_unique<NXMLNode>(NXMLNodeType::Element, NString("storage-file-list"));
}

// Accepts either the list element itself or a document whose direct child is the list; a list
// nested deeper is not found.
const NXMLNode* FindList(const NXMLNode* document)
{
    if (document == nullptr)
        return nullptr;
    if (document->IsElement("storage-file-list"))
        return document;
    return document->GetChildElement("storage-file-list");
}

// Children with other names are skipped, so positions in the result need not match child positions
// in the list.
std::vector<const NXMLNode*> GetItems(const NXMLNode& list)
{
    std::vector<const NXMLNode*> items;
    for (const auto& child : list.GetChildren())
        if (child->IsElement("storage-file"))
            items.push_back(child.get());
    return items;
}
} // namespace VodirNetRemoteItemXML
