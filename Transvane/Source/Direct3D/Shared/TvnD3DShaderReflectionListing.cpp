// The bytecode listing: version line, binding and signature tables, and one text per instruction.
#include "Direct3D/D3D1x/TvnD3D1x.h"
#include "Direct3D/Shared/TvnD3DShaderReflection.h"
#include "Direct3D/Shared/TvnDXBCTokens.h"

#include <cstring>
#include <iterator>

namespace
{
// Opcode names indexed by the opcode number. Index 88 is "dcl_resource" and index 206 is
// "dcl_gs_instance_count". GetOpcodeName, IsListingDeclaration and the opcode cases in
// GetOpcodeString all rely on these positions, so an entry can only be added at the end. Inserting
// one in the middle would shift every later name.
const char* const kOpcodeNames[] = {
    "add", "and", "break", "breakc", "call", "callc", "case", "continue", "continuec", "cut", "default", "deriv_rtx",
    "deriv_rty", "discard", "div", "dp2", "dp3", "dp4", "else", "emit", "emithencut", "endif", "endloop", "endswitch",
    "eq", "exp", "frc", "ftoi", "ftou", "ge",
    "iadd", "if", "ieq", "ige", "ilt", "imad", "imax", "imin", "imul", "ine", "ineg", "ishl", "ishr", "itof",
    "label", "ld", "ldms", "log", "loop", "lt", "mad", "min", "max", "customdata", "mov", "movc", "mul", "ne", "nop",
    "not",
    "or", "resinfo", "ret", "retc", "round_ne", "round_ni", "round_pi", "round_z", "rsq", "sample", "sample_c",
    "sample_c_lz", "sample_l", "sample_d", "sample_b", "sqrt", "switch", "sincos", "udiv", "ult", "uge", "umul",
    "umad", "umax", "umin", "ushr", "utof", "xor",
    "dcl_resource", "dcl_constant_buffer", "dcl_sampler", "dcl_index_range", "dcl_outputtopology",
    "dcl_inputprimitive", "dcl_maxout", "dcl_input", "dcl_input_sgv", "dcl_input_siv", "dcl_input_ps",
    "dcl_input_ps_sgv", "dcl_input_ps_siv", "dcl_output", "dcl_output_sgv", "dcl_output_siv", "dcl_temps",
    "dcl_indexable_temp", "dcl_global_flags", "d3d10_count",
    "lod", "gather4", "sample_pos", "sample_info", "d3d10_1_count", "hs_decls", "hs_control_point_phase",
    "hs_fork_phase", "hs_join_phase", "emit_stream", "cut_stream", "emitthencut_stream", "interface_call", "bufinfo",
    "deriv_rtx_coarse", "deriv_rtx_fine", "deriv_rty_coarse", "deriv_rty_fine", "gather4_c", "gather4_po",
    "gather4_po_c", "rcp", "f32tof16", "f16tof32", "uaddc", "usubb", "countbits", "firstbit_hi", "firstbit_lo",
    "firstbit_shi", "ubfe", "ibfe", "bfi", "bfrev", "swapc",
    "dcl_stream", "dcl_function_body", "dcl_function_table", "dcl_interface", "dcl_input_control_point_count",
    "dcl_output_control_point_count", "dcl_tess_domain", "dcl_tess_partitioning", "dcl_tess_output_primitive",
    "dcl_hs_max_tessfactor", "dcl_hs_fork_phase_instance_count", "dcl_hs_join_phase_instance_count",
    "dcl_thread_group", "dcl_unordered_access_view_typed", "dcl_unordered_access_view_raw",
    "dcl_unordered_access_view_structured", "dcl_thread_group_shared_memory_raw",
    "dcl_thread_group_shared_memory_structured", "dcl_resource_raw", "dcl_resource_structured",
    "ld_uav_typed", "store_uav_typed", "ld_raw", "store_raw", "ld_structured", "store_structured", "atomic_and",
    "atomic_or", "atomic_xor", "atomic_cmp_store", "atomic_iadd", "atomic_imax", "atomic_imin", "atomic_umax",
    "atomic_umin", "imm_atomic_alloc", "imm_atomic_consume", "imm_atomic_iadd", "imm_atomic_and", "imm_atomic_or",
    "imm_atomic_xor", "imm_atomic_exch", "imm_atomic_cmp_exch", "imm_atomic_imax", "imm_atomic_imin",
    "imm_atomic_umax", "imm_atomic_umin", "sync",
    "dadd", "dmax", "dmin", "dmul", "deq", "dge", "dlt", "dne", "dmov", "dmovc", "dtof", "ftod", "eval_snapped",
    "eval_sample_index", "eval_centroid", "dcl_gs_instance_count", "abort", "debug_break", "d3d11_count", "ddiv",
    "dfma", "drcp", "msad", "dtoi", "dtou", "itod", "utod", "d3d11_1_count"};
// Holds the table at exactly 219 names, so that a lost or extra entry fails the build instead of
// silently shifting names.
static_assert(std::size(kOpcodeNames) == 219);

// Tells declarations apart from instructions by opcode range. Declarations skip the saturate and
// condition suffixes and the generic operand walk in GetOpcodeString. By the name table, the
// ranges are dcl_resource to dcl_global_flags, hs_decls to hs_join_phase, dcl_stream to
// dcl_resource_structured, and the lone dcl_gs_instance_count.
bool IsListingDeclaration(uint32_t opcode)
{
    return (opcode >= 88 && opcode <= 106) || (opcode >= 113 && opcode <= 116) || (opcode >= 143 && opcode <= 162) ||
           opcode == 206;
}

std::string FormatListing(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats printf-style through the reflection's vstringf and copies the returned length of
// characters into a std::string. The caller then owns its text, whatever happens later to the
// buffer vstringf used.
std::string FormatListing(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t length = 0;
    const char* text = TvnD3DShaderReflection::vstringf(length, format, args);
    va_end(args);
    return std::string(text, length);
}

// Lets reflection names that may be null go straight into "%s" and into string concatenation.
const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

// Prints four 4-bit return-type fields as "(a, b, c, d) ". Component c is read at bit firstShift +
// step * c. Example: token 0x5555 with shift 0 and step 4 gives four fives, which is "(float,
// float, float, float) ".
std::string ReturnTypes(uint32_t token, unsigned firstShift, unsigned step)
{
    std::string text = "(";
    for (unsigned c = 0; c < 4; ++c)
    {
        if (c)
            text += ", ";
        text += TvnD3DShaderReflection::GetResourceReturnTypeString((token >> (firstShift + step * c)) & 0xF);
    }
    return text + ") ";
}

// The declaration opcode a binding of that input type is declared with; 0 for none.
uint32_t DeclarationOfBinding(uint32_t type)
{
    // Maps a binding's input type to the declaration opcode that declares it, so bindingNote names
    // only a binding of the matching kind. By the two name tables: cbuffer gives
    // dcl_constant_buffer, texture gives dcl_resource, and sampler gives dcl_sampler. Append,
    // consume and counter buffers share dcl_unordered_access_view_structured. A tbuffer (type 1)
    // yields 0, which no opcode equals.
    switch (type)
    {
    case 0: return 89;
    case 2: return 88;
    case 3: return 90;
    case 4: return 156;
    case 5: return 162;
    case 6: return 158;
    case 7: return 161;
    case 8: return 157;
    case 9:
    case 10:
    case 11: return 158;
    default: return 0;
    }
}

// Type 0 reads as "float" only for cbuffer variables. Struct members pass false and show
// "{Unimplemented type}" for 0 instead.
std::string TypeWord(uint32_t type, bool zeroIsFloat)
{
    switch (type)
    {
    case 0: return zeroIsFloat ? "float" : "{Unimplemented type}";
    case 1: return "bool";
    case 2: return "int";
    case 3: return "float";
    case 19: return "uint";
    default: return "{Unimplemented type}";
    }
}

// Builds one HLSL-like declaration from a type description. Example: Type 3, Rows 1, Columns 4,
// Elements 0 and name "color" give "float4 color;". Rows 4, Columns 4 and Elements 2 give
// "float4x4 m[2];". A scalar (Rows 1, Columns 1) gets no size suffix.
std::string DeclarationText(const _TVNXD3D_SHADER_TYPE_DESC& type, const char* name, bool zeroIsFloat)
{
    std::string text = TypeWord(type.Type, zeroIsFloat);
    if (type.Rows == 1 && type.Columns >= 2)
        text += FormatListing("%d", int(type.Columns));
    else if (type.Rows >= 2)
        text += FormatListing("%dx%d", int(type.Rows), int(type.Columns));
    text += FormatListing(" %s", OrEmpty(name));
    // Elements 0 means no array, so the "[n]" suffix appears only for arrays.
    if (type.Elements != 0)
        text += FormatListing("[%d]", int(type.Elements));
    return text + ";";
}
} // namespace

// Any opcode at or past the table's end shows as "<<UNKNOWN>>" rather than reading outside the
// array.
const char* TvnD3DShaderReflection::GetOpcodeName(uint32_t opcode)
{
    return opcode < std::size(kOpcodeNames) ? kOpcodeNames[opcode] : "<<UNKNOWN>>";
}

// The type indexes kNames directly. The one exception is a sampler (type 3) whose flags have bit 1
// set; it prints as "sampler_c".
std::string TvnD3DShaderReflection::GetShaderInputTypeString(uint32_t type, uint32_t flags)
{
    static const char* const kNames[] = {"cbuffer",
                                         "tbuffer",
                                         "texture",
                                         "sampler",
                                         "read and write buffer",
                                         "structured buffer",
                                         "read and write structured buffer",
                                         "byte-address buffer",
                                         "read and write byte-address buffer",
                                         "append structured buffer",
                                         "consume structured buffer",
                                         "read and write structured buffer with counter to append or consume"};
    if (type == 3 && (flags & 2))
        return "sampler_c";
    return type < std::size(kNames) ? kNames[type] : "<< UNKNOWN >>";
}

// Index 5 is "float" and 4 is "uint". ReturnTypes feeds these names from 4-bit fields, so values
// 10 to 15 show as "<<UNKNOWN>>".
std::string TvnD3DShaderReflection::GetResourceReturnTypeString(uint32_t type)
{
    static const char* const kNames[] = {"0",     "unorm", "snorm",  "sint",      "uint",
                                         "float", "mixed", "double", "continued", "unused"};
    return type < std::size(kNames) ? kNames[type] : "<<UNKNOWN>>";
}

// Index 12, "structured_buffer", is the one GetOpcodeString pairs with a stride for the _indexable
// extended token.
std::string TvnD3DShaderReflection::GetResourceDimensionString(uint32_t dimension)
{
    static const char* const kNames[] = {"unknown",        "buffer",           "texture1d",        "texture2d",
                                         "texture2dms",    "texture3d",        "texturecube",      "texture1darray",
                                         "texture2darray", "texture2dmsarray", "texturecubearray", "raw_buffer",
                                         "structured_buffer"};
    return dimension < std::size(kNames) ? kNames[dimension] : "<<UNKNOWN>>";
}

// Only dcl_sampler (90) and dcl_constant_buffer (89) get a suffix here. Other opcodes give an
// empty string, so GetOpcodeString can append the result unconditionally.
std::string TvnD3DShaderReflection::GetOpcodeSuffixString(uint32_t token)
{
    switch (GetOpcodeType(token))
    {
    // The sampler mode is the 4-bit field at bit 11 of the opcode token. Values 3 to 15 give ",
    // <<UNKNOWN>>".
    case 90:
        switch ((token >> 11) & 0xF)
        {
        case 0: return ", mode_default";
        case 1: return ", mode_comparison";
        case 2: return ", mode_mono";
        default: return ", <<UNKNOWN>>";
        }
    // Bit 11 of a dcl_constant_buffer token picks dynamic over immediate indexing.
    case 89: return (token & (1u << 11)) ? ", dynamicIndexed" : ", immediateIndexed";
    default: return {};
    }
}

// The partitioning is the 3-bit field at bit 11. Values 5 to 7 have no name and give an empty
// string.
std::string TvnD3DShaderReflection::GetTessPartitioningString(uint32_t token)
{
    static const char* const kNames[] = {"undefined", "integer", "pow2", "fract_odd", "fract_even"};
    const uint32_t value = (token >> 11) & 7;
    return value < std::size(kNames) ? kNames[value] : "";
}

std::string TvnD3DShaderReflection::GetTessPrimitiveString(uint32_t token)
{
    static const char* const kNames[] = {"undefined", "point", "line", "triangle_cw", "traingle_ccw"};
    const uint32_t value = (token >> 11) & 7;
    return value < std::size(kNames) ? kNames[value] : "";
}

// Input primitive from the 6-bit field at bit 11. Codes not listed give an empty string, which
// leaves "dcl_inputprimitive " with nothing after it.
std::string TvnD3DShaderReflection::GetPrimitiveString(uint32_t token)
{
    switch ((token >> 11) & 0x3F)
    {
    case 0: return "undefined";
    case 1: return "point";
    case 2: return "line";
    case 3: return "triangle";
    case 6: return "line_adj";
    case 7: return "triangle_adj";
    default: return {};
    }
}

// The output topology uses the same 6-bit field at bit 11 but its own numbering; 10 to 13 are the
// adjacency forms.
std::string TvnD3DShaderReflection::GetPrimitiveTopologyString(uint32_t token)
{
    switch ((token >> 11) & 0x3F)
    {
    case 0: return "undefined";
    case 1: return "pointlist";
    case 2: return "linelist";
    case 3: return "linestrip";
    case 4: return "trianglelist";
    case 5: return "trianglestrip";
    case 10: return "linelist_adj";
    case 11: return "linestrip_adj";
    case 12: return "trianglelist_adj";
    case 13: return "trianglestrip_adj";
    default: return {};
    }
}

// The interpolation mode is the 4-bit field at bit 11. Values 8 to 15 give an empty string.
std::string TvnD3DShaderReflection::GetInterpolationModeString(uint32_t token)
{
    static const char* const kNames[] = {"undefined",
                                         "constant",
                                         "linear",
                                         "linear centroid",
                                         "linear noperspective",
                                         "linear noperspective centroid",
                                         "linear sample",
                                         "linear noperspective sample"};
    const uint32_t value = (token >> 11) & 0xF;
    return value < std::size(kNames) ? kNames[value] : "";
}

// Indexed by the system-value name token that follows the operand of the _sgv and _siv
// declarations.
std::string TvnD3DShaderReflection::GetNameTokenString(uint32_t name)
{
    static const char* const kNames[] = {"undefined",
                                         "position",
                                         "clip_distance",
                                         "cull_distance",
                                         "render_target_array_index",
                                         "viewport_array_index",
                                         "vertex_id",
                                         "primitive_id",
                                         "instance_id",
                                         "is_front_face",
                                         "sample_index",
                                         "final_quad_u_eq_0_edge_tessfactor",
                                         "final_quad_v_eq_0_edge_tessfactor",
                                         "final_quad_u_eq_1_edge_tessfactor",
                                         "final_quad_v_eq_1_edge_tessfactor",
                                         "final_quad_u_inside_tessfactor",
                                         "final_quad_v_inside_tessfactor",
                                         "final_tri_u_eq_0_edge_tessfactor",
                                         "final_tri_v_eq_0_edge_tessfactor",
                                         "final_tri_w_eq_0_edge_tessfactor",
                                         "final_tri_inside_tessfactor",
                                         "final_line_detail_tessfactor",
                                         "final_line_density_tessfactor"};
    return name < std::size(kNames) ? kNames[name] : "<<UNKNOWN>>";
}

// The stage letter comes from the top 16 bits, and major and minor from bits 4-7 and 0-3. Example:
// 0x00010040 gives "vs_4_0" and 0x00000050 gives "ps_5_0". A stage code of 6 or more prints '?'.
// The trailing newline ends the listing's first line.
std::string TvnD3DShaderReflection::GetVersionString(uint32_t version)
{
    static const char kStages[] = "pvghdc";
    const uint32_t type = version >> 16;
    return FormatListing("%cs_%u_%u\n", type < 6 ? kStages[type] : '?', (version >> 4) & 0xF, version & 0xF);
}

// Every output line starts with prefix. Constant buffers are listed until GetConstantBufferByIndex
// returns null, then come the resource binding rows.
std::string TvnD3DShaderReflection::GetResourceBindingsAsString(const char* prefix) const
{
    const std::string p = OrEmpty(prefix);
    std::string text = p + "\n" + p + " Buffer Definitions:\n" + p + "\n";
    // The loop condition both fetches the buffer and ends the walk at the first null, so the
    // number of buffers is never needed.
    for (uint32_t b = 0; const TvnD3DShaderReflectionConstantBuffer* buffer = GetConstantBufferByIndex(b); ++b)
    {
        _TVNXD3D_SHADER_BUFFER_DESC desc = {};
        buffer->GetDesc(&desc);
        // Buffer type 0 prints as a cbuffer with its variables, and type 3 prints as a struct
        // layout. Buffers of any other type add no text at all.
        if (desc.Type == 0)
        {
            text += p + FormatListing(" cbuffer %s\n", OrEmpty(desc.Name)) + p + " {\n" + p + "\n";
            for (uint32_t i = 0; i < desc.Variables; ++i)
            {
                const TvnD3DShaderReflectionVariable* variable = buffer->GetVariableByIndex(i);
                // A missing variable is skipped rather than ending the loop, so later variables
                // still print.
                if (variable == nullptr)
                    continue;
                _TVNXD3D_SHADER_VARIABLE_DESC var = {};
                variable->GetDesc(&var);
                _TVNXD3D_SHADER_TYPE_DESC type = {};
                // Without a type, the description stays zeroed: Type 0 with zeroIsFloat reads as
                // "float", and Rows 0 adds no size. The line becomes "float name;".
                if (variable->GetType())
                    type = variable->GetType()->mDesc;
                text += p + FormatListing("   %-48s", DeclarationText(type, var.Name, true).c_str());
                text += FormatListing(" // Offset: %4d", int(var.StartOffset)) +
                        FormatListing(" Size: %3d", int(var.Size));
                // A variable whose uFlags is zero is marked " [unused]"; any nonzero value leaves
                // it unmarked.
                if (var.uFlags == 0)
                    text += " [unused]";
                text += "\n";
            }
            text += p + "\n" + p + " }\n" + p + "\n";
        }
        else if (desc.Type == 3)
        {
            // Structured buffers print each variable's struct members, one line each with its
            // offset. Members have no size column, unlike cbuffer variables.
            text += p + FormatListing(" Resource bind info for %s\n", OrEmpty(desc.Name)) + p + " {\n" + p +
                    "\n" + p + "  struct\n" + p + "  {\n" + p + "\n";
            for (uint32_t i = 0; i < desc.Variables; ++i)
            {
                const TvnD3DShaderReflectionVariable* variable = buffer->GetVariableByIndex(i);
                const TvnD3DShaderReflectionType* type = variable ? variable->GetType() : nullptr;
                if (type == nullptr)
                    continue;
                for (uint32_t m = 0; m < type->mDesc.Members; ++m)
                {
                    const TvnD3DShaderReflectionType* member = type->GetMemberTypeByIndex(m);
                    // A missing member stops that variable's member list. Later variables of the
                    // same buffer still print.
                    if (member == nullptr)
                        break;
                    text +=
                        p + FormatListing("   %-48s",
                                          DeclarationText(member->mDesc, member->mDesc.Name, false).c_str());
                    text += FormatListing(" // Offset: %4d", int(member->mDesc.Offset)) + "\n";
                }
            }
            text += p + "\n" + p + "  }\n" + p + "\n" + p + " }\n" + p + "\n";
        }
    }
    text += p + " Resource bindings:\n";
    _TVNXD3D_SHADER_INPUT_BIND_DESC binding = {};
    // Index 0 is probed first, only to choose between "(none)" and a table with headers. The loop
    // below then fetches index 0 again.
    if (GetResourceBindingDesc(0, &binding) != S_OK)
        text += p + "\t(none)\n";
    else
    {
        text += p + "\tName                                    Type  Loc/#   Return Type  Dimension  NumSamples\n";
        text += p + "\t--------------------------------  ----------  ------  -----------  ---------  ----------\n";
        // Rows continue until GetResourceBindingDesc stops returning S_OK, so the binding indices
        // must be contiguous from 0.
        for (uint32_t i = 0; GetResourceBindingDesc(i, &binding) == S_OK; ++i)
            text += p + FormatListing(
                            "\t%-32s  %-10s  %-2u: %-2u  %-11s  %-9s  0x%08x\n", OrEmpty(binding.Name),
                            GetShaderInputTypeString(binding.Type, binding.uFlags).c_str(), binding.BindPoint,
                            binding.BindCount, GetResourceReturnTypeString(binding.ReturnType).c_str(),
                            TvnD3D1x::GetViewDimension(binding.Dimension), binding.NumSamples);
    }
    return text + p + "\n";
}

// kind selects the signature: 0 is input, 1 is output, and 2 is patch constant. It picks both the
// title and the vector. The three public wrappers below pass exactly these values.
std::string TvnD3DShaderReflection::GetSignatureAsString(const char* prefix, int kind) const
{
    const std::string p = OrEmpty(prefix);
    static const char* const kTitles[] = {" Input Signatures:\n", " Output Signatures:\n",
                                          " Patch Constant Signatures:\n"};
    const std::vector<_TVNXD3D_SIGNATURE_PARAMETER_DESC>& list =
        kind == 0 ? mInputSignature : kind == 1 ? mOutputSignature : mPatchSignature;
    std::string text = p + "\n" + p + kTitles[kind];
    // An empty list still prints the title, followed by "(none)".
    if (list.empty())
        text += p + "\t(none)\n";
    for (const auto& element : list)
    {
        const std::string semantic =
            FormatListing(" %s[%u]", OrEmpty(element.SemanticName), element.SemanticIndex);
        const char* component = TvnD3D::GetComponentTypeString(D3D_REGISTER_COMPONENT_TYPE(element.ComponentType));
        const std::string mask = TvnD3D::GetMaskString(element.Mask);
        const std::string used = TvnD3D::GetMaskString(element.ReadWriteMask);
        const char* system = TvnD3D::GetSystemValueTypeString(D3D_NAME(element.SystemValueType));
        // Input rows use v registers labelled "used", and output rows use o registers labelled
        // "ignored". Patch constant rows use vpc registers, with the label depending on
        // mProgramType. All three print the ReadWriteMask in that column.
        if (kind == 0)
            text += p + FormatListing("\t%-8s v%u%-5s (used: %-5s) : %-24s %-24s\n", component,
                                      element.Register, mask.c_str(), used.c_str(), semantic.c_str(), system);
        else if (kind == 1)
            text += p + FormatListing("\t%-8s o%u%-5s (ignored: %-5s) : %-24s %-24s\n", component,
                                      element.Register, mask.c_str(), used.c_str(), semantic.c_str(), system);
        else
            text += p + FormatListing("\t%-8s vpc%u%-5s (%s: %-5s) : %-24s %-24s\n", component,
                                      element.Register, mask.c_str(), mProgramType == 3 ? "ignored" : "used",
                                      used.c_str(), semantic.c_str(), system);
        // Stream and MinPrecision get extra indented lines only when nonzero, so default elements
        // stay a single row.
        if (element.Stream != 0)
            text += p + FormatListing("\t\tStream:          %u\n", element.Stream);
        if (element.MinPrecision != 0)
            text += p + FormatListing("\t\tMinPrecision:    %u\n", unsigned(element.MinPrecision));
    }
    return text + p + "\n";
}

std::string TvnD3DShaderReflection::GetInputSignaturesAsString(const char* prefix) const
{
    return GetSignatureAsString(prefix, 0);
}

std::string TvnD3DShaderReflection::GetOutputSignaturesAsString(const char* prefix) const
{
    return GetSignatureAsString(prefix, 1);
}

std::string TvnD3DShaderReflection::GetPatchConstantSignaturesAsString(const char* prefix) const
{
    return GetSignatureAsString(prefix, 2);
}

// Renders one operand that starts at tokens, reading at most available tokens. Extended operand
// tokens are skipped, then immediates or register indices are formatted, followed by the swizzle,
// the min16f note and the negate or abs modifier. Relative indices recurse with depth + 1, so
// operands nested deeper than TvnDXBC::kMaxOperandNesting give "<<BAD OPERAND>>" instead of
// recursing further.
std::string TvnD3DShaderReflection::GetRegularOperandString(uint32_t opcodeToken, uint32_t position,
                                                            const unsigned int* tokens, uint32_t available,
                                                            unsigned depth) const
{
    // The checked size is computed before any token past the first is read. A size of zero marks
    // an operand that does not fit in available.
    const uint32_t size = TvnDXBC::GetOperandSizeChecked(tokens, available);
    if (size == 0 || depth > TvnDXBC::kMaxOperandNesting)
        return "<<BAD OPERAND>>";
    const uint32_t token = tokens[0];
    // Operand type is bits 12-19 and indexes kOperandTypeNames. Type 4 ("l") is a 32-bit immediate
    // and type 5 ("d") is a 64-bit one.
    const uint32_t type = (token >> 12) & 0xFF;
    uint32_t modifier = 0;
    uint32_t precision = 0;
    uint32_t at = 1;
    // Bit 31 marks an extended operand token. Only the first one is decoded, for modifier bits
    // 6-13 and precision bits 14-16. The loop then advances at past every chained token, so at
    // ends on the first index or immediate token.
    if (token & 0x80000000u)
    {
        modifier = (tokens[1] >> 6) & 0xFF;
        precision = (tokens[1] >> 14) & 7;
        while (tokens[at - 1] & 0x80000000u)
            ++at;
    }
    std::string text;
    if (type == 4 || type == 5)
    {
        // The component count is 1 or 4. An immediate prints as "l(a, b, c, d)", and each 32-bit
        // value is formatted by the type GetOperandType gives for this opcode and operand
        // position.
        const uint32_t count = GetOperandComponentCount(token);
        text = GetOperandTypeName(type, kTvnMinPrecisionDefault);
        text += "(";
        for (uint32_t i = 0; i < count; ++i)
        {
            if (i)
                text += ", ";
            if (type == 4)
                text += GetLiteral32String(opcodeToken, position, tokens + at + i, GetOperandType(opcodeToken, position));
            else
            {
                // A 64-bit immediate takes two tokens per component, low word first, and prints as
                // one hexadecimal number.
                const unsigned long long value =
                    uint64_t(tokens[at + 2 * i]) | uint64_t(tokens[at + 2 * i + 1]) << 32;
                text += FormatListing("0x%16llx", value);
            }
        }
        text += ")";
    }
    else
    {
        // Bits 20-21 give the number of indices. With none, the operand is just its type name,
        // such as "null" or "vPrim".
        const uint32_t dimensions = (token >> 20) & 3;
        if (dimensions == 0)
            text = GetOperandTypeName(type, kTvnMinPrecisionDefault);
        for (uint32_t i = 0; i < dimensions; ++i)
        {
            // Each index has a 2-bit representation at bit 22 + 3 * i. 0 is a 32-bit immediate and
            // 1 is a 64-bit immediate. 2 is a relative operand, and 3 is a 32-bit immediate plus a
            // relative operand.
            const uint32_t representation = (token >> (22 + 3 * i)) & 3;
            uint64_t immediate = 0;
            if (representation == 0 || representation == 3)
                immediate = tokens[at++];
            else if (representation == 1)
            {
                immediate = uint64_t(tokens[at]) | uint64_t(tokens[at + 1]) << 32;
                at += 2;
            }
            std::string nested;
            // The nested operand is bounded by the remaining tokens of this operand (size - at),
            // not by available. at then moves past it by its own checked size.
            if (representation == 2 || representation == 3)
            {
                const uint32_t nestedSize = TvnDXBC::GetOperandSizeChecked(tokens + at, size - at);
                nested = GetRegularOperandString(opcodeToken, position, tokens + at, size - at, depth + 1);
                at += nestedSize;
            }
            // Only an immediate first index becomes an identifier such as "cb0" or a reflection
            // name. Example: a cb operand with indices 0 and 3 prints "cb0[3]", and with
            // representation 3 for the second index and offset 2 it prints "cb0[2 + r1.x]".
            if (i == 0)
                text = representation == 0 ? GetOperandIdentifier(type, uint32_t(immediate), kTvnMinPrecisionDefault)
                                           : std::string(GetOperandTypeName(type, kTvnMinPrecisionDefault));
            else if (representation == 0)
                text += FormatListing("[%d]", int(uint32_t(immediate)));
            else if (representation == 1)
                text += FormatListing("[%llu]", static_cast<unsigned long long>(immediate));
            else if (representation == 2)
                text += "[" + nested + "]";
            else
                text += FormatListing("[%d + %s]", int(uint32_t(immediate)), nested.c_str());
        }
    }
    // The swizzle follows the indices, and the modifier wraps everything. Example: modifier 3 on
    // "r0.x" gives "-|r0.x|".
    text += GetSwizzleString(token);
    if (precision == 1)
        text += " {min16f} ";
    switch (modifier)
    {
    case 1: return "-" + text;
    case 2: return "|" + text + "|";
    case 3: return "-|" + text + "|";
    default: return text;
    }
}

// Renders one instruction or declaration as text. tokens must point at its opcode token, with
// available tokens readable. Returns an empty string when available is zero or a custom-data block
// has a bad length.
std::string TvnD3DShaderReflection::GetOpcodeString(const unsigned int* tokens, uint32_t available) const
{
    if (available == 0)
        return {};
    const uint32_t token = tokens[0];
    const uint32_t opcode = GetOpcodeType(token);
    // Custom data has its length in tokens[1] rather than in the opcode token. Only class 3, the
    // immediate constant buffer, is expanded; other classes print just their class number.
    if (opcode == kCustomData)
    {
        const uint32_t customClass = token >> 11;
        if (customClass != 3)
            return FormatListing("custom op class : %u", customClass);
        if (available < 2)
            return {};
        const uint32_t length = tokens[1];
        // A stated length below 2 or beyond the stream gives an empty string, so a damaged block
        // is never read past its end.
        if (length < 2 || length > available)
            return {};
        // Each vector is four floats after the two header tokens. Example: length 10 gives (10 -
        // 1) / 4 = 2 vectors, read from tokens 2-5 and 6-9.
        const uint32_t vectors = (length - 1) / 4;
        std::string text;
        // The second condition keeps every four-token read inside length as well as inside
        // vectors.
        for (uint32_t k = 0; k < vectors && 2 + 4 * k + 4 <= length; ++k)
        {
            float v[4];
            std::memcpy(v, tokens + 2 + 4 * k, sizeof(v));
            // Later vectors are indented by 30 spaces, and a comma and newline close every vector
            // but the last.
            text += k == 0 ? "dcl_immediateConstantBuffer { " : std::string(30, ' ');
            text += FormatListing("{ %.9g, %.9g, %.9g, %.9g }", double(v[0]), double(v[1]), double(v[2]),
                                  double(v[3]));
            text += k + 1 < vectors ? ",\n" : " }";
        }
        return text;
    }
    // The instruction as far as it lies inside the stream.
    uint32_t length = (token >> 24) & 0x7F;
    // Bits 24-30 hold the length. A zero length, or one past the stream, is clamped to available,
    // so every later read stays in bounds.
    if (length == 0 || length > available)
        length = available;
    // Reads a token of this instruction, or 0 past its end. Short declarations then print zeros
    // instead of reading outside.
    const auto at = [&](uint32_t i) -> uint32_t { return i < length ? tokens[i] : 0; };

    std::string text = GetOpcodeName(opcode);
    const bool declaration = IsListingDeclaration(opcode);
    if (!declaration)
    {
        // Bit 13 is saturate, except for sync (190), which uses bits 11-14 for its own flags
        // below.
        if ((token & (1u << 13)) && opcode != 190)
            text += "_sat";
        switch (opcode)
        {
        // For these opcodes bit 18 picks "_nz" over "_z". For discard (13), only the zero test is
        // spelled out.
        case 3: case 5: case 8: case 13: case 31: case 63: case 200:
            if (token & (1u << 18))
                text += opcode == 13 ? "" : "_nz";
            else
                text += "_z";
            break;
        // resinfo's return type is the 2-bit field at bit 11: 1 adds "_rcpFloat" and 2 adds
        // "_uint".
        case 61:
            if (((token >> 11) & 3) == 1)
                text += "_rcpFloat";
            else if (((token >> 11) & 3) == 2)
                text += "_uint";
            break;
        case 190:
            if (token & (1u << 11))
                text += "_t";
            if (token & (1u << 12))
                text += "_g";
            if (token & (1u << 13))
                text += "_ugroup";
            if (token & (1u << 14))
                text += "_uglobal";
            break;
        default:
            break;
        }
    }
    // Extended opcode tokens.
    uint32_t first = 1;
    std::string kept;
    // Walks the extended opcode tokens chained by bit 31, and stops at the instruction's length.
    // When it ends, first is the index of the first operand token.
    for (uint32_t previous = token; (previous & 0x80000000u) && first < length; previous = tokens[first++])
    {
        const uint32_t extended = tokens[first];
        switch (extended & 0x3F)
        {
        // An offset token carries three signed 4-bit texel offsets at bits 9, 13 and 17, held in
        // kept until every suffix is on the name.
        case 1:
            text += "_aoffimmi";
            kept += FormatListing("(%d, %d, %d)", SignExtend4(extended >> 9), SignExtend4(extended >> 13),
                                  SignExtend4(extended >> 17));
            break;
        case 2:
        {
            text += "_indexable";
            const uint32_t dimension = (extended >> 6) & 0x1F;
            // For a structured buffer (dimension 12), the 12-bit stride at bit 11 is printed with
            // the dimension.
            if (dimension == 12)
                kept += FormatListing("(%s[%d])", GetResourceDimensionString(12).c_str(),
                                      int((extended >> 11) & 0xFFF));
            else
                kept += FormatListing("(%s)", GetResourceDimensionString(dimension).c_str());
            break;
        }
        case 3:
            kept += ReturnTypes(extended, 6, 4);
            break;
        default:
            break;
        }
    }
    // Parenthesized parts follow all name suffixes, as in "sample_aoffimmi_indexable(1, 0,
    // 0)(texture2d)".
    text += kept;

    if (!declaration)
    {
        // Operands are printed one after another with their position. Position feeds
        // GetOperandType, so literals print by the role of the operand. The walk stops at the
        // first operand that does not fit.
        uint32_t position = 0;
        for (uint32_t i = first; i < length; ++position)
        {
            const uint32_t size = TvnDXBC::GetOperandSizeChecked(tokens + i, length - i);
            if (size == 0)
                break;
            text += position ? ", " : " ";
            text += GetRegularOperandString(token, position, tokens + i, length - i);
            i += size;
        }
        return text;
    }

    // Declarations decode at most one leading operand here. t is the token right after it and v
    // the token right after the opcode tokens. Declarations without an operand read only v.
    const uint32_t operandSize = first < length ? TvnDXBC::GetOperandSizeChecked(tokens + first, length - first) : 0;
    const auto operand = [&]() -> std::string
    {
        return operandSize ? GetRegularOperandString(token, 0, tokens + first, length - first) : std::string();
    };
    const uint32_t t = at(first + operandSize);
    const uint32_t v = at(first);
    // Appends " ; name" from reflection when the operand's first index is a bind point of a
    // binding that this opcode declares. The first matching binding wins, and a binding with a
    // null name adds nothing.
    const auto bindingNote = [&]() -> std::string
    {
        if (operandSize == 0)
            return {};
        const TvnDXBCShaderOperand decoded(tokens + first, length - first);
        const uint32_t bindPoint = uint32_t(decoded.GetIndexImm32(0));
        // A first index of 0xFFFFFFFF from GetIndexImm32 gets no note.
        if (bindPoint == 0xFFFFFFFFu)
            return {};
        _TVNXD3D_SHADER_INPUT_BIND_DESC binding = {};
        for (uint32_t i = 0; GetResourceBindingDesc(i, &binding) == S_OK; ++i)
            if (binding.BindPoint == bindPoint && DeclarationOfBinding(binding.Type) == opcode)
                return binding.Name ? std::string(" ; ") + binding.Name : std::string();
        return {};
    };
    switch (opcode)
    {
    // The typed UAV declaration adds "_glc" from bit 16, then shares the resource format: a
    // dimension from bits 11-15, return types from t, the operand and the binding note.
    case 156:
        if (token & (1u << 16))
            text += "_glc";
        [[fallthrough]];
    case 88:
        text += "_" + GetResourceDimensionString((token >> 11) & 0x1F) + " " + ReturnTypes(t, 0, 4) + operand() +
                bindingNote();
        break;
    // Raw and structured UAV declarations add "_glc" (bit 16) and "_opc" (bit 23). The structured
    // one also prints its stride from t.
    case 157:
    case 158:
        if (token & (1u << 16))
            text += "_glc";
        if (token & (1u << 23))
            text += "_opc";
        text += " " + operand();
        if (opcode == 158)
            text += FormatListing(", %u", t);
        text += bindingNote();
        break;
    case 161:
    case 162:
        text += " " + operand();
        if (opcode == 162)
            text += FormatListing(", %u", t);
        text += bindingNote();
        break;
    // Constant buffer and sampler declarations take their indexing or mode text from
    // GetOpcodeSuffixString.
    case 89:
    case 90:
        text += " " + operand() + GetOpcodeSuffixString(token) + bindingNote();
        break;
    // An index range prints the operand followed by its count from t in brackets.
    case 91:
        text += " " + operand() + FormatListing("[%u]", t);
        break;
    case 92:
        text += " " + GetPrimitiveTopologyString(token);
        break;
    case 93:
        text += " " + GetPrimitiveString(token);
        break;
    // These declarations carry one plain count in v, such as the temp count or the instance count.
    case 94: case 104: case 153: case 154: case 206:
        text += FormatListing(" %u", v);
        break;
    case 95: case 101: case 143:
        text += " " + operand();
        break;
    // The _sgv and _siv declarations name their system value from the token after the operand.
    case 96: case 97: case 99: case 102: case 103:
        text += " " + operand() + ", " + GetNameTokenString(t);
        break;
    case 98:
        text += " " + GetInterpolationModeString(token) + " " + operand();
        break;
    case 100:
        text += " " + GetInterpolationModeString(token) + " " + operand() + ", " + GetNameTokenString(t);
        break;
    case 105:
        // An indexable temp prints its register, size and component count from the three tokens
        // after the opcode. Example: 0, 16, 4 gives "x0[16], 4".
        text += FormatListing(" x%u[%u], %u", v, at(first + 1), at(first + 2));
        break;
    case 106:
    {
        // Global flags occupy bits 11-18 of the opcode token, one name per set bit, in bit order.
        static const char* const kFlags[] = {" refactoringAllowed", " enableDoublePrecisionFloatOps",
                                             " forceEarlyDepthStencil", " enableRawAndStructuredBuffers",
                                             " skipOptimization", " enableMinimumPrecision",
                                             " enableDoubleExtensions", " enableShaderExtensions"};
        for (unsigned bit = 0; bit < 8; ++bit)
            if (token & (1u << (11 + bit)))
                text += kFlags[bit];
        break;
    }
    case 147:
    case 148:
        // Control point counts are the 6-bit field at bit 11 of the opcode token, not a separate
        // token.
        text += FormatListing(" %u", (token >> 11) & 0x3F);
        break;
    case 149:
    {
        static const char* const kDomains[] = {"undefined", "isoline", "tri", "quad"};
        // The 2-bit mask at bit 11 keeps the index within the four domain names.
        text += std::string(" ") + kDomains[(token >> 11) & 3];
        break;
    }
    case 150:
        text += " " + GetTessPartitioningString(token);
        break;
    case 151:
        text += " " + GetTessPrimitiveString(token);
        break;
    case 152:
    {
        // The max tessellation factor is v's bits read as a float, copied with memcpy and printed
        // with "%f".
        float factor;
        std::memcpy(&factor, &v, 4);
        text += FormatListing(" %f", double(factor));
        break;
    }
    case 155:
        // Thread group sizes are the three tokens after the opcode token.
        text += FormatListing(" %u, %u, %u", v, at(first + 1), at(first + 2));
        break;
    case 159:
        text += " " + operand() + FormatListing(", %u", t);
        break;
    case 160:
        // Structured shared memory prints the operand, then the stride from t, then the count from
        // the token after it.
        text +=
            " " + operand() + FormatListing(", %u", t) + FormatListing(", %u", at(first + operandSize + 1));
        break;
    default:
        break;
    }
    return text;
}
