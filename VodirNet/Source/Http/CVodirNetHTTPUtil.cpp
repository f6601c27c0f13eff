/*
 * Maps HTTP status codes and transfer states to service error codes, checks header values for
 * control bytes, and splits multipart bodies. ParseMultipartResponseData takes the boundary from
 * the content type through FindBoundary and cuts the body at each CRLF--boundary delimiter into
 * pieces. It hands each piece after the preamble to MakeSection, which splits the header lines
 * from the body.
 */
#include "Http/CVodirNetHTTPUtil.h"

#include <cctype>
#include <string>
#include <string_view>

VodirNetErr CVodirNetHTTPUtil::GetErrorForStatusCode(uint32_t status)
{
    if (status < 200)
        return kKNetErr_Unknown;
    if (status < 400)
        return kKNetErr_None;
    // 401, 403, 404 and 503 map directly; other codes fall into ranges: 418 gives
    // kKNetErr_HTTPInvalidRequest, 502 gives kKNetErr_HTTPServerError, and 600 and up give
    // kKNetErr_Unknown.
    switch (status)
    {
        case 401:
            return kKNetErr_HTTPUnauthorized;
        case 403:
            return kKNetErr_HTTPServerDeniedAccess;
        case 404:
            return kKNetErr_HTTPServerError;
        case 503:
            return kKNetErr_HTTPServiceUnavialable;
        default:
            break;
    }
    if (status < 500)
        return kKNetErr_HTTPInvalidRequest;
    if (status < 600)
        return kKNetErr_HTTPServerError;
    return kKNetErr_Unknown;
}

bool CVodirNetHTTPUtil::IsHeaderSafe(const NString& value)
{
    for (const char c : value.GetStdString())
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Control bytes, CR and LF among them, and DEL make a value unsafe; bytes from 0x80 up
        // pass, and an empty value is safe.
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

VodirNetErr CVodirNetHTTPUtil::GetError(const MsgHTTPComplete& reply)
{
    return GetErrorForStatusCode(reply.statusCode);
}

VodirNetErr CVodirNetHTTPUtil::GetError(const MsgHTTPStatus& status)
{
    // Statuses 0 and 1 are no error and 4 and above are unknown; only 2 and 3 look at the failure
    // reason.
    if (status.status <= 1)
        return kKNetErr_None;
    if (status.status >= 4)
        return kKNetErr_Unknown;
    switch (status.failure)
    {
        case 1:
            return kKNetErr_Unavailable;
        case kHTTPFailureHostNotFound:
        case kHTTPFailureCannotConnect:
        case kHTTPFailureTimeout:
            return kKNetErr_TimeOut;
        case kHTTPFailureSecureChannel:
            return kKNetErr_SSLVerifyFailed;
        default:
            return kKNetErr_HTTPServerCommunicationError;
    }
}

namespace
{
// The boundary parameter of a content type, quoted or not; false when there is none.
bool FindBoundary(const std::string& contentType, std::string& boundary)
{
    static const std::string kKey = "boundary=";
    // The key is found in a lowercased copy but the value is read from the original, so the
    // boundary keeps its case.
    std::string lower = contentType;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const size_t found = lower.find(kKey);
    if (found == std::string::npos)
        return false;
    size_t at = found + kKey.size();
    boundary.clear();
    if (at < contentType.size() && contentType[at] == '"')
    {
        std::string value;
        for (size_t index = at + 1; index < contentType.size(); ++index)
        {
            const char c = contentType[index];
            // A backslash takes the next character literally; an empty quoted value gives false.
            if (c == '\\' && index + 1 < contentType.size())
                value += contentType[++index];
            else if (c == '"')
            {
                boundary = value;
                return !boundary.empty();
            }
            else
                value += c;
        }
        // No closing quotation mark: read as an unquoted run.
    }
    // Unquoted values end at ';', ',' or newline, and spaces stay in the boundary; after an
    // unclosed quote this loop starts at the quote mark, so the boundary begins with it.
    while (at < contentType.size() && contentType[at] != ';' && contentType[at] != ',' && contentType[at] != '\n')
        boundary += contentType[at++];
    return !boundary.empty();
}

CVodirNetHTTPUtil::MultipartSection MakeSection(std::string_view part)
{
    CVodirNetHTTPUtil::MultipartSection section;
    // A part opening with CRLF has no headers, and everything after that CRLF is the body; a bare
    // CRLF is too short and falls through to an empty section.
    if (part.size() >= 3 && part.substr(0, 2) == "\r\n")
    {
        section.body = NData(part.size() - 2, part.data() + 2);
        return section;
    }
    const size_t blank = part.find("\r\n\r\n");
    if (blank == std::string_view::npos)
        return section;
    std::string_view headers = part.substr(0, blank);
    // Header lines are read until one lacks a colon, each split at its first colon and trimmed; a
    // repeated name keeps the last value.
    while (true)
    {
        const size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            break;
        NString name(std::string(line.substr(0, colon)));
        NString value(std::string(line.substr(colon + 1)));
        name.Trim();
        value.Trim();
        section.headers[name] = value;
        if (end == std::string_view::npos)
            break;
        headers.remove_prefix(end + 2);
    }
    const size_t bodyStart = blank + 4;
    section.body = NData(part.size() - bodyStart, part.data() + bodyStart);
    return section;
}
} // namespace

std::vector<CVodirNetHTTPUtil::MultipartSection> CVodirNetHTTPUtil::ParseMultipartResponseData(NString contentType,
                                                                                              NData body)
{
    std::vector<MultipartSection> sections;
    std::string boundary;
    if (!FindBoundary(contentType.GetStdString(), boundary))
        return sections;
    const std::string delimiter = "\r\n--" + boundary;
    const std::string_view text(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
    // For boundary b the delimiter CRLF--b has 5 bytes, so a body under 9 bytes is not parsed.
    if (text.size() < delimiter.size() + 4)
        return sections;

    std::vector<std::string_view> pieces;
    size_t scan = 0;      // where the delimiter search goes on
    size_t pieceStart = 0; // where the current piece began
    bool closed = false;
    const std::string_view opening = std::string_view(delimiter).substr(2);
    // The body may open with the boundary without its CRLF, giving an empty preamble; opening with
    // the closing form ends parsing with no sections.
    if (text.substr(0, opening.size()) == opening)
    {
        const std::string_view after = text.substr(opening.size());
        if (after.substr(0, 2) == "\r\n")
        {
            pieces.push_back(std::string_view());
            scan = pieceStart = opening.size() + 2;
        }
        else if (after.substr(0, 4) == "--\r\n")
        {
            pieces.push_back(std::string_view());
            closed = true;
            scan = pieceStart = opening.size() + 4;
        }
    }
    while (!closed)
    {
        const size_t found = text.find(delimiter, scan);
        if (found == std::string_view::npos || text.size() - (found + delimiter.size()) < 4)
            break;
        const std::string_view after = text.substr(found + delimiter.size());
        if (after.substr(0, 2) == "\r\n")
        {
            pieces.push_back(text.substr(pieceStart, found - pieceStart));
            scan = pieceStart = found + delimiter.size() + 2;
        }
        else if (after.substr(0, 4) == "--\r\n")
        {
            pieces.push_back(text.substr(pieceStart, found - pieceStart));
            closed = true;
            scan = pieceStart = found + delimiter.size() + 4;
        }
        else
            scan = found + delimiter.size();
    }
    // Without a closing delimiter nothing is returned, even if whole parts were found.
    if (!closed)
        return sections;
    // pieces[0] is the preamble; what follows the closing delimiter is the epilogue.
    for (size_t index = 1; index < pieces.size(); ++index)
        sections.push_back(MakeSection(pieces[index]));
    return sections;
}
