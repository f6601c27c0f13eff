/*
 * Checks the Lua network serializer end to end. Bytes runs Network.Serialize in the fixture's Lua
 * state and returns the raw bytes. Unserialize feeds bytes back through Network.Unserialize and
 * reports the count and the values as text. The tests pin the compact encodings of numbers,
 * strings, points and object handles, the round trip, its behaviour on cut or malformed data, and
 * the nesting limits. They also pin the hash helpers and the checks the compression wrapper makes
 * on its size header. SetUp must load the serializer functions after the base fixture has created
 * the state.
 */
#include "luaNetSerialize.h"
#include "zekScriptFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace luaNetSerializeTests
{

class NetSerializeTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        ZEK::LoadLuaNetSerializeFuncs(L);
    }

    // Network.Serialize of the chunk's values, as bytes.
    std::vector<unsigned char> Bytes(const std::string& values)
    {
        const std::string chunk = "return Network.Serialize(" + values + ")";
        EXPECT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=t"), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        std::vector<unsigned char> out(s, s + len);
        lua_pop(L, 1);
        return out;
    }

    // Calls Network.Unserialize twice: select('#') keeps the true count including trailing nils,
    // which the table constructor would lose. The after chunk may rewrite t between the two calls.
    // Each value is turned into text with tostring and joined by commas, following the count.
    std::string Unserialize(const std::vector<unsigned char>& bytes, const char* after = "")
    {
        lua_pushlstring(L, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        lua_setglobal(L, "B");
        return Run(std::string("local n = select('#', Network.Unserialize(B)) local t = {Network.Unserialize(B)} ") +
                   after + " local r = {} for i = 1, n do r[i] = tostring(t[i]) end return n, table.concat(r, ',')");
    }
};

TEST_F(NetSerializeTest, NumbersStringsAndPointsTakeTheirSmallestForm)
{
    using V = std::vector<unsigned char>;
    // Each integer takes the narrowest width that holds it: 127 and -128 still fit one byte after
    // the tag, 128 and -32768 need two, 32768 needs three and -8388609 needs four.
    EXPECT_EQ(Bytes("0, 127, -128, 128, -32768, 32768, -8388609"),
              (V{2, 3, 255, 3, 0, 4, 0x80, 0x80, 4, 0, 0, 5, 0, 0x80, 0x80, 6, 0xFF, 0xFF, 0x7F, 0x7F}));
    // 'Spawn' encodes to a single byte, while 'ab' carries its length before its characters.
    EXPECT_EQ(Bytes("'', 'Spawn', 'Spawn\\0x', 'ab', true, false, nil"), (V{10, 103, 103, 7, 2, 'a', 'b', 17, 18, 1}));
    EXPECT_EQ(Bytes("point(1, 2)"), (V{13, 0x01, 0x80, 0x02, 0x80}));
    // Past the two-byte range each coordinate takes four bytes, so this point is nine bytes with
    // its tag; a z value selects yet another tag.
    EXPECT_EQ(Bytes("point(40000, 0)").size(), 9u);
    EXPECT_EQ(Bytes("point(40000, 0)")[0], 15);
    EXPECT_EQ(Bytes("point(1, 2, 3)")[0], 14);
    // A function cannot be serialized and comes out as tag 0, which the reader treats as the end
    // of the data.
    EXPECT_EQ(Bytes("print")[0], 0);
    // 300 characters plus three bytes of framing.
    EXPECT_EQ(Bytes("string.rep('x', 300)").size(), 303u);
}

TEST_F(NetSerializeTest, ValuesRoundTripAndCutDataKeepsTheLeadingValues)
{
    EXPECT_EQ(Unserialize(Bytes("1, nil, 'q', -70000, point(5, 6, 7), 'CheckHash'")),
              "6|1,nil,q,-70000,(5, 6, 7),CheckHash");
    EXPECT_EQ(Unserialize(Bytes("{a = 1, [2] = {true}}"), "t[1] = t[1].a == 1 and t[1][2][1] == true"), "1|true");
    std::vector<unsigned char> cut = Bytes("7, 'hello'");
    // Dropping the string's last two bytes loses the whole string, not just its tail.
    cut.resize(cut.size() - 2);
    EXPECT_EQ(Unserialize(cut), "1|7");
    EXPECT_EQ(Unserialize({3, 5, 0, 3, 6}), "1|-123"); // tag 0 stops
    EXPECT_EQ(Unserialize({11, 1, 3, 1, 12}), "0|");    // a nil key drops the table
}

TEST_F(NetSerializeTest, DeepTablesStopAtTheWritersDepthAndHostileNestingFails)
{
    std::string nested = "{}";
    for (int i = 0; i < 10; ++i)
        nested = "{" + nested + "}";
    // Eleven tables are nested, but walking down from the result reaches an empty table after nine
    // steps: the writer stops descending at its depth.
    EXPECT_EQ(Unserialize(Bytes(nested), "local d, x = 0, t[1] while next(x) do x = x[1] d = d + 1 end t[1] = d"),
              "1|9");

    // A run of table openings that never closes is refused outright, yielding no value at all.
    const std::vector<unsigned char> hostile(100000, 11);
    EXPECT_EQ(Unserialize(hostile), "0|");
    // Eleven openings followed by their closings still exceed the reader's depth, so no value
    // comes back.
    std::vector<unsigned char> eleven(11, 11);
    eleven.push_back(12);
    eleven.insert(eleven.end(), 11, 12);
    EXPECT_EQ(Unserialize(eleven), "0|");
}

TEST_F(NetSerializeTest, ObjectTablesTravelAsHandles)
{
    // Tables become handles only when their class is a key of g_Classes. Sync handles resolve
    // through Network.SyncHandles, and net handles through the Handles table that PlayerResolve
    // returns for their Authority.
    Run("g_Classes = {Unit = true} Network.SyncHandles = {[5] = 'five'} "
        "Network.PlayerResolve = function(a) if a == 3 then return {Handles = {[70000] = 'far', [0] = 'zero'}} end end");
    const auto sync = Bytes("{class = 'Unit', SyncHandle = 5}");
    EXPECT_EQ(sync, (std::vector<unsigned char>{19, 0x05, 0x80}));
    EXPECT_EQ(Unserialize(sync), "1|five");
    // A handle that is not a number writes the single nil byte.
    EXPECT_EQ(Bytes("{class = 'Unit', SyncHandle = true}"), std::vector<unsigned char>{1});
    // Authority 4 resolves to nothing, so that handle reads back as nil, while handle 0 still
    // resolves.
    EXPECT_EQ(Unserialize(Bytes("{class = 'Unit', NetHandle = 70000, Authority = 3}, "
                                "{class = 'Unit', NetHandle = 0, Authority = 3}, {class = 'Unit', NetHandle = 9, "
                                "Authority = 4}")),
              "3|far,zero,nil");
    // Without a registered class, the table is written as an ordinary table.
    EXPECT_EQ(Bytes("{class = 'Other', SyncHandle = 5}")[0], 11);
}

TEST_F(NetSerializeTest, Hashes)
{
    EXPECT_EQ(Run("return Network.HashString('abc'), Network.HashString(''), Network.HashString({}), "
                  "Network.CalculateHash(nil), Network.CalculateHash(true, 3)"),
              "297|0|0|101|23");
    // A table with a SyncHandle hashes to the handle itself.
    EXPECT_EQ(Run("return Network.CalculateHash(point(3, 5)), Network.CalculateHash({SyncHandle = 9})"), "6|9");
}

TEST_F(NetSerializeTest, CompressionRoundTripsAndRefusesHostileHeaders)
{
    EXPECT_EQ(Run("local s = string.rep('abc', 1000) local c = Compress(s) "
                  "return IsCompressed(c), #c < #s, Decompress(c) == s, IsCompressed('TSCLGL'), Decompress(5)"),
              "true|true|true|nil");
    EXPECT_EQ(Run("return Decompress(Compress(''))"), "");

    std::vector<unsigned char> out;
    // A header claiming an enormous size is refused before anything is inflated.
    const unsigned char huge[12] = {'T', 'S', 'C', 'L', 'G', 'L', '-', 'J', 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(ZEK::DecompressString(huge, sizeof(huge), out));

    std::vector<unsigned char> packed;
    ASSERT_TRUE(ZEK::CompressString(reinterpret_cast<const unsigned char*>("hello world"), 11, packed));
    packed[8] = 12; // claims one byte more than the stream holds: the inflated bytes
    ASSERT_TRUE(ZEK::DecompressString(packed.data(), packed.size(), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello world");
    packed[8] = 10; // claims one byte less
    EXPECT_FALSE(ZEK::DecompressString(packed.data(), packed.size(), out));
    // With the true size restored, the same buffer decodes again.
    packed[8] = 11;
    ASSERT_TRUE(ZEK::DecompressString(packed.data(), packed.size(), out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "hello world");
}

} // namespace luaNetSerializeTests
