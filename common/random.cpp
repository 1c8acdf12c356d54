#include "common/random.h"

namespace forest {

RandomGenerator::RandomGenerator(uint32_t seed) {
  if (seed == 0) seed = 1;
  // x_i = 16807 x_{i-1} mod (2^31 - 1), by Schrage's method so that nothing overflows 32 bits.
  int32_t word = static_cast<int32_t>(seed);
  state_[0] = seed;
  for (int i = 1; i < kDegree; ++i) {
    const int32_t hi = word / 127773;
    const int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    state_[i] = static_cast<uint32_t>(word);
  }
  // The first outputs still show the seed's structure.
  for (int i = 0; i < 10 * kDegree; ++i) (*this)();
}

uint32_t streamSeed(uint32_t seed, uint32_t stream) {
  uint64_t z = (static_cast<uint64_t>(seed) << 32 | stream) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<uint32_t>(z ^ (z >> 31));
}

}  // namespace forest
