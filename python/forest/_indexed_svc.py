"""forest.IndexedSVC: forestFit's training from an index directory (-s 0) as a scikit-learn
classifier, for data larger than memory."""
import os

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin

from . import _forest
from ._classifier import LinearClassifier, common_options, option_text, seed_of, thread_count


class IndexedSVC(LinearClassifier, ClassifierMixin, BaseEstimator):
    """A linear SVM trained from an index directory (forest.build_index, forestGrow) with the
    indexed method of forestFit -s 0, through a cache of at most `cache` instances (-m), `batch`
    instances selected per iteration (-n), a bootstrap sample of `boot_size` (-b) and `checks`
    whole-data checks at the end (-V). C, loss, solver, tol, max_iter, bias, random_state and
    n_jobs are those of forest.LinearSVC. fit(index_dir) trains the larger class against the
    smaller when the index holds two, else every class against the rest; predict and score take
    arrays of the index's features."""

    def __init__(self, cache=10000000, batch=1000, checks=3, boot_size=10000, C=1.0,
                 loss="hinge", solver="dual_cd", tol=None, max_iter=1000, bias=-1,
                 random_state=None, n_jobs=None):
        self.cache = cache
        self.batch = batch
        self.checks = checks
        self.boot_size = boot_size
        self.C = C
        self.loss = loss
        self.solver = solver
        self.tol = tol
        self.max_iter = max_iter
        self.bias = bias
        self.random_state = random_state
        self.n_jobs = n_jobs

    def fit(self, index_dir, y=None):
        """Trains from the index directory index_dir (y is not used: the labels are the
        index's). Releases the GIL while training."""
        options = common_options(self) + [("s", "0"), ("m", option_text(self.cache)),
                                          ("n", option_text(self.batch)),
                                          ("V", option_text(self.checks)),
                                          ("b", option_text(self.boot_size))]
        labels, results = _forest._fit_index(options, os.fspath(index_dir),
                                             seed_of(self.random_state),
                                             thread_count(self.n_jobs))
        self.classes_ = np.array(labels)
        bias = float(self.bias)
        self.n_features_in_ = results[0][0].size - (1 if bias > 0 else 0)
        self._take_results(results, self.n_features_in_, bias)
        return self
