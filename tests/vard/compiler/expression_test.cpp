// Expressions: folding of constants with right grouping, the number
// literals, what stays a node, and the symbol rules (copies of constants,
// forward declarations, case-sensitive names).
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "tests/support/compile_harness.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/reference_nodes.h"

namespace vard {
namespace {

using test::Compile;

// Raw Fixed15 of an integer.
constexpr std::int32_t Fx(std::int32_t n) {
    return n * 32768;
}

TEST(ExpressionTest, FoldsConstantsWithRightGrouping) {
    struct Case {
        const char* expression;
        std::int32_t raw;
    };
    const Case cases[] = {
        {"10 - 4 - 3", Fx(9)},  // 10 - (4 - 3)
        {"10 - 4 + 3", Fx(3)},  // 10 - (4 + 3)
        {"8 / 4 / 2", Fx(4)},   // 8 / (4 / 2)
        {"12 / 2 * 3", 65532},  // 12 / (2 * 3), by the truncated reciprocal 5461
        {"2 * 3", 196608},
        {"1 / 3", 10922},  // 2^30 div 98304
        {"-2 * 3", Fx(-6)},
        {"7 - -2", Fx(9)},
        {"-(1 - 3)", Fx(2)},
        {"65535 + 65535", -65536},  // wraps at 32 bits
        {"1 / -3", -10922},         // the reciprocal truncates toward zero
        {"0.5 * 0.5", 8192},
        {"1.", Fx(1)},
        {"65535.99", 2147483264},  // the float nearest to the text, 65535.98828125
        {"0.00001", 0},
        {"0.5", 16384},
        {"0.0000152587890625", 0},  // half a unit rounds to even
        {"0.0000457763671875", 2},  // one and a half units round to even
    };
    for (const Case& c : cases) {
        auto compiled = Compile(std::string("{ y = ") + c.expression + " }");
        SignalNode* y = compiled->Symbol("y");
        ASSERT_NE(y, nullptr) << c.expression;
        EXPECT_EQ(typeid(*y), typeid(ConstNode)) << c.expression;
        EXPECT_EQ(y->value(), c.raw) << c.expression;
    }
}

TEST(ExpressionTest, DeepNestingJustInsideTheBoundCompiles) {
    // Every shape of recursion the grammar has, each close to the bound.
    const std::string cases[] = {
        test::Repeat("(", 1990) + "1" + test::Repeat(")", 1990),
        test::Repeat("- ", 5990) + "1",
        test::Repeat("abs(", 1990) + "s" + test::Repeat(")", 1990),
        "s" + test::Repeat(" + s", 5990),
        "s" + test::Repeat(" * s", 5990),
    };
    for (const std::string& expression : cases) {
        auto compiled = Compile("{ s = midi(1) y = " + expression + " }");
        EXPECT_NE(compiled->Symbol("y"), nullptr) << expression.substr(0, 20);
    }
}

TEST(ExpressionTest, FoldedConstantsLeaveNoNodesBehind) {
    auto compiled = Compile("{ y = ((1 + 2) * 3 - 4) / 5 }");
    // Only the table's template of y remains.
    EXPECT_EQ(compiled->code->nodeCount(), 1u);
}

TEST(ExpressionTest, EveryUseOfAConstantSymbolIsAFreshCopy) {
    auto compiled = Compile("{ x = 1 y = x + x a = b = 3 z = a + b w = (v = 3) + 1 u = v }");
    EXPECT_EQ(compiled->Symbol("y")->value(), Fx(2));
    EXPECT_EQ(compiled->Symbol("z")->value(), Fx(6));
    EXPECT_EQ(compiled->Symbol("w")->value(), Fx(4));
    EXPECT_EQ(compiled->Symbol("u")->value(), Fx(3));
    EXPECT_EQ(compiled->Symbol("x")->value(), Fx(1));
}

TEST(ExpressionTest, NeutralOperandsAreDroppedAndOthersKept) {
    auto compiled = Compile(
        "{ s = midi(1) one = 1 * s right = s * 1 zero = s + 0 left = 0 + s "
        "times0 = s * 0 minus = s - 2 - 1 half = s / 2 }");
    SignalNode* s = compiled->Symbol("s");
    EXPECT_EQ(typeid(*s), typeid(MidiNode));
    EXPECT_EQ(compiled->Symbol("one"), s);
    EXPECT_EQ(compiled->Symbol("right"), s);
    EXPECT_EQ(compiled->Symbol("zero"), s);
    EXPECT_EQ(compiled->Symbol("left"), s);

    auto* times0 = dynamic_cast<ProductNode*>(compiled->Symbol("times0"));
    ASSERT_NE(times0, nullptr);
    EXPECT_EQ(times0->left(), s);
    EXPECT_EQ(times0->right()->value(), 0);

    auto* minus = dynamic_cast<SumNode*>(compiled->Symbol("minus"));
    ASSERT_NE(minus, nullptr);
    ASSERT_EQ(minus->inputs().size(), 2u);
    EXPECT_EQ(minus->inputs()[0], s);
    EXPECT_EQ(minus->inputs()[1]->value(), Fx(-1));  // s - (2 - 1)

    auto* half = dynamic_cast<ProductNode*>(compiled->Symbol("half"));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->right()->value(), 16384);
}

TEST(ExpressionTest, RedefiningASymbolKeepsEarlierExpressions) {
    auto compiled = Compile("{ s = midi(1) t = s + s s = midi(2) }");
    auto* t = dynamic_cast<SumNode*>(compiled->Symbol("t"));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->inputs()[0], compiled->Symbol("s"));
}

TEST(ExpressionTest, AccumulatesByRebinding) {
    auto compiled = Compile("{ add = midi(1) add = add + midi(2) add = add + midi(3) }");
    auto* outer = dynamic_cast<SumNode*>(compiled->Symbol("add"));
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(dynamic_cast<SumNode*>(outer->inputs()[0]), nullptr);
}

TEST(ExpressionTest, ForwardNamesResolveToTheirDefinition) {
    auto compiled = Compile("{ s = midi(1) forward fb fb = s + fb }");
    auto* sum = dynamic_cast<SumNode*>(compiled->Symbol("fb"));
    ASSERT_NE(sum, nullptr);
    auto* forward = dynamic_cast<ForwardNode*>(sum->inputs()[1]);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->target(), sum);
    CheckForwards(compiled->symbols);
}

TEST(ExpressionTest, NamesBoundToAResolvedForwardPassTheCheck) {
    // Another name holds the forward node itself, and the node is resolved
    // through it or through a chain of forwards.
    const char* programs[] = {
        "{ s = midi(1) forward fb wet = fb fb = s + wet * 0.5 }",
        "{ forward fb y = fb * 1 fb = midi(1) + y }",
        "{ forward a forward b a = b b = midi(1) + a }",
    };
    for (const char* program : programs) {
        auto compiled = Compile(program);
        CheckForwards(compiled->symbols);  // a message would end the process
        EXPECT_EQ(compiled->code->Prepare(64, 22050.0, 0), 0) << program;
    }
}

TEST(ExpressionTest, ForwardResolvedToAConstantOutlivesTheTemplates) {
    auto compiled = Compile("{ forward k y = abs(k) k = 0.25 }");
    CheckForwards(compiled->symbols);
    EXPECT_EQ(compiled->Symbol("k"), nullptr);  // the template is released
    // The forward's target is a constant of its own that the program keeps.
    EXPECT_EQ(compiled->code->Prepare(64, 22050.0, 0), 0);
}

TEST(ExpressionTest, SecondForwardReplacesTheFirst) {
    auto compiled = Compile("{ forward a b = abs(a) forward a a = 1 }");
    CheckForwards(compiled->symbols);  // passes: the first forward has no entry
    // ...but b still reads the first forward, which nothing defined.
    EXPECT_EQ(compiled->code->Prepare(64, 22050.0, 0), kErrorInvalidParameter);
}

TEST(ExpressionTest, OnlyLowerCaseKeywordsAreReserved) {
    auto compiled = Compile("{ Abs = 1 SEC = 2 y = Abs + SEC }");
    EXPECT_EQ(compiled->Symbol("y")->value(), Fx(3));
}

TEST(ExpressionTest, ValueBuiltinsBuildTheirNodes) {
    auto compiled = Compile(
        "{ s = midi(1) a = abs(s) c = comp(s > 0.5, s, -s) t = sec(0.5) "
        "w = transform(s, \"SineTbl\", 14) }");
    EXPECT_TRUE(test::IsA<AbsNode>(compiled->Symbol("a")));
    EXPECT_TRUE(test::IsA<CompNode>(compiled->Symbol("c")));
    EXPECT_TRUE(test::IsA<SecNode>(compiled->Symbol("t")));
    EXPECT_TRUE(test::IsA<TransformNode>(compiled->Symbol("w")));
}

}  // namespace
}  // namespace vard
