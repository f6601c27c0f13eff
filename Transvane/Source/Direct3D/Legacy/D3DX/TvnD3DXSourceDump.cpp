/*
 * Writes shader source that is being compiled into a dump folder, together with the local files it
 * includes and a cmd.exe line for the offline compiler. TvnDumpShaderSource picks the folder below
 * the log directory and hands on to TvnDumpShaderSourceTo. That function expands DEFINE_LITERALS
 * into the text and builds the option string from the flags and macros. It then writes the
 * included files through the caller's include handler, the source as name.txt and the command as
 * fxccompile.bat. Names used in paths are checked by TvnIsPlainRelativeName. Profile, entry point
 * and name are escaped for cmd.exe, and macro definitions are escaped when they hold a risky
 * character.
 */
#include "TvnD3DXSourceDump.h"

#include <Log/CVodirLog.h>

#include "NData.h"

#include <cstring>
#include <set>

// Read at each call of TvnDumpShaderSource, so a change takes effect on the next dump.
std::string vodirShaderDirectory = "VodirShaders";

namespace
{

// Include texts are scanned at depths 0 to 16, counting the dumped source as 0; anything deeper is
// neither read nor written.
constexpr int kMaxIncludeDepth = 16;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Removes block comments, then line comments with their line feed.
std::string StripComments(const std::string& text)
{
    std::string blockless;
    blockless.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        const size_t open = text.find("/*", at);
        if (open == std::string::npos)
        {
            blockless.append(text, at, std::string::npos);
            break;
        }
        blockless.append(text, at, open - at);
        const size_t close = text.find("*/", open + 2);
        // An unclosed block comment removes everything to the end of the text.
        at = close == std::string::npos ? text.size() : close + 2;
    }
    std::string out;
    out.reserve(blockless.size());
    for (size_t at = 0; at < blockless.size();)
    {
        const size_t open = blockless.find("//", at);
        if (open == std::string::npos)
        {
            out.append(blockless, at, std::string::npos);
            break;
        }
        out.append(blockless, at, open - at);
        const size_t end = blockless.find('\n', open + 2);
        at = end == std::string::npos ? blockless.size() : end + 1;
    }
    return out;
}

// The file named by an #include directive at the start of the line, with its include type.
bool ParseInclude(const std::string& line, std::string& file, D3DXINCLUDE_TYPE& type)
{
    size_t at = 0;
    while (at < line.size() && IsSpace(line[at]))
        ++at;
    if (line.compare(at, 8, "#include") != 0)
        return false;
    at += 8;
    const size_t gap = at;
    while (at < line.size() && IsSpace(line[at]))
        ++at;
    // At least one blank must follow the directive, so #include"a.h" is not matched, and neither
    // is a directive with nothing after it.
    if (at == gap || at >= line.size())
        return false;
    const char open = line[at];
    const char close = open == '"' ? '"' : open == '<' ? '>' : 0;
    if (close == 0)
        return false;
    const size_t end = line.find(close, at + 1);
    // An empty name such as "" is rejected; the line   #include <sys/a.h> gives sys/a.h with
    // D3DXINC_SYSTEM.
    if (end == std::string::npos || end == at + 1)
        return false;
    file = line.substr(at + 1, end - at - 1);
    type = open == '"' ? D3DXINC_LOCAL : D3DXINC_SYSTEM;
    return true;
}

void WriteText(NFile file, const std::string& text)
{
    // Creating the parent first lets names with folders, such as sub/a.h, be written below the
    // dump folder.
    file.GetParent().CreateDirectory();
    file.SetData(NData(text.size(), text.data()));
}

void DumpIncludes(const std::string& text, TvnID3DInclude* include, const NFile& folder, std::set<std::string>& seen,
                  int depth)
{
    if (include == nullptr || depth > kMaxIncludeDepth)
        return;
    const std::string plain = StripComments(text);
    for (size_t at = 0; at <= plain.size();)
    {
        size_t end = plain.find('\n', at);
        if (end == std::string::npos)
            end = plain.size();
        std::string file;
        D3DXINCLUDE_TYPE type = D3DXINC_LOCAL;
        if (ParseInclude(plain.substr(at, end - at), file, type) && TvnIsPlainRelativeName(file) &&
            seen.insert(file).second)
        {
            LPCVOID data = nullptr;
            UINT size = 0;
            if (include->Open(type, file.c_str(), nullptr, &data, &size) == D3D_OK && data != nullptr)
            {
                // The text ends at its first zero byte and never past the size handed out.
                const char* bytes = static_cast<const char*>(data);
                const std::string copy(bytes, strnlen(bytes, size));
                // The text is copied out before Close, since the handler may release the data
                // there.
                include->Close(data);
                // Nested includes are written before the file that includes them, and all land
                // relative to the same folder whatever the including file's own path.
                DumpIncludes(copy, include, folder, seen, depth + 1);
                WriteText(folder.GetChild(NString(file.c_str())), copy);
            }
        }
        at = end + 1;
    }
}

// Escapes for a cmd.exe line: metacharacters and quotes take a caret, percent signs double, line breaks go.
std::string EscapeForCmd(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        // For example a&b%c becomes a^&b%%c.
        if (c == '%')
            out += "%%";
        else if (c == '\r' || c == '\n')
            out += ' ';
        else if (std::strchr("^&|<>()\"!", c) != nullptr)
            out += '^', out += c;
        else
            out += c;
    }
    return out;
}

bool NeedsCmdEscape(const std::string& name, const std::string& definition)
{
    const auto risky = [](const std::string& s, bool quotesAllowed)
    {
        for (char c : s)
            if (std::strchr("%^&|<>()!\r\n", c) != nullptr || (c == '"' && !quotesAllowed))
                return true;
        return false;
    };
    if (risky(name, false))
        return true;
    // A quoted string definition keeps its two quotes; any other quote is escaped.
    const bool quoted = definition.size() >= 2 && definition.front() == '"' && definition.back() == '"';
    // Only the inner text of a quoted definition is checked: "abc" needs no escaping, while "a&b"
    // does, and any quote in the name or inside the definition does too.
    return quoted ? risky(definition.substr(1, definition.size() - 2), false) : risky(definition, false);
}

} // namespace

bool TvnIsPlainRelativeName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t at = 0;
    while (at <= name.size())
    {
        size_t end = name.find_first_of("/\\", at);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(at, end - at);
        // Empty parts from doubled or trailing separators, and . or .. parts, fail the name:
        // sub/x.h passes, while sub//x.h, sub/ and sub/../x.h do not.
        if (part.empty() || part == "." || part == "..")
            return false;
        at = end + 1;
    }
    return true;
}

std::string TvnShaderCompileOptions(unsigned flags)
{
    static const struct
    {
        unsigned bit;
        const char* text;
    } kOptions[] = {{0x1, "/Zi "},    {0x2, "/Vd "},    {0x4, "/Od "},   {0x8, "/Zpr "},  {0x10, "/Zpc "},
                    {0x20, "/Gpp "},  {0x100, "/Op "},  {0x200, "/Gfa "}, {0x400, "/Gfp "}, {0x1000, "/Gec "},
                    {0x2000, "/Gis "}, {0x10000, "/LD "}};
    static const char* const kLevels[] = {"/O1 ", "/O0 ", "/O3 ", "/O2 "};
    std::string options;
    for (const auto& option : kOptions)
        if ((flags & option.bit) != 0)
            options += option.text;
    // Bits 14 and 15 pick the optimisation level. For flags 0x4005 the table adds /Zi and /Od, and
    // (0x4005 >> 14) & 3 = 1 picks /O0, giving "/Zi /Od /O0 ".
    options += kLevels[(flags >> 14) & 3];
    return options;
}

std::string TvnShaderDefineOptions(const TvnShaderMacro* macros)
{
    std::string options;
    for (const TvnShaderMacro* m = macros; m != nullptr && m->Name != nullptr; ++m)
    {
        // DEFINE_LITERALS is pasted into the source text instead, so it gets no /D option.
        if (std::strcmp(m->Name, "DEFINE_LITERALS") == 0)
            continue;
        std::string definition = m->Definition != nullptr ? m->Definition : "";
        // A backslash goes before the first and the last character, so "x" becomes \"x\".
        if (!definition.empty() && definition.front() == '"')
        {
            definition.insert(definition.size() - 1, "\\");
            definition.insert(0, "\\");
        }
        std::string text = m->Name;
        if (!definition.empty())
            text += "=" + definition;
        const std::string raw = m->Definition != nullptr ? m->Definition : "";
        // Whether to escape is decided on the raw definition and applied to the whole Name=value
        // text; FOO defined as "x" yields /D FOO=\"x\" followed by a space.
        options += "/D " + (NeedsCmdEscape(m->Name, raw) ? EscapeForCmd(text) : text) + " ";
    }
    return options;
}

void DumpHLSLIncludes(const std::string& text, TvnID3DInclude* include, NFile& folder)
{
    std::set<std::string> seen;
    DumpIncludes(text, include, folder, seen, 0);
}

void TvnDumpShaderSourceTo(const NFile& folder, const std::string& name, const char* source, size_t length,
                           const TvnShaderMacro* macros, TvnID3DInclude* include, const char* entryPoint,
                           const char* profile, unsigned flags)
{
    // The name must be a plain relative file name with no folder part, and a null source dumps
    // nothing.
    if (!TvnIsPlainRelativeName(name + ".txt") || name.find_first_of("/\\") != std::string::npos || source == nullptr)
        return;
    std::string text(source, length);
    for (const TvnShaderMacro* m = macros; m != nullptr && m->Name != nullptr; ++m)
    {
        if (std::strcmp(m->Name, "DEFINE_LITERALS") != 0)
            continue;
        std::string literals = m->Definition != nullptr ? m->Definition : "";
        // Backslash-newline pairs become plain line feeds. Then each DEFINE_LITERALS in the text
        // is replaced, with the search resuming after the inserted text, so a definition that
        // holds the word is not expanded again.
        for (size_t at = 0; (at = literals.find("\\\n", at)) != std::string::npos;)
            literals.replace(at, 2, "\n");
        for (size_t at = 0; (at = text.find("DEFINE_LITERALS", at)) != std::string::npos; at += literals.size())
            text.replace(at, 15, literals);
    }
    const std::string options = TvnShaderCompileOptions(flags) + TvnShaderDefineOptions(macros);

    NFile target = folder;
    if (!target.IsDirectory())
        target.CreateDirectory();
    // Includes are found in the expanded text, so those brought in by DEFINE_LITERALS are dumped
    // too.
    DumpHLSLIncludes(text, include, target);
    WriteText(target.GetChild(NString((name + ".txt").c_str())), text);

    std::string command = "fxc.exe /T ";
    command += EscapeForCmd(profile != nullptr ? profile : "");
    command += " ";
    if (entryPoint != nullptr)
        command += "/E " + EscapeForCmd(entryPoint) + " ";
    // Profile vs_2_0, entry point main, name water and flags 0 give fxc.exe /T vs_2_0 /E main /O1
    // /Fo water water.txt.
    command += options + "/Fo " + EscapeForCmd(name) + " " + EscapeForCmd(name) + ".txt";
    WriteText(target.GetChild("fxccompile.bat"), command);
}

void TvnDumpShaderSource(std::string& name, const char* source, size_t length, const TvnShaderMacro* macros,
                         TvnID3DInclude* include, const char* entryPoint, const char* profile, unsigned flags)
{
    CVodirLog::GetDebugLog();
    NFile folder = CVodirLog::GetFileLogDir().GetChild(NString(vodirShaderDirectory.c_str()));
    // With an empty name the files go straight into the dump folder.
    if (!name.empty())
    {
        folder = folder.GetChild(NString(name.c_str()));
    }
    TvnDumpShaderSourceTo(folder, name, source, length, macros, include, entryPoint, profile, flags);
}
