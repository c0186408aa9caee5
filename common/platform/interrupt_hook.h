// What the process does on Ctrl+C (or a closed terminal) before it ends with
// code 255. The hook runs inside the signal handler, so it may only do what a
// signal handler may: positioned writes of data already prepared. It answers
// false to hold the exit off; its owner then raises the signal again.
#pragma once

namespace common {

using InterruptHook = bool (*)();

void SetInterruptHook(InterruptHook hook);

}  // namespace common
