// Multipart replies from outside: the content type is the first line, the body the rest.
#include "Http/CVodirNetHTTPUtil.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Without a newline the whole input is the content type and the body is empty, which the
    // parser answers with no sections.
    const size_t line = text.find('\n');
    const std::string contentType = line == std::string::npos ? text : text.substr(0, line);
    const std::string body = line == std::string::npos ? std::string() : text.substr(line + 1);
    const auto sections =
        CVodirNetHTTPUtil::ParseMultipartResponseData(NString(contentType), NData(body.size(), body.data()));
    size_t total = 0;
    for (const auto& section : sections)
        total += section.body.GetSize();
    // Section bodies are disjoint slices of the body, so a larger total means bytes came from
    // elsewhere.
    if (total > body.size())
        __builtin_trap();
    return 0;
}
