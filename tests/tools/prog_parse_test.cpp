// prog_parse_test.cpp: the source syntax: what a line parses into where the reading is not
// obvious (literals, minus signs, labels, lists), and the syntax errors with their lines.

#include <gtest/gtest.h>

#include "tools/prog_local.h"

//==== Fixture ==================================================================================

static prog_unit_t ProgParse_Ok(const std::string &text) {
    // Parses one source named t.kpa and returns the result even when parsing failed, since EXPECT
    // goes on after a failure. Tests therefore check the size of a list with ASSERT before they
    // index it.
    prog_unit_t unit;
    std::string error;
    EXPECT_TRUE(Prog_Parse({{"t.kpa", text}}, unit, error)) << error;
    return unit;
}

//==== Tests ====================================================================================

TEST(ProgParse, LiteralsAndMinusSigns) {
    // The // inside the quotes belongs to the parsed source; the ones after the quotes are plain
    // C++ comments and don't reach the parser.
    prog_unit_t u = ProgParse_Ok(
        "function void f()   // a comment\n"
        "    x = -3\n"                          // a negative literal
        "    x = y -3\n"                        // y minus 3
        "    x = -y\n"                          // negation
        "    x = 0x200 * 1e2\n"
        "    v = '-1 0.5 2e1'\n"
        "    s = \"a\\\"b\\n\\\\\"  // not a comment inside\n"
        "    e = null\n"
        "end\n");
    ASSERT_EQ(u.functions.size(), 1u);
    const std::vector<prog_stmt_t> &b = u.functions[0].body;
    // The function and end lines are no statements, which leaves the seven assignments, in source
    // order.
    ASSERT_EQ(b.size(), 7u);
    // The minus is taken into the number, so the statement is a plain copy of -3 and no negation.
    // A float literal keeps its value in vec[0].
    EXPECT_EQ(b[0].expr.kind, PEXPR_COPY);
    EXPECT_EQ(b[0].expr.left.vec[0], -3.0f);
    // After an operand the minus is the operator even where it touches the digit. Read as a
    // literal, "y -3" would be two operands with nothing between them; the right side is therefore
    // +3.
    EXPECT_EQ(b[1].expr.kind, PEXPR_BINARY);
    EXPECT_EQ(b[1].expr.oper, "-");
    EXPECT_EQ(b[1].expr.right.vec[0], 3.0f);
    // In front of a name there is no number to take the sign, so it becomes an expression of its
    // own.
    EXPECT_EQ(b[2].expr.kind, PEXPR_NEGATE);
    // 0x200 is 512 and 1e2 is 100. Both operands are still there, so the parser doesn't work out a
    // product of two constants.
    EXPECT_EQ(b[3].expr.left.vec[0], 512.0f);
    EXPECT_EQ(b[3].expr.right.vec[0], 100.0f);
    // Signs and exponents are read inside the vector quotes as well: the third number, 2e1, is 20.
    EXPECT_EQ(b[4].expr.left.kind, POPND_VECTOR);
    EXPECT_EQ(b[4].expr.left.vec[0], -1.0f);
    EXPECT_EQ(b[4].expr.left.vec[2], 20.0f);
    // With the C++ escapes undone the source reads "a\"b\n\\", which gives five characters: a, a
    // quote, b, a newline and a backslash. The escaped quote must not end the string, and the
    // escaped backslash before the last quote must not keep it open.
    EXPECT_EQ(b[5].expr.left.text, "a\"b\n\\");
    EXPECT_EQ(b[6].expr.left.kind, POPND_NULL);
}

TEST(ProgParse, DeclarationsLabelsAndStatements) {
    prog_unit_t u = ProgParse_Ok(
        "global saved float total = 2\n"
        "builtin 23 void printall(string, ...)\n"
        "function vector g(float a, entity b)\n"
        "    local float x, y, z\n"
        "top: x = b.health\n"
        "    b.origin_z = g(x, self.health)\n"
        "    if x <= y goto top\n"
        "    ifnot !b goto top\n"
        "    state 3, g\n"
        "    return y\n"
        "end\n");
    // The list of declarations takes in the global, the builtin and the function; the functions
    // list has just the last two, in the order of the source.
    ASSERT_EQ(u.decls.size(), 3u);
    EXPECT_TRUE(u.decls[0].saved);
    EXPECT_TRUE(u.decls[0].has_value);
    const prog_func_src_t &p = u.functions[0];
    EXPECT_EQ(p.builtin, 23);
    // The "..." sets this flag and is not counted as a parameter, so one parameter is left. A
    // builtin may leave its parameters unnamed, and the name is then empty.
    EXPECT_TRUE(p.varargs);
    ASSERT_EQ(p.params.size(), 1u);
    EXPECT_EQ(p.params[0].name, "");
    const prog_func_src_t &g = u.functions[1];
    EXPECT_EQ(g.return_type, PROG_TYPE_VECTOR);
    ASSERT_EQ(g.params.size(), 2u);
    // One local line declares three names. It adds nothing to the body, as the count of statements
    // below shows.
    ASSERT_EQ(g.locals.size(), 3u);
    EXPECT_EQ(g.locals[2].name, "z");
    const std::vector<prog_stmt_t> &b = g.body;
    // Six statement lines give seven entries, because the label "top:" is an entry of its own in
    // front of the assignment that follows it.
    ASSERT_EQ(b.size(), 7u);
    EXPECT_EQ(b[0].kind, PSTMT_LABEL);              // a label shares its statement's line
    EXPECT_EQ(b[0].label, "top");
    EXPECT_EQ(b[1].kind, PSTMT_ASSIGN);
    EXPECT_EQ(b[1].expr.left.kind, POPND_FIELD);
    EXPECT_EQ(b[1].line, 5);
    // The parser keeps the name whole and doesn't split it into a field and a component.
    EXPECT_EQ(b[2].target.field, "origin_z");
    EXPECT_EQ(b[2].expr.kind, PEXPR_CALL);
    ASSERT_EQ(b[2].expr.args.size(), 2u);
    EXPECT_EQ(b[2].expr.args[1].field, "health");
    // A conditional jump keeps its condition in expr and the name of its target in label, the same
    // member in which a label statement keeps its own name.
    EXPECT_EQ(b[3].kind, PSTMT_IF);
    EXPECT_EQ(b[3].expr.oper, "<=");
    EXPECT_EQ(b[3].label, "top");
    EXPECT_EQ(b[4].kind, PSTMT_IFNOT);
    // The negation stays in the expression and the statement stays an IFNOT; the parser doesn't
    // fold the two into a plain IF.
    EXPECT_EQ(b[4].expr.kind, PEXPR_NOT);
    EXPECT_EQ(b[5].kind, PSTMT_STATE);
    EXPECT_EQ(b[6].kind, PSTMT_RETURN);
}

TEST(ProgParse, RawStatementsPutOperandsByForm) {
    prog_unit_t u = ProgParse_Ok("function void f()\n"
                                 "l:  NOT_F a, b\n"
                                 "    IF a, l\n"
                                 "    GOTO l\n"
                                 "    DONE\n"
                                 "    ADD_F @4, 2, \"x\"\n"
                                 "end\n");
    const std::vector<prog_stmt_t> &b = u.functions[0].body;
    // The label counts as the first entry, so the raw statements start at index 1.
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[1].op, PROG_OP_NOT_F);
    EXPECT_EQ(b[1].operands.size(), 2u);
    // The second name of a raw IF is a jump target. It goes into label and not among the operands,
    // and the same holds for the single name after GOTO.
    EXPECT_EQ(b[2].op, PROG_OP_IF);
    EXPECT_EQ(b[2].label, "l");
    EXPECT_EQ(b[3].label, "l");
    // DONE is written bare here, and nothing is filled in for the operands left out.
    EXPECT_TRUE(b[4].operands.empty());
    // "@4" names a global by its word number and is kept as that number. The string given to ADD_F
    // passes as well, so this stage doesn't compare operand types with the opcode.
    EXPECT_EQ(b[5].operands[0].kind, POPND_WORD);
    EXPECT_EQ(b[5].operands[0].word, 4);
    EXPECT_EQ(b[5].operands[2].kind, POPND_STRING);
}

TEST(ProgParse, SyntaxErrorsNameTheirLine) {
    static const struct { const char *what; const char *text; const char *error; } cases[] = {
        {"statement outside a function", "x = 1\n",
         "t.kpa:1: \"x\" outside a function: expected field, global, const, builtin or function"},
        {"end without function", "\nend\n", "t.kpa:2: \"end\" without a function"},
        {"missing end", "\nfunction void f()\n    x = 1\n",
         "t.kpa:2: function f has no \"end\""},
        {"declaration inside a function", "function void f()\n    global float x\nend\n",
         "t.kpa:2: \"global\" inside function f; close the function with \"end\" first"},
        {"unknown type", "global int x\n",
         "t.kpa:1: expected a type (string, float, vector, entity, field, function), "
         "found \"int\""},
        {"void global", "global void x\n", "t.kpa:1: void is a return type only"},
        {"reserved name", "global float goto\n",
         "t.kpa:1: \"goto\" is reserved and can't name a declaration"},
        {"mnemonic as name", "function void DONE()\nend\n",
         "t.kpa:1: \"DONE\" is reserved and can't name a function"},
        {"const without value", "const float k\n",
         "t.kpa:1: expected \"=\", found the end of the line"},
        {"unclosed string", "function void f()\n    s = \"abc\nend\n",
         "t.kpa:2: string without its closing quote"},
        {"bad escape", "global string s = \"a\\qb\"\n", "t.kpa:1: unknown escape \\q in a string"},
        {"short vector", "global vector v = '1 2'\n", "t.kpa:1: vector '1 2' needs three numbers"},
        {"long vector", "global vector v = '1 2 3 4'\n",
         "t.kpa:1: vector '1 2 3 4' has more than three numbers"},
        {"bad number", "global float x = 12ab\n", "t.kpa:1: bad number \"12a\""},
        {"stray character", "global float x = 1 $\n", "t.kpa:1: unexpected character '$'"},
        {"trailing words", "global float x = 1 2\n",
         "t.kpa:1: unexpected \"2\" at the end of the line"},
        {"nine parameters",
         "function void f(float a, float b, float c, float d, float e, float g, float h, "
         "float i, float j)\nend\n",
         "t.kpa:1: more than 8 parameters"},
        {"varargs function", "function void f(...)\nend\n",
         "t.kpa:1: only a builtin takes \"...\""},
        {"unnamed parameter", "function void f(float)\nend\n",
         "t.kpa:1: a function's parameter needs a name"},
        {"builtin number", "builtin 0 void b()\n",
         "t.kpa:1: a builtin's number is a whole number from 1 on"},
        {"if without goto", "function void f()\n    if x y\nend\n",
         "t.kpa:2: expected \"goto LABEL\" after the condition, found \"y\""},
        {"call as condition", "function void f()\n    if g() goto x\nend\n",
         "t.kpa:2: a call can't be a condition; call into a local first"},
        {"assignment to a literal", "function void f()\n    3 = x\nend\n",
         "t.kpa:2: only a name or ENTITY.FIELD can be assigned to"},
        {"no operator", "function void f()\n    x y\nend\n",
         "t.kpa:2: expected \"=\" or \"(\" after \"x\", found \"y\""},
        {"unclosed call", "function void f()\n    g(1, 2\nend\n",
         "t.kpa:2: expected \",\", found the end of the line"},
        {"raw operand count", "function void f()\n    MUL_F a, b\nend\n",
         "t.kpa:2: MUL_F takes 3 operands, found 2"},
        {"raw IF without label", "function void f()\n    IF a\nend\n",
         "t.kpa:2: IF needs an operand and a label"},
        {"raw field operand", "function void f()\n    STORE_F e.x, y\nend\n",
         "t.kpa:2: a raw statement takes no ENTITY.FIELD; use LOAD_* or ADDRESS"},
        {"word out of range", "function void f()\n    STORE_F @65536, y\nend\n",
         "t.kpa:2: @ needs a word number from 0 to 65535"},
        {"field without name", "function void f()\n    x = e.\nend\n",
         "t.kpa:2: expected a field name after \"e.\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new unit and error for each row, so nothing left by an earlier failure can satisfy the
        // comparison.
        prog_unit_t unit;
        std::string error;
        EXPECT_FALSE(Prog_Parse({{"t.kpa", c.text}}, unit, error));
        EXPECT_EQ(error, c.error);
    }
}
