#pragma once

#include "Types/CVodirNetIDBase.h"

#include "NString.h"
#include "NXMLNode.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

// Who may see a shared item.
enum EVodirNetRemoteItemAccess : int32_t
{
    kVodirNetRemoteItemAccessPublic = 0,
    kVodirNetRemoteItemAccessPrivate = 1,
    kVodirNetRemoteItemAccessInvisible = 2,
};

// What kind of item a shared item is.
enum EVodirNetRemoteStorageCategory : int32_t
{
    kVodirNetRemoteStorageCategoryItem = 0,
    kVodirNetRemoteStorageCategoryCollection = 1,
    kVodirNetRemoteStorageCategorySave = 2,
    kVodirNetRemoteStorageCategorySaveManifest = 3,
};

// -1 down, 0 none, 1 up.
using VodirNetVote = int32_t;

// One shared item of the online storage as the service describes it.
struct VodirNetRemoteItemDetails
{
    uint64_t fileId = 0;
    NString title;
    NString description;
    CVodirNetUserID ownerId;
    uint64_t updatedTime = 0; // seconds
    uint64_t createdTime = 0; // seconds
    std::vector<NString> tags;
    uint32_t votesUp = 0;
    uint32_t votesDown = 0;
    uint32_t numSubscribers = 0;
    std::unordered_map<NString, NString> dictionary;
    EVodirNetRemoteItemAccess access = kVodirNetRemoteItemAccessPublic;
    std::vector<uint64_t> childFileIds;
    std::vector<uint64_t> previewFileIds;
    bool isUserSubscribed = false;
    VodirNetVote userVote = 0;
    EVodirNetRemoteStorageCategory category = kVodirNetRemoteStorageCategoryItem;
    NString filename;
    uint32_t checksumCrc32 = 0;
};

// The words of the "storage-file" element.
namespace VodirNetRemoteItemWords
{
const char* AccessWord(int32_t access);
EVodirNetRemoteItemAccess AccessFromWord(const NString& word);
const char* CategoryWord(int32_t category);
EVodirNetRemoteStorageCategory CategoryFromWord(const NString& word);
// Decimal digits only; anything else, or a value past the type, reads as 0.
uint64_t ReadUInt64(const NString& text);
uint32_t ReadUInt32(const NString& text);
} // namespace VodirNetRemoteItemWords

// Element helpers of the storage documents.
class SimpleXMLNode : public NXMLNode
{
  public:
    // Appends <key>value</key> to `parent`; returns the new element.
    static NXMLNode* AddKeyValue(NXMLNode& parent, const NString& key, const NString& value);
    // The element's text; false (and empty) when the node is missing.
    static bool GetNodeValue(const NXMLNode* node, NString& out);
};

// Reading and writing one "storage-file" element.
namespace VodirNetRemoteItemXML
{
// True when every required element was there; "manifest-name" goes to `manifestName` when asked for.
bool Read(const NXMLNode& element, VodirNetRemoteItemDetails& record, NString* manifestName);
// Appends the element that updates the record's item; `manifestName` names the data part (empty: none).
void AppendUpdate(NXMLNode& list, const VodirNetRemoteItemDetails& record, const NString& manifestName);
// Appends the element that creates an item.
void AppendCreate(NXMLNode& list, CVodirNetUserID owner, const NString& gameCode, int32_t access, int32_t category,
                  const NString& filename, const NString& manifestName);
// A new "storage-file-list" element.
std::unique_ptr<NXMLNode> MakeList();
// The list element of a reply document; null when there is none.
const NXMLNode* FindList(const NXMLNode* document);
// The "storage-file" elements of a list, in order.
std::vector<const NXMLNode*> GetItems(const NXMLNode& list);
} // namespace VodirNetRemoteItemXML
