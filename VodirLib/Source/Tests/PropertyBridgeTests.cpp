/*
 * Tests the bridge between web-page properties and C++ handlers. PropertyArgsChecker matches a
 * JSON argument array against a comma-separated type pattern. The registry maps property names to
 * a handler, a type, a page function and usage flags. CVodirGenericPropMessageHandler answers get,
 * set, register and push requests with JSON strings and error texts. The fixture's test manager
 * registers its handler in Initialise, and the message handler and registry reach everything
 * through that manager, so the results depend on the handler's own types and values.
 */
#include "WebView/CVodirGenericPropMessageHandler.h"
#include "WebView/JSPropertyArgsChecker.h"
#include "WebView/JSPropertyManager.h"

#include "Tests/WebViewTestSupport.h"

#include "NJSONEncoder.h"
#include "NListener.h"

#include <gtest/gtest.h>

using namespace JSInterface;

namespace PropertyBridgeTests
{
// Any text that doesn't decode to an array gives an empty NArray, so a broken case reads as no
// arguments.
NArray Parse(const char* json)
{
    const NVariant value = NJSONEncoder::Decode(NString(json));
    const NArray* array = value.GetValue<NArray>();
    return array != nullptr ? *array : NArray{};
}

class PropertyBridge : public ::testing::Test
{
  protected:
    void SetUp() override { manager.Initialise(); }
    WebViewTestSupport::TableManager manager;
    // Members initialise in declaration order, and both the registry reference and the message
    // handler use manager, so manager has to stay declared first.
    PropertyRegistry& registry = manager.GetRegistry();
    CVodirGenericPropMessageHandler messages{&manager};
};
} // namespace PropertyBridgeTests

using PropertyBridgeTests::PropertyBridge;
using PropertyBridgeTests::Parse;

TEST(PropertyArgsChecker, PatternTable)
{
    struct Case
    {
        const char* pattern;
        const char* json;
        bool matches;
    };
    // Each top-level word matches one argument and the counts must agree ("int,int" fails on [1],
    // "" fails on [1]); there is no coercion, since 2.5 fails "int" and 1 fails "bool". Inside
    // brackets, one word is matched by every element ("array<array<int>>"), while several words
    // require each element to be an array matching them position by position, so [1,"a",3] fails
    // "array<int,string>". A bare "array" accepts any array, and "dict<int>" checks every value.
    const Case cases[] = {
        {"float", "[2]", true},
        {"float", "[2.5]", true},
        {"int", "[2.5]", false},
        {"int", "[2]", true},
        {"bool", "[1]", false},
        {"bool", "[true]", true},
        {"string", "[\"x\"]", true},
        {"array<int,string>", "[[[1,\"a\"],[2,\"b\"]]]", true},
        {"array<int,string>", "[[[1,\"a\",3]]]", false},
        {"array<int,string>", "[[1,\"a\"]]", false},
        {"array<int", "[[1]]", false},
        {"array<int", "[[]]", false},
        {"int>", "[1]", false},
        {"", "[]", true},
        {"", "[1]", false},
        {"int,int", "[1]", false},
        {"unknown", "[1]", false},
        {"array<array<int>>", "[[[1,2],[3]]]", true},
        {"array<array<int>>", "[[[1,\"x\"]]]", false},
        {"array<int,>", "[[]]", true}, // malformed inner words are never reached without elements
        {"dict<int>", "[{\"a\":1,\"b\":2}]", true},
        {"dict<int>", "[{\"a\":\"x\"}]", false},
        {"array", "[[1,\"x\"]]", true},
        {"int,array<int,string,int,string>,bool", "[1,[[1,\"a\",2,\"b\"]],false]", true},
    };
    // The pattern and JSON are printed with any failure, so a failing row can be found in the
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(PropertyArgsChecker::CheckAgainstTypePattern("P", Parse(c.json), c.pattern), c.matches)
            << c.pattern << " " << c.json;
    // An empty NVariant matches no type word.
    EXPECT_FALSE(PropertyArgsChecker::CheckTypeOfArg("P", NVariant(), "int"));
}

TEST(PropertyArgsChecker, SplitKeepsBracketedCommas)
{
    std::vector<NString> words{"untouched"};
    // Commas inside angle brackets don't split, so the nested word stays whole.
    EXPECT_TRUE(PropertyArgsChecker::SplitTypePattern("int,array<int,string,int,string>", words));
    EXPECT_EQ(words, (std::vector<NString>{"int", "array<int,string,int,string>"}));
    // Each of these has unbalanced brackets.
    for (const char* bad : {"array<int", "int>", "a<b>>,c", "dict<array<int>"})
    {
        words = {"untouched"};
        EXPECT_FALSE(PropertyArgsChecker::SplitTypePattern(bad, words)) << bad;
        // On failure the output vector is left exactly as it was, with no partial split.
        EXPECT_EQ(words, (std::vector<NString>{"untouched"})) << bad;
    }
}

TEST_F(PropertyBridge, HandlersRegisterOnceAndLoadSettings)
{
    // Initialise registered the fixture handler once and loaded its settings once.
    EXPECT_EQ(manager.handler->registered, 1);
    EXPECT_EQ(manager.handler->loaded, 1);
    EXPECT_EQ(manager.GetHandler<WebViewTestSupport::TableHandler>(), manager.handler);

    WebViewTestSupport::TableHandler other;
    registry.RegisterHandlerForProperty("Count", "int", &other); // same type: first kept
    registry.RegisterHandlerForProperty("Count", "bool", &other); // other type: nothing
    registry.RegisterHandlerForProperty("Any", kTypePatternAny, &other);
    // Passing kTypePatternAny asks for the handler's own type, which is written back into type;
    // here it becomes "int".
    NString type = kTypePatternAny;
    EXPECT_EQ(registry.RequestHandlerForProperty("Count", type), manager.handler);
    EXPECT_EQ(type, NString("int"));
    // Registering with the any-pattern records no type for the name.
    EXPECT_FALSE(registry.RequestPropertyType("Any", type));

    registry.RegisterHandlerForProperty("a-b", "int", &other);
    type = kTypePatternAny;
    // Even after registration under "a-b", the lookup for that hyphenated name gives null.
    EXPECT_EQ(registry.RequestHandlerForProperty("a-b", type), nullptr);
}

TEST_F(PropertyBridge, DerivedNamesUseThePrefixAndResetKeepsHandlerTypes)
{
    NString type = kTypePatternAny;
    EXPECT_EQ(registry.RequestHandlerForProperty("List-3", type), manager.handler);
    EXPECT_EQ(type, NString("array<string>"));
    // A concrete type other than the handler's ("int" against "array<string>") finds no handler.
    type = "int";
    EXPECT_EQ(registry.RequestHandlerForProperty("List-3", type), nullptr);

    // A page function can be registered with the any-pattern or with the matching type. A second
    // function for the same name is refused, and so is a name with no handler.
    EXPECT_TRUE(registry.RegisterPropertyJSFunc("List", kTypePatternAny, "onList"));
    EXPECT_TRUE(registry.RegisterPropertyJSFunc("List", "array<string>", "onList"));
    EXPECT_FALSE(registry.RegisterPropertyJSFunc("List", "array<string>", "other"));
    EXPECT_TRUE(registry.RegisterPropertyJSFunc("List-9", kTypePatternAny, "onList9"));
    EXPECT_FALSE(registry.RegisterPropertyJSFunc("Nothing", kTypePatternAny, "f"));

    NString function;
    type = kTypePatternAny;
    EXPECT_TRUE(registry.RequestPropertyJSFunc("List-7", type, function)); // falls back to List
    EXPECT_EQ(function, NString("onList"));
    type = kTypePatternAny;
    EXPECT_TRUE(registry.RequestPropertyJSFunc("List-9", type, function));
    EXPECT_EQ(function, NString("onList9"));

    EXPECT_TRUE(registry.RegisterPropertyUsage("List", kFlagPropertyUsageRead));
    uint32_t usage = 0;
    EXPECT_TRUE(registry.RequestPropertyUsage("List", usage));
    EXPECT_EQ(usage, uint32_t(kFlagPropertyUsageRead));

    // The reset drops usage flags and the entries made through registration, such as List-9's
    // type, but keeps types that come from handlers, such as List.
    registry.ResetJSPropertyList();
    EXPECT_FALSE(registry.RequestPropertyUsage("List", usage));
    EXPECT_FALSE(registry.RequestPropertyType("List-9", type));
    EXPECT_TRUE(registry.RequestPropertyType("List", type));
    EXPECT_EQ(type, NString("array<string>"));

    int visits = 0;
    registry.ForEachProperty([&](PropertyRegistry&, const NString&) { visits++; });
    EXPECT_EQ(visits, 6); // three handler names, each in two tables
}

TEST_F(PropertyBridge, GetAnswersWithTheResolvedTypeAndChecksTheValue)
{
    NString out = "unchanged";
    // The reply is a JSON array of name, resolved type and the value encoded again as a JSON
    // string, which is why the value appears with escaped quotes.
    auto result = messages.GetPropertyValue("List-3", kTypePatternAny, &out);
    ASSERT_TRUE(result.first) << result.second.GetUTF8();
    EXPECT_EQ(out, NString("[\"List-3\",\"array<string>\",\"[[\\\"a\\\",\\\"b\\\"]]\"]"));
    EXPECT_EQ(manager.handler->gets.back(), NString("List-3"));

    out = "unchanged";
    result = messages.GetPropertyValue("Count", "bool", &out);
    EXPECT_EQ(result.second, NString("No Handler found for property"));
    // 1.5 fails the handler's "int" pattern, and on every failure the out string is left
    // untouched.
    manager.handler->values["Count"] = NArray{1.5};
    result = messages.GetPropertyValue("Count", "int", &out);
    EXPECT_FALSE(result.first);
    EXPECT_EQ(result.second, NString("The Handler returned a value with the wrong type pattern"));
    EXPECT_EQ(out, NString("unchanged"));

    // A whole double reads back as a double: still not an int.
    manager.handler->values["Count"] = NArray{2.0};
    EXPECT_FALSE(messages.GetPropertyValue("Count", "int", &out).first);
}

TEST_F(PropertyBridge, SetChecksBeforeReachingTheHandler)
{
    struct Case
    {
        const char* type;
        const char* json;
        const char* error;
    };
    // The rows show the order of checks: the text must decode to an array, then match the pattern
    // ("..." matches nothing), then a handler must exist for that type. No row reaches the
    // handler.
    const Case cases[] = {
        {"int", "5", "Property value wasn't an array!"},
        {"int", "not json", "Property value wasn't an array!"},
        {"int", "[true]", "setting property 'Count' failed due to the passed value not meeting the type pattern 'int'"},
        {"...", "[1]", "setting property 'Count' failed due to the passed value not meeting the type pattern '...'"},
        {"bool", "[true]", "No Handler found for property"},
    };
    for (const Case& c : cases)
    {
        const auto result = messages.SetPropertyValue("Count", c.type, c.json);
        EXPECT_FALSE(result.first);
        EXPECT_EQ(result.second, NString(c.error)) << c.json;
    }
    EXPECT_TRUE(manager.handler->sets.empty());

    // Once registered, a valid set reaches the handler as the integer 7 and marks the property as
    // written.
    ASSERT_TRUE(messages.RegisterProperty("Count", "int", "onCount").first);
    EXPECT_TRUE(messages.SetPropertyValue("Count", "int", "[7]").first);
    ASSERT_EQ(manager.handler->sets.size(), 1u);
    EXPECT_TRUE(manager.handler->sets[0].second == (NArray{int64_t(7)}));
    uint32_t usage = 0;
    EXPECT_TRUE(registry.RequestPropertyUsage("Count", usage));
    EXPECT_EQ(usage, uint32_t(kFlagPropertyUsageWritten));
}

TEST_F(PropertyBridge, PushNeedsAPageFunction)
{
    NString out = "unchanged";
    // Without a page function, a push fails with an empty message and leaves out untouched; a null
    // out is also accepted.
    auto result = messages.GetPropertyDataForPush("Flag", &out);
    EXPECT_FALSE(result.first);
    EXPECT_TRUE(result.second.IsEmpty());
    EXPECT_EQ(out, NString("unchanged"));
    EXPECT_FALSE(messages.GetPropertyDataForPush("Flag", nullptr).first);

    manager.handler->values["Flag"] = NArray{true};
    // A type the handler doesn't have makes registration fail with a fixed message, while the
    // any-pattern succeeds.
    EXPECT_FALSE(messages.RegisterProperty("Flag", "int", "onFlag").first);
    EXPECT_EQ(messages.RegisterProperty("Flag", "int", "onFlag").second, NString("Registration failed within C++"));
    ASSERT_TRUE(messages.RegisterProperty("Flag", kTypePatternAny, "onFlag").first);
    result = messages.GetPropertyDataForPush("Flag", &out);
    ASSERT_TRUE(result.first);
    // Push data adds the page function as a fourth item, and building it marks the property as
    // read.
    EXPECT_EQ(out, NString("[\"Flag\",\"bool\",\"[true]\",\"onFlag\"]"));
    uint32_t usage = 0;
    EXPECT_TRUE(registry.RequestPropertyUsage("Flag", usage));
    EXPECT_EQ(usage, uint32_t(kFlagPropertyUsageRead));
}

namespace PropertyBridgeTests
{
// Records each pushed name, to show which interface received it.
struct CountingPush : JSPushInterface
{
    void PushPropertyToJS(NString name) override { names.push_back(name); }
    void ShutdownPushInterface() override {}
    std::vector<NString> names;
};
// Keeps the data pointer sent with the load-complete message.
struct LoadListener : NListener
{
    void DoMessage(NBroadcastMsg message, const void* data) override
    {
        if (message == kMsgPropertyLoadComplete)
            from = data;
    }
    const void* from = nullptr;
};
} // namespace PropertyBridgeTests

TEST_F(PropertyBridge, PushesGoThroughTheOverrideAndLoadCompleteBroadcasts)
{
    PropertyBridgeTests::CountingPush page, filter;
    manager.PushPropertyToJS("A"); // no interface: nothing
    manager.SetJSPushInterface(&page);
    // With an override in place, ordinary pushes go to the override, and
    // PushToOverriddenJSPushInterface reaches the page interface beneath it.
    manager.OverrideJSPushInterface(&filter);
    manager.PushPropertyToJS("B");
    manager.PushToOverriddenJSPushInterface("C");
    EXPECT_EQ(filter.names, (std::vector<NString>{"B"}));
    EXPECT_EQ(page.names, (std::vector<NString>{"C"}));

    PropertyBridgeTests::LoadListener listener;
    manager.AddListener(&listener);
    manager.OnLoadComplete();
    // OnLoadComplete broadcasts with the manager itself as the data.
    EXPECT_EQ(listener.from, &manager);
    manager.RemoveListener(&listener);
}
