// Turning a cell's period into a MIDI note by a search over the periods of
// eight octaves; note 24 is the longest period.
#include "korvel/module_data.h"

namespace korvel {

// Entry i is 1712 / 2^(i/12) rounded to the nearest integer; the one exact
// half (53.5, entry 60) is rounded down.
const uint16_t kPeriodTable[96] = {
    1712, 1616, 1525, 1440, 1359, 1283, 1211, 1143, 1078, 1018, 961, 907,  //
    856,  808,  763,  720,  679,  641,  605,  571,  539,  509,  480, 453,  //
    428,  404,  381,  360,  340,  321,  303,  286,  270,  254,  240, 227,  //
    214,  202,  191,  180,  170,  160,  151,  143,  135,  127,  120, 113,  //
    107,  101,  95,   90,   85,   80,   76,   71,   67,   64,   60,  57,   //
    53,   50,   48,   45,   42,   40,   38,   36,   34,   32,   30,  28,   //
    27,   25,   24,   22,   21,   20,   19,   18,   17,   16,   15,  14,   //
    13,   13,   12,   11,   11,   10,   9,    9,    8,    8,    8,   7,    //
};

int PeriodToNote(const uint8_t* cell) {
    const int period = (cell[0] & 15) * 256 + cell[1];
    int lo = 0, hi = 95, mid = 0, d = 0;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        d = period - kPeriodTable[mid];
        if (d < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (d == 0) break;
        }
    }
    // The search can end one entry short of a closer longer period.
    if (mid > 0 && d > kPeriodTable[mid - 1] - period) --mid;
    return mid + 24;
}

}  // namespace korvel
