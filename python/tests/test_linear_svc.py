"""forest.LinearSVC trains what forestFit trains in memory, on arrays and sparse matrices."""
import os
import threading

import numpy as np
import pytest
import scipy.sparse as sp

import forest


def load(data_dir, name):
    return forest.load_svmlight(os.path.join(data_dir, name))


# The brackets of the optima of tests/data/README.md (C = 1, no bias, class 1 against the rest):
# the primal objective lies above the optimum and, at these tolerances, within 0.2% of it.
OPTIMA = [
    ("heart_scale.train", "hinge", "dual_cd", (76.518, 76.633)),
    ("heart_scale.train", "squared_hinge", "dual_cd", (95.054, 95.123)),
    ("heart_scale.train", "squared_hinge", "trust_region", (95.054, 95.123)),
    ("breast_cancer.train", "hinge", "dual_cd", (53.568, 53.724)),
    ("breast_cancer.train", "squared_hinge", "trust_region", (54.887, 54.905)),
]


@pytest.mark.parametrize("name, loss, solver, bracket", OPTIMA)
def test_binary_objective_reaches_the_reference_optimum(data_dir, name, loss, solver, bracket):
    X, y = load(data_dir, name)
    tol = 1e-5 if solver == "trust_region" else 1e-3
    model = forest.LinearSVC(loss=loss, solver=solver, tol=tol, random_state=1).fit(X, y)
    assert model.classes_.tolist() == [-1, 1]
    assert bracket[0] <= model.objective_[0] <= bracket[1] * 1.002
    assert model.coef_.shape == (1, X.shape[1]) and model.intercept_.tolist() == [0.0]
    assert model.decision_function(X).shape == (X.shape[0],)
    assert model.n_iter_ >= 1


@pytest.mark.parametrize("method", ["hinge", "ramp"])
def test_weights_are_forestfits_at_the_same_seed(data_dir, tmp_path, run_program, method):
    # The same solver on the same data from the same seed: the model file is lossless, so the
    # weights must agree bit for bit.
    X, y = load(data_dir, "heart_scale.train")
    ours = forest.LinearSVC(method=method, loss="squared_hinge", bias=1, random_state=5).fit(X, y)
    path = tmp_path / "heart.model"
    s = "2" if method == "hinge" else "1"
    done = run_program("fit", "-s", s, "-S", "2", "-B", "1", os.path.join(data_dir,
                       "heart_scale.train"), path, seed=5)
    assert done.returncode == 0, done.stderr
    theirs = forest.load(path)
    np.testing.assert_array_equal(ours.coef_, theirs.coef_)
    np.testing.assert_array_equal(ours.intercept_, theirs.intercept_)


def test_multiclass_is_one_vs_rest_as_forestfit_trains_every_class(data_dir, tmp_path,
                                                                   run_program):
    X, y = load(data_dir, "digits.train")
    ours = forest.LinearSVC(random_state=3).fit(X, y)
    path = tmp_path / "digits.model"
    done = run_program("fit", "-s", "2", "-l", "all", os.path.join(data_dir, "digits.train"),
                       path, seed=3)
    assert done.returncode == 0, done.stderr
    theirs = forest.load(path)
    assert ours.classes_.tolist() == theirs.classes_.tolist() == list(range(10))
    np.testing.assert_array_equal(ours.coef_, theirs.coef_)
    # With threads the classes train at once, each as it trains alone.
    at_once = forest.LinearSVC(random_state=3, n_jobs=4).fit(X, y)
    np.testing.assert_array_equal(ours.coef_, at_once.coef_)
    X_test, y_test = forest.load_svmlight(os.path.join(data_dir, "digits.test"),
                                          n_features=X.shape[1])
    assert ours.decision_function(X_test).shape == (X_test.shape[0], 10)
    assert ours.score(X_test, y_test) > 0.9


@pytest.mark.parametrize("class_weight, option", [({3: 5.0, 7: 0.5}, "3:5,7:0.5"),
                                                   ("balanced", "balanced")])
def test_class_weight_weighs_a_class_in_every_model_as_forestfit_does(data_dir, tmp_path,
                                                                      run_program, class_weight,
                                                                      option):
    X, y = load(data_dir, "digits.train")
    ours = forest.LinearSVC(class_weight=class_weight, random_state=3).fit(X, y)
    path = tmp_path / "digits.model"
    done = run_program("fit", "-s", "2", "-l", "all", "-W", option,
                       os.path.join(data_dir, "digits.train"), path, seed=3)
    assert done.returncode == 0, done.stderr
    np.testing.assert_allclose(ours.coef_, forest.load(path).coef_, rtol=1e-9, atol=1e-12)


def test_labels_of_any_kind_and_dense_or_sparse_input_train_alike(data_dir):
    X, y = load(data_dir, "heart_scale.train")
    names = np.where(y == 1, "present", "absent")
    by_sign = forest.LinearSVC(random_state=2).fit(X, y)
    by_name = forest.LinearSVC(random_state=2).fit(X.toarray(), names)
    by_csc = forest.LinearSVC(random_state=2).fit(sp.csc_matrix(X, dtype=np.float32), names)
    assert by_name.classes_.tolist() == ["absent", "present"]
    np.testing.assert_array_equal(by_sign.coef_, by_name.coef_)
    np.testing.assert_allclose(by_sign.coef_, by_csc.coef_, rtol=1e-5, atol=1e-6)
    assert set(by_name.predict(X)) <= {"absent", "present"}
    with pytest.raises(ValueError, match="integer class labels"):
        by_name.save("unused.model")


def test_unsorted_and_repeated_csr_indices_are_summed_first(data_dir):
    # A CSR matrix whose row holds column 2 twice and out of order: training sees their sum.
    X = sp.csr_matrix((np.array([1.0, 0.5, 0.5, -1.0]), np.array([2, 0, 2, 1]),
                       np.array([0, 3, 4])), shape=(2, 3))
    canonical = X.copy()
    canonical.sum_duplicates()
    y = np.array([1, -1])
    a = forest.LinearSVC(random_state=1).fit(X, y)
    b = forest.LinearSVC(random_state=1).fit(canonical, y)
    np.testing.assert_array_equal(a.coef_, b.coef_)
    assert not X.has_canonical_format  # the caller's matrix is left as it was


def test_class_weight_multiplies_the_cost_of_a_class(data_dir):
    X, y = load(data_dir, "heart_scale.train")
    # The positives at twice the cost of the negatives is C = 1 with weight 2 on class 1.
    weighted = forest.LinearSVC(class_weight={1: 2.0, -1: 1.0}, random_state=4).fit(X, y)
    scaled = forest.LinearSVC(C=0.5, class_weight={1: 4.0, -1: 2.0}, random_state=4).fit(X, y)
    np.testing.assert_allclose(weighted.coef_, scaled.coef_, rtol=1e-12)
    plain = forest.LinearSVC(random_state=4).fit(X, y)
    assert (weighted.predict(X) == 1).sum() > (plain.predict(X) == 1).sum()
    balanced = forest.LinearSVC(class_weight="balanced", random_state=4).fit(X, y)
    assert balanced.coef_.shape == plain.coef_.shape


def test_bias_learns_an_intercept():
    # Two classes split at x0 = 5, far from the origin: only a boundary off the origin splits them.
    rng = np.random.RandomState(0)
    X = rng.randn(400, 2) + 5.0
    y = (X[:, 0] > 5.0).astype(int)
    without = forest.LinearSVC(random_state=1).fit(X, y)
    with_bias = forest.LinearSVC(bias=1, random_state=1, tol=1e-3).fit(X, y)
    assert without.intercept_[0] == 0.0 and with_bias.intercept_[0] < 0.0
    assert with_bias.score(X, y) > 0.95 > without.score(X, y)
    assert with_bias.decision_function(X) == pytest.approx(X @ with_bias.coef_[0]
                                                           + with_bias.intercept_[0])


# Parameters forestFit refuses, the option it names, and its command-line option and value.
BAD_PARAMETERS = [
    ({"C": -1}, ["-c", "-1"]),
    ({"C": float("inf")}, ["-c", "inf"]),
    ({"tol": 0}, ["-e", "0"]),
    ({"max_iter": 0}, ["-i", "0"]),
    ({"max_iter": 2.5}, ["-i", "2.5"]),
    ({"truncation": 0}, ["-T", "0"]),
    ({"bias": 2e6}, ["-B", "2000000.0"]),
    ({"C": 1e200, "class_weight": {1: 1e100, -1: 1.0}}, ["-c", "1e200", "-W", "-1:1,1:1e100"]),
]


@pytest.mark.parametrize("parameters, options", BAD_PARAMETERS)
def test_bad_parameters_give_forestfits_messages(data_dir, run_program, parameters, options):
    X, y = load(data_dir, "heart_scale.train")
    with pytest.raises(ValueError) as refused:
        forest.LinearSVC(**parameters).fit(X, y)
    done = run_program("fit", "-s", "2", *options, os.path.join(data_dir, "heart_scale.train"),
                       "unused.model")
    assert done.returncode == 1
    assert done.stderr.startswith(str(refused.value) + "\n")


@pytest.mark.parametrize("parameters, message", [
    ({"loss": "hinge", "solver": "trust_region"}, "squared hinge loss only"),
    ({"loss": "log"}, "loss must be"),
    ({"method": "cccp"}, "method must be"),
    ({"n_jobs": 0}, "n_jobs must be"),
])
def test_choices_outside_the_lists_are_refused(data_dir, parameters, message):
    X, y = load(data_dir, "heart_scale.train")
    with pytest.raises(ValueError, match=message):
        forest.LinearSVC(**parameters).fit(X, y)


def test_fits_on_threads_of_their_own_give_the_models_of_fits_in_turn(data_dir):
    # Training runs without the GIL: models trained at once must not share any state.
    X, y = load(data_dir, "manpages.train")
    settings = [dict(random_state=s, loss=loss) for s in (1, 2) for loss in ("hinge",
                                                                            "squared_hinge")]
    alone = [forest.LinearSVC(**k).fit(X, y).coef_ for k in settings]
    together = [None] * len(settings)

    def fit(i):
        together[i] = forest.LinearSVC(**settings[i]).fit(X, y).coef_

    threads = [threading.Thread(target=fit, args=(i,)) for i in range(len(settings))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(a, b)


def test_weights_beyond_memory_raise_memory_error(tmp_path):
    # Under an address space limit, a model of 2^30 features (8 GiB of weights) cannot be made.
    script = (
        "import resource, numpy as np, scipy.sparse as sp, forest\n"
        "resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\n"
        "X = sp.csr_matrix((np.ones(2), np.array([0, 1]), np.array([0, 1, 2])), "
        "shape=(2, 1 << 30))\n"
        "try:\n"
        "    forest.LinearSVC().fit(X, np.array([1, -1]))\n"
        "except MemoryError as e:\n"
        "    print('MemoryError:', e)\n")
    import subprocess
    import sys
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=False)
    assert done.stdout.startswith("MemoryError: out of memory while training"), done.stderr
