// Start-up helper for programs that resize with all cores.
//
// OpenMP's runtime reads its wait policy once, when it is loaded, before
// main() runs. Its default lets idle threads spin; where cores are shared
// (virtual machines, other busy programs) spinning threads delay every
// parallel region by whole scheduler ticks (measured here: 8 to 20 ms for a
// region that needs 0.2 ms). Passive waiting avoids that at the price of a
// wake-up per region.
#pragma once

namespace ImageResize {

// Call first thing in main(). When OMP_WAIT_POLICY is not set, sets it to
// PASSIVE and starts the program again with the same arguments, so that the
// runtime reads it; returns (and changes nothing) when it is already set or
// the program cannot be started again.
void PreferPassiveThreadWaits(char** argv);

}  // namespace ImageResize
