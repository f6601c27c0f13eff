/*
 * Validates values coming from the page against comma-separated type patterns. The public entry
 * points start at depth 0. CheckPattern splits a pattern into words and checks one word per
 * argument with CheckArg. CheckArg answers scalar words directly; for "array" and "dict" words it
 * runs CheckElement on every element. CheckElement checks a single inner word directly, or treats
 * a multi-word inner pattern as a fixed-length array. Each nesting level adds one to the depth,
 * and CheckArg refuses anything deeper than kMaxDepth.
 */
#include "WebView/JSPropertyArgsChecker.h"

#include "NDictionary.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace JSInterface
{
namespace
{
// Patterns come from pages; the nesting a value can be checked against is bounded so the stack is too.
constexpr int kMaxDepth = 64;

bool StartsWith(const std::string& text, const char* prefix)
{
    // rfind from position 0 can only match at the start, so this is a prefix test; "arrays" also
    // counts as starting with "array".
    return text.rfind(prefix, 0) == 0;
}

// The text between the first "<" and the last ">", or none when the word has no such pair.
bool InnerPattern(const std::string& word, std::string& inner)
{
    const size_t open = word.find('<');
    const size_t close = word.rfind('>');
    // close < open rejects text such as "a>b<", which has both brackets but no enclosing pair.
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    inner = word.substr(open + 1, close - open - 1);
    return true;
}
} // namespace

bool PropertyArgsChecker::SplitTypePattern(const NString& pattern, std::vector<NString>& words)
{
    const std::string& text = pattern.GetStdString();
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true)
    {
        const size_t comma = text.find(',', start);
        // First split on every comma: "int,array<int,string>" gives the pieces "int", "array<int"
        // and "string>". An empty pattern gives one empty piece.
        pieces.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::vector<NString> result;
    for (size_t i = 0; i < pieces.size(); i++)
    {
        std::string word = pieces[i];
        auto opens = std::count(word.begin(), word.end(), '<');
        auto closes = std::count(word.begin(), word.end(), '>');
        // Rejoins pieces until the brackets balance: "array<int" has one "<" and no ">", so
        // ",string>" is appended to give "array<int,string>". The loop never runs when there are
        // more ">" than "<".
        while (opens > closes && i + 1 < pieces.size())
        {
            const std::string& next = pieces[++i];
            word += ',';
            word += next;
            opens += std::count(next.begin(), next.end(), '<');
            closes += std::count(next.begin(), next.end(), '>');
        }
        // Either the pieces ran out while a "<" was still open, or a ">" came without a "<" (as in
        // "int>"). In both cases the whole split fails.
        if (opens != closes)
            return false;
        result.emplace_back(word);
    }
    words = std::move(result);
    return true;
}

bool PropertyArgsChecker::CheckAgainstTypePattern(const NString& name, const NArray& args, const NString& pattern)
{
    return CheckPattern(name, args, pattern, 0);
}

bool PropertyArgsChecker::CheckTypeOfArg(const NString& name, const NVariant& value, const NString& word)
{
    return CheckArg(name, value, word, 0);
}

bool PropertyArgsChecker::CheckPattern(const NString& name, const NArray& args, const NString& pattern, int depth)
{
    // Needed because splitting "" yields one empty word, which CheckArg would reject; an empty
    // pattern instead means "no arguments".
    if (pattern.IsEmpty())
        return args.IsEmpty();
    std::vector<NString> words;
    // Each argument needs exactly one word, so "int,int" rejects both one and three arguments.
    if (!SplitTypePattern(pattern, words) || words.size() != args.GetSize())
        return false;
    for (size_t i = 0; i < words.size(); i++)
    {
        if (!CheckArg(name, args.GetValue(i), words[i], depth))
            return false;
    }
    return true;
}

bool PropertyArgsChecker::CheckElement(const NString& name, const NVariant& value, const NString& inner, int depth)
{
    std::vector<NString> words;
    if (!SplitTypePattern(inner, words))
        return false;
    // A one-word inner pattern types each element directly, as in "array<int>". A multi-word inner
    // pattern, as in "array<int,string>", requires each element to be an array of that exact
    // shape, such as [1,"a"].
    if (words.size() == 1)
        return CheckArg(name, value, inner, depth + 1);
    const NArray* array = value.GetValue<NArray>();
    return array != nullptr && CheckPattern(name, *array, inner, depth + 1);
}

bool PropertyArgsChecker::CheckArg(const NString& name, const NVariant& value, const NString& word, int depth)
{
    // With kMaxDepth 64, a value nested 66 levels deep fails here whatever its pattern says.
    // Invalid variants never match.
    if (depth > kMaxDepth || !value.IsValid())
        return false;
    const std::string& text = word.GetStdString();
    if (text == "bool")
        return value.IsType<bool>();
    // "int" accepts only integers, while "float" also accepts integers: 3 passes as "float", but
    // 3.5 fails as "int".
    if (text == "int")
        return value.IsType<int64_t>();
    if (text == "float")
        return value.IsType<double>() || value.IsType<int64_t>();
    if (text == "string")
        return value.IsType<NString>();
    std::string inner;
    if (StartsWith(text, "array"))
    {
        const NArray* array = value.GetValue<NArray>();
        if (array == nullptr)
            return false;
        // A bare "array" with no angle brackets accepts any array, whatever its elements.
        if (!InnerPattern(text, inner))
            return true;
        for (const NVariant& element : *array)
        {
            if (!CheckElement(name, element, NString(inner), depth))
                return false;
        }
        return true;
    }
    if (StartsWith(text, "dict"))
    {
        const NDictionary* dictionary = value.GetValue<NDictionary>();
        if (dictionary == nullptr)
            return false;
        if (!InnerPattern(text, inner))
            return true;
        // Only the dictionary's values are checked against the inner pattern; its keys are not.
        for (const auto& entry : *dictionary)
        {
            if (!CheckElement(name, entry.second, NString(inner), depth))
                return false;
        }
        return true;
    }
    // Unknown words fail, and so does the empty word.
    return false;
}
} // namespace JSInterface
