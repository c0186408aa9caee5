// The letter scan both programs share: after "-", each letter of an option
// argument is looked up without regard to case in the program's table, and
// its handler says whether the scan goes on with the next letter, the next
// argument, or stops.
#pragma once

#include <cctype>
#include <cstddef>

namespace common {

enum class LetterNext { kNextLetter, kNextArgument, kStop };

template <typename Scan>
struct LetterOption {
    char letter;  // upper case
    LetterNext (*handle)(Scan&);
};

// Scans the letters of scan.argument from the one after "-". Scan has
// `argument`, `letter` (the position being handled) and `Fail(text)`, which
// records the refusal and answers false. False once the argument is refused.
template <typename Scan, std::size_t N>
bool ScanLetters(Scan& scan, const LetterOption<Scan> (&options)[N]) {
    for (scan.letter = 1; scan.letter < scan.argument.size(); ++scan.letter) {
        const char letter =
            static_cast<char>(std::toupper(static_cast<unsigned char>(scan.argument[scan.letter])));
        const LetterOption<Scan>* option = nullptr;
        for (const LetterOption<Scan>& o : options)
            if (o.letter == letter) option = &o;
        if (option == nullptr) return scan.Fail("Invalid command line option");
        switch (option->handle(scan)) {
            case LetterNext::kNextLetter:
                break;
            case LetterNext::kNextArgument:
                return true;
            case LetterNext::kStop:
                return false;
        }
    }
    return true;
}

}  // namespace common
