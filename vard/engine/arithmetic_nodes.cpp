// Sums, products, comp, abs and transform: their folding in Link and the
// per-sample code they emit, chosen so that constants travel as immediates,
// powers of two become shifts and values computed earlier in the sample are
// used from their data words.
#include "vard/engine/arithmetic_nodes.h"

#include "vard/engine/code_buffer.h"

namespace vard {

namespace {

std::int32_t Wrap(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

// The Fixed15 product every path computes: floor(x × k / 32768) reduced to
// 32 bits, as the generated code's multiply and shifts do.
std::int32_t FloorProduct(std::int32_t x, std::int32_t k) {
    return Wrap(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>((std::int64_t{x} * k) >> 15)));
}

// Which operand of a binary node is loaded (first) and which is used in
// place. Answers true when the left operand is loaded.
bool LoadLeftFirst(const SignalNode& left, const SignalNode& right) {
    if (right.isConst()) return true;
    if (left.isConst()) return false;
    return right.emitCount() > 0;
}

}  // namespace

SumNode::SumNode(CodeBuffer& owner, SignalNode* a, SignalNode* b) : SignalNode(owner) {
    inputs_.reserve(2);
    inputs_.push_back(a);
    inputs_.push_back(b);
}

void SumNode::Link() {
    isConst_ = true;
    std::uint32_t sum = 0;
    for (std::size_t i = inputs_.size(); i-- > 0;) {
        SignalNode* input = inputs_[i];
        input->AddUse();
        if (!input->isConst()) {
            isConst_ = false;
        } else {
            sum += static_cast<std::uint32_t>(input->value());
        }
    }
    value_ = Wrap(sum);
}

void SumNode::CollectTerms(std::vector<SignalNode*>& terms, std::uint32_t& constant) {
    for (SignalNode* input : inputs_) {
        if (input->isConst()) continue;
        auto* sum = dynamic_cast<SumNode*>(input);
        if (sum != nullptr && sum->useCount() == 1 && sum->emitCount() == 0) {
            ++sum->emitCount_;
            constant += static_cast<std::uint32_t>(sum->value_);
            sum->CollectTerms(terms, constant);
        } else {
            terms.push_back(input);
        }
    }
}

// A chain of sums is written as one, its running total kept in T while the
// terms are computed, so that it never waits for a store. A sum inside a
// term, with T taken, keeps every term but the first in its word and adds
// them to the first. The terms are computed in the order the nested sums
// would compute them (each one's inputs from the last to the first), which a
// cycle through a forward reference relies on.
void SumNode::EmitValue() {
    Emitter& e = Emit();
    std::uint32_t constant = static_cast<std::uint32_t>(value_);
    std::vector<SignalNode*> terms;
    terms.swap(terms_);
    terms.clear();
    CollectTerms(terms, constant);
    if (terms.size() >= 2 && owner_.TakeSumRegister()) {
        for (std::size_t i = terms.size(); i-- > 1;) {
            terms[i]->EmitLoad();
            if (i == terms.size() - 1) {
                e.Move(Reg::T, Reg::A);
            } else {
                e.AddReg(Reg::T, Reg::A);
            }
        }
        terms[0]->EmitLoad();
        e.AddReg(Reg::A, Reg::T);
        owner_.ReleaseSumRegister();
    } else {
        for (std::size_t i = terms.size(); i-- > 1;) terms[i]->EmitStoreOnce();
        if (!terms.empty()) terms[0]->EmitLoad();
        for (std::size_t i = 1; i < terms.size(); ++i) terms[i]->EmitAddTo(false);
    }
    if (constant != 0) e.AddImm(Reg::A, Wrap(constant));
    terms_.swap(terms);
}

ProductNode::ProductNode(CodeBuffer& owner, SignalNode* left, SignalNode* right)
    : SignalNode(owner), left_(left), right_(right) {}

void ProductNode::Link() {
    left_->AddUse();
    right_->AddUse();
    const bool leftZero = left_->isConst() && left_->value() == 0;
    const bool rightZero = right_->isConst() && right_->value() == 0;
    const bool both = left_->isConst() && right_->isConst();
    isConst_ = leftZero || rightZero || both;
    // Folded exactly as the code computes it, so a value that is constant in
    // one block and changes inside the next is multiplied the same way in
    // both.
    value_ = both ? FloorProduct(left_->value(), right_->value()) : 0;
}

void ProductNode::EmitValue() {
    Emitter& e = Emit();
    const bool leftFirst = LoadLeftFirst(*left_, *right_);
    SignalNode* x = leftFirst ? left_ : right_;
    SignalNode* y = leftFirst ? right_ : left_;
    x->EmitLoad();
    if (y->isConst()) {
        const std::int32_t v = y->value();
        const std::uint32_t magnitude =
            v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
        int k = 0;
        while (k < 31 && (magnitude >> k) != 1u) ++k;
        // A power of two is a shift. A negative one below 1.0 is not: negating
        // after the floored shift would round up where every other product
        // rounds down, so it takes the multiply.
        if (magnitude != 0 && (magnitude & (magnitude - 1)) == 0 && (v > 0 || k >= 15)) {
            if (k > 15) e.ShiftLeft(Reg::A, static_cast<std::uint8_t>(k - 15));
            if (k < 15) e.ShiftRightArith(Reg::A, static_cast<std::uint8_t>(15 - k));
            if (v < 0) e.Neg(Reg::A);
            return;
        }
        e.MulFixedImm(v, 15);
    } else if (y->emitCount() > 0) {
        e.MulWideData(y->slot());
        e.ExtractProduct(15);
    } else {
        e.Push(Reg::A);
        y->EmitLoad();
        e.Pop(Reg::D);
        e.MulFixed(Reg::D, 15);
    }
}

CompNode::CompNode(CodeBuffer& owner, SignalNode* a, SignalNode* b, SignalNode* whenGreater,
                   SignalNode* otherwise)
    : SignalNode(owner), a_(a), b_(b), whenGreater_(whenGreater), otherwise_(otherwise) {}

void CompNode::Link() {
    a_->AddUse();
    b_->AddUse();
    whenGreater_->AddUse();
    otherwise_->AddUse();
    isConst_ = a_->isConst() && b_->isConst() && whenGreater_->isConst() && otherwise_->isConst();
    value_ = a_->value() > b_->value() ? whenGreater_->value() : otherwise_->value();
}

void CompNode::EmitValue() {
    if (a_->isConst() && b_->isConst()) {
        (a_->value() > b_->value() ? whenGreater_ : otherwise_)->EmitLoad();
        return;
    }
    Emitter& e = Emit();
    whenGreater_->EmitStoreOnce();
    otherwise_->EmitStoreOnce();
    const bool aFirst = LoadLeftFirst(*a_, *b_);
    SignalNode* x = aFirst ? a_ : b_;
    SignalNode* y = aFirst ? b_ : a_;
    x->EmitLoad();
    const Label chooseOtherwise = e.NewLabel();
    const Label done = e.NewLabel();
    // The branch is taken when a > b does not hold. With A = a and the other
    // operand b that is A <= b; with A = b it is A >= a.
    Cond notGreater = aFirst ? Cond::LessEqual : Cond::GreaterEqual;
    if (y->isConst()) {
        e.JumpIfImm(notGreater, Reg::A, y->value(), chooseOtherwise);
    } else if (y->emitCount() > 0) {
        e.JumpIfData(notGreater, Reg::A, y->slot(), chooseOtherwise);
    } else {
        e.Push(Reg::A);
        y->EmitLoad();
        e.Pop(Reg::D);
        // Now A holds y and D holds x: the roles are swapped.
        notGreater = aFirst ? Cond::GreaterEqual : Cond::LessEqual;
        e.JumpIf(notGreater, Reg::A, Reg::D, chooseOtherwise);
    }
    whenGreater_->EmitLoadStored();
    e.Jump(done);
    e.Bind(chooseOtherwise);
    otherwise_->EmitLoadStored();
    e.Bind(done);
}

AbsNode::AbsNode(CodeBuffer& owner, SignalNode* input) : SignalNode(owner), input_(input) {}

void AbsNode::Link() {
    input_->AddUse();
    isConst_ = input_->isConst();
    if (isConst_) {
        const std::uint32_t v = static_cast<std::uint32_t>(input_->value());
        value_ = Wrap(input_->value() < 0 ? 0u - v : v);
    }
}

void AbsNode::EmitValue() {
    Emitter& e = Emit();
    input_->EmitLoad();
    const Label positive = e.NewLabel();
    e.JumpIfImm(Cond::GreaterEqual, Reg::A, 0, positive);
    e.Neg(Reg::A);
    e.Bind(positive);
}

TransformNode::TransformNode(CodeBuffer& owner, SignalNode* input, std::uint16_t tableHandle,
                             std::uint8_t indexBits)
    : SignalNode(owner), input_(input), tableHandle_(tableHandle), indexBits_(indexBits) {}

bool TransformNode::TableUsable() const {
    if (indexBits_ > 15 || tableHandle_ == 0) return false;
    const BlockPool& pool = owner_.pool();
    const std::uint32_t need = 1u << (indexBits_ + 2);
    return pool.BlockSize(tableHandle_) >= need;
}

std::uint32_t TransformNode::EntryIndex(std::int32_t input) const {
    const std::uint32_t u = static_cast<std::uint32_t>(input) & 0xFFFFu;
    return indexBits_ > 15 ? 0 : u >> (15 - indexBits_);
}

void TransformNode::Link() {
    input_->AddUse();
    if (!TableUsable()) {
        // Without a table that holds every entry the node reads nothing.
        isConst_ = true;
        value_ = 0;
        return;
    }
    isConst_ = input_->isConst();
    if (isConst_) {
        const std::uint8_t* entry = owner_.pool().Bytes() +
                                    owner_.pool().BlockOffset(tableHandle_) +
                                    2u * EntryIndex(input_->value());
        value_ = static_cast<std::int16_t>(static_cast<std::uint16_t>(entry[0] | entry[1] << 8));
    }
}

void TransformNode::EmitValue() {
    Emitter& e = Emit();
    input_->EmitLoad();
    MemRef entry;
    entry.disp = static_cast<std::int32_t>(owner_.pool().BlockOffset(tableHandle_));
    if (indexBits_ == 15) {
        e.Move(Reg::X, Reg::A);
        e.AndImm(Reg::X, 65535);
        entry.index = Reg::X;
        entry.scale = 2;
    } else if (indexBits_ == 14) {
        e.AndImm(Reg::A, 65534);
        entry.index = Reg::A;
        entry.scale = 1;
    } else {
        e.AndImm(Reg::A, 65535);
        e.ShiftRightLogical(Reg::A, static_cast<std::uint8_t>(15 - indexBits_));
        entry.index = Reg::A;
        entry.scale = 2;
    }
    e.LoadMem(Reg::A, entry, Width::Word, true);
}

}  // namespace vard
