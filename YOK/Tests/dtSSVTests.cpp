/*
 * Tests the SSV lookup table over images built here in the layout its tools produce. Each image
 * has a 32-byte header holding the magic and the entry count, then parallel arrays of key hashes,
 * string offsets and values, then the NUL-terminated keys. Entries are sorted by SuperFastHash,
 * and two keys that share a hash check that a lookup compares the text as well. The remaining
 * cases cut or corrupt single fields and expect Init to refuse the image.
 */
#include "dtSSV.h"
#include "dtSuperFastHash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dtSSVTests
{

// Little-endian: the low byte of v goes to offset at.
void Put32(std::vector<unsigned char>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// An image of the given entries, sorted by hash as the tools build it.
std::vector<unsigned char> BuildImage(std::vector<std::pair<std::string, uint32_t>> entries)
{
    // stable_sort keeps entries with equal hashes in the order given.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return YOK::SuperFastHash(a.first.c_str()) < YOK::SuperFastHash(b.first.c_str());
    });
    const size_t n = entries.size();
    // For n = 5 the hashes take bytes 32-51, the offsets 52-71 and the values 72-91, and the keys
    // start at 92.
    std::vector<unsigned char> image(32 + 12 * n);
    Put32(image, 0, YOK::SSV::Magic);
    Put32(image, 8, uint32_t(n));
    std::string strings;
    for (size_t i = 0; i < n; ++i)
    {
        Put32(image, 32 + 4 * i, YOK::SuperFastHash(entries[i].first.c_str()));
        Put32(image, 32 + 4 * n + 4 * i, uint32_t(strings.size()));
        Put32(image, 32 + 8 * n + 4 * i, entries[i].second);
        strings += entries[i].first;
        strings += '\0';
    }
    image.insert(image.end(), strings.begin(), strings.end());
    return image;
}

// Two different keys with one hash: brute force over short texts, once.
std::pair<std::string, std::string> CollidingKeys()
{
    std::vector<std::pair<uint32_t, std::string>> seen;
    for (int a = 0; a < 62 * 62 * 62; ++a)
    {
        static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // Each a gives a distinct key; 3844 is 62 squared, so a / 3844 picks the third character.
        std::string key = {kAlphabet[a % 62], kAlphabet[a / 62 % 62], kAlphabet[a / 3844]};
        seen.emplace_back(YOK::SuperFastHash(key.c_str()), key);
    }
    std::sort(seen.begin(), seen.end());
    // After sorting, equal hashes sit next to each other; an empty pair means none was found,
    // which the test rejects.
    for (size_t i = 1; i < seen.size(); ++i)
        if (seen[i].first == seen[i - 1].first)
            return {seen[i - 1].second, seen[i].second};
    return {};
}

TEST(SSVTable, FindsKeysExactlyWithTheirValues)
{
    const auto [first, second] = CollidingKeys();
    ASSERT_FALSE(first.empty());
    auto image = BuildImage({{"Alpha", 1}, {first, 10}, {"beta", 2}, {second, 20}, {"gamma", 3}});
    YOK::SSV view;
    ASSERT_TRUE(view.Init(image.data()));
    YOK::SSV sized;
    ASSERT_TRUE(sized.Init(image.data(), uint32_t(image.size())));
    uint32_t value = 0;
    for (const YOK::SSV* v : {&view, &sized})
    {
        EXPECT_TRUE(v->Lookup("Alpha", &value));
        EXPECT_EQ(value, 1u);
        EXPECT_TRUE(v->Lookup(first.c_str(), &value));
        EXPECT_EQ(value, 10u);
        EXPECT_TRUE(v->Lookup(second.c_str(), &value));
        EXPECT_EQ(value, 20u);
        // Lowercase "alpha" is not found, so keys must match exactly, case included.
        EXPECT_FALSE(v->Lookup("alpha", &value));
        EXPECT_FALSE(v->Lookup("delta", &value));
        EXPECT_TRUE(v->Lookup("gamma", nullptr));
    }
    auto empty = BuildImage({});
    ASSERT_TRUE(view.Init(empty.data()));
    EXPECT_FALSE(view.Lookup("", nullptr));
}

TEST(SSVTable, RefusesForeignAndDamagedImages)
{
    auto image = BuildImage({{"key", 7}});
    image[0] = 0x21;
    YOK::SSV view;
    EXPECT_FALSE(view.Init(image.data()));
    EXPECT_FALSE(view.Lookup("key", nullptr));
    image[0] = 0x20;
    const uint32_t size = uint32_t(image.size());
    EXPECT_TRUE(view.Init(image.data(), size));
    // An unterminated last key, a count beyond the image, a key offset outside the string area.
    EXPECT_FALSE(view.Init(image.data(), size - 1));
    auto counted = image;
    // 0x15555555 entries of 12 bytes need 0xFFFFFFFC bytes, and adding the 32-byte header would
    // wrap a 32-bit sum to 28; the count must still be refused.
    Put32(counted, 8, 0x15555555);
    EXPECT_FALSE(view.Init(counted.data(), size));
    auto offset = image;
    // With one entry the offsets array starts at byte 36, and offset 4 lies past "key" and its
    // terminator, outside the string area.
    Put32(offset, 36, 4);
    EXPECT_FALSE(view.Init(offset.data(), size));
    // A refused Init leaves the view with no entries.
    EXPECT_FALSE(view.Lookup("key", nullptr));
    EXPECT_FALSE(view.Init(image.data(), 31));
}

} // namespace dtSSVTests
