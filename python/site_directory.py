"""Prints where the package forest goes under an install prefix (the first argument): the
directory of python3's own search path that lies under the prefix, else the prefix's
lib/python3.X/site-packages (to be named in PYTHONPATH)."""
import os
import site
import sys

prefix = os.path.abspath(sys.argv[1])
searched = site.getsitepackages() + [site.getusersitepackages()]
under = [d for d in searched if os.path.relpath(os.path.abspath(d), prefix).startswith("lib" + os.sep)]
print(under[0] if under else os.path.join(
    prefix, "lib", f"python{sys.version_info.major}.{sys.version_info.minor}", "site-packages"))
