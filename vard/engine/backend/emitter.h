// The vocabulary every node uses to write one sample's worth of code, and the
// program frame around it. Nodes speak only in terms of the engine's machine
// model (accumulator A, second operand D, index X, sample index S, data-area
// words, pool and device memory); each backend lowers these operations to its
// own form, so no node ever sees an instruction byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vard {

// Registers of the machine model. S is the sample index within the block; it
// may be read as a value or used as an index but is written only by the frame.
// None stands for "no register" in a memory reference. T holds the running
// total of a sum across the code of its terms: node code never touches it, so
// only the outermost sum being written may use it.
enum class Reg : std::uint8_t { A = 0, D = 1, X = 2, S = 3, None = 4, T = 5 };

// Conditions of a compare-and-branch: (left OP right), signed or unsigned.
enum class Cond : std::uint8_t {
    Equal,
    NotEqual,
    Less,          // signed
    LessEqual,     // signed
    Greater,       // signed
    GreaterEqual,  // signed
    Below,         // unsigned
    BelowEqual,    // unsigned
    Above,         // unsigned
    AboveEqual,    // unsigned
};

enum class Width : std::uint8_t { Byte = 1, Word = 2, Dword = 4 };

// Memory region 0 is the pool; device regions are registered with the code
// buffer and numbered from 1.
using RegionId = std::uint8_t;
constexpr RegionId kPoolRegion = 0;
constexpr RegionId kMaxRegions = 32;

// A byte address in a region: the 32-bit sum base + index × scale + disp,
// wrapping at 32 bits, taken as an unsigned offset from the region's start.
// Code that builds a reference keeps it inside the region.
struct MemRef {
    Reg base = Reg::None;
    Reg index = Reg::None;
    std::uint8_t scale = 1;  // 1, 2, 4 or 8
    std::int32_t disp = 0;
    RegionId region = kPoolRegion;
};

// log2 of the scale an access really uses. A scale other than 1, 2, 4 or 8 is
// taken as the next of them above it (8 at most, 0 as 1), on every backend.
constexpr std::uint8_t ScaleShift(std::uint8_t scale) {
    std::uint8_t shift = 0;
    while ((1u << shift) < scale && shift < 3) ++shift;
    return shift;
}

// A position in the code being written, bound once, jumped to any number of
// times (forward or backward, within one sample's code).
struct Label {
    std::uint32_t id = 0;
};

// The operations node code is made of. Every operation performs 32-bit
// two's-complement arithmetic that wraps silently. A data offset is a byte
// offset into the data area; data words may sit at any byte offset.
class Emitter {
  public:
    virtual ~Emitter() = default;

    // Registers and immediates.
    virtual void LoadImm(Reg dst, std::int32_t value) = 0;
    virtual void Move(Reg dst, Reg src) = 0;

    // Data-area words.
    virtual void LoadData(Reg dst, std::uint16_t offset) = 0;
    virtual void LoadData16(Reg dst, std::uint16_t offset, bool signExtend) = 0;
    virtual void StoreData(std::uint16_t offset, Reg src) = 0;
    // dst := data[o], then data[o] += value: a counter read and stepped in
    // one go.
    virtual void LoadDataAndAdd(Reg dst, std::uint16_t offset, std::int32_t value) = 0;
    virtual void StoreData16(std::uint16_t offset, Reg src) = 0;  // low 16 bits
    virtual void AddToData(std::uint16_t offset, Reg src) = 0;    // data[o] += src
    virtual void AddToDataImm(std::uint16_t offset, std::int32_t value) = 0;
    // The 48-bit field at offset (32-bit low part, then a 16-bit high part at
    // offset + 4) += src taken as unsigned; the carry goes into the high part.
    // X is left holding the new upper 32 bits (the dword at offset + 2).
    virtual void AddToData48(std::uint16_t offset, Reg src) = 0;
    // The same with a constant; A and D are left as they were.
    virtual void AddToData48Imm(std::uint16_t offset, std::uint32_t value) = 0;

    // Arithmetic on a register.
    virtual void AddImm(Reg dst, std::int32_t value) = 0;
    virtual void AddReg(Reg dst, Reg src) = 0;
    virtual void SubReg(Reg dst, Reg src) = 0;
    virtual void AddData(Reg dst, std::uint16_t offset) = 0;  // dst += data[o]
    virtual void SubData(Reg dst, std::uint16_t offset) = 0;  // dst -= data[o]
    virtual void AndImm(Reg dst, std::uint32_t mask) = 0;
    virtual void OrImm(Reg dst, std::uint32_t mask) = 0;
    virtual void XorImm(Reg dst, std::uint32_t mask) = 0;
    virtual void AndReg(Reg dst, Reg src) = 0;
    virtual void OrReg(Reg dst, Reg src) = 0;
    virtual void XorReg(Reg dst, Reg src) = 0;
    virtual void Neg(Reg dst) = 0;
    virtual void Not(Reg dst) = 0;
    virtual void ShiftLeft(Reg dst, std::uint8_t bits) = 0;          // 1..31
    virtual void ShiftRightArith(Reg dst, std::uint8_t bits) = 0;    // 1..31
    virtual void ShiftRightLogical(Reg dst, std::uint8_t bits) = 0;  // 1..31
    virtual void Mul(Reg dst, Reg src) = 0;                          // low 32 bits of the product

    // The 64-bit product D:A := A × src (signed), the same with a data word,
    // and A := bits lowBit .. lowBit + 31 of D:A.
    virtual void MulWide(Reg src) = 0;
    virtual void MulWideData(std::uint16_t offset) = 0;
    virtual void ExtractProduct(std::uint8_t lowBit) = 0;  // 0..32
    // A := bits lowBit .. lowBit + 31 of the 64-bit product A × value or
    // A × src (signed), in one step; D is left as it was. lowBit is 0..32.
    virtual void MulFixedImm(std::int32_t value, std::uint8_t lowBit) = 0;
    virtual void MulFixed(Reg src, std::uint8_t lowBit) = 0;

    // Pool and device memory. Loads of bytes and words extend to 32 bits;
    // stores write the low byte, word or all of src.
    virtual void LoadMem(Reg dst, const MemRef& ref, Width width, bool signExtend) = 0;
    virtual void StoreMem(const MemRef& ref, Reg src, Width width) = 0;

    // Saving a register across a nested computation; pushes and pops pair up
    // within straight-line code.
    virtual void Push(Reg src) = 0;
    virtual void Pop(Reg dst) = 0;

    // Branches inside one sample's code.
    virtual Label NewLabel() = 0;
    virtual void Bind(Label label) = 0;
    virtual void Jump(Label label) = 0;
    virtual void JumpIf(Cond cond, Reg left, Reg right, Label label) = 0;
    virtual void JumpIfImm(Cond cond, Reg left, std::int32_t right, Label label) = 0;
    virtual void JumpIfData(Cond cond, Reg left, std::uint16_t offset, Label label) = 0;

    // Memory region of the next LoadMem or StoreMem only (set by a node's
    // buffer prefix); later accesses go to the pool again.
    void SelectRegion(RegionId region) { pendingRegion_ = region; }

  protected:
    // The region an access uses: the reference's own, unless a prefix chose
    // one. Clears the prefix.
    RegionId TakeRegion(const MemRef& ref) {
        RegionId r = pendingRegion_ != kPoolRegion ? pendingRegion_ : ref.region;
        pendingRegion_ = kPoolRegion;
        return r;
    }
    void ClearRegion() { pendingRegion_ = kPoolRegion; }

  private:
    RegionId pendingRegion_ = kPoolRegion;
};

// What one run of a block's program touches.
struct RunMemory {
    std::uint8_t* data = nullptr;
    std::uint8_t* pool = nullptr;
    std::uint8_t* const* regions = nullptr;  // kMaxRegions entries, [0] unused
};

// A backend writes one block's program: the frame (prologue, the loop head that
// applies the event table between runs of samples, the per-sample body the
// nodes append, the tail), then the event table, and runs it. The table is
// kept apart from the code, so a program can run again with another table.
class ProgramBackend : public Emitter {
  public:
    // Starts a new program; the previous one stays runnable until Finish.
    virtual void BeginProgram() = 0;
    // Ends the prologue and the loop head; node code follows.
    virtual void BeginBody() = 0;
    // Ends the body: the tail counts S when countSamples is set.
    virtual void EndBody(bool countSamples) = 0;
    // Appends the event table (groups of dword offset + word value patches,
    // each ended by dword 0 and a dword sample count; a zero count ends the
    // program) and makes the program runnable, releasing the previous one.
    // False when the code could not be made runnable.
    virtual bool Finish(const std::uint8_t* table, std::size_t tableBytes) = 0;
    // Gives the finished program a new event table; the code stays as it is.
    // False (and nothing changed) when there is no finished program.
    virtual bool SetTable(const std::uint8_t* table, std::size_t tableBytes) = 0;
    // A digest of the finished program's code, not of its table: a check
    // that a program kept for another block is the one that would have been
    // written. 0 when there is none.
    virtual std::uint64_t CodeDigest() const = 0;
    // Bytes of code written so far (the table too once finished).
    virtual std::size_t CodeSize() const = 0;
    // Runs the last finished program once. Does nothing when there is none.
    virtual void Execute(const RunMemory& memory) = 0;
    // Forgets the program (nothing runs until the next Finish).
    virtual void Discard() = 0;
    // Whether programs written from now on keep a text listing of their code
    // (machine instructions, or the portable backend's operations).
    virtual void SetListing(bool on) = 0;
    // The listing of the last finished program; empty without one.
    virtual std::string Listing() const = 0;
};

// The 64-bit FNV-1a digest of bytes, for CodeDigest.
inline std::uint64_t DigestBytes(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

enum class BackendKind : std::uint8_t { Native, Interp };

// The backend named ("interp" or "native": the value of VARD_BACKEND, which
// the driver reads), or for nullptr or "" the default: native on x86-64,
// interp elsewhere. False with a message in problem when the name is unknown
// or names a backend this build cannot run.
bool ChooseBackend(const char* name, BackendKind& kind, std::string* problem);

// Whether this build can run native code.
bool NativeBackendAvailable();

// nullptr when the kind cannot run here.
std::unique_ptr<ProgramBackend> MakeBackend(BackendKind kind);

}  // namespace vard
