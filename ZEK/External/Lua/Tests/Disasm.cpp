/*
 * Turns a compiled prototype into readable text: one line per instruction from its code array, and
 * one line per constant from its constant table. Disassemble decodes each instruction's opcode,
 * names it through luaP_opnames and picks the operands to print from the opcode's format (iABC,
 * iABx or iAsBx) and its B and C argument modes. Operand marks register-or-constant operands that
 * point into the constant table. Constants only passes each constant to ConstantText from the
 * fixture header.
 */
#include "Disasm.h"

#include "VmFixture.h"
#include "lopcodes.h"

namespace vmtest
{

namespace
{
// An OpArgK operand with its constant flag set prints as K(n), with the flag removed by INDEXK;
// every other operand prints as its raw number.
std::string Operand(OpArgMask mode, int value)
{
    if (mode == OpArgK && ISK(value))
        return " K(" + std::to_string(INDEXK(value)) + ")";
    return " " + std::to_string(value);
}
} // namespace

std::vector<std::string> Disassemble(const Proto* p)
{
    std::vector<std::string> lines;
    for (int pc = 0; pc < p->sizecode; pc++)
    {
        Instruction i = p->code[pc];
        OpCode op = GET_OPCODE(i);
        std::string text = luaP_opnames[op];
        text += " " + std::to_string(GETARG_A(i));
        switch (getOpMode(op))
        {
            case iABC:
                if (getBMode(op) != OpArgN)
                    text += Operand(getBMode(op), GETARG_B(i));
                if (getCMode(op) != OpArgN)
                    text += Operand(getCMode(op), GETARG_C(i));
                break;
            case iABx:
                // An iABx operand in OpArgK mode is already a plain constant index with no flag
                // bit, so it goes straight into K(...) without ISK or INDEXK.
                text += (getBMode(op) == OpArgK) ? " K(" + std::to_string(GETARG_Bx(i)) + ")"
                                                 : " " + std::to_string(GETARG_Bx(i));
                break;
            case iAsBx:
                text += " " + std::to_string(GETARG_sBx(i));
                break;
        }
        lines.push_back(text);
        // SETLIST with C = 0 keeps its batch number in the next code word, which is data and not
        // an instruction; the pre-increment prints it and skips decoding it, and the bound check
        // keeps the read inside sizecode.
        if (op == OP_SETLIST && GETARG_C(i) == 0 && pc + 1 < p->sizecode)
            lines.push_back("(batch " + std::to_string(p->code[++pc]) + ")");
    }
    return lines;
}

std::vector<std::string> Constants(const Proto* p)
{
    std::vector<std::string> out;
    for (int i = 0; i < p->sizek; i++)
        out.push_back(ConstantText(&p->k[i]));
    return out;
}

} // namespace vmtest
