// The handlers of the built-in functions, one per keyword. Each is entered
// with the keyword already read and parses its own parenthesised arguments.
#pragma once

namespace vard {

class Compiler;
class SignalNode;

// Arithmetic and reference values.
SignalNode* HandleAbs(Compiler& compiler);
SignalNode* HandleComp(Compiler& compiler);
SignalNode* HandleSec(Compiler& compiler);
SignalNode* HandleTransform(Compiler& compiler);

// MIDI: components of voice blocks, the blocks themselves, the song's name.
SignalNode* HandleMidi(Compiler& compiler);
SignalNode* HandleMidictrl(Compiler& compiler);
SignalNode* HandleMidivoice(Compiler& compiler);
SignalNode* HandleMidifile(Compiler& compiler);

// Outputs and devices.
SignalNode* HandleOutfile(Compiler& compiler);
SignalNode* HandleIndevice(Compiler& compiler);
SignalNode* HandleOutdevice(Compiler& compiler);

// Sound sources: averaging, delay, wave generation and sample playback.
SignalNode* HandleAverage(Compiler& compiler);
SignalNode* HandleDelay(Compiler& compiler);
SignalNode* HandleDelta(Compiler& compiler);
SignalNode* HandleInfile(Compiler& compiler);
SignalNode* HandlePitch(Compiler& compiler);
SignalNode* HandleSample(Compiler& compiler);
SignalNode* HandleWavegen(Compiler& compiler);

// Whether a node can follow note-on events in a `midivoice` body: only nodes
// that take a note's frequency as a parameter (delta and pitch).
bool IsNoteOnTarget(const SignalNode* node);

}  // namespace vard
