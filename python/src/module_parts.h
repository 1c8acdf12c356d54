#pragma once

#include <pybind11/pybind11.h>

namespace forest::python {

// The functions of the module forest._forest, by subject.
void defineTraining(pybind11::module_& module);
void defineModelFiles(pybind11::module_& module);
void defineDataFiles(pybind11::module_& module);

}  // namespace forest::python
