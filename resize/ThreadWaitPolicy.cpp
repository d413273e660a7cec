#include "resize/ThreadWaitPolicy.h"

#include <unistd.h>

#include <cstdlib>

namespace ImageResize {

void PreferPassiveThreadWaits(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
    if (setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Still here: the program could not be started again. Carry on with the
    // runtime's own policy; the variable stays set for child processes only.
}

}  // namespace ImageResize
