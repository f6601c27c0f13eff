// Type patterns and values both come from pages: any pattern must split or be refused, and any JSON value
// must be checked against it without harm.
#include "WebView/JSPropertyArgsChecker.h"

#include "NJSONEncoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The pattern runs up to the first newline; the rest is the value's JSON.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\n');
    const NString pattern(input.substr(0, split));
    const NString json(split == std::string::npos ? std::string() : input.substr(split + 1));
    std::vector<NString> words;
    (void)JSInterface::PropertyArgsChecker::SplitTypePattern(pattern, words);
    const NVariant value = NJSONEncoder::Decode(json);
    if (const NArray* array = value.GetValue<NArray>())
        (void)JSInterface::PropertyArgsChecker::CheckAgainstTypePattern("P", *array, pattern);
    (void)JSInterface::PropertyArgsChecker::CheckTypeOfArg("P", value, pattern);
    return 0;
}
