// The instruction stream of the portable backend and its interpreter. Every
// operation has the exact 32-bit semantics of the native encoding, so both
// backends produce the same samples. Memory is read and written little-endian
// whatever the host.
#include "vard/engine/backend/interp/interp_backend.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace vard {

namespace {

enum class Op : std::uint8_t {
    LoadImm,
    Move,
    LoadData,
    LoadDataAndAdd,
    LoadData16S,
    LoadData16U,
    StoreData,
    StoreData16,
    AddToData,
    AddToDataImm,
    AddToData48,
    AddToData48Imm,
    AddImm,
    AddReg,
    SubReg,
    AddData,
    SubData,
    AndImm,
    OrImm,
    XorImm,
    AndReg,
    OrReg,
    XorReg,
    Neg,
    Not,
    Shl,
    Sar,
    Shr,
    Mul,
    MulWide,
    MulWideData,
    Extract,
    MulFixedImm,
    MulFixed,
    LoadMem8S,
    LoadMem8U,
    LoadMem16S,
    LoadMem16U,
    LoadMem32,
    StoreMem8,
    StoreMem16,
    StoreMem32,
    Push,
    Pop,
    Jump,
    JumpIf,
    JumpIfImm,
    JumpIfData,
    End,
};

// One instruction. r1 is the destination or the left operand; data offsets
// travel in imm (or in target where imm holds a value).
struct Insn {
    Op op;
    std::uint8_t r1 = 4;
    std::uint8_t r2 = 4;  // source, or memory base
    std::uint8_t r3 = 4;  // memory index
    std::uint8_t scale = 1;
    std::uint8_t region = 0;
    Cond cond = Cond::Equal;
    std::uint8_t pad = 0;
    std::int32_t imm = 0;
    std::int32_t target = 0;
};
static_assert(sizeof(Insn) == 16, "instructions stay compact");

// Register numbers: A, D, X, S, None (as an operand, always 0) and T as in
// Reg, then 6 (where writes to Reg::None go).
constexpr std::uint8_t kDiscard = 6;
constexpr std::size_t kRegisters = 7;

inline std::uint32_t Load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
inline std::uint16_t Load16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline void Store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void Store16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The 48-bit field at p += addend; answers its upper 32 bits.
inline std::uint32_t Add48(std::uint8_t* p, std::uint32_t addend) {
    const std::uint32_t low = Load32(p);
    const std::uint32_t sum = low + addend;
    Store32(p, sum);
    if (sum < low) Store16(p + 4, Load16(p + 4) + 1u);
    return Load32(p + 2);
}

inline bool Test(Cond cond, std::uint32_t left, std::uint32_t right) {
    const std::int32_t l = static_cast<std::int32_t>(left);
    const std::int32_t r = static_cast<std::int32_t>(right);
    switch (cond) {
        case Cond::Equal:
            return left == right;
        case Cond::NotEqual:
            return left != right;
        case Cond::Less:
            return l < r;
        case Cond::LessEqual:
            return l <= r;
        case Cond::Greater:
            return l > r;
        case Cond::GreaterEqual:
            return l >= r;
        case Cond::Below:
            return left < right;
        case Cond::BelowEqual:
            return left <= right;
        case Cond::Above:
            return left > right;
        case Cond::AboveEqual:
            return left >= right;
    }
    return false;
}

const char* const kOpNames[] = {
    "load_imm",      "move",
    "load_data",     "load_data_and_add",
    "load_data16s",  "load_data16u",
    "store_data",    "store_data16",
    "add_to_data",   "add_to_data_imm",
    "add_to_data48", "add_to_data48_imm",
    "add_imm",       "add_reg",
    "sub_reg",       "add_data",
    "sub_data",      "and_imm",
    "or_imm",        "xor_imm",
    "and_reg",       "or_reg",
    "xor_reg",       "neg",
    "not",           "shl",
    "sar",           "shr",
    "mul",           "mul_wide",
    "mul_wide_data", "extract",
    "mul_fixed_imm", "mul_fixed",
    "load_mem8s",    "load_mem8u",
    "load_mem16s",   "load_mem16u",
    "load_mem32",    "store_mem8",
    "store_mem16",   "store_mem32",
    "push",          "pop",
    "jump",          "jump_if",
    "jump_if_imm",   "jump_if_data",
    "end",
};
static_assert(std::size(kOpNames) == static_cast<std::size_t>(Op::End) + 1);

const char* const kRegNames[] = {"a", "d", "x", "s", "0", "t", "-"};
const char* const kCondNames[] = {"eq", "ne", "lt", "le", "gt", "ge", "b", "be", "a", "ae"};

// One line per operation: its index, name and every field, jumps with their
// resolved target index.
std::string FormatProgram(const std::vector<Insn>& program) {
    std::string out;
    char line[160];
    for (std::size_t k = 0; k < program.size(); ++k) {
        const Insn& i = program[k];
        const auto reg = [](std::uint8_t r) {
            return r < std::size(kRegNames) ? kRegNames[r] : "?";
        };
        std::snprintf(
            line, sizeof line, "%5zu  %-16s %s, %s, %s  scale %u region %u %s imm %d target %d\n",
            k, kOpNames[static_cast<int>(i.op)], reg(i.r1), reg(i.r2), reg(i.r3), unsigned{i.scale},
            unsigned{i.region}, kCondNames[static_cast<int>(i.cond)], i.imm, i.target);
        out += line;
    }
    return out;
}

class InterpBackend final : public ProgramBackend {
  public:
    // Emitter.
    void LoadImm(Reg dst, std::int32_t value) override { Put(Op::LoadImm, dst, value); }
    void Move(Reg dst, Reg src) override {
        Insn i{Op::Move};
        i.r1 = Dst(dst);
        i.r2 = R(src);
        code_.push_back(i);
    }
    void LoadData(Reg dst, std::uint16_t offset) override { Put(Op::LoadData, dst, offset); }
    void LoadDataAndAdd(Reg dst, std::uint16_t offset, std::int32_t value) override {
        Insn i{Op::LoadDataAndAdd};
        i.r1 = Dst(dst);
        i.imm = value;
        i.target = offset;
        code_.push_back(i);
    }
    void LoadData16(Reg dst, std::uint16_t offset, bool signExtend) override {
        Put(signExtend ? Op::LoadData16S : Op::LoadData16U, dst, offset);
    }
    void StoreData(std::uint16_t offset, Reg src) override {
        PutSource(Op::StoreData, src, offset);
    }
    void StoreData16(std::uint16_t offset, Reg src) override {
        PutSource(Op::StoreData16, src, offset);
    }
    void AddToData(std::uint16_t offset, Reg src) override {
        PutSource(Op::AddToData, src, offset);
    }
    void AddToDataImm(std::uint16_t offset, std::int32_t value) override {
        Insn i{Op::AddToDataImm};
        i.imm = value;
        i.target = offset;
        code_.push_back(i);
    }
    void AddToData48(std::uint16_t offset, Reg src) override {
        PutSource(Op::AddToData48, src, offset);
    }
    void AddToData48Imm(std::uint16_t offset, std::uint32_t value) override {
        Insn i{Op::AddToData48Imm};
        i.imm = static_cast<std::int32_t>(value);
        i.target = offset;
        code_.push_back(i);
    }
    void AddImm(Reg dst, std::int32_t value) override { Put(Op::AddImm, dst, value); }
    void AddReg(Reg dst, Reg src) override { Put2(Op::AddReg, dst, src); }
    void SubReg(Reg dst, Reg src) override { Put2(Op::SubReg, dst, src); }
    void AddData(Reg dst, std::uint16_t offset) override { Put(Op::AddData, dst, offset); }
    void SubData(Reg dst, std::uint16_t offset) override { Put(Op::SubData, dst, offset); }
    void AndImm(Reg dst, std::uint32_t mask) override {
        Put(Op::AndImm, dst, static_cast<std::int32_t>(mask));
    }
    void OrImm(Reg dst, std::uint32_t mask) override {
        Put(Op::OrImm, dst, static_cast<std::int32_t>(mask));
    }
    void AndReg(Reg dst, Reg src) override { Put2(Op::AndReg, dst, src); }
    void OrReg(Reg dst, Reg src) override { Put2(Op::OrReg, dst, src); }
    void XorReg(Reg dst, Reg src) override { Put2(Op::XorReg, dst, src); }
    void XorImm(Reg dst, std::uint32_t mask) override {
        Put(Op::XorImm, dst, static_cast<std::int32_t>(mask));
    }
    void Neg(Reg dst) override { Put(Op::Neg, dst, 0); }
    void Not(Reg dst) override { Put(Op::Not, dst, 0); }
    void ShiftLeft(Reg dst, std::uint8_t bits) override { Put(Op::Shl, dst, bits & 31); }
    void ShiftRightArith(Reg dst, std::uint8_t bits) override { Put(Op::Sar, dst, bits & 31); }
    void ShiftRightLogical(Reg dst, std::uint8_t bits) override { Put(Op::Shr, dst, bits & 31); }
    void Mul(Reg dst, Reg src) override { Put2(Op::Mul, dst, src); }
    void MulWide(Reg src) override { Put2(Op::MulWide, Reg::A, src); }
    void MulWideData(std::uint16_t offset) override { Put(Op::MulWideData, Reg::A, offset); }
    void ExtractProduct(std::uint8_t lowBit) override {
        Put(Op::Extract, Reg::A, lowBit > 32 ? 32 : lowBit);
    }
    void MulFixedImm(std::int32_t value, std::uint8_t lowBit) override {
        Insn i{Op::MulFixedImm};
        i.r1 = R(Reg::A);
        i.imm = value;
        i.target = lowBit > 32 ? 32 : lowBit;
        code_.push_back(i);
    }
    void MulFixed(Reg src, std::uint8_t lowBit) override {
        Insn i{Op::MulFixed};
        i.r1 = R(Reg::A);
        i.r2 = R(src);
        i.target = lowBit > 32 ? 32 : lowBit;
        code_.push_back(i);
    }
    void LoadMem(Reg dst, const MemRef& ref, Width width, bool signExtend) override {
        Op op = Op::LoadMem32;
        if (width == Width::Byte) op = signExtend ? Op::LoadMem8S : Op::LoadMem8U;
        if (width == Width::Word) op = signExtend ? Op::LoadMem16S : Op::LoadMem16U;
        PutMem(op, dst, ref, false);
    }
    void StoreMem(const MemRef& ref, Reg src, Width width) override {
        Op op = width == Width::Byte   ? Op::StoreMem8
                : width == Width::Word ? Op::StoreMem16
                                       : Op::StoreMem32;
        PutMem(op, src, ref, true);
    }
    void Push(Reg src) override {
        PutSource(Op::Push, src, 0);
        if (++depth_ > maxDepth_) maxDepth_ = depth_;
    }
    void Pop(Reg dst) override {
        Put(Op::Pop, dst, 0);
        // A pop without its push would read below the stack.
        if (depth_ == 0) unbalanced_ = true;
        if (depth_ > 0) --depth_;
    }
    Label NewLabel() override {
        labels_.push_back(-1);
        return Label{static_cast<std::uint32_t>(labels_.size() - 1)};
    }
    void Bind(Label label) override {
        // A label bound twice has no single meaning.
        if (label.id >= labels_.size() || labels_[label.id] >= 0) {
            badLabel_ = true;
            return;
        }
        labels_[label.id] = static_cast<std::int32_t>(code_.size());
    }
    void Jump(Label label) override { PutJump(Op::Jump, Cond::Equal, Reg::None, 0, label); }
    void JumpIf(Cond cond, Reg left, Reg right, Label label) override {
        PutJump(Op::JumpIf, cond, left, 0, label).r2 = R(right);
    }
    void JumpIfImm(Cond cond, Reg left, std::int32_t right, Label label) override {
        PutJump(Op::JumpIfImm, cond, left, right, label);
    }
    void JumpIfData(Cond cond, Reg left, std::uint16_t offset, Label label) override {
        PutJump(Op::JumpIfData, cond, left, offset, label);
    }

    // ProgramBackend.
    void BeginProgram() override {
        code_.clear();
        labels_.clear();
        depth_ = 0;
        maxDepth_ = 0;
        unbalanced_ = false;
        badLabel_ = false;
        emitting_ = true;
        ClearRegion();
    }
    void BeginBody() override {}
    void EndBody(bool countSamples) override {
        code_.push_back(Insn{Op::End});
        countSamples_ = countSamples;
    }
    bool Finish(const std::uint8_t* table, std::size_t tableBytes) override {
        if (unbalanced_ || depth_ != 0 || badLabel_) {
            Discard();
            return false;
        }
        // Resolve labels. A jump to a label never bound has nowhere to go:
        // the program is refused, as the native backend refuses it.
        for (Insn& i : code_) {
            if (i.op == Op::Jump || i.op == Op::JumpIf || i.op == Op::JumpIfImm ||
                i.op == Op::JumpIfData) {
                const std::size_t id = static_cast<std::size_t>(i.target);
                if (id >= labels_.size() || labels_[id] < 0) {
                    Discard();
                    return false;
                }
                i.target = labels_[id];
            }
        }
        program_.swap(code_);
        code_.clear();
        table_.assign(table, table + tableBytes);
        stack_.assign(maxDepth_ + 1, 0);
        runCountsSamples_ = countSamples_;
        emitting_ = false;
        ready_ = true;
        if (listing_) listingText_ = FormatProgram(program_);
        return true;
    }
    bool SetTable(const std::uint8_t* table, std::size_t tableBytes) override {
        if (!ready_) return false;
        table_.assign(table, table + tableBytes);
        return true;
    }
    std::uint64_t CodeDigest() const override {
        return ready_ ? DigestBytes(program_.data(), program_.size() * sizeof(Insn)) : 0;
    }
    std::size_t CodeSize() const override {
        if (emitting_) return code_.size() * sizeof(Insn);
        return ready_ ? program_.size() * sizeof(Insn) + table_.size() : 0;
    }
    void Discard() override {
        ready_ = false;
        emitting_ = false;
        program_.clear();
        code_.clear();
        table_.clear();
        listingText_.clear();
    }
    void Execute(const RunMemory& memory) override;
    void SetListing(bool on) override { listing_ = on; }
    std::string Listing() const override { return ready_ ? listingText_ : ""; }

  private:
    static std::uint8_t R(Reg r) { return static_cast<std::uint8_t>(r); }
    static std::uint8_t Dst(Reg r) { return r == Reg::None ? kDiscard : R(r); }
    void Put(Op op, Reg r, std::int32_t imm) {
        Insn i{op};
        i.r1 = Dst(r);
        i.imm = imm;
        code_.push_back(i);
    }
    void Put2(Op op, Reg dst, Reg src) {
        Insn i{op};
        i.r1 = Dst(dst);
        i.r2 = R(src);
        code_.push_back(i);
    }
    void PutSource(Op op, Reg r, std::int32_t imm) {
        Insn i{op};
        i.r1 = R(r);
        i.imm = imm;
        code_.push_back(i);
    }
    // A branch; target holds the label until Finish resolves it.
    Insn& PutJump(Op op, Cond cond, Reg left, std::int32_t imm, Label label) {
        Insn i{op};
        i.cond = cond;
        i.r1 = R(left);
        i.imm = imm;
        i.target = static_cast<std::int32_t>(label.id);
        code_.push_back(i);
        return code_.back();
    }
    void PutMem(Op op, Reg r, const MemRef& ref, bool store) {
        Insn i{op};
        i.r1 = store ? R(r) : Dst(r);
        i.r2 = R(ref.base);
        i.r3 = R(ref.index);
        i.scale = static_cast<std::uint8_t>(1u << ScaleShift(ref.scale));
        i.region = TakeRegion(ref);
        if (i.region >= kMaxRegions) i.region = 0;
        i.imm = ref.disp;
        code_.push_back(i);
    }
    void RunSamples(std::uint32_t n, std::uint32_t* r, std::uint8_t* data,
                    std::uint8_t* const* bases);

    std::vector<Insn> code_;
    std::vector<Insn> program_;
    std::vector<std::int32_t> labels_;
    std::vector<std::uint8_t> table_;
    std::vector<std::uint32_t> stack_;
    std::size_t depth_ = 0;
    std::size_t maxDepth_ = 0;
    bool countSamples_ = false;
    bool runCountsSamples_ = false;
    bool ready_ = false;
    bool emitting_ = false;
    bool unbalanced_ = false;
    bool badLabel_ = false;
    bool listing_ = false;
    std::string listingText_;
};

// Dispatch: with GCC and Clang every instruction jumps straight to the next
// one's handler (computed goto); elsewhere, or with VARD_INTERP_SWITCH, a
// plain switch in a loop.
#if defined(__GNUC__) && !defined(VARD_INTERP_SWITCH)
#define VARD_OP(name) L_##name:
#define VARD_DISPATCH() goto* handlers[static_cast<int>(i->op)]
#else
#define VARD_OP(name) case Op::name:
#define VARD_DISPATCH() continue
#endif
#define VARD_NEXT() \
    ++i;            \
    VARD_DISPATCH()
#define VARD_JUMP(cond)       \
    if (cond)                 \
        i = code + i->target; \
    else                      \
        ++i;                  \
    VARD_DISPATCH()

// One run of n samples: the body again and again, the tail counting S.
void InterpBackend::RunSamples(std::uint32_t n, std::uint32_t* registers, std::uint8_t* data,
                               std::uint8_t* const* bases) {
    // A local copy the memory stores cannot alias.
    std::uint32_t r[kRegisters];
    std::memcpy(r, registers, sizeof r);
    const Insn* code = program_.data();
    std::uint32_t* stack = stack_.data();
    std::size_t sp = 0;
    const std::uint32_t sampleStep = runCountsSamples_ ? 1 : 0;
    const Insn* i = code;
    auto dataAt = [data](std::int32_t offset) { return data + static_cast<std::uint16_t>(offset); };
    auto memAt = [&r, bases](const Insn* in) {
        return bases[in->region] +
               (r[in->r2] + r[in->r3] * in->scale + static_cast<std::uint32_t>(in->imm));
    };
#if defined(__GNUC__) && !defined(VARD_INTERP_SWITCH)
    // In the order of Op.
    static void* const handlers[] = {
        &&L_LoadImm,     &&L_Move,         &&L_LoadData,    &&L_LoadDataAndAdd,
        &&L_LoadData16S, &&L_LoadData16U,  &&L_StoreData,   &&L_StoreData16,
        &&L_AddToData,   &&L_AddToDataImm, &&L_AddToData48, &&L_AddToData48Imm,
        &&L_AddImm,      &&L_AddReg,       &&L_SubReg,      &&L_AddData,
        &&L_SubData,     &&L_AndImm,       &&L_OrImm,       &&L_XorImm,
        &&L_AndReg,      &&L_OrReg,        &&L_XorReg,      &&L_Neg,
        &&L_Not,         &&L_Shl,          &&L_Sar,         &&L_Shr,
        &&L_Mul,         &&L_MulWide,      &&L_MulWideData, &&L_Extract,
        &&L_MulFixedImm, &&L_MulFixed,     &&L_LoadMem8S,   &&L_LoadMem8U,
        &&L_LoadMem16S,  &&L_LoadMem16U,   &&L_LoadMem32,   &&L_StoreMem8,
        &&L_StoreMem16,  &&L_StoreMem32,   &&L_Push,        &&L_Pop,
        &&L_Jump,        &&L_JumpIf,       &&L_JumpIfImm,   &&L_JumpIfData,
        &&L_End,
    };
    static_assert(std::size(handlers) == static_cast<std::size_t>(Op::End) + 1);
#endif
#if defined(__GNUC__) && !defined(VARD_INTERP_SWITCH)
    VARD_DISPATCH();
    {
        {
#else
    for (;;) {
        switch (i->op) {
#endif
            VARD_OP(LoadImm) r[i->r1] = static_cast<std::uint32_t>(i->imm);
            VARD_NEXT();
            VARD_OP(Move) r[i->r1] = r[i->r2];
            VARD_NEXT();
            VARD_OP(LoadData) r[i->r1] = Load32(dataAt(i->imm));
            VARD_NEXT();
            VARD_OP(LoadDataAndAdd) {
                std::uint8_t* p = dataAt(i->target);
                const std::uint32_t v = Load32(p);
                r[i->r1] = v;
                Store32(p, v + static_cast<std::uint32_t>(i->imm));
            }
            VARD_NEXT();
            VARD_OP(LoadData16S)
            r[i->r1] = static_cast<std::uint32_t>(
                std::int32_t{static_cast<std::int16_t>(Load16(dataAt(i->imm)))});
            VARD_NEXT();
            VARD_OP(LoadData16U) r[i->r1] = Load16(dataAt(i->imm));
            VARD_NEXT();
            VARD_OP(StoreData) Store32(dataAt(i->imm), r[i->r1]);
            VARD_NEXT();
            VARD_OP(StoreData16) Store16(dataAt(i->imm), r[i->r1]);
            VARD_NEXT();
            VARD_OP(AddToData) {
                std::uint8_t* p = dataAt(i->imm);
                Store32(p, Load32(p) + r[i->r1]);
            }
            VARD_NEXT();
            VARD_OP(AddToDataImm) {
                std::uint8_t* p = dataAt(i->target);
                Store32(p, Load32(p) + static_cast<std::uint32_t>(i->imm));
            }
            VARD_NEXT();
            VARD_OP(AddToData48) r[2] = Add48(dataAt(i->imm), r[i->r1]);
            VARD_NEXT();
            VARD_OP(AddToData48Imm)
            r[2] = Add48(dataAt(i->target), static_cast<std::uint32_t>(i->imm));
            VARD_NEXT();
            VARD_OP(AddImm) r[i->r1] += static_cast<std::uint32_t>(i->imm);
            VARD_NEXT();
            VARD_OP(AddReg) r[i->r1] += r[i->r2];
            VARD_NEXT();
            VARD_OP(SubReg) r[i->r1] -= r[i->r2];
            VARD_NEXT();
            VARD_OP(AddData) r[i->r1] += Load32(dataAt(i->imm));
            VARD_NEXT();
            VARD_OP(SubData) r[i->r1] -= Load32(dataAt(i->imm));
            VARD_NEXT();
            VARD_OP(AndImm) r[i->r1] &= static_cast<std::uint32_t>(i->imm);
            VARD_NEXT();
            VARD_OP(OrImm) r[i->r1] |= static_cast<std::uint32_t>(i->imm);
            VARD_NEXT();
            VARD_OP(XorImm) r[i->r1] ^= static_cast<std::uint32_t>(i->imm);
            VARD_NEXT();
            VARD_OP(AndReg) r[i->r1] &= r[i->r2];
            VARD_NEXT();
            VARD_OP(OrReg) r[i->r1] |= r[i->r2];
            VARD_NEXT();
            VARD_OP(XorReg) r[i->r1] ^= r[i->r2];
            VARD_NEXT();
            VARD_OP(Neg) r[i->r1] = 0u - r[i->r1];
            VARD_NEXT();
            VARD_OP(Not) r[i->r1] = ~r[i->r1];
            VARD_NEXT();
            VARD_OP(Shl) r[i->r1] <<= i->imm;
            VARD_NEXT();
            VARD_OP(Sar)
            r[i->r1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(r[i->r1]) >> i->imm);
            VARD_NEXT();
            VARD_OP(Shr) r[i->r1] >>= i->imm;
            VARD_NEXT();
            VARD_OP(Mul) r[i->r1] *= r[i->r2];
            VARD_NEXT();
            VARD_OP(MulWide) {
                const std::int64_t p = std::int64_t{static_cast<std::int32_t>(r[0])} *
                                       static_cast<std::int32_t>(r[i->r2]);
                r[0] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p));
                r[1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32);
            }
            VARD_NEXT();
            VARD_OP(MulWideData) {
                const std::int64_t p = std::int64_t{static_cast<std::int32_t>(r[0])} *
                                       static_cast<std::int32_t>(Load32(dataAt(i->imm)));
                r[0] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p));
                r[1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32);
            }
            VARD_NEXT();
            VARD_OP(Extract) {
                const std::uint64_t p = std::uint64_t{r[1]} << 32 | r[0];
                r[0] = static_cast<std::uint32_t>(p >> i->imm);
            }
            VARD_NEXT();
            VARD_OP(MulFixedImm) {
                const std::int64_t p = std::int64_t{static_cast<std::int32_t>(r[0])} * i->imm;
                r[0] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> i->target);
            }
            VARD_NEXT();
            VARD_OP(MulFixed) {
                const std::int64_t p = std::int64_t{static_cast<std::int32_t>(r[0])} *
                                       static_cast<std::int32_t>(r[i->r2]);
                r[0] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> i->target);
            }
            VARD_NEXT();
            VARD_OP(LoadMem8S)
            r[i->r1] =
                static_cast<std::uint32_t>(std::int32_t{static_cast<std::int8_t>(*memAt(i))});
            VARD_NEXT();
            VARD_OP(LoadMem8U) r[i->r1] = *memAt(i);
            VARD_NEXT();
            VARD_OP(LoadMem16S)
            r[i->r1] = static_cast<std::uint32_t>(
                std::int32_t{static_cast<std::int16_t>(Load16(memAt(i)))});
            VARD_NEXT();
            VARD_OP(LoadMem16U) r[i->r1] = Load16(memAt(i));
            VARD_NEXT();
            VARD_OP(LoadMem32) r[i->r1] = Load32(memAt(i));
            VARD_NEXT();
            VARD_OP(StoreMem8) * memAt(i) = static_cast<std::uint8_t>(r[i->r1]);
            VARD_NEXT();
            VARD_OP(StoreMem16) Store16(memAt(i), r[i->r1]);
            VARD_NEXT();
            VARD_OP(StoreMem32) Store32(memAt(i), r[i->r1]);
            VARD_NEXT();
            VARD_OP(Push) stack[sp++] = r[i->r1];
            VARD_NEXT();
            VARD_OP(Pop) r[i->r1] = stack[--sp];
            VARD_NEXT();
            VARD_OP(Jump) VARD_JUMP(true);
            VARD_OP(JumpIf) VARD_JUMP(Test(i->cond, r[i->r1], r[i->r2]));
            VARD_OP(JumpIfImm)
            VARD_JUMP(Test(i->cond, r[i->r1], static_cast<std::uint32_t>(i->imm)));
            VARD_OP(JumpIfData) VARD_JUMP(Test(i->cond, r[i->r1], Load32(dataAt(i->imm))));
            VARD_OP(End) r[3] += sampleStep;
            if (--n == 0) {
                std::memcpy(registers, r, sizeof r);
                return;
            }
            i = code;
            VARD_DISPATCH();
        }
    }
}

#undef VARD_OP
#undef VARD_DISPATCH
#undef VARD_NEXT
#undef VARD_JUMP

void InterpBackend::Execute(const RunMemory& memory) {
    if (!ready_) return;
    std::uint8_t* bases[kMaxRegions] = {};
    bases[0] = memory.pool;
    for (RegionId k = 1; k < kMaxRegions && memory.regions != nullptr; ++k) {
        bases[k] = memory.regions[k];
    }
    // A, D, X, S, the always-zero register, T and the discarded writes.
    std::uint32_t r[kRegisters] = {};
    const std::uint8_t* table = table_.data();
    const std::size_t tableBytes = table_.size();
    std::size_t t = 0;
    for (;;) {
        // Loop head: patches, then the length of the next run.
        while (t + 4 <= tableBytes) {
            const std::uint32_t offset = Load32(table + t);
            if (offset == 0 || t + 6 > tableBytes) break;
            Store16(memory.data + offset, Load16(table + t + 4));
            t += 6;
        }
        t += 4;
        if (t + 4 > tableBytes) return;
        std::uint32_t n = Load32(table + t);
        if (n == 0) return;
        t += 4;
        RunSamples(n, r, memory.data, bases);
    }
}

}  // namespace

std::unique_ptr<ProgramBackend> MakeInterpBackend() {
    return std::make_unique<InterpBackend>();
}

}  // namespace vard
