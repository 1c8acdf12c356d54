"""The suite's files from Python: data files read into scipy matrices, shuffled and indexed, and
model files read into estimators."""
import os

import numpy as np
import scipy.sparse as sp

from . import _forest
from ._classifier import seed_of, thread_count
from ._linear_svc import LinearSVC


def load_svmlight(path, n_features=None, n_jobs=-1):
    """Reads a data file ("label index:value ...", plain or gzip) with the suite's parser: the
    features as a CSR matrix of float64 (column j is feature index j) and the labels as int32.
    n_features widens the matrix (it cannot narrow it); the errors are forestFit's."""
    data, indices, indptr, labels, dimension = _forest._read_data_file(os.fspath(path),
                                                                       thread_count(n_jobs))
    if n_features is None:
        n_features = dimension
    elif n_features < dimension:
        raise ValueError(f"{os.fspath(path)} holds feature index {dimension - 1}, "
                         f"not below n_features={n_features}")
    X = sp.csr_matrix((data, indices, indptr), shape=(labels.size, n_features), copy=False)
    return X, labels


def shuffle(data_path, out_path, block_size, random_state=None):
    """Writes the instances of data_path in random order to out_path, block_size instances a
    block, as forestMix does (files larger than memory too)."""
    _forest._shuffle(os.fspath(data_path), os.fspath(out_path), block_size,
                     seed_of(random_state))


def build_index(data_path, index_dir, tree_size, tree_width, n_jobs=None):
    """Builds the index directory of data_path, one tree per tree_size instances, as forestGrow
    does; an index already there is replaced only once the new one is complete."""
    _forest._build_index(os.fspath(data_path), os.fspath(index_dir), tree_size, tree_width,
                         thread_count(n_jobs))


def load(path, rest_label=-1):
    """Reads a model file of the programs into a fitted forest.LinearSVC. A multiclass file gives
    its classes in file order; a single-class file ("class: c") a classifier of c against the
    rest, which predicts rest_label for the rest."""
    multiclass, models = _forest._load_model(os.fspath(path))
    biases = {bias for _, _, bias in models}
    bias = max(biases)
    if len(biases) > 1:
        raise ValueError(f"{os.fspath(path)}: the models of the file have different bias values")
    n_features = max(w.size for _, w, _ in models) - (1 if bias > 0 else 0)
    estimator = LinearSVC(bias=bias if bias > 0 else -1)
    if multiclass:
        estimator.classes_ = np.array([c for c, _, _ in models])
    else:
        class_id = models[0][0]
        if rest_label == class_id:
            raise ValueError(f"rest_label must differ from the model's class {class_id}")
        estimator.classes_ = np.array([rest_label, class_id])
    estimator._set_weights([w for _, w, _ in models], n_features, bias)
    estimator.n_features_in_ = n_features
    return estimator
