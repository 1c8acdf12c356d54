#pragma once

#include <pybind11/pybind11.h>

#include <new>
#include <string>

#include "common/status.h"

namespace forest::python {

// Raises the failure of status as a Python exception with its message: MemoryError for memory that
// ran out (the message begins "out of memory"), ValueError for everything else. REQUIRES the GIL.
inline void raiseOnError(const Status& status) {
  if (status.isOk()) return;
  const std::string& message = status.message();
  PyErr_SetString(message.rfind("out of memory", 0) == 0 ? PyExc_MemoryError : PyExc_ValueError,
                  message.c_str());
  throw pybind11::error_already_set();
}

// Runs work (which returns a Status) without the GIL; an allocation failure inside it becomes the
// programs' "out of memory while <activity>". Raises the outcome as raiseOnError does.
template <typename Work>
void runWithoutGil(const std::string& activity, Work work) {
  Status status = Status::ok();
  {
    pybind11::gil_scoped_release release;
    try {
      status = work();
    } catch (const std::bad_alloc&) {
      status = Status::error("out of memory while " + activity);
    }
  }
  raiseOnError(status);
}

}  // namespace forest::python
