// forest._forest: the suite's libraries as seen from Python; the package forest builds the
// estimators on it.
#include <pybind11/pybind11.h>

#include "python/src/module_parts.h"

PYBIND11_MODULE(_forest, module) {
  module.doc() = "Linear SVMs on sparse data, in memory and from an index (the suite's libraries)";
  forest::python::defineTraining(module);
  forest::python::defineModelFiles(module);
  forest::python::defineDataFiles(module);
}
