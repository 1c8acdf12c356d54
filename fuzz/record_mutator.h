#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// Byte-level mutations rarely produce the faults that matter inside binary instance records: a
// NaN value, a feature index at or beyond the index's feature count, an index that repeats the one
// before it. patchRecordPair plants one of them into a feature of a record found by walking the
// records as the reader does, so that the harnesses of index files meet them every few inputs.

extern "C" std::size_t LLVMFuzzerMutate(uint8_t* data, std::size_t size, std::size_t maxSize);

// Records start at offset first and each is followed by trailer bytes of its own (8 in a block
// file: subtree size and parent). Patches the pair chosen by seed; false when no whole record with
// a feature lies in the data.
inline bool patchRecordPair(uint8_t* data, std::size_t size, std::size_t first, std::size_t trailer,
                            uint32_t featureCount, unsigned seed) {
  constexpr std::size_t kHeader = 12;  // id, label, count
  constexpr std::size_t kPair = 12;    // uint32 index, float64 value
  std::vector<std::size_t> pairs;      // offsets of every pair, in file order
  std::vector<bool> firstOfRecord;
  for (std::size_t at = first; at + kHeader <= size;) {
    int32_t count = 0;
    std::memcpy(&count, data + at + 8, 4);
    if (count < 0 || static_cast<std::size_t>(count) > (size - at - kHeader) / kPair) break;
    for (int32_t k = 0; k < count; ++k) {
      pairs.push_back(at + kHeader + k * kPair);
      firstOfRecord.push_back(k == 0);
    }
    at += kHeader + count * kPair + trailer;
  }
  if (pairs.empty()) return false;
  const std::size_t chosen = (seed / 3) % pairs.size();
  uint8_t* pair = data + pairs[chosen];
  switch (seed % 3) {
    case 0: {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      std::memcpy(pair + 4, &nan, 8);
      break;
    }
    case 1: {
      const uint32_t beyond = featureCount + (seed / 7) % 2;
      std::memcpy(pair, &beyond, 4);
      break;
    }
    default:
      // The first pair of a record repeats the index of its successor, any other its predecessor.
      if (firstOfRecord[chosen] && (chosen + 1 == pairs.size() || firstOfRecord[chosen + 1]))
        return false;
      std::memcpy(pair, data + (firstOfRecord[chosen] ? pairs[chosen + 1] : pairs[chosen - 1]), 4);
  }
  return true;
}
