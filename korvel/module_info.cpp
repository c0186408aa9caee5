// The "-i" listing: title and a table of the samples that hold data.
#include <cstdio>
#include <string>

#include "common/platform/console.h"
#include "common/platform/printable_text.h"
#include "korvel/module_data.h"

namespace korvel {

void PrintModuleInfo(const ModuleData& module, common::Console& console) {
    console.WriteLine("");
    console.WriteLine("Title: " +
                      common::PrintableText(FieldText(module.title, sizeof module.title)));
    console.WriteLine(std::string(42, ' ') + "Loop  Loop");
    console.WriteLine("Inst  Name" + std::string(24, ' ') + "  Size   Start   End");
    console.WriteLine(std::string(60, '-'));
    for (int i = 1; i <= module.instrumentCount; ++i) {
        const SampleHeader& h = module.Sample(i);
        if (h.length == 0) continue;
        std::string name = common::PrintableText(FieldText(h.name, sizeof h.name));
        name.resize(25, ' ');
        // Byte counts reach 131070, so they are printed from 32-bit values.
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%7lu%7lu%7lu", 2ul * h.length, 2ul * h.loopStart,
                      2ul * h.loopLength);
        char index[16];
        std::snprintf(index, sizeof index, "%4d", i);
        console.WriteLine(std::string(index) + "  " + name + "  " + numbers);
    }
}

}  // namespace korvel
