#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include "common/byte_order.h"

namespace forest {

// One little-endian int32 field on a binary stream, for records that add fields of their own
// around the instance record (block entries, shuffler keys).
inline void writeInt32(std::ostream& os, int32_t value) {
  char bytes[4];
  storeInt32(bytes, value);
  os.write(bytes, 4);
}

// False (and failbit set) when the stream holds fewer than four more bytes.
inline bool readInt32(std::istream& is, int32_t* value) {
  char bytes[4];
  if (!is.read(bytes, 4)) return false;
  *value = loadInt32(bytes);
  return true;
}

}  // namespace forest
