/*
 * Compresses a string at level 9 into one gzip stream with zlib; window bits of 16 plus MAX_WBITS
 * select the gzip wrapper, and the output is cut to the bytes deflate actually wrote.
 */
#pragma once

#include <zlib.h>

#include <string>

// Data compressed into one gzip stream, for tests that read gzip files.
inline std::string NTestGzip(const std::string& data)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
