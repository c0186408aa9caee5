// Native x86-64 code for one block's program, encoded with asmjit. The model's
// registers live in fixed machine registers (A eax, D edx, X ecx, S ebx, T
// esi, run length r12d, event table r13, data area r14, pool r15, device
// regions rdi, r10 always 0);
// r8 and r9 form addresses. The event table is an argument, not part of the
// code. Programs are written into one code area kept for the whole run and
// mapped twice: a writable view the code is copied through and an executable
// view it runs from, so no mapping is ever writable and executable at once.
// Where such a double mapping is refused, the one mapping is switched between
// writable and executable instead.
#include "vard/engine/backend/x86/x86_backend.h"

#include <asmjit/x86.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace vard {

namespace {

using namespace asmjit;

using ProgramFunction = void (*)(std::uint8_t* data, std::uint8_t* pool,
                                 std::uint8_t* const* regions, const std::uint8_t* table);

// The code area grows in steps of this size.
constexpr std::size_t kAreaStep = 64 * 1024;

class FailureFlag : public ErrorHandler {
  public:
    void handleError(Error, const char*, BaseEmitter*) override { failed = true; }
    bool failed = false;
};

x86::Gp Gp32(Reg r) {
    switch (r) {
        case Reg::A:
            return x86::eax;
        case Reg::D:
            return x86::edx;
        case Reg::X:
            return x86::ecx;
        case Reg::S:
            return x86::ebx;
        case Reg::T:
            return x86::esi;
        case Reg::None:
            break;
    }
    return x86::r10d;  // always 0
}

x86::Gp Gp64(Reg r) {
    switch (r) {
        case Reg::A:
            return x86::rax;
        case Reg::D:
            return x86::rdx;
        case Reg::X:
            return x86::rcx;
        case Reg::S:
            return x86::rbx;
        case Reg::T:
            return x86::rsi;
        case Reg::None:
            break;
    }
    return x86::r10;
}

x86::Gp Gp16(Reg r) {
    return Gp32(r).r16();
}
x86::Gp Gp8(Reg r) {
    return Gp32(r).r8Lo();
}

// Writes to Reg::None go to r11, so r10 stays 0.
x86::Gp Dst32(Reg r) {
    return r == Reg::None ? x86::Gp(x86::r11d) : Gp32(r);
}

x86::Mem Data32(std::uint16_t offset) {
    return x86::dword_ptr(x86::r14, offset);
}

class X86Backend final : public ProgramBackend {
  public:
    ~X86Backend() override {
        Discard();
        ReleaseArea();
    }

    void LoadImm(Reg dst, std::int32_t value) override {
        // No flags live from one step to the next, so zero may clobber them.
        if (value == 0) {
            a().xor_(Dst32(dst), Dst32(dst));
        } else {
            a().mov(Dst32(dst), value);
        }
        Known(dst, static_cast<std::uint32_t>(value));
    }
    void Move(Reg dst, Reg src) override {
        a().mov(Dst32(dst), Gp32(src));
        Known(dst, Bound(src));
    }
    void LoadData(Reg dst, std::uint16_t offset) override {
        a().mov(Dst32(dst), Data32(offset));
        Unknown(dst);
    }
    void LoadDataAndAdd(Reg dst, std::uint16_t offset, std::int32_t value) override {
        x86::Assembler& as = a();
        const x86::Gp d = Dst32(dst);
        as.mov(d, Data32(offset));
        as.lea(x86::r8d, x86::ptr(d.r64(), value));
        as.mov(Data32(offset), x86::r8d);
        Unknown(dst);
    }
    void LoadData16(Reg dst, std::uint16_t offset, bool signExtend) override {
        Known(dst, signExtend ? kAnyValue : 0xFFFF);
        if (signExtend) {
            a().movsx(Dst32(dst), x86::word_ptr(x86::r14, offset));
        } else {
            a().movzx(Dst32(dst), x86::word_ptr(x86::r14, offset));
        }
    }
    void StoreData(std::uint16_t offset, Reg src) override { a().mov(Data32(offset), Gp32(src)); }
    void StoreData16(std::uint16_t offset, Reg src) override {
        a().mov(x86::word_ptr(x86::r14, offset), Gp16(src));
    }
    void AddToData(std::uint16_t offset, Reg src) override { a().add(Data32(offset), Gp32(src)); }
    void AddToDataImm(std::uint16_t offset, std::int32_t value) override {
        a().add(Data32(offset), value);
    }
    // The field is read and written as its 16-bit fraction and its 32-bit
    // frame index, the widths every other access to it uses, so that no load
    // of the frame index waits for two stores to be merged. The fraction plus
    // src, shifted down, is what the frame index gains.
    void AddToData48(std::uint16_t offset, Reg src) override {
        x86::Assembler& as = a();
        as.movzx(x86::r8d, x86::word_ptr(x86::r14, offset));
        as.mov(x86::r9d, Gp32(src));
        as.add(x86::r8, x86::r9);
        Finish48(offset);
    }
    void AddToData48Imm(std::uint16_t offset, std::uint32_t value) override {
        x86::Assembler& as = a();
        as.movzx(x86::r8d, x86::word_ptr(x86::r14, offset));
        if (value <= 0x7FFFFFFFu) {
            as.add(x86::r8, static_cast<std::int32_t>(value));
        } else {
            as.mov(x86::r9d, value);
            as.add(x86::r8, x86::r9);
        }
        Finish48(offset);
    }
    // The fraction plus the addend is in r8: keep its low 16 bits, add the
    // rest to the frame index.
    void Finish48(std::uint16_t offset) {
        x86::Assembler& as = a();
        as.mov(x86::word_ptr(x86::r14, offset), x86::r8w);
        as.shr(x86::r8, 16);
        as.add(x86::r8d, x86::dword_ptr(x86::r14, offset + 2));
        as.mov(x86::dword_ptr(x86::r14, offset + 2), x86::r8d);
        as.mov(x86::ecx, x86::r8d);
        Unknown(Reg::X);
    }
    void AddImm(Reg dst, std::int32_t value) override {
        a().add(Dst32(dst), value);
        Unknown(dst);
    }
    void AddReg(Reg dst, Reg src) override {
        a().add(Dst32(dst), Gp32(src));
        Unknown(dst);
    }
    void SubReg(Reg dst, Reg src) override {
        a().sub(Dst32(dst), Gp32(src));
        Unknown(dst);
    }
    void AddData(Reg dst, std::uint16_t offset) override {
        a().add(Dst32(dst), Data32(offset));
        Unknown(dst);
    }
    void SubData(Reg dst, std::uint16_t offset) override {
        a().sub(Dst32(dst), Data32(offset));
        Unknown(dst);
    }
    void AndImm(Reg dst, std::uint32_t mask) override {
        a().and_(Dst32(dst), static_cast<std::int32_t>(mask));
        Known(dst, std::min(Bound(dst), mask));
    }
    void OrImm(Reg dst, std::uint32_t mask) override {
        a().or_(Dst32(dst), static_cast<std::int32_t>(mask));
        Unknown(dst);
    }
    void AndReg(Reg dst, Reg src) override {
        a().and_(Dst32(dst), Gp32(src));
        Known(dst, std::min(Bound(dst), Bound(src)));
    }
    void OrReg(Reg dst, Reg src) override {
        a().or_(Dst32(dst), Gp32(src));
        Unknown(dst);
    }
    void XorReg(Reg dst, Reg src) override {
        a().xor_(Dst32(dst), Gp32(src));
        Unknown(dst);
    }
    void XorImm(Reg dst, std::uint32_t mask) override {
        a().xor_(Dst32(dst), static_cast<std::int32_t>(mask));
        Unknown(dst);
    }
    void Neg(Reg dst) override {
        a().neg(Dst32(dst));
        Unknown(dst);
    }
    void Not(Reg dst) override {
        a().not_(Dst32(dst));
        Unknown(dst);
    }
    void ShiftLeft(Reg dst, std::uint8_t bits) override {
        if ((bits & 31) != 0) a().shl(Dst32(dst), bits & 31);
        Unknown(dst);
    }
    void ShiftRightArith(Reg dst, std::uint8_t bits) override {
        if ((bits & 31) != 0) a().sar(Dst32(dst), bits & 31);
        Unknown(dst);
    }
    void ShiftRightLogical(Reg dst, std::uint8_t bits) override {
        if ((bits & 31) != 0) a().shr(Dst32(dst), bits & 31);
        Known(dst, Bound(dst) >> (bits & 31));
    }
    void Mul(Reg dst, Reg src) override {
        a().imul(Dst32(dst), Gp32(src));
        Unknown(dst);
    }
    void MulWide(Reg src) override {
        a().imul(Gp32(src));
        Unknown(Reg::A);
        Unknown(Reg::D);
    }
    void MulWideData(std::uint16_t offset) override {
        a().imul(Data32(offset));
        Unknown(Reg::A);
        Unknown(Reg::D);
    }
    // In 64-bit registers: one multiply and one shift, where the pair form
    // takes a double-width multiply and a double shift.
    void MulFixedImm(std::int32_t value, std::uint8_t lowBit) override {
        x86::Assembler& as = a();
        as.movsxd(x86::r8, x86::eax);
        as.imul(x86::r8, x86::r8, value);
        FinishFixed(lowBit);
    }
    void MulFixed(Reg src, std::uint8_t lowBit) override {
        x86::Assembler& as = a();
        as.movsxd(x86::r8, x86::eax);
        as.movsxd(x86::r9, Gp32(src));
        as.imul(x86::r8, x86::r9);
        FinishFixed(lowBit);
    }
    void FinishFixed(std::uint8_t lowBit) {
        x86::Assembler& as = a();
        if (lowBit > 0) as.sar(x86::r8, lowBit > 32 ? 32 : lowBit);
        as.mov(x86::eax, x86::r8d);
        Unknown(Reg::A);
    }
    void ExtractProduct(std::uint8_t lowBit) override {
        Unknown(Reg::A);
        if (lowBit >= 32) {
            a().mov(x86::eax, x86::edx);
        } else if (lowBit > 0) {
            a().shrd(x86::eax, x86::edx, lowBit);
        }
    }
    void LoadMem(Reg dst, const MemRef& ref, Width width, bool signExtend) override {
        const x86::Mem m = Address(ref, width);
        const x86::Gp d = Dst32(dst);
        Known(dst, signExtend || width == Width::Dword ? kAnyValue
                   : width == Width::Byte              ? 0xFF
                                                       : 0xFFFF);
        if (width == Width::Dword) {
            a().mov(d, m);
        } else if (signExtend) {
            a().movsx(d, m);
        } else {
            a().movzx(d, m);
        }
    }
    void StoreMem(const MemRef& ref, Reg src, Width width) override {
        const x86::Mem m = Address(ref, width);
        if (width == Width::Byte) {
            a().mov(m, Gp8(src));
        } else if (width == Width::Word) {
            a().mov(m, Gp16(src));
        } else {
            a().mov(m, Gp32(src));
        }
    }
    void Push(Reg src) override {
        a().push(Gp64(src));
        ++depth_;
    }
    void Pop(Reg dst) override {
        // A pop without its push would take the caller's saved registers.
        if (depth_ == 0) unbalanced_ = true;
        if (depth_ > 0) --depth_;
        a().pop(dst == Reg::None ? x86::Gp(x86::r11) : Gp64(dst));
        Unknown(dst);
    }
    Label NewLabel() override {
        labels_.push_back(a().newLabel());
        labelUses_.push_back(0);
        return Label{static_cast<std::uint32_t>(labels_.size() - 1)};
    }
    void Bind(Label label) override {
        // A label bound twice has no single meaning.
        if (label.id >= labels_.size() || (labelUses_[label.id] & kBound) != 0) {
            badLabel_ = true;
            return;
        }
        labelUses_[label.id] |= kBound;
        a().bind(labels_[label.id]);
        // Jumps arrive here with whatever their paths left.
        ForgetBounds();
    }
    void Jump(Label label) override {
        if (!NoteJump(label)) return;
        a().jmp(labels_[label.id]);
    }
    void JumpIf(Cond cond, Reg left, Reg right, Label label) override {
        a().cmp(Gp32(left), Gp32(right));
        Branch(cond, label);
    }
    void JumpIfImm(Cond cond, Reg left, std::int32_t right, Label label) override {
        a().cmp(Gp32(left), right);
        Branch(cond, label);
        // Past a jump taken at or above a limit, left is below it.
        const auto limit = static_cast<std::uint32_t>(right);
        if (cond == Cond::AboveEqual && limit > 0) Known(left, std::min(Bound(left), limit - 1));
        if (cond == Cond::Above) Known(left, std::min(Bound(left), limit));
    }
    void JumpIfData(Cond cond, Reg left, std::uint16_t offset, Label label) override {
        a().cmp(Gp32(left), Data32(offset));
        Branch(cond, label);
    }

    void BeginProgram() override {
        assembler_.reset();
        code_.reset();
        failure_.failed = false;
        code_.init(Environment::host());
        code_.setErrorHandler(&failure_);
        logger_.clear();
        if (listing_) {
            logger_.addFlags(FormatFlags::kHexImms | FormatFlags::kHexOffsets);
            code_.setLogger(&logger_);
        }
        assembler_ = std::make_unique<x86::Assembler>(&code_);
        labels_.clear();
        labelUses_.clear();
        badLabel_ = false;
        depth_ = 0;
        unbalanced_ = false;
        ClearRegion();
        ForgetBounds();
        emitting_ = true;

        x86::Assembler& as = a();
        loopHead_ = as.newLabel();
        body_ = as.newLabel();
        exit_ = as.newLabel();
        as.push(x86::rbx);
        as.push(x86::r12);
        as.push(x86::r13);
        as.push(x86::r14);
        as.push(x86::r15);
        as.mov(x86::r13, x86::rcx);
        as.mov(x86::r14, x86::rdi);
        as.mov(x86::r15, x86::rsi);
        as.mov(x86::rdi, x86::rdx);
        // Every register starts at 0, as in the portable backend.
        as.xor_(x86::eax, x86::eax);
        as.xor_(x86::edx, x86::edx);
        as.xor_(x86::ecx, x86::ecx);
        as.xor_(x86::ebx, x86::ebx);
        as.xor_(x86::esi, x86::esi);
        as.xor_(x86::r10d, x86::r10d);
    }
    void BeginBody() override {
        // Loop head: apply the patches of the group, then take the length of
        // the next run; a zero length ends the program.
        x86::Assembler& as = a();
        const asmjit::Label patch = as.newLabel();
        const asmjit::Label patched = as.newLabel();
        as.bind(loopHead_);
        as.bind(patch);
        as.mov(x86::r8d, x86::dword_ptr(x86::r13));
        as.test(x86::r8d, x86::r8d);
        as.jz(patched);
        as.movzx(x86::r9d, x86::word_ptr(x86::r13, 4));
        as.mov(x86::word_ptr(x86::r14, x86::r8), x86::r9w);
        as.add(x86::r13, 6);
        as.jmp(patch);
        as.bind(patched);
        as.add(x86::r13, 4);
        as.mov(x86::r12d, x86::dword_ptr(x86::r13));
        as.test(x86::r12d, x86::r12d);
        as.jz(exit_);
        as.add(x86::r13, 4);
        as.align(AlignMode::kCode, 16);
        as.bind(body_);
        // Each sample starts with what the last one left.
        ForgetBounds();
    }
    void EndBody(bool countSamples) override {
        x86::Assembler& as = a();
        if (countSamples) as.add(x86::ebx, 1);
        as.sub(x86::r12d, 1);
        as.jnz(body_);
        as.jmp(loopHead_);
        as.bind(exit_);
        as.pop(x86::r15);
        as.pop(x86::r14);
        as.pop(x86::r13);
        as.pop(x86::r12);
        as.pop(x86::rbx);
        as.ret();
    }
    bool Finish(const std::uint8_t* table, std::size_t tableBytes) override {
        emitting_ = false;
        ReleaseFunction();
        if (failure_.failed || unbalanced_ || depth_ != 0 || !LabelsResolved()) return false;
        if (!Install()) return false;
        table_.assign(table, table + tableBytes);
        if (listing_) listingText_.assign(logger_.data(), logger_.dataSize());
        return true;
    }
    bool SetTable(const std::uint8_t* table, std::size_t tableBytes) override {
        if (function_ == nullptr) return false;
        table_.assign(table, table + tableBytes);
        return true;
    }
    std::uint64_t CodeDigest() const override { return function_ != nullptr ? digest_ : 0; }
    std::size_t CodeSize() const override {
        if (emitting_ && assembler_) return assembler_->offset();
        return function_ != nullptr ? codeSize_ + table_.size() : 0;
    }
    void Execute(const RunMemory& memory) override {
        if (function_ != nullptr)
            function_(memory.data, memory.pool, memory.regions, table_.data());
    }
    void Discard() override {
        ReleaseFunction();
        emitting_ = false;
    }
    void SetListing(bool on) override { listing_ = on; }
    std::string Listing() const override { return function_ != nullptr ? listingText_ : ""; }

  private:
    x86::Assembler& a() { return *assembler_; }

    // Copies the finished code into the code area, through its writable view
    // (or with the single mapping made writable for the copy and executable
    // again afterwards).
    bool Install() {
        if (code_.flatten() != kErrorOk || code_.resolveUnresolvedLinks() != kErrorOk) return false;
        const std::size_t size = code_.codeSize();
        if (size == 0 || !EnsureArea(size)) return false;
        void* run = area_.rx;
        void* write = area_.rw;
        if (!dual_ &&
            VirtMem::protect(area_.rx, areaSize_, VirtMem::MemoryFlags::kAccessRW) != kErrorOk) {
            return false;
        }
        const bool copied =
            code_.relocateToBase(reinterpret_cast<std::uintptr_t>(run)) == kErrorOk &&
            code_.copyFlattenedData(write, size, CopySectionFlags::kPadTargetBuffer) == kErrorOk;
        if (copied) digest_ = DigestBytes(write, size);
        if (!dual_ &&
            VirtMem::protect(area_.rx, areaSize_, VirtMem::MemoryFlags::kAccessRX) != kErrorOk) {
            ReleaseArea();
            return false;
        }
        if (!copied) return false;
        VirtMem::flushInstructionCache(run, size);
        codeSize_ = size;
        function_ = reinterpret_cast<ProgramFunction>(run);
        return true;
    }

    // A code area of at least size bytes: the one kept, or a larger one.
    bool EnsureArea(std::size_t size) {
        if (size <= areaSize_) return true;
        ReleaseArea();
        std::size_t want = (size + kAreaStep - 1) / kAreaStep * kAreaStep;
        if (want < 2 * lastAreaSize_) want = 2 * lastAreaSize_;
        VirtMem::DualMapping mapping{nullptr, nullptr};
        if (VirtMem::allocDualMapping(&mapping, want, VirtMem::MemoryFlags::kAccessRWX) ==
            kErrorOk) {
            dual_ = true;
        } else {
            void* pages = nullptr;
            if (VirtMem::alloc(&pages, want, VirtMem::MemoryFlags::kAccessRX) != kErrorOk) {
                return false;
            }
            dual_ = false;
            mapping.rx = pages;
            mapping.rw = pages;
        }
        area_ = mapping;
        areaSize_ = want;
        lastAreaSize_ = want;
        return true;
    }

    void ReleaseArea() {
        ReleaseFunction();
        if (areaSize_ != 0) {
            if (dual_) {
                VirtMem::releaseDualMapping(&area_, areaSize_);
            } else {
                VirtMem::release(area_.rx, areaSize_);
            }
        }
        area_ = VirtMem::DualMapping{nullptr, nullptr};
        areaSize_ = 0;
    }

    // The area stays for the next program.
    void ReleaseFunction() {
        function_ = nullptr;
        codeSize_ = 0;
        digest_ = 0;
        table_.clear();
        listingText_.clear();
    }

    // Records a jump to label; false (and the program refused) for a label
    // this program never made.
    bool NoteJump(Label label) {
        if (label.id >= labels_.size()) {
            badLabel_ = true;
            return false;
        }
        labelUses_[label.id] |= kJumpedTo;
        return true;
    }

    // A jump to a label never bound has nowhere to go (asmjit would leave it
    // falling through); such a program is refused.
    bool LabelsResolved() const {
        if (badLabel_) return false;
        for (std::uint8_t uses : labelUses_) {
            if ((uses & kJumpedTo) != 0 && (uses & kBound) == 0) return false;
        }
        return true;
    }

    void Branch(Cond cond, Label label) {
        if (!NoteJump(label)) return;
        const asmjit::Label& l = labels_[label.id];
        switch (cond) {
            case Cond::Equal:
                a().je(l);
                break;
            case Cond::NotEqual:
                a().jne(l);
                break;
            case Cond::Less:
                a().jl(l);
                break;
            case Cond::LessEqual:
                a().jle(l);
                break;
            case Cond::Greater:
                a().jg(l);
                break;
            case Cond::GreaterEqual:
                a().jge(l);
                break;
            case Cond::Below:
                a().jb(l);
                break;
            case Cond::BelowEqual:
                a().jbe(l);
                break;
            case Cond::Above:
                a().ja(l);
                break;
            case Cond::AboveEqual:
                a().jae(l);
                break;
        }
    }

    // The 32-bit offset base + index × scale + disp (wrapping), then the
    // access through the chosen region's base. Where the registers' known
    // bounds show the sum cannot wrap, the processor adds it up in the
    // access itself; otherwise it is formed in r8d first.
    x86::Mem Address(const MemRef& ref, Width width) {
        x86::Assembler& as = a();
        const RegionId region = TakeRegion(ref);
        const std::uint32_t size = static_cast<std::uint32_t>(width);
        const std::uint32_t shift = ScaleShift(ref.scale);
        x86::Gp base = x86::r15;
        if (region != kPoolRegion && region < kMaxRegions) {
            as.mov(x86::r9, x86::qword_ptr(x86::rdi, region * 8));
            base = x86::r9;
        }
        const std::uint64_t highest = std::uint64_t{Bound(ref.base)} +
                                      (std::uint64_t{Bound(ref.index)} << shift) +
                                      static_cast<std::uint64_t>(ref.disp);
        if (ref.disp >= 0 && highest <= kAnyValue) {
            if (ref.base == Reg::None && ref.index == Reg::None)
                return x86::ptr(base, ref.disp, size);
            if (ref.base == Reg::None)
                return x86::ptr(base, Gp64(ref.index), shift, ref.disp, size);
            if (ref.index == Reg::None) return x86::ptr(base, Gp64(ref.base), 0, ref.disp, size);
        }
        // r10 stays 0 for the whole program and stands in for a missing
        // register.
        if (ref.base == Reg::None && ref.index == Reg::None) {
            as.mov(x86::r8d, ref.disp);
        } else {
            as.lea(x86::r8d, x86::ptr(Gp64(ref.base), Gp64(ref.index), shift, ref.disp));
        }
        return x86::ptr(base, x86::r8, 0, 0, size);
    }

    // What each register of the model can hold at this point of the code,
    // as its largest unsigned value, for Address. The upper halves of the
    // machine registers are zero whenever a bound is known: every write
    // that sets one is a 32-bit operation.
    static constexpr std::uint32_t kAnyValue = 0xFFFFFFFF;
    std::uint32_t Bound(Reg r) const {
        if (r == Reg::None) return 0;
        const auto i = static_cast<std::size_t>(r);
        return i < std::size(bounds_) ? bounds_[i] : kAnyValue;
    }
    void Known(Reg r, std::uint32_t bound) {
        const auto i = static_cast<std::size_t>(r);
        if (i < std::size(bounds_) && r != Reg::None) bounds_[i] = bound;
    }
    void Unknown(Reg r) { Known(r, kAnyValue); }
    void ForgetBounds() {
        for (std::uint32_t& b : bounds_) b = kAnyValue;
    }

    CodeHolder code_;
    VirtMem::DualMapping area_{nullptr, nullptr};
    std::size_t areaSize_ = 0;
    std::size_t lastAreaSize_ = 0;
    bool dual_ = true;
    std::vector<std::uint8_t> table_;
    std::uint64_t digest_ = 0;
    FailureFlag failure_;
    StringLogger logger_;
    bool listing_ = false;
    std::string listingText_;
    std::unique_ptr<x86::Assembler> assembler_;
    static constexpr std::uint8_t kBound = 1;
    static constexpr std::uint8_t kJumpedTo = 2;

    std::vector<asmjit::Label> labels_;
    std::vector<std::uint8_t> labelUses_;  // kBound, kJumpedTo per label
    bool badLabel_ = false;
    asmjit::Label loopHead_, body_, exit_;
    std::uint32_t bounds_[6] = {kAnyValue, kAnyValue, kAnyValue, kAnyValue, kAnyValue, kAnyValue};
    ProgramFunction function_ = nullptr;
    std::size_t codeSize_ = 0;
    bool emitting_ = false;
    std::size_t depth_ = 0;
    bool unbalanced_ = false;
};

}  // namespace

std::unique_ptr<ProgramBackend> MakeX86Backend() {
    return std::make_unique<X86Backend>();
}

}  // namespace vard
