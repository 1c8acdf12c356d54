"""forest.LinearSVC against scikit-learn's LinearSVC (same loss, C and tolerance, no intercept)
and forest.load_svmlight against sklearn.datasets.load_svmlight_file, side by side in one run.

Usage: python3 bench/python_bench.py DATA_FILE [DATA_FILE ...]   (run_python_bench.sh gives them)
Each data file trains its label-1 class (or N of NAME:N) against the rest, or with NAME:all
every class against the rest (the objective is then the sum of the classes'). Prints
one table row per file and setting: median seconds over RUNS runs and the primal objective
0.5 |w|^2 + C sum loss(y w.x) of each model on its training data, computed alike for both."""
import os
import statistics
import sys
import time
import warnings

import numpy as np
from sklearn.datasets import load_svmlight_file
from sklearn.exceptions import ConvergenceWarning
from sklearn.svm import LinearSVC as ScikitLinearSVC

import forest

RUNS = int(os.environ.get("RUNS", "3"))


def median_time(work):
    times, result = [], None
    for _ in range(RUNS):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def primal_objective(model, X, y, C, loss):
    """The sum over the model's weight rows of 0.5 |w|^2 + C sum loss(y w.x), y of each row being
    +1 for its class (classes_[1] for a single row) and -1 for the rest."""
    total = 0.0
    positives = model.classes_[-1:] if model.coef_.shape[0] == 1 else model.classes_
    for w, positive in zip(model.coef_, positives):
        signs = np.where(y == positive, 1.0, -1.0)
        margins = np.maximum(0.0, 1.0 - signs * (X @ w))
        losses = margins if loss == "hinge" else margins ** 2
        total += 0.5 * float(w @ w) + C * float(losses.sum())
    return total


def main(paths):
    print("| data | rows x features | setting | scikit-learn s | forest s | ratio | "
          "objective scikit-learn | objective forest | difference |")
    print("|---|---|---|---|---|---|---|---|---|")
    loads = []
    for argument in paths:
        path, _, target = argument.partition(":")
        target = target or "1"
        name = os.path.basename(path)
        sk_load, (X_sk, _) = median_time(lambda: load_svmlight_file(path, zero_based=True))
        our_load, (X, labels) = median_time(lambda: forest.load_svmlight(path))
        assert X.shape == X_sk.shape and (X != X_sk).nnz == 0
        loads.append((name, X.shape, sk_load, our_load))
        y = labels if target == "all" else np.where(labels == int(target), 1, -1)
        for loss, tol in (("hinge", 0.1), ("hinge", 0.001), ("squared_hinge", 0.001)):
            settings = dict(C=1.0, loss=loss, tol=tol, max_iter=1000)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", ConvergenceWarning)
                sk_time, sk_model = median_time(lambda: ScikitLinearSVC(
                    fit_intercept=False, dual=True, random_state=0, **settings).fit(X, y))
            sk_obj = primal_objective(sk_model, X, y, 1.0, loss)
            for n_jobs in (1, -1):
                our_time, our_model = median_time(lambda: forest.LinearSVC(
                    random_state=0, n_jobs=n_jobs, **settings).fit(X, y))
                our_obj = primal_objective(our_model, X, y, 1.0, loss)
                threads = "1 thread" if n_jobs == 1 else f"{os.cpu_count()} threads"
                print(f"| {name} ({'every class' if target == 'all' else 'class ' + target}) | {X.shape[0]} x {X.shape[1]} | {loss}, tol {tol}, "
                      f"{threads} | {sk_time:.3f} | {our_time:.3f} | {our_time / sk_time:.2f} | "
                      f"{sk_obj:.4f} | {our_obj:.4f} | {100 * (our_obj - sk_obj) / sk_obj:+.3f}% |",
                      flush=True)
    print()
    print("| data | rows x features | load_svmlight_file s | forest.load_svmlight s | speed-up |")
    print("|---|---|---|---|---|")
    for name, shape, sk_load, our_load in loads:
        print(f"| {name} | {shape[0]} x {shape[1]} | {sk_load:.3f} | {our_load:.3f} | "
              f"{sk_load / our_load:.1f}x |")


if __name__ == "__main__":
    main(sys.argv[1:])
