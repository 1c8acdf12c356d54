"""Linear SVMs on sparse data with scikit-learn's estimator interface: forest.LinearSVC trains in
memory, forest.IndexedSVC from an index directory built by forest.build_index; forest.load and
save() read and write the programs' model files, forest.load_svmlight their data files."""
from ._files import build_index, load, load_svmlight, shuffle
from ._indexed_svc import IndexedSVC
from ._linear_svc import LinearSVC

__all__ = ["LinearSVC", "IndexedSVC", "load", "load_svmlight", "shuffle", "build_index"]
