#include "common/instance.h"

#include <istream>
#include <ostream>

#include "common/byte_order.h"

namespace {

void writeInt32(std::ostream& os, int32_t v) {
  char bytes[4];
  storeInt32(bytes, v);
  os.write(bytes, 4);
}

bool readInt32(std::istream& is, int32_t* v) {
  char bytes[4];
  if (!is.read(bytes, 4)) return false;
  *v = loadInt32(bytes);
  return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Instance& x) {
  writeInt32(os, x.instanceId);
  writeInt32(os, x.label);
  return os << *x.features;
}

std::istream& operator>>(std::istream& is, Instance& x) {
  int32_t id = 0;
  int32_t label = 0;
  if (!readInt32(is, &id) || !readInt32(is, &label)) return is;
  x.instanceId = id;
  x.label = label;
  if (!x.features) x.features = std::make_unique<simple_sparse_vector>();
  return is >> *x.features;
}

std::ostream& operator<<(std::ostream& os, const instance& x) {
  writeInt32(os, x.label);
  return os << x.features;
}

std::istream& operator>>(std::istream& is, instance& x) {
  int32_t label = 0;
  if (!readInt32(is, &label)) return is;
  x.label = label;
  return is >> x.features;
}
