// Every operation of the emission vocabulary, run on each backend with the
// same operand pairs: the 32-bit results node families rely on, including
// the ones the arithmetic nodes do not use yet (16-bit data, the 48-bit add,
// byte and word memory, device regions, every branch condition).
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "tests/support/engine_harness.h"

namespace vard::test {
namespace {

// The op bodies read the fields through a pointer when code is emitted, after all three are set:
// device before the nodes are made, pool before Prepare, and data when ScratchNode reserves it.
struct Scratch {
    std::uint16_t data;  // 8 bytes of data area
    std::int32_t pool;   // 64 bytes of pool
    RegionId device;     // 64 bytes of device memory
};

using Body = std::function<void(Emitter&, const Scratch&)>;

// Loads a into A and b into D, then emits the body; the value is A.
class OpNode : public SignalNode {
  public:
    OpNode(CodeBuffer& owner, SignalNode* a, SignalNode* b, Body body, const Scratch* scratch)
        : SignalNode(owner), a_(a), b_(b), body_(std::move(body)), scratch_(scratch) {}
    // Registers one use of each input.
    void Link() override {
        a_->AddUse();
        b_->AddUse();
    }
    // b is loaded first and saved on the stack, because the load of a leaves its value in A. The
    // pop then leaves A = a and D = b for the body, and the push and pop balance within the node.
    void EmitValue() override {
        Emitter& e = Emit();
        b_->EmitLoad();
        e.Push(Reg::A);
        a_->EmitLoad();
        e.Pop(Reg::D);
        body_(e, *scratch_);
    }

  private:
    SignalNode *a_, *b_;
    Body body_;
    const Scratch* scratch_;
};

using Expect = std::function<std::int32_t(std::uint32_t a, std::uint32_t b)>;

struct OpCase {
    const char* name;
    Body body;
    Expect expected;
};

// Low 32 bits of v, read as signed.
std::int32_t I(std::uint64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
std::int32_t S(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

// The result is 1 when cond holds and 0 otherwise. Form 0 compares A with D, form 1 compares A
// with D stored in the data word, and form 2 compares A with the immediate 100. Fresh labels are
// made on each emission.
Body Branch(Cond cond, int form) {
    return [cond, form](Emitter& e, const Scratch& s) {
        const Label yes = e.NewLabel();
        const Label done = e.NewLabel();
        if (form == 0) {
            e.JumpIf(cond, Reg::A, Reg::D, yes);
        } else if (form == 1) {
            e.StoreData(s.data, Reg::D);
            e.JumpIfData(cond, Reg::A, s.data, yes);
        } else {
            e.JumpIfImm(cond, Reg::A, 100, yes);
        }
        e.LoadImm(Reg::A, 0);
        e.Jump(done);
        e.Bind(yes);
        e.LoadImm(Reg::A, 1);
        e.Bind(done);
    };
}

// Less through GreaterEqual compare as signed values, Below through AboveEqual as unsigned. For
// example, a = 0xFFFFFFFF and b = 1 give Less true and Below false.
bool Holds(Cond cond, std::uint32_t a, std::uint32_t b) {
    const std::int32_t x = S(a), y = S(b);
    switch (cond) {
        case Cond::Equal:
            return a == b;
        case Cond::NotEqual:
            return a != b;
        case Cond::Less:
            return x < y;
        case Cond::LessEqual:
            return x <= y;
        case Cond::Greater:
            return x > y;
        case Cond::GreaterEqual:
            return x >= y;
        case Cond::Below:
            return a < b;
        case Cond::BelowEqual:
            return a <= b;
        case Cond::Above:
            return a > b;
        case Cond::AboveEqual:
            return a >= b;
    }
    return false;
}

std::vector<OpCase> Cases() {
    std::vector<OpCase> c = {
        {"AddReg", [](Emitter& e, const Scratch&) { e.AddReg(Reg::A, Reg::D); },
         [](std::uint32_t a, std::uint32_t b) { return S(a + b); }},
        {"SubReg", [](Emitter& e, const Scratch&) { e.SubReg(Reg::A, Reg::D); },
         [](std::uint32_t a, std::uint32_t b) { return S(a - b); }},
        {"AndReg", [](Emitter& e, const Scratch&) { e.AndReg(Reg::A, Reg::D); },
         [](std::uint32_t a, std::uint32_t b) { return S(a & b); }},
        {"OrReg", [](Emitter& e, const Scratch&) { e.OrReg(Reg::A, Reg::D); },
         [](std::uint32_t a, std::uint32_t b) { return S(a | b); }},
        {"XorReg", [](Emitter& e, const Scratch&) { e.XorReg(Reg::A, Reg::D); },
         [](std::uint32_t a, std::uint32_t b) { return S(a ^ b); }},
        {"Mul", [](Emitter& e, const Scratch&) { e.Mul(Reg::A, Reg::D); },
         [](std::uint32_t a, std::uint32_t b) { return S(a * b); }},
        {"AddImm", [](Emitter& e, const Scratch&) { e.AddImm(Reg::A, -70000); },
         [](std::uint32_t a, std::uint32_t) { return S(a - 70000u); }},
        {"Masks",
         [](Emitter& e, const Scratch&) {
             e.AndImm(Reg::A, 0xFF00FF0Fu);
             e.OrImm(Reg::A, 0x00300001u);
             e.XorImm(Reg::A, 0x80000010u);
         },
         [](std::uint32_t a, std::uint32_t) {
             return S(((a & 0xFF00FF0Fu) | 0x00300001u) ^ 0x80000010u);
         }},
        {"NegNot",
         [](Emitter& e, const Scratch&) {
             e.Neg(Reg::A);
             e.Not(Reg::D);
             e.AddReg(Reg::A, Reg::D);
         },
         [](std::uint32_t a, std::uint32_t b) { return S((0u - a) + ~b); }},
        {"Shifts",
         [](Emitter& e, const Scratch&) {
             e.Move(Reg::X, Reg::A);
             e.ShiftLeft(Reg::X, 5);
             e.ShiftRightArith(Reg::A, 7);
             e.ShiftRightLogical(Reg::D, 3);
             e.XorReg(Reg::A, Reg::X);
             e.XorReg(Reg::A, Reg::D);
         },
         [](std::uint32_t a, std::uint32_t b) {
             return S(static_cast<std::uint32_t>(S(a) >> 7) ^ (a << 5) ^ (b >> 3));
         }},
        {"SignOfA", [](Emitter& e, const Scratch&) { e.ShiftRightArith(Reg::A, 31); },
         [](std::uint32_t a, std::uint32_t) { return S(a) < 0 ? -1 : 0; }},
    };
    // MulWide forms the signed 64-bit product, and ExtractProduct takes the 32 bits starting at
    // bit. For example, a = -1 and b = 7 give p = -7: bit 0 yields -7, and bit 32 yields the high
    // word 0xFFFFFFFF, which is -1.
    for (std::uint8_t bit : {0, 15, 16, 31, 32}) {
        c.push_back({"MulWide+Extract",
                     [bit](Emitter& e, const Scratch&) {
                         e.MulWide(Reg::D);
                         e.ExtractProduct(bit);
                     },
                     [bit](std::uint32_t a, std::uint32_t b) {
                         const std::int64_t p = std::int64_t{S(a)} * S(b);
                         return I(static_cast<std::uint64_t>(p) >> bit);
                     }});
    }
    // The one-step products leave D as it was, which the sum with D shows.
    for (std::uint8_t bit : {0, 15, 16, 31, 32}) {
        // MulFixed leaves (a × b) >> bit in A. D must still hold b, which the added b in the
        // expected value checks.
        c.push_back({"MulFixed",
                     [bit](Emitter& e, const Scratch&) {
                         e.MulFixed(Reg::D, bit);
                         e.AddReg(Reg::A, Reg::D);
                     },
                     [bit](std::uint32_t a, std::uint32_t b) {
                         const std::int64_t p = std::int64_t{S(a)} * S(b);
                         return I((static_cast<std::uint64_t>(p) >> bit) + b);
                     }});
        // The constants include INT_MIN and 0, with D left holding b.
        for (std::int32_t k : {INT_MIN, -32768, -1, 0, 3000, INT_MAX}) {
            c.push_back({"MulFixedImm",
                         [bit, k](Emitter& e, const Scratch&) {
                             e.MulFixedImm(k, bit);
                             e.AddReg(Reg::A, Reg::D);
                         },
                         [bit, k](std::uint32_t a, std::uint32_t b) {
                             const std::int64_t p = std::int64_t{S(a)} * k;
                             return I((static_cast<std::uint64_t>(p) >> bit) + b);
                         }});
        }
    }
    const std::vector<OpCase> dataCases = {
        {"MulWideData",
         [](Emitter& e, const Scratch& s) {
             // The second factor comes from the data word instead of a register.
             e.StoreData(s.data, Reg::D);
             e.MulWideData(s.data);
             e.ExtractProduct(15);
         },
         [](std::uint32_t a, std::uint32_t b) {
             return I(static_cast<std::uint64_t>(std::int64_t{S(a)} * S(b)) >> 15);
         }},
        {"AddSubData",
         [](Emitter& e, const Scratch& s) {
             // a + b + b - b, which leaves a + b.
             e.StoreData(s.data, Reg::D);
             e.AddData(Reg::A, s.data);
             e.AddData(Reg::A, s.data);
             e.SubData(Reg::A, s.data);
         },
         [](std::uint32_t a, std::uint32_t b) { return S(a + b); }},
        {"AddToData",
         [](Emitter& e, const Scratch& s) {
             // The data word ends as a + b + 1000 and is then loaded into A.
             e.StoreData(s.data, Reg::A);
             e.AddToData(s.data, Reg::D);
             e.AddToDataImm(s.data, 1000);
             e.LoadData(Reg::A, s.data);
         },
         [](std::uint32_t a, std::uint32_t b) { return S(a + b + 1000u); }},
        {"Data16",
         [](Emitter& e, const Scratch& s) {
             // The 16-bit store replaces only the low half of the stored word, the first two
             // bytes, so the upper half keeps a's bits.
             e.StoreData(s.data, Reg::A);
             e.StoreData16(s.data, Reg::D);
             e.LoadData(Reg::A, s.data);
         },
         [](std::uint32_t a, std::uint32_t b) { return S((a & 0xFFFF0000u) | (b & 0xFFFFu)); }},
        {"LoadData16Signed",
         [](Emitter& e, const Scratch& s) {
             e.StoreData(s.data, Reg::A);
             // Offset 2 is the upper half of a, sign-extended. For example, a = INT_MIN gives
             // 0x8000, which is -32768.
             e.LoadData16(Reg::A, s.data + 2, true);
         },
         [](std::uint32_t a, std::uint32_t) {
             return std::int32_t{static_cast<std::int16_t>(a >> 16)};
         }},
        {"LoadData16Unsigned",
         [](Emitter& e, const Scratch& s) {
             e.StoreData(s.data, Reg::A);
             e.LoadData16(Reg::A, s.data, false);
         },
         [](std::uint32_t a, std::uint32_t) { return S(a & 0xFFFFu); }},
        {"LoadDataAndAdd",
         [](Emitter& e, const Scratch& s) {
             e.StoreData(s.data, Reg::A);
             // By the expected value, X receives the word as it was before the addition and the
             // word gains the immediate. Reg::None discards the old value. The final A is (a -
             // 0x12345 + 7) + a.
             e.LoadDataAndAdd(Reg::X, s.data, -0x12345);
             e.LoadDataAndAdd(Reg::None, s.data, 7);
             e.LoadData(Reg::A, s.data);
             e.AddReg(Reg::A, Reg::X);
         },
         [](std::uint32_t a, std::uint32_t) { return S(a - 0x12345u + 7u + a); }},
        {"AddToData48Low",
         [](Emitter& e, const Scratch& s) {
             // The 48-bit field is the word at data plus the 16 bits at data + 4. This case checks
             // only the low word.
             e.StoreData(s.data, Reg::A);
             e.AddToData48(s.data, Reg::D);
             e.LoadData(Reg::A, s.data);
         },
         [](std::uint32_t a, std::uint32_t b) { return S(a + b); }},
        {"AddToData48Carry",
         [](Emitter& e, const Scratch& s) {
             // The upper 16 bits start at 0xFFFF, so a carry out of the low word wraps them to 0.
             // For example, a = -1 and b = 1 carry, giving 0.
             e.StoreData(s.data, Reg::A);
             e.LoadImm(Reg::X, 0xFFFF);
             e.StoreData16(s.data + 4, Reg::X);
             e.AddToData48(s.data, Reg::D);
             e.LoadData16(Reg::A, s.data + 4, false);
         },
         [](std::uint32_t a, std::uint32_t b) { return a + b < a ? 0 : 0xFFFF; }},
        {"AddToData48ImmCarriesAndLeavesAAndD",
         [](Emitter& e, const Scratch& s) {
             // X ends with bits 16..47 of the field after both additions, while A and D stay a and
             // b. For example, with a = 0 the two immediates add up to 0x100013505, so the field
             // becomes 0x123500013505 and X is 0x12350001.
             e.StoreData(s.data, Reg::A);
             e.LoadImm(Reg::X, 0x1234);
             e.StoreData16(s.data + 4, Reg::X);
             e.AddToData48Imm(s.data, 0xFFFF8000u);
             e.AddToData48Imm(s.data, 0x0001B505u);
             e.AddReg(Reg::X, Reg::A);
             e.AddReg(Reg::X, Reg::D);
             e.Move(Reg::A, Reg::X);
         },
         [](std::uint32_t a, std::uint32_t b) {
             const std::uint64_t field =
                 (std::uint64_t{0x1234} << 32 | a) + 0xFFFF8000u + 0x0001B505u;
             return S(static_cast<std::uint32_t>(field >> 16) + a + b);
         }},
        {"AddToData48LeavesTheUpperPartInX",
         [](Emitter& e, const Scratch& s) {
             // After the register add, X holds bits 16..47 of the new field.
             e.StoreData(s.data, Reg::A);
             e.LoadImm(Reg::X, 0x1234);
             e.StoreData16(s.data + 4, Reg::X);
             e.AddToData48(s.data, Reg::D);
             e.Move(Reg::A, Reg::X);
         },
         [](std::uint32_t a, std::uint32_t b) {
             return S(static_cast<std::uint32_t>(((std::uint64_t{0x1234} << 32 | a) + b) >> 16));
         }},
        {"PushPop",
         [](Emitter& e, const Scratch&) {
             // The pops come in reverse order, so D receives a and A receives b, and the result is
             // b - a.
             e.Push(Reg::D);
             e.Push(Reg::A);
             e.LoadImm(Reg::A, 5);
             e.LoadImm(Reg::D, 6);
             e.Pop(Reg::D);
             e.Pop(Reg::A);
             e.SubReg(Reg::A, Reg::D);
         },
         [](std::uint32_t a, std::uint32_t b) { return S(b - a); }},
    };
    c.insert(c.end(), dataCases.begin(), dataCases.end());
    // Bytes 8..11 hold a and byte 12 the low byte of b; the word read from
    // byte 9 is w = a >> 8 | (b & 0xFF) << 24.
    struct Access {
        Width width;
        bool signExtend;
        std::int32_t (*read)(std::uint32_t w);
    };
    const Access accesses[] = {
        {Width::Byte, true,
         [](std::uint32_t w) { return std::int32_t{static_cast<std::int8_t>(w)}; }},
        {Width::Byte, false, [](std::uint32_t w) { return S(w & 0xFF); }},
        {Width::Word, true,
         [](std::uint32_t w) { return std::int32_t{static_cast<std::int16_t>(w)}; }},
        {Width::Word, false, [](std::uint32_t w) { return S(w & 0xFFFF); }},
        {Width::Dword, false, [](std::uint32_t w) { return S(w); }},
    };
    // The same accesses run on the pool scratch, at its offset, and on the device region, from
    // displacement 0.
    for (bool device : {false, true}) {
        for (const Access& access : accesses) {
            c.push_back({device ? "DeviceMemory" : "PoolMemory",
                         [access, device](Emitter& e, const Scratch& s) {
                             MemRef at;
                             at.disp = device ? 0 : s.pool;
                             at.region = device ? s.device : kPoolRegion;
                             MemRef a8 = at;
                             a8.disp += 8;
                             // Stores a at +8 and the low byte of b at +12.
                             e.StoreMem(a8, Reg::A, Width::Dword);
                             MemRef b12 = at;
                             b12.disp += 12;
                             e.StoreMem(b12, Reg::D, Width::Byte);
                             // 1 + 4 × 2 = 9, through base, scaled index and displacement.
                             e.LoadImm(Reg::X, 1);
                             e.LoadImm(Reg::D, 4);
                             MemRef read = at;
                             read.base = Reg::X;
                             read.index = Reg::D;
                             read.scale = 2;
                             // The MemRef names the pool, but the SelectRegion prefix still makes
                             // the load read device memory.
                             if (device) {
                                 // The prefix form chooses the same memory.
                                 read.region = kPoolRegion;
                                 e.SelectRegion(s.device);
                             }
                             e.LoadMem(Reg::A, read, access.width, access.signExtend);
                         },
                         [access](std::uint32_t a, std::uint32_t b) {
                             // For example, a = 0x12345678 and b = 7 give w = 0x07123456. A signed
                             // byte read yields 0x56, which is 86.
                             return access.read(a >> 8 | (b & 0xFF) << 24);
                         }});
        }
    }
    // A scale outside 1, 2, 4, 8 reads as the next of them above it.
    struct OddScale {
        std::uint8_t scale;
        std::int32_t index, at;
    };
    // By the expected values, scale 3 reads as 4 (8 × 4 = 32), scale 0 reads as 1 (40 × 1 = 40),
    // and scale 9 with index 6 reaches 48, as scale 8 does.
    for (const OddScale& odd : {OddScale{3, 8, 32}, OddScale{0, 40, 40}, OddScale{9, 6, 48}}) {
        c.push_back({"OddScale",
                     [odd](Emitter& e, const Scratch& s) {
                         MemRef write;
                         write.disp = s.pool + odd.at;
                         e.StoreMem(write, Reg::A, Width::Dword);
                         e.LoadImm(Reg::X, odd.index);
                         MemRef read;
                         read.index = Reg::X;
                         read.scale = odd.scale;
                         read.disp = s.pool;
                         e.LoadMem(Reg::A, read, Width::Dword, false);
                     },
                     [](std::uint32_t a, std::uint32_t) { return S(a); }});
    }
    // An index whose value is bounded (a logical shift, a mask, a
    // zero-extended load, a small immediate) may be added up in the access
    // itself; one that could wrap, or whose bound does not hold on every
    // path to the access, may not. Each reads back A stored at pool + 8.
    struct Indexed {
        const char* name;
        std::function<void(Emitter&)> index;  // sets X
        std::uint8_t scale;
        std::int32_t disp;  // from the pool scratch
    };
    const Indexed indexed[] = {
        {"ShiftedIndex",
         [](Emitter& e) {
             e.LoadImm(Reg::X, -1);
             e.ShiftRightLogical(Reg::X, 30);
         },
         2, 2},
        {"MaskedIndex",
         [](Emitter& e) {
             e.LoadImm(Reg::X, -1);
             e.AndImm(Reg::X, 4);
         },
         2, 0},
        {"SmallIndex", [](Emitter& e) { e.LoadImm(Reg::X, 2); }, 4, 0},
        {"WrappingShiftedIndex",
         [](Emitter& e) {
             e.LoadImm(Reg::X, -1);
             e.ShiftRightLogical(Reg::X, 1);
         },
         2, 10},
        {"WrappingImmediateIndex", [](Emitter& e) { e.LoadImm(Reg::X, -4); }, 1, 12},
        {"IndexBelowACheckedLimit",
         [](Emitter& e) {
             const Label before = e.NewLabel();
             e.Bind(before);
             e.LoadImm(Reg::X, 4);
             e.AddReg(Reg::X, Reg::X);
             e.JumpIfImm(Cond::AboveEqual, Reg::X, 9, before);
         },
         1, 0},
        {"IndexPastACheckedLimit",
         [](Emitter& e) {
             const Label before = e.NewLabel();
             e.Bind(before);
             e.LoadImm(Reg::X, -2);
             e.AddReg(Reg::X, Reg::X);
             e.JumpIfImm(Cond::Below, Reg::X, 9, before);
         },
         1, 12},
        {"IndexBoundedOnOnePathOnly",
         [](Emitter& e) {
             const Label joined = e.NewLabel();
             e.LoadImm(Reg::X, -4);
             e.JumpIf(Cond::Equal, Reg::A, Reg::A, joined);
             e.AndImm(Reg::X, 3);
             e.Bind(joined);
         },
         1, 12},
    };
    for (const Indexed& x : indexed) {
        c.push_back({x.name,
                     [x](Emitter& e, const Scratch& s) {
                         MemRef at;
                         at.disp = s.pool + 8;
                         e.StoreMem(at, Reg::A, Width::Dword);
                         x.index(e);
                         MemRef read;
                         read.index = Reg::X;
                         read.scale = x.scale;
                         read.disp = s.pool + x.disp;
                         e.LoadMem(Reg::A, read, Width::Dword, false);
                     },
                     [](std::uint32_t a, std::uint32_t) { return S(a); }});
    }
    // All ten conditions are tested in each of the three branch forms.
    const Cond conds[] = {Cond::Equal,   Cond::NotEqual,     Cond::Less,  Cond::LessEqual,
                          Cond::Greater, Cond::GreaterEqual, Cond::Below, Cond::BelowEqual,
                          Cond::Above,   Cond::AboveEqual};
    for (Cond cond : conds) {
        for (int form = 0; form < 3; ++form) {
            c.push_back(
                {"Branch", Branch(cond, form), [cond, form](std::uint32_t a, std::uint32_t b) {
                     // Form 2 compares a with 100, which is why 99, 100 and 101 are among the a
                     // values.
                     return Holds(cond, a, form == 2 ? 100u : b) ? 1 : 0;
                 }});
        }
    }
    return c;
}

// Reserves the scratch data words when the code buffer is prepared.
class ScratchNode : public SignalNode {
  public:
    ScratchNode(CodeBuffer& owner, Scratch* scratch) : SignalNode(owner), scratch_(scratch) {}
    void AllocState() override { scratch_->data = owner_.AllocData(8); }
    void EmitValue() override { Emit().LoadImm(Reg::A, 0); }

  private:
    Scratch* scratch_;
};

class EmitterTest : public ::testing::TestWithParam<BackendKind> {};

TEST_P(EmitterTest, EveryOperationHasItsThirtyTwoBitMeaning) {
    // Twelve (a, b) pairs, one per sample. They are fed through two ValuesNodes and run as a
    // single block of 12.
    const std::vector<std::int32_t> as{0,          1,       -1,    100,   INT_MIN, INT_MAX,
                                       0x12345678, -0x789A, 65535, 32768, 99,      101};
    const std::vector<std::int32_t> bs{7,       -1,         1,     100,     -1, INT_MAX,
                                       -0x789A, 0x12345678, 65535, INT_MIN, 0,  3};
    Engine engine(GetParam());
    CodeBuffer& code = engine.code;
    std::vector<std::uint8_t> deviceMemory(64, 0);
    Scratch scratch{};
    // The region is registered before any node is made, so scratch.device is set before emission.
    scratch.device = code.AddRegion(deviceMemory.data(), 64);
    code.Make<ScratchNode>(&scratch);
    ValuesNode* a = code.Make<ValuesNode>(as);
    ValuesNode* b = code.Make<ValuesNode>(bs);
    const std::vector<OpCase> cases = Cases();
    std::vector<ProbeNode*> probes;
    for (const OpCase& c : cases) {
        probes.push_back(code.Make<ProbeNode>(code.Make<OpNode>(a, b, c.body, &scratch)));
    }
    std::uint16_t pool = 0;
    // The pool block is allocated after the nodes are made but before Prepare, and the op bodies
    // read scratch.pool only when they are emitted.
    ASSERT_TRUE(engine.pool.AllocPoolBlock(64, pool));
    scratch.pool = static_cast<std::int32_t>(engine.pool.BlockOffset(pool));
    ASSERT_EQ(code.Prepare(static_cast<std::int32_t>(as.size()), 22050, 1), 0);
    ASSERT_EQ(code.BeginBlock(static_cast<std::int32_t>(as.size())), 0);
    ASSERT_TRUE(code.Run(static_cast<std::int32_t>(as.size())));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        for (std::size_t s = 0; s < as.size(); ++s) {
            const std::uint32_t x = static_cast<std::uint32_t>(as[s]);
            const std::uint32_t y = static_cast<std::uint32_t>(bs[s]);
            EXPECT_EQ(probes[k]->samples[s], cases[k].expected(x, y))
                << cases[k].name << " #" << k << " a=" << as[s] << " b=" << bs[s];
        }
    }
    // Every device case stores the low byte of b at device byte 12, so after the run it holds the
    // byte from the last sample, b = 3.
    EXPECT_EQ(deviceMemory[12], static_cast<std::uint8_t>(bs.back()))
        << "device memory was written";
}

// Code that cannot mean the same on every backend (a jump with nowhere to
// go, a label bound twice, a pop without its push) leaves no program to run.
TEST_P(EmitterTest, MalformedCodeLeavesNoProgram) {
    // Each case gets a fresh engine. Prepare must still succeed, while BeginBlock reports a
    // negative code, leaves the code offset at 0, and Run then fails.
    struct Case {
        const char* name;
        Body body;
    };
    const Case cases[] = {
        {"jump to a label never bound",
         [](Emitter& e, const Scratch&) {
             // The fresh label is never bound.
             e.JumpIfImm(Cond::Equal, Reg::A, 1, e.NewLabel());
             e.AddImm(Reg::A, 10);
         }},
        {"jump to a label of no program", [](Emitter& e, const Scratch&) { e.Jump(Label{12345}); }},
        {"label bound twice",
         [](Emitter& e, const Scratch&) {
             const Label twice = e.NewLabel();
             e.Bind(twice);
             e.AddImm(Reg::A, 1);
             e.Bind(twice);
             e.JumpIfImm(Cond::Equal, Reg::A, 1, twice);
         }},
        {"pop without push", [](Emitter& e, const Scratch&) { e.Pop(Reg::X); }},
        {"push without pop", [](Emitter& e, const Scratch&) { e.Push(Reg::X); }},
    };
    for (const Case& c : cases) {
        Engine engine(GetParam());
        CodeBuffer& code = engine.code;
        Scratch scratch{};
        // The same node feeds both inputs; only the body matters.
        ValuesNode* a = code.Make<ValuesNode>(std::vector<std::int32_t>{1, 2});
        code.Make<ProbeNode>(code.Make<OpNode>(a, a, c.body, &scratch));
        ASSERT_EQ(code.Prepare(2, 22050, 1), 0) << c.name;
        EXPECT_LT(code.BeginBlock(2), 0) << c.name;
        EXPECT_EQ(code.CodeOffset(), 0u) << c.name;
        EXPECT_FALSE(code.Run(2)) << c.name;
    }
}

// One instance per runnable backend, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, EmitterTest, ::testing::ValuesIn(RunnableBackends()),
                         [](const auto& info) { return BackendName(info.param); });

}  // namespace
}  // namespace vard::test
