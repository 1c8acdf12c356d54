"""forest.LinearSVC: the suite's in-memory trainer (forestFit -s 1 and -s 2) as a scikit-learn
classifier."""
import numpy as np
import scipy.sparse as sp
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.utils.class_weight import compute_class_weight
from sklearn.utils.multiclass import check_classification_targets

from . import _forest
from ._classifier import (LinearClassifier, common_options, fits_model_labels, option_text,
                          seed_of, thread_count)

# Why scikit-learn's class weight check cannot apply to the default estimator.
_NO_INTERCEPT = (
    "without an intercept (bias=-1, the programs' default) the decision boundary passes through "
    "the origin, and the check's blobs lie to one side of it: no weighting makes class 0 win "
    "87% of the test points; with bias=1 the check passes")

# method -> forestFit's -s.
_METHODS = {"hinge": 2, "ramp": 1}


def _labels_for_training(y, classes, y_index):
    """The labels the library trains on: y itself when its classes are 32-bit integers (they are
    then the model file's labels), else each instance's class position."""
    if fits_model_labels(classes):
        return y.astype(np.int32), classes.astype(np.int64)
    return y_index.astype(np.int32), np.arange(classes.size)


class LinearSVC(LinearClassifier, ClassifierMixin, BaseEstimator):
    """A linear SVM trained in memory by the suite's solvers, one class against the rest.

    Parameters (forestFit's options and defaults): C (-c), loss 'hinge' or 'squared_hinge' and
    solver 'dual_cd' or 'trust_region' (-S 0, 2, 1; the trust region only with the squared hinge),
    method 'hinge' or 'ramp' (-s 2, -s 1) with the ramp loss truncated at 1 + truncation (-T), tol
    (-e; None: the solver's default), max_iter (-i), bias (-B: a value above 0 gives every
    instance a constant feature, whose weight is the intercept), class_weight (None, a dict of
    class to weight, or 'balanced'; it multiplies C for a class's instances in every model, as
    forestFit's -W does), random_state (the
    seed of the solvers' order) and n_jobs (threads; None is 1)."""

    def __init__(self, C=1.0, loss="hinge", solver="dual_cd", method="hinge", truncation=1.0,
                 tol=None, max_iter=1000, bias=-1, class_weight=None, random_state=None,
                 n_jobs=None):
        self.C = C
        self.loss = loss
        self.solver = solver
        self.method = method
        self.truncation = truncation
        self.tol = tol
        self.max_iter = max_iter
        self.bias = bias
        self.class_weight = class_weight
        self.random_state = random_state
        self.n_jobs = n_jobs

    def _options(self):
        if self.method not in _METHODS:
            raise ValueError(f"method must be 'hinge' or 'ramp', not {self.method!r}")
        return common_options(self) + [("s", str(_METHODS[self.method])),
                                       ("T", option_text(self.truncation))]

    def _class_weights(self, y):
        """The weight of each class of classes_ (1 unless class_weight says otherwise)."""
        if self.class_weight is None:
            return np.ones(self.classes_.size)
        if isinstance(self.class_weight, str) and self.class_weight != "balanced":
            raise ValueError("class_weight must be None, 'balanced' or a dict, "
                             f"not {self.class_weight!r}")
        return compute_class_weight(self.class_weight, classes=self.classes_, y=y)

    def _model_options(self, labels, weights):
        """One list of options per model: with two classes one model, the larger class against
        the smaller; otherwise each class against the rest. Every instance costs C times its
        class's weight (-W), in every model."""
        options = self._options()
        if self.class_weight is not None:
            options.append(("W", ",".join(f"{int(label)}:{option_text(w)}"
                                          for label, w in zip(labels, weights))))
        trained = labels[1:] if labels.size == 2 else labels
        return [options + [("l", str(int(label)))] for label in trained]

    def fit(self, X, y):
        """Trains on X (an array or a scipy.sparse matrix; CSR float64 is read in place) and the
        labels y (any values, two classes or more). Releases the GIL while training."""
        _forest._check_options(self._options())
        seed = seed_of(self.random_state)
        threads = thread_count(self.n_jobs)
        X, y = self._validate_data(X, y, accept_sparse="csr", dtype=np.float64, order="C")
        check_classification_targets(y)
        self.classes_, y_index = np.unique(y, return_inverse=True)
        if self.classes_.size < 2:
            raise ValueError("training needs instances of two classes at least; the data holds "
                             f"one class only: {self.classes_[0]!r}")
        weights = self._class_weights(y)
        labels, model_labels = _labels_for_training(y, self.classes_, y_index)
        if not sp.issparse(X):
            X = sp.csr_matrix(X)
        if not X.has_canonical_format:
            X = X.copy()
            X.sum_duplicates()
        results = _forest._fit_arrays(self._model_options(model_labels, weights), X.indptr,
                                      X.indices, X.data, labels, X.shape[1], seed, threads)
        self._take_results(results, X.shape[1], float(self.bias))
        return self

    def _more_tags(self):
        # scikit-learn before 1.6 reads the tags here.
        return {"_xfail_checks": {"check_class_weight_classifiers": _NO_INTERCEPT}}
