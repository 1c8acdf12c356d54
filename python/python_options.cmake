# Whether to build the Python module of python/ (FOREST_PYTHON): on by default when pybind11 and
# Python's headers are found, off under the sanitizers and the fuzzers, whose runtimes a Python
# process does not load. The libraries are then compiled position-independent, since the module
# links them into a shared object; -fno-semantic-interposition keeps calls within them as direct
# as in the programs.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  # Debian's python3, which imports Debian's numpy, scipy and scikit-learn.
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
set(forest_python_default OFF)
if(NOT FOREST_SANITIZE AND NOT FOREST_FUZZ)
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  find_package(pybind11 CONFIG QUIET)
  if(Python3_FOUND AND pybind11_FOUND)
    set(forest_python_default ON)
  endif()
endif()
option(FOREST_PYTHON "Build the Python module forest (needs pybind11-dev and python3-dev)"
       ${forest_python_default})
if(FOREST_PYTHON)
  find_package(Python3 COMPONENTS Interpreter Development.Module REQUIRED)
  find_package(pybind11 CONFIG REQUIRED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fno-semantic-interposition)
endif()
