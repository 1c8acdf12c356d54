"""Shared by the tests of the Python module: the programs and the data sets of the build, which
CTest names in the environment (python/CMakeLists.txt)."""
import os
import subprocess

import pytest


def _required(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: run the tests through ctest")
    return value


@pytest.fixture(scope="session")
def data_dir():
    return _required("FOREST_DATA_DIR")


@pytest.fixture(scope="session")
def run_program():
    """Runs a program ("fit", "score", "mix", "grow") with arguments on one thread at a fixed
    seed; returns the finished process (output captured)."""
    programs = {name: _required(f"FOREST_{name.upper()}") for name in ("fit", "score", "mix",
                                                                       "grow")}

    def run(program, *arguments, seed=1):
        env = dict(os.environ, FOREST_THREADS="1", FOREST_SEED=str(seed), FOREST_QUIET="1")
        return subprocess.run([programs[program], *map(str, arguments)], env=env,
                              capture_output=True, text=True, check=False)

    return run
