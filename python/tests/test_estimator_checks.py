"""forest.LinearSVC against scikit-learn's own checks of an estimator."""
from sklearn.utils.estimator_checks import check_class_weight_classifiers, check_estimator

import forest


def test_linear_svc_passes_scikit_learns_estimator_checks():
    check_estimator(forest.LinearSVC())


def test_class_weights_decide_noisy_blobs_once_there_is_an_intercept():
    # The check the default estimator is excused from (its tags say why).
    check_class_weight_classifiers("LinearSVC", forest.LinearSVC(bias=1))
