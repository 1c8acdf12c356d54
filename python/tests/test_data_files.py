"""Data files from Python: read by the suite's parser, shuffled as forestMix shuffles them and
indexed as forestGrow indexes them, and training from the index as forestFit -s 0 trains."""
import filecmp
import gzip
import os
import shutil

import numpy as np
import pytest
from sklearn.datasets import load_svmlight_file

import forest


def test_load_svmlight_reads_what_scikit_learn_reads_plain_or_gzip(data_dir, tmp_path):
    path = os.path.join(data_dir, "manpages.train")
    compressed = tmp_path / "manpages.train.gz"
    with open(path, "rb") as plain, gzip.open(compressed, "wb") as packed:
        shutil.copyfileobj(plain, packed)
    X_sk, y_sk = load_svmlight_file(path, zero_based=True)
    for source in (path, compressed):
        for n_jobs in (1, 4):
            X, y = forest.load_svmlight(source, n_jobs=n_jobs)
            assert X.format == "csr" and X.dtype == np.float64 and y.dtype == np.int32
            assert X.shape == X_sk.shape
            assert (X != X_sk).nnz == 0
            np.testing.assert_array_equal(y, y_sk)
    wide, _ = forest.load_svmlight(path, n_features=5000)
    assert wide.shape == (X_sk.shape[0], 5000)
    with pytest.raises(ValueError, match="not below n_features=10"):
        forest.load_svmlight(path, n_features=10)


# Data files that forestFit refuses, by their text (None: no file at all).
BAD_FILES = [
    (None, "missing"),
    ("1 1:0.5\n-1 2:x\n", "no readable value"),
    ("1 1:0.5\nyes 2:1\n", "is not an integer"),
    ("1 2:1 2:3\n", "is repeated"),
    ("# only a comment\n", "holds no instance"),
]


@pytest.mark.parametrize("text, what", BAD_FILES)
def test_load_svmlight_refuses_what_forestfit_refuses_with_its_message(tmp_path, run_program,
                                                                        text, what):
    path = tmp_path / "data.txt"
    if text is not None:
        path.write_text(text)
    with pytest.raises(ValueError) as refused:
        forest.load_svmlight(path)
    done = run_program("fit", "-s", "2", path, tmp_path / "unused.model")
    assert done.returncode == 1
    assert done.stderr == str(refused.value) + "\n"


def test_shuffle_writes_forestmixs_permutation_at_the_same_seed(data_dir, tmp_path, run_program):
    source = os.path.join(data_dir, "heart_scale")
    forest.shuffle(source, tmp_path / "python.txt", 50, random_state=9)
    done = run_program("mix", source, tmp_path / "program.txt", 50, seed=9)
    assert done.returncode == 0, done.stderr
    assert filecmp.cmp(tmp_path / "python.txt", tmp_path / "program.txt", shallow=False)
    X, y = forest.load_svmlight(source)
    Xs, ys = forest.load_svmlight(tmp_path / "python.txt")
    rows = sorted(zip(y.tolist(), map(tuple, X.toarray().tolist())))
    assert rows == sorted(zip(ys.tolist(), map(tuple, Xs.toarray().tolist())))
    assert ys.tolist() != y.tolist()
    with pytest.raises(ValueError, match="block_size must be"):
        forest.shuffle(source, tmp_path / "unused.txt", 0)


def test_index_and_indexed_training_are_forestgrows_and_forestfits(data_dir, tmp_path,
                                                                   run_program):
    source = os.path.join(data_dir, "breast_cancer.train")
    forest.build_index(source, tmp_path / "python.index", 100, 4)
    done = run_program("grow", source, 100, 4, tmp_path / "program.index")
    assert done.returncode == 0, done.stderr
    comparison = filecmp.dircmp(tmp_path / "python.index", tmp_path / "program.index")
    assert not comparison.diff_files and not comparison.left_only and not comparison.right_only

    model = forest.IndexedSVC(cache=1000, batch=100, random_state=3).fit(tmp_path / "python.index")
    # Like -l all, the estimator scans the index for its labels first, then trains: the model of
    # the larger class is that of -l all.
    done = run_program("fit", "-s", "0", "-l", "all", "-m", "1000", "-n", "100",
                       tmp_path / "python.index", tmp_path / "program.model", seed=3)
    assert done.returncode == 0, done.stderr
    np.testing.assert_array_equal(model.coef_[0], forest.load(tmp_path / "program.model").coef_[1])
    assert model.classes_.tolist() == [-1, 1]
    X, y = forest.load_svmlight(os.path.join(data_dir, "breast_cancer.test"),
                                n_features=model.n_features_in_)
    assert model.score(X, y) > 0.95


def test_indexed_training_of_many_classes_and_its_refusals(data_dir, tmp_path):
    forest.build_index(os.path.join(data_dir, "digits.train"), tmp_path / "digits.index", 500, 4)
    model = forest.IndexedSVC(cache=2000, random_state=1).fit(tmp_path / "digits.index")
    assert model.classes_.tolist() == list(range(10)) and model.coef_.shape == (10, 65)
    X, y = forest.load_svmlight(os.path.join(data_dir, "digits.test"), n_features=65)
    assert model.score(X, y) > 0.85
    with pytest.raises(ValueError, match="is a data file, not an index directory"):
        forest.IndexedSVC().fit(os.path.join(data_dir, "digits.train"))
    with pytest.raises(ValueError, match=r"the memory limit \(-m\) must be"):
        forest.IndexedSVC(cache=0).fit(tmp_path / "digits.index")
    with pytest.raises(ValueError, match="tree_width must be"):
        forest.build_index(os.path.join(data_dir, "digits.train"), tmp_path / "x.index", 10, 0)
