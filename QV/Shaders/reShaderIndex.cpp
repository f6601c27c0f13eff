#include "reShaderIndex.h"

#include <cstring>

namespace QV
{

void ParseShaderIndex(const char* data, size_t size, ShaderIndex& index)
{
    if (data == nullptr)
        return;
    // The text ends at its first zero byte, as a terminated copy of the file would.
    if (const void* nul = std::memchr(data, 0, size))
        size = size_t(static_cast<const char*>(nul) - data);
    const char* end = data + size;
    for (const char* line = data; line < end;)
    {
        const char* eol = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (eol == nullptr)
            eol = end;
        if (const char* eq = static_cast<const char*>(std::memchr(line, '=', size_t(eol - line))))
        {
            std::string key(line, eq);
            for (char& c : key)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            index[key] = std::string(eq + 1, eol);
        }
        line = eol + 1;
    }
}

} // namespace QV
