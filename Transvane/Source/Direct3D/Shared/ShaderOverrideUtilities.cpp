/*
 * Helpers for rewriting translated shader text: a regex replace driven by a callback, and the
 * declaration of specialisation constants. AddSpecConstant registers the constant in the job's
 * reflection first, and only then edits the job's text in place, choosing Metal or GLSL syntax by
 * the job's language. Any other language gets the registration but no text. Format is the local
 * printf-style builder that both declarations use.
 */
#include "Direct3D/Shared/ShaderOverrideUtilities.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DShaderReflection.h"
#include "Direct3D/Shared/TvnD3DShaderTranslation.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
// Language value 1, tested as GLSL in AddSpecConstant.
constexpr auto kLanguageGLSL = Vodir3D::ShaderLanguage(1);

// Lets the compiler check Format's arguments against its format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Measures with a null buffer first, then formats into a string of that length; a negative length
// from a formatting error gives an empty string.
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass consumes a va_list, so it works on a copy and args stays usable for the
    // real pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}
} // namespace

void ShaderOverrideUtilities::RegexReplace(std::string& text, const std::basic_regex<char>& pattern,
                                           NFunctionView<std::string(const Match&)> replace)
{
    std::string result;
    auto position = text.cbegin();
    const auto end = text.cend();
    Match match;
    while (std::regex_search(position, end, match, pattern))
    {
        // Text between the previous match and this one is kept unchanged.
        result.append(position, match[0].first);
        result += replace(match);
        position = match[0].second;
        // The next search would find an empty match again at the same place, so one character is
        // copied and skipped; at the end of the text the loop stops instead.
        if (match[0].length() == 0)
        {
            if (position == end)
                break;
            result += *position++;
        }
    }
    // Text after the last match.
    result.append(position, end);
    text = std::move(result);
}

void ShaderOverrideUtilities::AddSpecConstant(TvnD3DShaderTranslation& job, const char* name,
                                              Vodir3D::SpecConstantType type, unsigned int index,
                                              const char* defaultValue)
{
    Vodir3DShaderReflection* reflection = job.GetShaderReflection();
    // Nothing is written to the text when there is no reflection, no name, or the reflection
    // refuses the constant.
    if (reflection == nullptr || name == nullptr || !reflection->AddSpecConstant(index, name, type))
        return;
    const char* typeWord;
    const char* builtIn;
    switch (type)
    {
    case Vodir3D::SpecConstantType::Bool:
        typeWord = "bool";
        builtIn = "false";
        break;
    case Vodir3D::SpecConstantType::Float:
        typeWord = "float";
        builtIn = "0";
        break;
    case Vodir3D::SpecConstantType::Int:
        typeWord = "int";
        builtIn = "0";
        break;
    // Any type other than these three aborts the process.
    default: std::abort();
    }
    const char* value = defaultValue != nullptr ? defaultValue : builtIn;
    std::string& text = job.GetText();
    const Vodir3D::ShaderLanguage language = job.GetK3DShaderLanguage();
    if (language == Vodir3D::ShaderLanguage::Metal)
    {
        const size_t at = text.find("using namespace metal;");
        // Without that line nothing is declared, though the constant stays registered.
        if (at == std::string::npos)
            return;
        // For "Foo" as Bool at index 3 with no default, this inserts "constant bool in_Foo
        // [[function_constant(3)]];" and then "constant bool Foo =
        // is_function_constant_defined(in_Foo) ? in_Foo : false;".
        text.insert(at, Format("constant %s in_%s [[function_constant(%u)]];\nconstant %s %s = "
                               "is_function_constant_defined(in_%s) ? in_%s : %s;\n\n",
                               typeWord, name, index, typeWord, name, name, name, value));
    }
    else if (language == kLanguageGLSL)
    {
        const auto api = uint32_t(job.GetDevice().GetAPI());
        // For device API values 1 and 2 the constant becomes a highp uint uniform and the default
        // value is not used. Otherwise it is a constant_id declaration, such as "layout
        // (constant_id = 3) const int Foo = 0;".
        const std::string declaration = api == 1 || api == 2
                                            ? Format("uniform highp %s %s;\n\n", "uint", name)
                                            : Format("layout (constant_id = %u) const %s %s = %s;\n\n", index, typeWord,
                                                     name, value);
        // The declaration goes before the first main of either spelling; with neither present,
        // nothing is inserted.
        size_t at = text.find("void main()");
        if (at == std::string::npos)
            at = text.find("void main(void)");
        if (at != std::string::npos)
            text.insert(at, declaration);
    }
}
