#pragma once

#include "velnor-core/error.h"

namespace velnor::process {

// The CPU sampler: writes its profile to the file at the path (which the
// caller has created) at the given rate of samples per second.
Error StartCpuProfiler(const char* path, int samples_per_second);
void StopCpuProfiler();

// Gives free memory back to the system, then writes a snapshot of the heap
// (the allocator's own report of its arenas, in XML) to the descriptor.
Error WriteHeapSnapshot(int fd);

}  // namespace velnor::process
