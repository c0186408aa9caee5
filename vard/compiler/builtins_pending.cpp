// Built-ins whose nodes arrive with the sound sources. Until then a program
// that calls one ends with a message at the line of the call.
#include "vard/compiler/builtins.h"
#include "vard/driver/diagnostics.h"

namespace vard {

SignalNode* HandleAverage(Compiler&) {
    FatalError(kSyntaxError);
}
SignalNode* HandleDelay(Compiler&) {
    FatalError(kSyntaxError);
}
SignalNode* HandleDelta(Compiler&) {
    FatalError(kSyntaxError);
}
SignalNode* HandleInfile(Compiler&) {
    FatalError(kSyntaxError);
}
SignalNode* HandlePitch(Compiler&) {
    FatalError(kSyntaxError);
}
SignalNode* HandleSample(Compiler&) {
    FatalError(kSyntaxError);
}
SignalNode* HandleWavegen(Compiler&) {
    FatalError(kSyntaxError);
}

bool IsNoteOnTarget(const SignalNode*) {
    return false;
}

}  // namespace vard
