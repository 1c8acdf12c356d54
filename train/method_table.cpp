/*
 * Keeps the rows that tie each training method to its data source, loss and run function, and
 * looks them up by enum value or by plain number.
 */
#include "train/method_table.h"

#include "train/in_memory_methods.h"
#include "train/indexed_method.h"

namespace forest {

const std::vector<MethodEntry>& methodTable() {
  static const std::vector<MethodEntry> table = {
      {Method::kIndexed, "relaxation solved by indexed block minimization", TrainingSource::kIndex,
       true, runIndexedMethod},
      {Method::kCCCP, "CCCP relaxation", TrainingSource::kDataFile, true, runInMemoryMethod},
      {Method::kNoRelaxation, "no relaxation", TrainingSource::kDataFile, false, runInMemoryMethod},
  };
  return table;
}

// The enum value is used directly as the row index, so the rows must stay in the order of the
// enum's numbers.
const MethodEntry& methodEntry(Method method) { return methodTable()[static_cast<int>(method)]; }

const MethodEntry* findMethod(int number) {
  for (const MethodEntry& entry : methodTable()) {
    if (static_cast<int>(entry.method) == number) return &entry;
  }
  return nullptr;
}

}  // namespace forest
