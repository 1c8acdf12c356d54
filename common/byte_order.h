#pragma once

#include <cstdint>
#include <cstring>

namespace forest {

// Little-endian encoding of the fixed-size fields of the binary records. The binary forms are
// defined as little-endian; the suite is built for little-endian hosts, where these are plain
// copies.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "binary records assume a little-endian host");

inline void storeInt32(char* out, int32_t v) { std::memcpy(out, &v, 4); }
inline void storeUint32(char* out, uint32_t v) { std::memcpy(out, &v, 4); }
inline void storeDouble(char* out, double v) { std::memcpy(out, &v, 8); }

inline int32_t loadInt32(const char* in) {
  int32_t v;
  std::memcpy(&v, in, 4);
  return v;
}
inline uint32_t loadUint32(const char* in) {
  uint32_t v;
  std::memcpy(&v, in, 4);
  return v;
}
inline double loadDouble(const char* in) {
  double v;
  std::memcpy(&v, in, 8);
  return v;
}

}  // namespace forest
