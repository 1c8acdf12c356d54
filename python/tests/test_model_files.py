"""Model files shared with the programs: a model trained in Python scores in forestScore as it
predicts in Python, and a forestFit model predicts in Python as forestScore scores it."""
import os

import numpy as np
import pytest

import forest


def score_file(run_program, data_dir, tmp_path, test_name, model_path):
    """forestScore's predictions (one per test instance) and its accuracy."""
    predictions = tmp_path / "predictions"
    done = run_program("score", os.path.join(data_dir, test_name), model_path, predictions)
    assert done.returncode == 0, done.stderr
    accuracy = next(float(line.split()[1]) for line in done.stdout.splitlines()
                    if line.startswith("accuracy= "))
    return np.loadtxt(predictions, dtype=int), accuracy


def scored_set(data_dir, name, n_features):
    return forest.load_svmlight(os.path.join(data_dir, name), n_features=n_features)


# (training file, test file, estimator settings)
TRAINED_IN_PYTHON = [
    ("heart_scale.train", "heart_scale.test", {}),
    ("heart_scale.train", "heart_scale.test", {"bias": 1, "loss": "squared_hinge"}),
    ("digits.train", "digits.test", {}),
    ("digits.train", "digits.test", {"bias": 2, "method": "ramp"}),
]


@pytest.mark.parametrize("train, test, settings", TRAINED_IN_PYTHON)
def test_a_model_trained_in_python_scores_alike_in_forestscore(data_dir, tmp_path, run_program,
                                                               train, test, settings):
    X, y = forest.load_svmlight(os.path.join(data_dir, train))
    model = forest.LinearSVC(random_state=1, **settings).fit(X, y)
    path = tmp_path / "python.model"
    model.save(path)
    predictions, accuracy = score_file(run_program, data_dir, tmp_path, test, path)
    X_test, y_test = scored_set(data_dir, test, X.shape[1])
    ours = model.predict(X_test)
    if model.coef_.shape[0] == 1:  # forestScore writes the sign: 1 for class classes_[1]
        ours = np.where(ours == model.classes_[1], 1, -1)
    np.testing.assert_array_equal(predictions, ours)
    assert model.score(X_test, y_test) == pytest.approx(accuracy, abs=1e-6)


# (training file, test file, forestFit options)
TRAINED_BY_FORESTFIT = [
    ("heart_scale.train", "heart_scale.test", ["-s", "2"]),
    ("breast_cancer.train", "breast_cancer.test", ["-s", "1", "-S", "1", "-B", "1"]),
    ("digits.train", "digits.test", ["-s", "2", "-l", "all", "-B", "1"]),
]


@pytest.mark.parametrize("train, test, options", TRAINED_BY_FORESTFIT)
def test_a_forestfit_model_predicts_in_python_as_forestscore_scores_it(data_dir, tmp_path,
                                                                       run_program, train, test,
                                                                       options):
    path = tmp_path / "forestfit.model"
    done = run_program("fit", *options, os.path.join(data_dir, train), path)
    assert done.returncode == 0, done.stderr
    predictions, accuracy = score_file(run_program, data_dir, tmp_path, test, path)
    model = forest.load(path)
    X_test, y_test = scored_set(data_dir, test, model.n_features_in_)
    np.testing.assert_array_equal(predictions, model.predict(X_test))
    if model.coef_.shape[0] == 1:
        assert model.classes_.tolist() == [-1, 1]
    else:
        assert model.score(X_test, y_test) == pytest.approx(accuracy, abs=1e-6)


def test_save_and_load_keep_every_weight_and_the_classes(data_dir, tmp_path):
    X, y = forest.load_svmlight(os.path.join(data_dir, "digits.train"))
    for labels, rest in ((y, None), (np.where(y == 3, 7, -2), -2)):
        model = forest.LinearSVC(bias=1.5, random_state=2).fit(X, labels)
        model.save(tmp_path / "m.model")
        loaded = forest.load(tmp_path / "m.model", **({} if rest is None else
                                                      {"rest_label": rest}))
        np.testing.assert_array_equal(loaded.classes_, model.classes_)
        np.testing.assert_array_equal(loaded.coef_, model.coef_)
        np.testing.assert_allclose(loaded.intercept_, model.intercept_, rtol=1e-15)
        assert loaded.bias == 1.5 and loaded.n_features_in_ == X.shape[1]
        np.testing.assert_array_equal(loaded.predict(X), model.predict(X))


def test_model_files_that_cannot_be_read_give_the_programs_messages(tmp_path):
    with pytest.raises(ValueError, match="^read model fails$"):
        forest.load(tmp_path / "missing.model")
    broken = tmp_path / "broken.model"
    broken.write_text("classes: 1 2\nclass: 1\n3\n0:1 \n")
    with pytest.raises(ValueError, match="broken.model"):
        forest.load(broken)
    single = tmp_path / "single.model"
    single.write_text("class: 1\n2\n0:1 1:-1 \n")
    with pytest.raises(ValueError, match="rest_label must differ"):
        forest.load(single, rest_label=1)
    assert forest.load(single).predict(np.array([[1.0, 0.0], [0.0, 1.0]])).tolist() == [1, -1]
