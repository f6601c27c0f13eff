#include "reShaderIndex.h"
#include "reShaderKey.h"

#include <gtest/gtest.h>

#include <string>

namespace reShaderIndexTests
{

TEST(ShaderIndex, Lines)
{
    const std::string text = "ABC=def\r\nnoequals\nx=1=2\nAbc=later\n\n=empty\ntail=end";
    QV::ShaderIndex index;
    QV::ParseShaderIndex(text.data(), text.size(), index);
    EXPECT_EQ(index.size(), 4u);
    EXPECT_EQ(index["abc"], "later");
    EXPECT_EQ(index["x"], "1=2");
    EXPECT_EQ(index[""], "empty");
    EXPECT_EQ(index["tail"], "end");

    QV::ShaderIndex cr;
    const std::string one = "ABC=def\r";
    QV::ParseShaderIndex(one.data(), one.size(), cr);
    EXPECT_EQ(cr["abc"], "def\r");

    // The text ends at a zero byte; nothing is read past the size.
    QV::ShaderIndex cut;
    const char bytes[] = {'a', '=', 'b', '\0', 'c', '=', 'd', 'e', '=', 'f'};
    QV::ParseShaderIndex(bytes, 8, cut);
    EXPECT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut["a"], "b");
}

TEST(ShaderKey, EqualityAndHash)
{
    QV::TShaderDef def;
    def.features = 1;
    const QV::TShaderKey a(YOK::StrID("shaders/a.fx"), def);
    QV::TShaderKey b = a;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.Hash(), b.Hash());
    b.def.defines = YOK::StrID("|X");
    EXPECT_FALSE(a == b);
    b = a;
    b.def.hardware = 1;
    EXPECT_FALSE(a == b);
    // A sum: moving a bit from one word to another keeps the hash, not the key.
    QV::TShaderKey c = a;
    c.def.features = 0;
    c.def.pass = 1;
    EXPECT_EQ(a.Hash(), c.Hash());
    EXPECT_FALSE(a == c);
}

} // namespace reShaderIndexTests
