/*
 * Binds a model to the SVM objective after a checked downcast.
 */
#include "common/fatal.h"
#include "solvers/objective.h"

void SVMObjective::setModel(Model* m) {
  SVM* svm = dynamic_cast<SVM*>(m);
  if (svm == nullptr) fatal("Error: L2L1SVM objective can be only applied on SVM model");
  model = svm;
}
