# Whether to build the Python module of python/ (FOREST_PYTHON): by default when pybind11 and
# Python's headers are found, not under the sanitizers and the fuzzers, whose runtimes a Python
# process does not load. The libraries are then compiled position-independent, since the module
# links them into a shared object; -fno-semantic-interposition keeps calls within them as direct
# as in the programs.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  # Debian's python3, which imports Debian's numpy, scipy and scikit-learn.
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
# AUTO (the default) decides at every configure, so a build directory configured before the
# packages were installed takes the module up once they are.
set(FOREST_PYTHON AUTO CACHE STRING
    "Build the Python module forest: ON, OFF, or AUTO (when pybind11-dev and python3-dev are found)")
set_property(CACHE FOREST_PYTHON PROPERTY STRINGS AUTO ON OFF)
if(FOREST_PYTHON STREQUAL "AUTO")
  set(forest_python_on OFF)
  if(NOT FOREST_SANITIZE AND NOT FOREST_FUZZ)
    find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
    find_package(pybind11 CONFIG QUIET)
    if(Python3_FOUND AND pybind11_FOUND)
      set(forest_python_on ON)
    endif()
  endif()
elseif(FOREST_PYTHON)
  set(forest_python_on ON)
  find_package(Python3 COMPONENTS Interpreter Development.Module REQUIRED)
  find_package(pybind11 CONFIG REQUIRED)
else()
  set(forest_python_on OFF)
endif()
if(forest_python_on)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-fno-semantic-interposition)
endif()
