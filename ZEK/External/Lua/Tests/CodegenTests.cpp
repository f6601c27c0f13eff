// Compiler output checked by its records: instructions, constants and folding.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "Disasm.h"
#include "VmFixture.h"
#include "lopcodes.h"

using namespace vmtest;
using Lines = std::vector<std::string>;

// Fixture whose helpers compile a chunk and hand back its prototype or its disassembly as one
// string per instruction.
class CodegenTest : public VmTest
{
  protected:
    // Records a test failure, with the source and the compiler message, when compilation does not
    // return status 0; the prototype is returned either way and may be null.
    const Proto* Must(const std::string& src)
    {
        CompileResult r = Compile(src);
        EXPECT_EQ(r.status, 0) << src << ": " << r.message;
        return r.proto;
    }
    // A failed compile yields an empty list, so the comparison that follows fails instead of
    // disassembling a null prototype.
    Lines Code(const std::string& src)
    {
        const Proto* p = Must(src);
        return p ? Disassemble(p) : Lines{};
    }
};

// The expected values follow 32-bit integer rules: division truncates toward zero (-7 / 2 is -3),
// the remainder takes the dividend's sign (-7 % 3 is -1), sums and products wrap (2147483647 + 1
// is INT_MIN, 65536 * 65536 is 0), powers clamp (2 ^ 40 is INT_MAX, (-2) ^ 33 is INT_MIN, 0 ^ -1
// is INT_MAX), and ^ is right-associative (2 ^ 3 ^ 2 is 2 ^ 9, 512).
TEST_F(CodegenTest, FoldsConstantsInThirtyTwoBits)
{
    struct Case
    {
        const char* expr;
        lua_Number value;
    };
    const Case cases[] = {
        {"7 / 2", 3},
        {"-7 / 2", -3},
        {"7 % -3", 1},
        {"-7 % 3", -1},
        {"-7 % 2", -1},
        {"5 % -1", 0},
        {"2 ^ 10", 1024},
        {"2 ^ 40", INT_MAX},
        {"2 ^ 31", INT_MAX},
        {"(-2) ^ 3", -8},
        {"(-2) ^ 33", INT_MIN},
        {"2 ^ -1", 0},
        {"0 ^ -1", INT_MAX},
        {"2147483647 + 1", INT_MIN},
        {"65536 * 65536", 0},
        {"-2147483647 - 2", INT_MAX},
        {"-(-2147483647 - 1)", INT_MIN},
        {"(-2147483647 - 1) / -1", INT_MIN},
        {"(-2147483647 - 1) % -1", 0},
        {"- - 5", 5},
        {"1 + 2 * 3 - 4 / 2", 5},
        {"2 ^ 3 ^ 2", 512},
    };
    // Each expression must fold completely: one LOADK of constant 0, and a constant table holding
    // only the folded result.
    for (const Case& c : cases)
    {
        const Proto* p = Must(std::string("local a = ") + c.expr);
        // Must has already recorded the failed compile.
        if (!p)
            continue;
        EXPECT_EQ(Disassemble(p), (Lines{"LOADK 0 K(0)", "RETURN 0 1"})) << c.expr;
        // The single constant must print exactly as std::to_string prints the expected value.
        EXPECT_EQ(Constants(p), Lines{std::to_string(c.value)}) << c.expr;
    }
}

// A zero divisor is not folded: both operands stay as constants, and the instruction reads them as
// K(0) and K(1).
TEST_F(CodegenTest, LeavesDivisionByZeroToRunTime)
{
    EXPECT_EQ(Code("local a = 1 / 0"), (Lines{"DIV 0 K(0) K(1)", "RETURN 0 1"}));
    EXPECT_EQ(Code("local a = 1 % 0"), (Lines{"MOD 0 K(0) K(1)", "RETURN 0 1"}));
    // Both operands remain in the constant table, in source order.
    EXPECT_EQ(Constants(Must("local a = 1 % 0")), (Lines{"1", "0"}));
}

// Unary minus is folded only for numbers: a string, boolean or nil operand is first placed in the
// target register and UNM then works in place.
TEST_F(CodegenTest, UnaryMinusOnNonNumbersUsesARegister)
{
    EXPECT_EQ(Code("local a = -'x'"), (Lines{"LOADK 0 K(0)", "UNM 0 0", "RETURN 0 1"}));
    // Register 0 holds x, so the boolean and its negation go to register 1.
    EXPECT_EQ(Code("local x = 1 local a = -true"),
              (Lines{"LOADK 0 K(0)", "LOADBOOL 1 1 0", "UNM 1 1", "RETURN 0 1"}));
    // Registers are nil at the start of a function: no LOADNIL is needed.
    EXPECT_EQ(Code("local a = -nil"), (Lines{"UNM 0 0", "RETURN 0 1"}));
    // The length of a global is read into register 0 and LEN replaces it there.
    EXPECT_EQ(Code("local a = #t"), (Lines{"GETGLOBAL 0 K(0)", "LEN 0 0", "RETURN 0 1"}));
}

// Locals declared before any code need no instruction, since their registers start as nil. After a
// call, the nil loads of the two later declarations merge into one LOADNIL over registers 0 to 3.
TEST_F(CodegenTest, NilLoadsAreSkippedOrMerged)
{
    EXPECT_EQ(Code("local a, b, c"), (Lines{"RETURN 0 1"}));
    EXPECT_EQ(Code("f() local a, b local c, d"),
              (Lines{"GETGLOBAL 0 K(0)", "CALL 0 1 1", "LOADNIL 0 3", "RETURN 0 1"}));
    const Proto* p = Must("local function f(p) p = nil return p end");
    ASSERT_TRUE(p);
    // Inside f, p is a parameter in register 0 and is not nil at entry, so the assignment needs
    // LOADNIL 0 0; RETURN 0 2 returns that one value, and the final RETURN 0 1 is the closing
    // return.
    EXPECT_EQ(Disassemble(p->p[0]), (Lines{"LOADNIL 0 0", "RETURN 0 2", "RETURN 0 1"}));
}

// Each distinct global name g0 to g259 takes one constant, K(0) to K(259). This pushes y to K(260)
// and 7 to K(261), past what an RK operand can encode.
TEST_F(CodegenTest, ConstantsBeyondTheRkRangeGoThroughRegisters)
{
    std::string src;
    for (int i = 0; i < 260; i++)
        src += "g" + std::to_string(i) + "() ";
    src += "local z = y + 7";
    const Proto* p = Must(src);
    ASSERT_TRUE(p);
    Lines code = Disassemble(p);
    // Guards the four-element tail taken below against running before code.begin().
    ASSERT_GE(code.size(), 4u);
    // GETGLOBAL carries its constant index in Bx, so K(260) still works there. The number 7 has to
    // be loaded into register 1 with LOADK, and ADD then reads two registers.
    EXPECT_EQ(Lines(code.end() - 4, code.end()),
              (Lines{"GETGLOBAL 0 K(260)", "LOADK 1 K(261)", "ADD 0 0 1", "RETURN 0 1"}));
    // Below the limit the same statement uses RK operands.
    EXPECT_EQ(Code("local z = y + 7"), (Lines{"GETGLOBAL 0 K(0)", "ADD 0 0 K(1)", "RETURN 0 1"}));
}

// The four operands land in consecutive registers 0 to 3, and a single CONCAT joins that range.
TEST_F(CodegenTest, ConcatenationChainIsOneInstruction)
{
    EXPECT_EQ(Code("local a = b .. c .. d .. e"),
              (Lines{"GETGLOBAL 0 K(0)", "GETGLOBAL 1 K(1)", "GETGLOBAL 2 K(2)", "GETGLOBAL 3 K(3)",
                     "CONCAT 0 0 3", "RETURN 0 1"}));
}

// and/or test the left value and jump over the right one. A local operand uses TESTSET to copy
// into the target register. Comparisons are turned into LT/LE with swapped operands (b > 1 becomes
// 1 < b) and end in a LOADBOOL pair. Constant conditions are resolved while compiling: not nil is
// true, if 1 has no test, and if nil becomes an unconditional jump over the body.
TEST_F(CodegenTest, ConditionsAndValues)
{
    struct Case
    {
        const char* source;
        Lines code;
    };
    const Case cases[] = {
        {"local a = b and c",
         {"GETGLOBAL 0 K(0)", "TEST 0 0 0", "JMP 0 1", "GETGLOBAL 0 K(1)", "RETURN 0 1"}},
        {"local a = b or c", {"GETGLOBAL 0 K(0)", "TEST 0 0 1", "JMP 0 1", "GETGLOBAL 0 K(1)", "RETURN 0 1"}},
        {"local x local a = x or 5", {"TESTSET 1 0 1", "JMP 0 1", "LOADK 1 K(0)", "RETURN 0 1"}},
        {"local a = b < c",
         {"GETGLOBAL 0 K(0)", "GETGLOBAL 1 K(1)", "LT 1 0 1", "JMP 0 1", "LOADBOOL 0 0 1", "LOADBOOL 0 1 0",
          "RETURN 0 1"}},
        {"local a = b > 1",
         {"GETGLOBAL 0 K(0)", "LT 1 K(1) 0", "JMP 0 1", "LOADBOOL 0 0 1", "LOADBOOL 0 1 0", "RETURN 0 1"}},
        {"local a = b >= 1",
         {"GETGLOBAL 0 K(0)", "LE 1 K(1) 0", "JMP 0 1", "LOADBOOL 0 0 1", "LOADBOOL 0 1 0", "RETURN 0 1"}},
        {"local a = b ~= nil",
         {"GETGLOBAL 0 K(0)", "EQ 0 0 K(1)", "JMP 0 1", "LOADBOOL 0 0 1", "LOADBOOL 0 1 0", "RETURN 0 1"}},
        {"if not x then y() end",
         {"GETGLOBAL 0 K(0)", "TEST 0 0 1", "JMP 0 2", "GETGLOBAL 0 K(1)", "CALL 0 1 1", "RETURN 0 1"}},
        {"local a = not b", {"GETGLOBAL 0 K(0)", "NOT 0 0", "RETURN 0 1"}},
        {"local a = not nil", {"LOADBOOL 0 1 0", "RETURN 0 1"}},
        {"if 1 then x() end", {"GETGLOBAL 0 K(0)", "CALL 0 1 1", "RETURN 0 1"}},
        {"if nil then x() end", {"JMP 0 2", "GETGLOBAL 0 K(0)", "CALL 0 1 1", "RETURN 0 1"}},
        {"while x do end", {"GETGLOBAL 0 K(0)", "TEST 0 0 0", "JMP 0 1", "JMP 0 -4", "RETURN 0 1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Code(c.source), c.code) << c.source;
}

// Call, vararg, loop and table-constructor shapes, each compared against its full instruction
// list.
TEST_F(CodegenTest, CallsLoopsAndTables)
{
    struct Case
    {
        const char* source;
        Lines code;
    };
    const Case cases[] = {
        {"return f(x)",
         {"GETGLOBAL 0 K(0)", "GETGLOBAL 1 K(1)", "TAILCALL 0 2 0", "RETURN 0 0", "RETURN 0 1"}},
        {"return (f(x))", {"GETGLOBAL 0 K(0)", "GETGLOBAL 1 K(1)", "CALL 0 2 2", "RETURN 0 2", "RETURN 0 1"}},
        {"o:m(1)", {"GETGLOBAL 0 K(0)", "SELF 0 0 K(1)", "LOADK 2 K(2)", "CALL 0 3 1", "RETURN 0 1"}},
        {"f(g())", {"GETGLOBAL 0 K(0)", "GETGLOBAL 1 K(1)", "CALL 1 1 0", "CALL 0 0 1", "RETURN 0 1"}},
        {"local a, b = ...", {"VARARG 0 3", "RETURN 0 1"}},
        {"return ...", {"VARARG 0 0", "RETURN 0 0", "RETURN 0 1"}},
        {"for i = 1, 3 do end",
         {"LOADK 0 K(0)", "LOADK 1 K(1)", "LOADK 2 K(0)", "FORPREP 0 0", "FORLOOP 0 -1", "RETURN 0 1"}},
        {"for i = 10, 1, -1 do f(i) end",
         {"LOADK 0 K(0)", "LOADK 1 K(1)", "LOADK 2 K(2)", "FORPREP 0 3", "GETGLOBAL 4 K(3)", "MOVE 5 3",
          "CALL 4 2 1", "FORLOOP 0 -4", "RETURN 0 1"}},
        {"for k, v in pairs(t) do end",
         {"GETGLOBAL 0 K(0)", "GETGLOBAL 1 K(1)", "CALL 0 2 4", "JMP 0 0", "TFORLOOP 0 2", "JMP 0 -2",
          "RETURN 0 1"}},
        {"local t = {1, 2, 3, x = 1, y = 2}",
         {"NEWTABLE 0 3 2", "LOADK 1 K(0)", "LOADK 2 K(1)", "LOADK 3 K(2)", "SETTABLE 0 K(3) K(0)",
          "SETTABLE 0 K(4) K(1)", "SETLIST 0 3 1", "RETURN 0 1"}},
        {"local t = {f()}",
         {"NEWTABLE 0 0 0", "GETGLOBAL 1 K(0)", "CALL 1 1 0", "SETLIST 0 0 1", "RETURN 0 1"}},
        {"local t = {[1] = 2}", {"NEWTABLE 0 0 1", "SETTABLE 0 K(0) K(1)", "RETURN 0 1"}},
        {"x.y.z = 1", {"GETGLOBAL 0 K(0)", "GETTABLE 0 0 K(1)", "SETTABLE 0 K(2) K(3)", "RETURN 0 1"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Code(c.source), c.code) << c.source;
}

// 120 items are flushed in batches of 50, 50 and 20, numbered 1 to 3 in C. The table is presized
// with the size encoded by luaO_int2fb.
TEST_F(CodegenTest, ListItemsAreStoredInBatches)
{
    std::string items;
    for (int i = 0; i < 120; i++)
        items += "x,";
    Lines code = Code("local t = {" + items + "}");
    Lines setlists;
    // rfind with position 0 is a prefix test.
    std::copy_if(code.begin(), code.end(), std::back_inserter(setlists),
                 [](const std::string& s) { return s.rfind("SETLIST", 0) == 0; });
    EXPECT_EQ(setlists, (Lines{"SETLIST 0 50 1", "SETLIST 0 50 2", "SETLIST 0 20 3"}));
    EXPECT_EQ(code.front(), "NEWTABLE 0 " + std::to_string(luaO_int2fb(120)) + " 0");

    // Batch 512 does not fit in C: it goes into the following word.
    items.clear();
    for (int i = 0; i < 512 * 50; i++)
        items += "1,";
    code = Code("local t = {" + items + "}");
    // 511 is the last batch number that C holds directly.
    EXPECT_NE(std::find(code.begin(), code.end(), "SETLIST 0 50 511"), code.end());
    // For batch 512, C is 0, and the batch number sits in the next code word, which the
    // disassembler prints as "(batch 512)".
    auto it = std::find(code.begin(), code.end(), "SETLIST 0 50 0");
    ASSERT_NE(it, code.end());
    EXPECT_EQ(*(it + 1), "(batch 512)");
}
