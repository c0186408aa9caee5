// The expression grammar. Binary operators take their right operand from the
// same or a higher rule, so they group to the right; division is only by a
// constant and becomes a product by its reciprocal; constant operands fold at
// once and the folded nodes are freed.
#include <cstdint>
#include <cstring>

#include "vard/base/diagnostics.h"
#include "vard/compiler/compiler.h"
#include "vard/compiler/number_literal_p.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/code_buffer.h"
#include "vard/preprocess/source_reader.h"

namespace vard {
namespace {

// One in the 15-bit fixed point that number literals use, where raw = value × 32768; for example,
// 0.5 is 16384.
constexpr std::int32_t kOne = 32768;
// Minus one in the same scale: unary and binary minus are built as a product with it.
constexpr std::int32_t kMinusOne = -32768;

// Yields the node as a constant only when it may be folded; nullptr and every other node give
// nullptr, so callers treat them as not constant.
ConstNode* AsConst(SignalNode* node) {
    if (node == nullptr || !node->IsFoldableConst()) return nullptr;
    return static_cast<ConstNode*>(node);
}

// One open level of the recursive rules; every recursion of the grammar
// passes through one of them.
class NestingLevel {
  public:
    // Counts the level on entry and throws once more than kMaxExpressionNesting rules are open at
    // the same time.
    explicit NestingLevel(int& depth) : depth_(depth) {
        if (++depth_ > kMaxExpressionNesting) throw FatalError(kEngineProgramTooComplex);
    }
    // Runs on every exit, including an exception from a deeper rule, so the count falls back as
    // the stack unwinds.
    ~NestingLevel() { --depth_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

  private:
    int& depth_;
};

// Both operands carry scale 2^15, so the 64-bit product carries 2^30 and the shift by 15 restores
// the scale; for example, 0.5 × 0.5 is 16384 × 16384 = 2^28, then >> 15 gives 8192, which is 0.25.
// Only the low 32 bits are kept.
std::int32_t FixedMul(std::int32_t x, std::int32_t y) {
    std::int64_t product = static_cast<std::int64_t>(x) * y;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(product >> 15));
}

}  // namespace

SignalNode* Compiler::MakeConst(std::int32_t raw) {
    return Code().Make<ConstNode>(raw);
}

// Two constants become one new constant, and a zero constant on either side returns the other
// operand; otherwise a SumNode is built. Each constant that is folded away is freed, so the caller
// must not touch a or b afterwards.
SignalNode* Compiler::MakeSum(SignalNode* a, SignalNode* b) {
    ConstNode* ca = AsConst(a);
    ConstNode* cb = AsConst(b);
    if (ca != nullptr && cb != nullptr) {
        // The addition is done in unsigned arithmetic, so an overflow wraps; for example, 1.5 +
        // 2.25 is 49152 + 73728 = 122880, which is 3.75.
        std::int32_t raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(ca->value()) +
                                                     static_cast<std::uint32_t>(cb->value()));
        ca->Free();
        cb->Free();
        return MakeConst(raw);
    }
    // Reached only when at most one side is a constant.
    if (ca != nullptr && ca->value() == 0) {
        ca->Free();
        return b;
    }
    if (cb != nullptr && cb->value() == 0) {
        cb->Free();
        return a;
    }
    return Code().Make<SumNode>(a, b);
}

// The same folding as MakeSum, with kOne as the identity. A zero constant gets no special case, so
// x * 0 still builds a ProductNode.
SignalNode* Compiler::MakeProduct(SignalNode* a, SignalNode* b) {
    ConstNode* ca = AsConst(a);
    ConstNode* cb = AsConst(b);
    if (ca != nullptr && cb != nullptr) {
        std::int32_t raw = FixedMul(ca->value(), cb->value());
        ca->Free();
        cb->Free();
        return MakeConst(raw);
    }
    if (ca != nullptr && ca->value() == kOne) {
        ca->Free();
        return b;
    }
    if (cb != nullptr && cb->value() == kOne) {
        cb->Free();
        return a;
    }
    return Code().Make<ProductNode>(a, b);
}

// Consumes the node: anything that is not a foldable constant is an error, and a constant is freed
// once its raw value is read.
std::int32_t Compiler::ConstValue(SignalNode* node) {
    ConstNode* c = AsConst(node);
    if (c == nullptr) throw FatalError(kConstantExpected);
    std::int32_t raw = c->value();
    c->Free();
    return raw;
}

// Drops the 15 fraction bits; for example, 2.75 (raw 90112) gives 2. A negative value becomes
// large, so -1 (raw -32768) gives 131071.
std::uint32_t Compiler::ConstInteger(SignalNode* node) {
    return static_cast<std::uint32_t>(ConstValue(node)) >> 15;
}

// For example, raw 49152 gives 1.5.
float Compiler::ConstReal(SignalNode* node) {
    return static_cast<float>(ConstValue(node)) / 32768.0f;
}

// The fraction is truncated first, so 2.9 passes as 2.
int Compiler::ConstOneOrTwo(SignalNode* node) {
    std::uint32_t n = ConstInteger(node);
    if (n != 1 && n != 2) throw FatalError(kRangeError);
    return static_cast<int>(n);
}

// No value (a call that only has an effect) and a node that is still indexable cannot be used as
// operands or arguments.
SignalNode* Compiler::RequireValue(SignalNode* node) {
    if (node == nullptr || node->isIndexable()) throw FatalError(kInvalidReference);
    return node;
}

SignalNode* Compiler::ParseValue() {
    return RequireValue(ParseSum());
}

// May return nullptr for a call without a value: statements accept this, and ParseValue rejects
// it.
SignalNode* Compiler::ParseSum() {
    NestingLevel level(nesting_);
    SignalNode* left = ParseTerm();
    if (left == nullptr) return nullptr;
    SourceReader& reader = Reader();
    char c = reader.NextNonBlank();
    if (c == '+') {
        RequireValue(left);
        // The right operand is a whole sum, so a + b + c is built as a + (b + c).
        return MakeSum(left, ParseValue());
    }
    if (c == '-') {
        // Subtraction adds the right operand times -1; when both sides are constants, this folds
        // to one ConstNode.
        RequireValue(left);
        SignalNode* right = ParseValue();
        return MakeSum(left, MakeProduct(right, MakeConst(kMinusOne)));
    }
    // Puts back the character that ended the sum, such as ')' or ';', for the caller to read.
    reader.Unread();
    return left;
}

SignalNode* Compiler::ParseTerm() {
    NestingLevel level(nesting_);
    SignalNode* left = ParseFactor();
    if (left == nullptr) return nullptr;
    SourceReader& reader = Reader();
    char c = reader.NextNonBlank();
    if (c == '*') {
        RequireValue(left);
        // The right operand comes from ParseTerm, so * binds tighter than + and -.
        return MakeProduct(left, RequireValue(ParseTerm()));
    }
    if (c == '/') {
        RequireValue(left);
        // The divisor must fold to a constant. Since 2^30 / d carries scale 2^15, the result is
        // the reciprocal; for example, dividing by 4 (raw 131072) multiplies by 8192, which is
        // 0.25. The integer division truncates, so dividing by 3 multiplies by 10922.
        std::int32_t d = ConstValue(ParseTerm());
        if (d == 0) throw FatalError(kDivisionByZero);
        // 2^30 div -1 fits; only INT32_MIN / -1 could trap, and 2^30 is not it.
        return MakeProduct(left, MakeConst((std::int32_t{1} << 30) / d));
    }
    reader.Unread();
    return left;
}

// A factor is a parenthesised sum, a negation, a number, a keyword call, an assignment or a
// symbol. Only keyword calls and symbols may be followed by an index.
SignalNode* Compiler::ParseFactor() {
    NestingLevel level(nesting_);
    SourceReader& reader = Reader();
    char token[kTokenSize];
    reader.ReadToken(token);
    char first = token[0];
    // The check on token[1] requires the token to be the single character, not a longer token that
    // starts with it.
    if (first == '(' && token[1] == 0) {
        SignalNode* value = ParseValue();
        reader.Expect(')');
        return value;
    }
    // Negation binds to one factor, so -a*b is (-a)*b. A constant folds at once: -2 gives 65536 ×
    // -32768 >> 15 = -65536.
    if (first == '-' && token[1] == 0) {
        return MakeProduct(RequireValue(ParseFactor()), MakeConst(kMinusOne));
    }
    if (IsNumberStart(first)) return ParseNumber(token);
    // '@' passes IsIdentifierStart but cannot start a name here, so it falls through to the syntax
    // error.
    if (IsIdentifierStart(first) && first != '@') {
        std::size_t index;
        // Keywords are searched before symbols, so "name =" with a keyword name never reaches
        // DefineSymbol; the handler reads the arguments itself.
        if (t_.keywords.SearchKey(token, index)) {
            SignalNode* node = KeywordHandlerAt(index)(*this);
            if (reader.Accept('[')) return ParseIndex(node);
            return node;
        }
        if (reader.Accept('=')) return DefineSymbol(*this, token);
        // For a constant, LookupSymbol returns a fresh copy, so folding this use leaves the stored
        // template intact.
        SignalNode* node = LookupSymbol(*this, token);
        if (node == nullptr) throw FatalError(kUnknownIdentifier, std::string(token));
        if (reader.Accept('[')) return ParseIndex(node);
        return node;
    }
    throw FatalError(kSyntaxError);
}

SignalNode* Compiler::ParseNumber(const char* token) {
    std::int32_t raw = 0;
    // ReadNumberLiteral does all of the checking; here its status only selects the error.
    switch (ReadNumberLiteral(token, raw)) {
        case NumberStatus::kMalformed:
            throw FatalError(kErrorInConstant);
        case NumberStatus::kOverflow:
            throw FatalError(kConstantOverflow);
        case NumberStatus::kOk:
            break;
    }
    return MakeConst(raw);
}

SignalNode* Compiler::ParseIndex(SignalNode* node) {
    // An index on something without a value has nothing to select.
    if (node == nullptr) throw FatalError(kInvalidReference);
    SignalNode* result = IndexNode(node);
    Reader().Expect(']');
    return result;
}

// Clears the whole set, then sets bit k % 8 of byte k / 8 for each element. "a:b" marks every
// element from a through b; for example, [0, 3:5] makes byte 0 equal to 0x39.
void Compiler::ParseBitSet(std::uint8_t* set, std::size_t setBytes, unsigned maxElement) {
    SourceReader& reader = Reader();
    reader.Expect('[');
    std::memset(set, 0, setBytes);
    if (reader.Accept(']')) return;
    bool range = false;
    std::uint32_t lo = 0;
    for (;;) {
        std::uint32_t n = ConstInteger(ParseValue());
        // Each element is checked against both maxElement and the buffer size. A downward range
        // such as 5:3 adds nothing beyond 5, which was already marked when it was read.
        if (n > maxElement || n / 8 >= setBytes) throw FatalError(kRangeError);
        if (range) {
            for (std::uint32_t k = lo; k <= n; ++k) set[k / 8] |= std::uint8_t(1u << (k % 8));
        } else {
            set[n / 8] |= std::uint8_t(1u << (n % 8));
        }
        char d = reader.NextNonBlank();
        if (d == ']') return;
        // The next element closes a range that starts at n. In 1:3:6, the element 3 ends the first
        // range and starts the next one.
        if (d == ':') {
            lo = n;
            range = true;
        } else if (d == ',') {
            range = false;
        } else {
            throw FatalError(kSyntaxError);
        }
    }
}

}  // namespace vard
