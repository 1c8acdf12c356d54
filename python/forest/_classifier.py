"""What every estimator of the package shares: the linear decision function of the trained
weights, predictions, the suite's model files and the translation of parameters into forestFit's
options."""
import numbers
import os

import numpy as np
from sklearn.utils.extmath import safe_sparse_dot
from sklearn.utils.validation import check_is_fitted

from . import _forest

# (loss, solver) -> forestFit's -S.
_SOLVERS = {
    ("hinge", "dual_cd"): 0,
    ("squared_hinge", "trust_region"): 1,
    ("squared_hinge", "dual_cd"): 2,
}


def option_text(value):
    """The text of an option value as a command line gives it: numbers in a form that reads back
    to the same value, anything else as it is (forestFit's rules judge it)."""
    if isinstance(value, (numbers.Integral, np.bool_)):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))
    return str(value)


def solver_option(loss, solver):
    """forestFit's -S for a loss and a solver."""
    if loss not in ("hinge", "squared_hinge"):
        raise ValueError(f"loss must be 'hinge' or 'squared_hinge', not {loss!r}")
    if solver not in ("dual_cd", "trust_region"):
        raise ValueError(f"solver must be 'dual_cd' or 'trust_region', not {solver!r}")
    if (loss, solver) not in _SOLVERS:
        raise ValueError("the trust region solver trains the squared hinge loss only: "
                         "loss='squared_hinge'")
    return _SOLVERS[(loss, solver)]


def common_options(estimator):
    """The options every training shares: solver, cost, tolerance, iterations and bias."""
    options = [("S", str(solver_option(estimator.loss, estimator.solver))),
               ("c", option_text(estimator.C)),
               ("i", option_text(estimator.max_iter)),
               ("B", option_text(estimator.bias))]
    if estimator.tol is not None:
        options.append(("e", option_text(estimator.tol)))
    return options


def fits_model_labels(classes):
    """Whether the array classes holds integers that a model file records: 32-bit labels."""
    limits = np.iinfo(np.int32)
    return np.issubdtype(classes.dtype, np.integer) and (
        classes.size == 0 or (classes.min() >= limits.min and classes.max() <= limits.max))


def thread_count(n_jobs):
    """Threads for n_jobs as scikit-learn counts them: None is 1, -1 every processor."""
    if n_jobs is None:
        return 1
    if not isinstance(n_jobs, numbers.Integral) or n_jobs == 0:
        raise ValueError(f"n_jobs must be a non-zero whole number or None, not {n_jobs!r}")
    if n_jobs < 0:
        return max(1, (os.cpu_count() or 1) + 1 + int(n_jobs))
    return int(n_jobs)


def seed_of(random_state):
    """The suite's 32-bit seed: a whole number random_state is the seed itself (FOREST_SEED of the
    programs), None or a RandomState draws one."""
    if isinstance(random_state, numbers.Integral) and not isinstance(random_state, bool):
        if not 0 <= random_state <= np.iinfo(np.uint32).max:
            raise ValueError(f"random_state must be from 0 to 4294967295, not {random_state}")
        return int(random_state)
    from sklearn.utils import check_random_state
    return int(check_random_state(random_state).randint(np.iinfo(np.int32).max))


class LinearClassifier:
    """Decision function, predictions and model files over coef_, intercept_ and classes_: one
    weight row per class against the rest, or a single row for the larger class of two."""

    def _set_weights(self, weight_rows, n_features, bias):
        """coef_ and intercept_ from rows over the model's dimension, whose last weight is the bias
        feature's when bias > 0 (the intercept is then that weight times the bias value)."""
        rows = [np.asarray(w, dtype=np.float64) for w in weight_rows]
        self.coef_ = np.zeros((len(rows), n_features))
        self.intercept_ = np.zeros(len(rows))
        for k, w in enumerate(rows):
            features = w[:-1] if bias > 0 else w
            self.coef_[k, :min(n_features, features.size)] = features[:n_features]
            if bias > 0 and w.size > 0:
                self.intercept_[k] = w[-1] * bias

    def _take_results(self, results, n_features, bias):
        """coef_, intercept_, n_iter_ and objective_ from the (weights, iterations, objective) of
        each trained model."""
        self._set_weights([w for w, _, _ in results], n_features, bias)
        self.n_iter_ = max(iterations for _, iterations, _ in results)
        self.objective_ = np.array([objective for _, _, objective in results])

    def decision_function(self, X):
        """Decision values w . x + b: shape (n,) for one weight row (two classes), (n, k)
        otherwise."""
        check_is_fitted(self)
        X = self._validate_data(X, accept_sparse="csr", dtype=np.float64, reset=False)
        scores = safe_sparse_dot(X, self.coef_.T, dense_output=True) + self.intercept_
        return scores.ravel() if self.coef_.shape[0] == 1 else scores

    def predict(self, X):
        """The class of the largest decision value; of two classes, the larger one where the
        decision value is above 0."""
        scores = self.decision_function(X)
        if scores.ndim == 1:
            return self.classes_[(scores > 0).astype(int)]
        return self.classes_[np.argmax(scores, axis=1)]

    def save(self, path):
        """Writes the model file the programs read: a single-class file ("class: c") for one
        weight row, of the class classes_[1], a multiclass file otherwise. Model files record
        integer labels, so the classes must be integers."""
        check_is_fitted(self)
        classes = np.asarray(self.classes_)
        if not fits_model_labels(classes):
            raise ValueError("a model file records 32-bit integer class labels, "
                             f"not {classes.tolist()!r}")
        bias = float(self.bias)
        rows = self.coef_
        if bias > 0:
            rows = np.hstack([rows, (self.intercept_ / bias)[:, None]])
        single = rows.shape[0] == 1
        class_ids = [int(classes[-1])] if single else [int(c) for c in classes]
        _forest._save_model(os.fspath(path), np.ascontiguousarray(rows), class_ids, bias,
                            not single)
