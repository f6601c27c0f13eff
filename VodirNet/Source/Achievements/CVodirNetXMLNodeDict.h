/*
 * Holds records of one kind in a map ordered by id and converts the whole set to and from a single
 * list element whose name is the Root template argument. Reading searches only the document's
 * direct children for the root and keeps the last readable record for a repeated id. Writing wraps
 * each record's own XML, in id order, between the root's tags.
 */
#pragma once

#include "Achievements/IVodirNetXMLReader.h"

#include "NString.h"

#include <map>
#include <string>

inline constexpr char kVodirNetAchievementsRoot[] = "list";
inline constexpr char kVodirNetAchievementDetailsRoot[] = "list";

// Records of one kind keyed and ordered by achievement id, read from and written as a list element.
template <typename T, const char* Root> class CVodirNetXMLNodeDict : public IVodirNetXMLReader, public IVodirNetXMLWriter
{
  public:
    using Map = std::map<NString, T>;

    // An empty list keeps what is held; otherwise the readable children replace it. kKNetErr_Unknown (and
    // nothing held) without the root element or when no child reads.
    VodirNetErr FromXMLNode(const NXMLNode& document) override
    {
        const NXMLNode* root = nullptr;
        // Only the first matching top-level element is used; deeper or later ones are ignored.
        for (const auto& child : document.GetChildren())
        {
            if (child->IsElement(Root))
            {
                root = child.get();
                break;
            }
        }
        if (root == nullptr)
        {
            // A document without the root empties the set, unlike an empty root, which keeps it.
            mEntries.clear();
            return kKNetErr_Unknown;
        }
        // An empty list leaves the held records as they are and still reports success.
        if (root->GetChildCount() == 0)
            return kKNetErr_None;
        // The old records are dropped only now, so unreadable children alone end with nothing held
        // and kKNetErr_Unknown.
        mEntries.clear();
        for (const auto& child : root->GetChildren())
        {
            T entry;
            // A child that fails to read is skipped without stopping the rest of the list.
            if (entry.FromXMLNode(*child) != kKNetErr_None)
                continue;
            const NString id = entry.GetID();
            // insert_or_assign makes a later record with the same id replace the earlier one.
            mEntries.insert_or_assign(id, std::move(entry));
        }
        if (mEntries.empty())
            return kKNetErr_Unknown;
        return kKNetErr_None;
    }

    NData ToXMLData() const override
    {
        std::string text = std::string("<") + Root + ">\n";
        for (const auto& [id, entry] : mEntries)
        {
            const NData data = entry.ToXMLData();
            // Each record's bytes are appended as they are, so their indentation and line feeds
            // come from the record type.
            text.append(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
        }
        text += std::string("</") + Root + ">\n";
        return NData(text.size(), text.data());
    }

    Map& GetMap() { return mEntries; }
    const Map& GetMap() const { return mEntries; }
    bool IsEmpty() const { return mEntries.empty(); }
    size_t GetSize() const { return mEntries.size(); }
    void Clear() { mEntries.clear(); }
    const T* Find(const NString& id) const
    {
        const auto it = mEntries.find(id);
        return it != mEntries.end() ? &it->second : nullptr;
    }
    void Set(const T& entry) { mEntries.insert_or_assign(entry.GetID(), entry); }
    bool Remove(const NString& id) { return mEntries.erase(id) != 0; }

  private:
    Map mEntries;
};
