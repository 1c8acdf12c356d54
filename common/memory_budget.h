#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/status.h"

namespace forest {

// The memory a program that builds from a file may take. FOREST_MEMORY=N in the environment sets
// it, in bytes: a whole number of at least 1, optionally followed by K, M or G (powers of 1024:
// "512M", "4G"); unset, it is half of usableMemory(), so that a build leaves room for the page
// cache and for the programs beside it. A bad value of the variable is an error naming it.
Status memoryBudgetFromEnvironment(uint64_t* bytes);

// Reads text as FOREST_MEMORY is read into *bytes (left as it was on failure); the error reads
// `<subject> must be a whole number of bytes from 1 to 9223372036854775807, with an optional K, M
// or G suffix (powers of 1024), not "<text>"`.
Status readByteCount(const std::string& subject, const std::string& text, uint64_t* bytes);

// The memory this process may use: the smallest of the physical memory, the memory limit of its
// cgroups and its address-space limit (RLIMIT_AS). At least 1.
uint64_t usableMemory();

// The smallest memory limit of the cgroup of this process and of the cgroups above it, for every
// cgroup hierarchy that controls memory: memory.max under cgroup v2, memory.limit_in_bytes under
// v1. The hierarchies are found in mountInfo (the text of /proc/self/mountinfo), the process's
// cgroups in cgroups (the text of /proc/self/cgroup). "max", a file that is absent or unreadable,
// or a hierarchy not mounted is no limit; nothing when no limit is found.
std::optional<uint64_t> cgroupMemoryLimit(const std::string& mountInfo, const std::string& cgroups);

// Holds the allocator to what a budget can count on. Freed memory goes back to the system soon, in
// every thread's arena, instead of some megabytes staying free in each for later, so that what a
// program on many threads keeps free stays within a few hundred kilobytes a thread. Call it before
// the threads allocate.
void holdAllocatorToBudget();

// bytes for a person: "512 B", "12.0 MB", "3.9 GB" (powers of 1024, one decimal from a megabyte
// on).
std::string formatByteCount(uint64_t bytes);

}  // namespace forest
