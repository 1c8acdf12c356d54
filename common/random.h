#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace forest {

// The one source of randomness of every program, handed to whatever needs random numbers.
//
// It draws exactly the sequence that the GNU C library's rand() draws after srand(seed): an
// additive lagged Fibonacci generator, r_i = r_{i-3} + r_{i-31} (mod 2^32), over 31 words seeded by
// the Lehmer generator x_i = 16807 x_{i-1} mod (2^31 - 1), whose first 310 outputs are discarded;
// each output is r_i >> 1, in [0, 2^31 - 1]. Keeping that sequence keeps every index, shuffle and
// tie-break that the suite wrote before byte for byte. The default seed is the C library's state
// before any srand, so a program that never seeds draws what it always drew.
class RandomGenerator {
 public:
  using result_type = uint32_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0x7fffffff; }

  explicit RandomGenerator(uint32_t seed = 1);

  // The next number, in [0, 2^31 - 1].
  result_type operator()() {
    uint32_t value = state_[front_] += state_[rear_];
    front_ = front_ + 1 == kDegree ? 0 : front_ + 1;
    rear_ = rear_ + 1 == kDegree ? 0 : rear_ + 1;
    return value >> 1;
  }
  // A number in [0, n), as the next number modulo n. REQUIRES n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>((*this)()) % n; }

 private:
  static constexpr int kDegree = 31;
  static constexpr int kSeparation = 3;
  uint32_t state_[kDegree];
  int front_ = kSeparation;
  int rear_ = 0;
};

// The seed of stream number `stream` of a family seeded with seed: one round of a 64-bit mixer over
// both, so that neighbouring streams get unrelated seeds. Work split into independent parts (the
// trees of an index, the nodes of a tree) gives each part its own stream this way, and so draws
// the same numbers in whatever order or on whatever thread the parts run.
uint32_t streamSeed(uint32_t seed, uint32_t stream);

// Puts a uniformly chosen permutation of items[0, size) into items[0, count): for each position j
// below count, item j trades places with one drawn from [j, size). count == size shuffles all.
// REQUIRES count <= size.
template <typename Items>
void shuffleFront(Items& items, std::size_t count, std::size_t size, RandomGenerator& random) {
  for (std::size_t j = 0; j < count; ++j) {
    using std::swap;
    swap(items[j], items[j + random.below(size - j)]);
  }
}

}  // namespace forest
