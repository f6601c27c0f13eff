#pragma once

// The engine's name type: a handle to one interned copy of a text. Equal texts give the same pointer, so
// comparing, ordering, hashing and copying ids are pointer operations. Interned texts live until StrID::Done.

#include <cstddef>
#include <cstring>
#include <functional>

namespace YOK
{

class StrID
{
  public:
    // The interned empty text.
    StrID();
    // Interns the text (not null); the caller's text is not kept.
    StrID(const char* text);

    bool operator==(const StrID& other) const { return m_text == other.m_text; }
    bool operator!=(const StrID& other) const { return m_text != other.m_text; }
    // By address, not alphabetical: use TStrIDLess for that.
    bool operator<(const StrID& other) const { return std::less<const char*>()(m_text, other.m_text); }
    operator const char*() const { return m_text; }
    const char* c_str() const { return m_text; }

    // At shutdown: logs the statistics, frees every interned text, the table and its lock. Ids that still
    // exist afterwards dangle.
    static void Done();
    // Interned texts and the sum of their lengths.
    static void GetStatistics(size_t& count, size_t& bytes);

    static const StrID null;  // "___null_string___"
    static const StrID empty; // ""

  private:
    const char* m_text;
};

// Alphabetical order of the texts.
struct TStrIDLess
{
    bool operator()(const StrID& a, const StrID& b) const { return std::strcmp(a, b) < 0; }
};

} // namespace YOK

template <> struct std::hash<YOK::StrID>
{
    size_t operator()(const YOK::StrID& id) const noexcept { return std::hash<const char*>()(id.c_str()); }
};
