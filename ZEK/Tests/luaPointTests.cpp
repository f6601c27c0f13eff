/*
 * Runs Lua snippets through the ScriptTest fixture's Run and compares each result with expected
 * text, where multiple returned values are joined by '|' and a raised error comes back prefixed
 * "error: ". The three tests cover point methods and operators, free point and integer-math
 * functions, and box construction and helpers. Some bad calls only log to the console and return a
 * value instead of raising. For that reason each test also searches g_console.AllErrors()
 * afterwards for the message it expects.
 */
#include "zekScriptFixture.h"

namespace luaPointTests
{

using zektest::g_console;
using zektest::ScriptCase;
using zektest::ScriptTest;

TEST_F(ScriptTest, PointMethodsAndOperators)
{
    // Worked values: Len of (3, 4, 12) is sqrt(9 + 16 + 144) = 13, while Len2D drops z and gives
    // 5. Division truncates toward zero (7 / 2 = 3, -7 / 2 = -3), % keeps the dividend's sign, and
    // a zero divisor yields a zero point rather than an error. INT_MIN / -1 stays INT_MIN, and
    // 2147483647 * 2 wraps to -2. Adding a 2D and a 3D point gives a 2D result, and the two never
    // compare equal. InBox excludes the max edge (x = 10) but includes the min edge. It needs the
    // box to have the point's dimension, which InRect does not.
    const ScriptCase cases[] = {
        {"return point(1, 2):z(), select('#', point(1, 2):xyz())", "nil|2"},
        {"return point(1, 2), point(1, 2, 3)", "(1, 2)|(1, 2, 3)"},
        {"return point(3, 4):Len(), point(3, 4, 12):Len(), point(3, 4, 12):Len2D()", "5|13|5"},
        {"return point(3, 4, 12):Len2(), point(3, 4, 12):Len2D2()", "169|25"},
        {"return point(0, 0):Dist(point(3, 4, 9)), point(0, 0, 0):Dist(point(3, 4, 12))", "5|13"},
        {"return point(0, 0, 0):Dist2(point(3, 4, 12)), point(0, 0, 0):Dist2D2(point(3, 4, 12))", "169|25"},
        {"return point(7, -7) / 2, point(7, -7) % 2, point(5, 5, 5) / 0, point(5, 5, 5) % 0",
         "(3, -3)|(1, -1)|(0, 0)|(0, 0)"},
        {"local m = -2147483647 - 1 return point(m, 5, m) / -1, point(m, 5, m) % -1", "(-2147483648, -5, -2147483648)|(0, 0, 0)"},
        {"return point(1, 2) + point(1, 2, 3), -point(1, 2), point(1, 2, 3) - point(1, 1, 1)", "(2, 4)|(-1, -2)|(0, 1, 2)"},
        {"return point(1, 2, 3) * 2, 3 * point(1, 2), point(2147483647, 1, 1) * 2", "(2, 4, 6)|(3, 6)|(-2, 2, 2)"},
        {"return point(1, 2) == point(1, 2), point(1, 2) == point(1, 2, 3)", "true|false"},
        {"return point(1, 2):SetX(5), point(1, 2):SetZ(7), point(1, 2, 3):IncY(-2), point(1, 2):SetInvalidZ()",
         "(5, 2)|(1, 2, 7)|(1, 0, 3)|(1, 2)"},
        {"return point(1, 2):IncZ(5), point(1, 2):IsValidZ(), point(1, 2, 0):IsValidZ()", "(1, 2, 5)|false|true"},
        {"return point(1, 2):SetX('a')", "nil"},
        {"return point(5, 5):InBox(box(0, 0, 10, 10)), point(10, 5):InBox(box(0, 0, 10, 10))", "true|false"},
        {"return point(0, 9):InBox(box(0, 0, 10, 10)), point(5, 5, 9):InBox(box(0, 0, 0, 10, 10, 10)), "
         "point(5, 5, 10):InBox(box(0, 0, 0, 10, 10, 10))",
         "true|true|false"},
        {"return point(5, 5, 5):InBox(box(0, 0, 10, 10))", "error: test:1: bad argument #1 to 'InBox' (3D 'box' "
                                                            "expected instead of 2D 'box')"},
        {"return point(5, 5):InBox(box(0, 0, 0, 10, 10, 10))",
         "error: test:1: bad argument #1 to 'InBox' (2D 'box' expected instead of 3D 'box')"},
        {"return point(10, 5):InRect(box(0, 0, 10, 10)), point(9, 9, 9):InRect(box(0, 0, 10, 10))", "false|true"},
        {"return point(1, 2).x(7)", "error: test:1: bad argument #1 to 'x' ('point' expected)"},
    };
    // The source is streamed on failure so the failing case is named in the output.
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // SetX('a') returns nil without raising, so its argument complaint only reaches the console
    // log. The leading newline matches the message starting on its own line there.
    EXPECT_NE(g_console.AllErrors().find("\narg 2 - 'number' expected, got 'string'."), std::string::npos);
}

TEST_F(ScriptTest, PointFunctions)
{
    // Worked values: SetLen of a zero vector puts the whole length on y, giving (0, 5). LimitLen
    // returns the very same object when it is already short enough (rawequal is true). Shorten of
    // (30, 40), which has length 50, by 10 leaves length 40, giving (24, 32). MulDivRound rounds a
    // scalar half away from zero (3.5 gives 4, -3.5 gives -4), but a point's components come out
    // as (-3, 4). MulDivTrunc(1000000, 1000000, 1000) shows the intermediate product does not
    // overflow 32 bits. Dot of a 2D and a 3D point ignores z: 4 + 10 = 14. ScalePoint divides by
    // 1000 per axis, so 500 halves.
    const ScriptCase cases[] = {
        {"return SetLen(point(3, 4), 10), SetLen(point(0, 0), 5)", "(6, 8)|(0, 5)"},
        {"local p = point(3, 4) return LimitLen(p, 100000) == p, rawequal(LimitLen(p, 100000), p), "
         "LimitLen(point(300, 400), 100)",
         "true|true|(60, 80)"},
        {"return Shorten(point(30, 40), 10), Lengthen(point(3, 4), 5)", "(24, 32)|(6, 8)"},
        {"return Rotate(point(4096, 0), 90), RotatePrecise(point(1000, 0), 5400)", "(0, 4096)|(0, 1000)"},
        {"return CalcOrientation(point(0, 1)), CalcOrientation(point(1, -1)), CalcOrientation(point(1, 1), point(1, 5))",
         "90|315|90"},
        {"return CalcSignedAngleBetween(point(1, 0), point(-1, 0)), CalcSignedAngleBetween(point(0, 1), point(1, 0)), "
         "CalcAngleBetween(point(0, 1), point(1, 0))",
         "180|-90|90"},
        {"return MulDivRound(7, 1, 2), MulDivRound(-7, 1, 2), MulDivRound(point(-7, 7), 1, 2)", "4|-4|(-3, 4)"},
        {"return MulDivTrunc(1000000, 1000000, 1000), MulDivTrunc(2, point(1, 2, 3), 2), MulDivAdd(3, 3, 2, 1)",
         "1000000000|(1, 2, 3)|5"},
        {"return MulDivTrunc(1, 2, 0)", "0"},
        {"return atan2seconds(1, 0), atan2seconds(0, -1)", "5400|10800"},
        {"return Cross(point(100, 0, 0), point(0, 100, 0)), Dot(point(1, 2, 3), point(4, 5, 6)), Dot(point(1, 2), point(4, 5, 6))",
         "(0, 0, 100)|32|14"},
        {"return ScalePoint(point(100, 200), 500), ScalePoint(point(100, 200, 300), point(1000, 2000, 500)), "
         "ScalePoint(point(10, 10), 100, 100)",
         "(50, 100)|(100, 400, 150)|(1, 1)"},
        {"local p = point(100, 0, 0) local r = RotateXYZ(p, 0, 0, 90) return r, p", "(0, 100, 0)|(0, 100, 0)"},
        {"return IsPoint(point(1, 1)), IsPoint(box(0, 0, 1, 1)), IsPoint(5), InvalidPos()",
         "true|false|false|(-2147483648, -2147483648, -2147483648)"},
        {"return GetAngle(point(1, 0), point(0, 1)), select('#', GetAxisAngle(point(1, 0, 0), point(0, 1, 0)))", "90|2"},
        {"return ScalePoint(point(1, 1))", "(-1, -1, -1)"},
    };
    // Each case is checked on its own so one failure does not hide the rest.
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // MulDivTrunc with a zero divisor returns 0 and logs. ScalePoint with one argument returns
    // (-1, -1, -1) and logs the argument count. Both messages are only visible here.
    const std::string all = g_console.AllErrors();
    EXPECT_NE(all.find("division by zero in MulDiv"), std::string::npos);
    EXPECT_NE(all.find("Invalid number of arguments - 2 expected, got 1"), std::string::npos);
}

TEST_F(ScriptTest, BoxFunctions)
{
    // box prints as min-max, and boxdiag with corners given max-first equals the normalised box. A
    // 2D corner makes boxdiag 2D, and Offset of a 3D box by a 2D point is 2D too. AddPoint of (20,
    // 5) raises maxx to 21, one past the point. A box built with min above max reports sizex 0 and
    // is not valid. ScaleBox takes per-mille factors, so 2000, 1000 doubles only x. Offset(1, 2)
    // on non-box arguments returns the empty box (0, 0)-(-1, -1).
    const ScriptCase cases[] = {
        {"return box(0, 0, 10, 10):size(), boxdiag(10, 10, 0, 0) == box(0, 0, 10, 10), box(0, 0, 10, 10)",
         "(10, 10)|true|(0, 0)-(10, 10)"},
        {"return box(1, 2, 3)", "nil"},
        {"return boxdiag(point(5, 0, 2), point(0, 5)), box(0, 0, 1, 2, 3, 4)", "(0, 0)-(5, 5)|(0, 0, 1)-(2, 3, 4)"},
        {"local b = AddPoint(box(0, 0, 10, 10), point(20, 5)) return b:maxx(), b:minz(), b", "21|nil|(0, 0)-(21, 10)"},
        {"local b = box(0, 0, 0, 10, 20, 30) return b:minx(), b:maxy(), b:minz(), b:sizez(), b:min(), b:Center()",
         "0|20|0|30|(0, 0, 0)|(5, 10, 15)"},
        {"return box(5, 5, 0, 0):sizex(), box(0, 0, 4, 4):grow(1), box(0, 0, 0, 4, 4, 4):grow(1)",
         "0|(-1, -1)-(5, 5)|(-1, -1, -1)-(5, 5, 5)"},
        {"return box(0, 0, 4, 4):IsValid(), box(5, 0, 4, 4):IsValid(), box(0, 0, 4, 4):IsValidZ()", "true|false|false"},
        {"return sizebox(point(1, 1, 1), point(2, 2, 2)), Offset(box(0, 0, 0, 1, 1, 1), point(1, 1)), "
         "Resize(box(1, 1, 5, 5), point(2, 3))",
         "(1, 1, 1)-(3, 3, 3)|(1, 1)-(2, 2)|(1, 1)-(3, 4)"},
        {"return ScaleBox(box(0, 0, 10, 10), 500), ScaleBox(box(0, 0, 0, 10, 10, 10), 2000, 1000), "
         "MoveTo(box(0, 0, 2, 2), point(5, 5))",
         "(0, 0)-(5, 5)|(0, 0, 0)-(20, 10, 10)|(5, 5)-(7, 7)"},
        {"return AddRects(box(0, 0, 1, 1), box(5, 5, 6, 6)), IntersectRects(box(0, 0, 5, 5), box(2, 2, 8, 8))",
         "(0, 0)-(6, 6)|(2, 2)-(5, 5)"},
        {"return IsBox(box(0, 0, 1, 1)), IsBox(point(0, 0)), Offset(1, 2)", "true|false|(0, 0)-(-1, -1)"},
    };
    // A failing case prints its source so it can be found among the others.
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // box(1, 2, 3) returns nil and only logs the wrong argument count.
    EXPECT_NE(g_console.AllErrors().find("Invalid number of arguments - 4 expected, got 3"), std::string::npos);
}

} // namespace luaPointTests
