// Entry point of korvel, the tracker-module converter.
#include <string>
#include <vector>

#include "korvel/converter_p.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return korvel::RunConverter(arguments);
}
