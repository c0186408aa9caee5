// Handlers of the value built-ins abs, comp, sec and transform: each reads
// its arguments left to right, checks each as soon as it is read, and builds
// one node of the code buffer.
#include <string>

#include "vard/base/diagnostics.h"
#include "vard/compiler/builtins.h"
#include "vard/compiler/compiler.h"
#include "vard/engine/arithmetic_nodes.h"
#include "vard/engine/code_buffer.h"
#include "vard/engine/reference_nodes.h"
#include "vard/preprocess/source_reader.h"

namespace vard {

SignalNode* HandleAbs(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    SignalNode* x = compiler.ArgSignal();
    reader.Expect(')');
    return compiler.Code().Make<AbsNode>(x);
}

SignalNode* HandleComp(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    SignalNode* a = compiler.ArgSignal();
    reader.Expect('>');
    SignalNode* b = compiler.ArgSignal();
    reader.Expect(',');
    SignalNode* whenGreater = compiler.ArgSignal();
    reader.Expect(',');
    SignalNode* otherwise = compiler.ArgSignal();
    reader.Expect(')');
    return compiler.Code().Make<CompNode>(a, b, whenGreater, otherwise);
}

SignalNode* HandleSec(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    float seconds = compiler.ArgReal();
    reader.Expect(')');
    return compiler.Code().Make<SecNode>(seconds);
}

SignalNode* HandleTransform(Compiler& compiler) {
    SourceReader& reader = compiler.Reader();
    reader.Expect('(');
    SignalNode* x = compiler.ArgSignal();
    reader.Expect(',');
    char name[kQuotedSize];
    reader.ReadQuoted(name);
    reader.Expect(',');
    std::int16_t bits = compiler.ArgIntegerLow();
    // Tables of 1 to 2^16 entries; other widths have no table to match.
    if (bits < 0 || bits > 15) throw FatalError(kRangeError);
    reader.Expect(')');
    std::uint32_t size = 131072u >> (15 - bits);
    std::uint16_t table = compiler.Code().pool().LoadTable(name, size);
    if (table == 0) throw FatalError(kCouldNotOpenFile, std::string(name));
    return compiler.Code().Make<TransformNode>(x, table, static_cast<std::uint8_t>(bits));
}

}  // namespace vard
