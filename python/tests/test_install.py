"""cmake --install puts the package where python3 imports it from, away from the build tree."""
import os
import subprocess
import sys


def test_the_installed_package_imports_and_trains(tmp_path, data_dir):
    build = os.environ["FOREST_BUILD_DIR"]
    done = subprocess.run([os.environ["FOREST_CMAKE"], "--install", build, "--prefix",
                           tmp_path / "prefix"], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    site = tmp_path / "prefix" / "lib" / version / "site-packages"
    assert (site / "forest" / "__init__.py").is_file()
    script = ("import forest, os\n"
              "assert not forest.__file__.startswith(os.environ['FOREST_BUILD_DIR'])\n"
              f"X, y = forest.load_svmlight({os.path.join(data_dir, 'heart_scale')!r})\n"
              "print(forest.LinearSVC().fit(X, y).score(X, y) > 0.8)\n")
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env["PYTHONPATH"] = str(site)
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                          text=True, check=False, cwd=tmp_path)
    assert done.stdout == "True\n", done.stderr
