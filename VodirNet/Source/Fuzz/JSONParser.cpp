// Online replies from outside: the reader must turn any bytes into a dictionary (or nothing) and its
// getters must answer for every value they find, without reading past what they were given.
#include "Util/CVodirNetJSONParser.h"

#include <cstddef>
#include <cstdint>

namespace
{
void Probe(const CVodirNetJSONParser& parser, int depth)
{
    for (const NString& key : parser.GetRoot().GetKeys())
    {
        NString text;
        NNumber number;
        bool flag = false;
        NArray array;
        NDictionary dictionary;
        CVodirNetIDBaseCommon id;
        parser.GetString(key, text);
        parser.GetNumber(key, number);
        parser.GetBool(key, flag);
        parser.GetArray(key, array);
        parser.GetDict(key, dictionary);
        parser.GetID(key, id);
        CVodirNetJSONParser inner;
        if (parser.GetDict(key, inner) && depth < 4)
            Probe(inner, depth + 1);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CVodirNetJSONParser parser(NData(size, data));
    Probe(parser, 0);
    return 0;
}
