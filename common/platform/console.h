// The text console both programs write to, behind a small interface so that
// tests can capture what is written and script key presses.
#pragma once

#include <string>
#include <string_view>

namespace common {

class Console {
  public:
    virtual ~Console() = default;
    // Writes text as it stands and flushes it.
    void Write(std::string_view text) {
        if (!text.empty()) atLineStart_ = text.back() == '\n';
        DoWrite(text);
    }
    // Writes text and ends the line with the platform's line end.
    void WriteLine(std::string_view text = {}) {
        Write(text);
        Write("\n");
    }
    // Ends the current line unless nothing stands on it yet; a counter line
    // ended by a carriage return counts as a line with text.
    void EndLine() {
        if (!atLineStart_) Write("\n");
    }
    // Errors and warnings go to the error stream, on a line of their own: a
    // counter or progress line on the output is ended first.
    void WriteError(std::string_view text) {
        EndLine();
        DoWriteError(text);
    }
    void WriteErrorLine(std::string_view text) {
        WriteError(text);
        DoWriteError("\n");
    }
    // True when a key is waiting; never blocks.
    virtual bool KeyPressed() = 0;
    // Takes the waiting key, or waits for one; -1 at end of input.
    virtual int ReadKey() = 0;

  protected:
    virtual void DoWrite(std::string_view text) = 0;
    virtual void DoWriteError(std::string_view text) = 0;

  private:
    bool atLineStart_ = true;
};

// The process's terminal. Only the programs' main functions name it; every
// library is handed the console it writes to.
Console& TheConsole();

// A console that keeps what is written and answers key tests from a script.
// Error lines stand in the output where a terminal would show them, and are
// also kept apart.
class CaptureConsole : public Console {
  public:
    bool KeyPressed() override { return keysAfter_ >= 0 && pollCount_++ >= keysAfter_; }
    int ReadKey() override { return ' '; }
    // The key test answers true from the n-th call on (counting from 0).
    void PressKeyAfter(int n) { keysAfter_ = n; }
    const std::string& Output() const { return output_; }
    const std::string& Errors() const { return errors_; }
    void ClearOutput() {
        output_.clear();
        errors_.clear();
    }

  protected:
    void DoWrite(std::string_view text) override { output_.append(text); }
    void DoWriteError(std::string_view text) override {
        output_.append(text);
        errors_.append(text);
    }

  private:
    std::string output_;
    std::string errors_;
    int keysAfter_ = -1;
    int pollCount_ = 0;
};

}  // namespace common
