// How many cores this process may run on.
#pragma once

namespace tarn {

// The cores of the process's CPU affinity mask (what taskset or a container's cpuset leaves it),
// at least 1.
unsigned AvailableCores();

}  // namespace tarn
