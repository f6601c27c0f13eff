/*
 * Turns Metal source text or a precompiled-library manifest into a list of named, typed function
 * declarations, wraps such a list in a library object, and answers the library and function handle
 * queries. ScanShaderSource tokenizes the source and then looks after each stage keyword for a
 * name followed by '('. ParseLibraryManifest reads one kernel name per line and rejects malformed
 * or repeated names. newFunctionWithName searches a library's declarations by name and builds a
 * function object holding a copy of the given constant values.
 */
#include "MTLInternal.h"

#include <cctype>
#include <cstring>
#include <set>

using namespace MetalStandIn;

namespace
{
bool IsIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

struct Token
{
    std::string text;
    bool identifier = false;
};

// Identifiers and single punctuation characters; comments, literals and numbers are skipped.
std::vector<Token> Tokenize(const std::string& source)
{
    std::vector<Token> tokens;
    size_t i = 0, n = source.size();
    while (i < n)
    {
        char c = source[i];
        if (std::isspace(static_cast<unsigned char>(c)))
            i++;
        else if (c == '/' && i + 1 < n && source[i + 1] == '/')
            i = std::min(n, source.find('\n', i) == std::string::npos ? n : source.find('\n', i));
        else if (c == '/' && i + 1 < n && source[i + 1] == '*')
        {
            // An unclosed block comment swallows the rest of the source.
            size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        }
        else if (c == '"' || c == '\'')
        {
            // A backslash skips the character after it, so an escaped quote does not end the
            // literal. An unclosed literal runs on, and i may pass n, which still ends the outer
            // loop.
            for (i++; i < n && source[i] != c; i++)
                if (source[i] == '\\')
                    i++;
            i++;
        }
        else if (IsIdentifierStart(c))
        {
            size_t start = i;
            while (i < n && IsIdentifierChar(source[i]))
                i++;
            tokens.push_back({source.substr(start, i - start), true});
        }
        else if (std::isdigit(static_cast<unsigned char>(c)))
        {
            // A number and its suffix, hex digits or decimal point, such as 1.5f or 0x1F, are
            // consumed whole and make no token, so their letters never read as identifiers.
            while (i < n && (IsIdentifierChar(source[i]) || source[i] == '.'))
                i++;
        }
        else
        {
            // Multi-character operators such as :: or [[ arrive as separate one-character tokens,
            // never marked as identifiers.
            tokens.push_back({std::string(1, c), false});
            i++;
        }
    }
    return tokens;
}

bool IsIdentifier(const std::string& text)
{
    if (text.empty() || text.size() > 255 || !IsIdentifierStart(text[0]))
        return false;
    for (char c : text)
        if (!IsIdentifierChar(c))
            return false;
    return true;
}
} // namespace

namespace MetalStandIn
{
std::vector<FunctionDeclaration> ScanShaderSource(const std::string& source)
{
    std::vector<FunctionDeclaration> functions;
    std::vector<Token> tokens = Tokenize(source);
    for (size_t i = 0; i < tokens.size(); i++)
    {
        const Token& token = tokens[i];
        MTLFunctionType type;
        if (token.text == "vertex" && token.identifier)
            type = MTLFunctionTypeVertex;
        else if (token.text == "fragment" && token.identifier)
            type = MTLFunctionTypeFragment;
        else if (token.text == "kernel" && token.identifier)
            type = MTLFunctionTypeKernel;
        else
            continue;
        // A declaration: the keyword, a return type, the name, then '('.
        size_t count = 0;
        // Looks at most 32 tokens past the keyword. At '(' at least two tokens must come before it
        // and the last must be an identifier: for kernel void blur ( the count is 2 and blur is
        // taken, while kernel void ( gives a count of 1 and nothing. Repeated names are kept.
        for (size_t j = i + 1; j < tokens.size() && j < i + 33; j++)
        {
            const std::string& text = tokens[j].text;
            if (text == "(")
            {
                if (count >= 2 && tokens[j - 1].identifier)
                    functions.push_back({tokens[j - 1].text, type});
                break;
            }
            // Reaching one of these before '(' means the keyword did not start a declaration.
            if (text == ";" || text == "{" || text == "}" || text == "=" || text == ")")
                break;
            count++;
        }
    }
    return functions;
}

bool ParseLibraryManifest(const std::string& text, std::vector<FunctionDeclaration>& functions, std::string& error)
{
    constexpr size_t kMaxFunctions = 65536;
    functions.clear();
    std::set<std::string> seen;
    // Line numbers count blank and comment lines too, so messages match the file as written.
    size_t lineNumber = 0, start = 0;
    // Using <= makes one more pass after a final newline, or a single pass over empty text. That
    // empty line is skipped, so empty text succeeds with no functions.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        lineNumber++;
        // Trimming \r as well lets CRLF files parse the same way.
        size_t first = line.find_first_not_of(" \t\r"), last = line.find_last_not_of(" \t\r");
        line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
        // Only a line whose first non-blank character is '#' is a comment. A '#' after a name
        // makes the line fail the identifier check.
        if (line.empty() || line[0] == '#')
            continue;
        if (!IsIdentifier(line))
        {
            error = "line " + std::to_string(lineNumber) + " is not a function name";
            return false;
        }
        if (!seen.insert(line).second)
        {
            error = "line " + std::to_string(lineNumber) + " repeats " + line;
            return false;
        }
        // The check comes before the push, so 65536 names are accepted and the 65537th fails. On
        // any failure, functions keeps the names read so far.
        if (functions.size() == kMaxFunctions)
        {
            error = "more than " + std::to_string(kMaxFunctions) + " functions";
            return false;
        }
        // A manifest carries no stage keywords, so every name is typed as a kernel.
        functions.push_back({line, MTLFunctionTypeKernel});
    }
    return true;
}

LibraryImpl* CreateLibrary(DeviceImpl& device, std::vector<FunctionDeclaration> functions)
{
    auto* library = new LibraryImpl;
    // The Ref retains the device, keeping it alive as long as the library.
    library->mDevice = &device;
    library->mFunctions = std::move(functions);
    return library;
}
} // namespace MetalStandIn

size_t MTLFunctionConstantValues::SizeOfDataType(MTLDataType type)
{
    switch (type)
    {
    case MTLDataTypeBool:
    case MTLDataTypeChar:
    case MTLDataTypeUChar:
        return 1;
    case MTLDataTypeShort:
    case MTLDataTypeUShort:
    case MTLDataTypeHalf:
        return 2;
    case MTLDataTypeFloat:
    case MTLDataTypeInt:
    case MTLDataTypeUInt:
        return 4;
    case MTLDataTypeFloat2:
    case MTLDataTypeInt2:
    case MTLDataTypeUInt2:
        return 8;
    case MTLDataTypeFloat3:
    case MTLDataTypeInt3:
    case MTLDataTypeUInt3:
        return 12;
    case MTLDataTypeFloat4:
    case MTLDataTypeInt4:
    case MTLDataTypeUInt4:
        return 16;
    default:
        return 0;
    }
}

void MTLFunctionConstantValues::setConstantValue(const void* value, MTLDataType type, NSUInteger index)
{
    Entry entry;
    entry.index = index;
    entry.type = type;
    // A null value or an unsized type leaves bytes empty, and the entry is still appended.
    // Repeated indices are not merged: each call adds another entry.
    if (value)
        entry.bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + SizeOfDataType(type));
    mEntries.push_back(std::move(entry));
}

void MTLFunctionConstantValues::setConstantValue(const void* value, MTLDataType type, const std::string& name)
{
    // An entry set by name keeps index 0, so only its non-empty name tells it apart.
    setConstantValue(value, type, NSUInteger(0));
    mEntries.back().name = name;
}

std::string MTLFunction::name() const
{
    return mImpl ? mImpl->mName : std::string();
}

MTLFunctionType MTLFunction::functionType() const
{
    return mImpl ? mImpl->mType : MTLFunctionType(0);
}

MTLDevice MTLFunction::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

MTLFunctionConstantValues MTLFunction::constantValues() const
{
    return mImpl ? mImpl->mConstants : MTLFunctionConstantValues();
}

std::vector<std::string> MTLLibrary::functionNames() const
{
    std::vector<std::string> names;
    if (mImpl)
        for (const FunctionDeclaration& function : mImpl->mFunctions)
            names.push_back(function.name);
    return names;
}

MTLDevice MTLLibrary::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

MTLFunction MTLLibrary::newFunctionWithName(const std::string& name) const
{
    return newFunctionWithName(name, MTLFunctionConstantValues(), nullptr);
}

MTLFunction MTLLibrary::newFunctionWithName(const std::string& name, const MTLFunctionConstantValues& values,
                                            MTLError* error) const
{
    if (!mImpl)
        return {};
    // The first declaration with a matching name wins, which matters when a scanned source
    // declares one name twice.
    for (const FunctionDeclaration& declaration : mImpl->mFunctions)
        if (declaration.name == name)
        {
            // On success any error left by an earlier call is cleared.
            if (error)
                *error = MTLError();
            auto* function = new FunctionImpl;
            function->mDevice = mImpl->mDevice;
            function->mName = name;
            function->mType = declaration.type;
            // The values are copied, so later changes to the caller's object do not reach the
            // function.
            function->mConstants = values;
            return MTLFunction(function);
        }
    if (error)
        *error = MTLError{MTLLibraryErrorFunctionNotFound, "MTLLibraryErrorDomain", "function " + name + " not found"};
    return {};
}
