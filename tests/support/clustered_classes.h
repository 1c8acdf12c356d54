#pragma once

#include <string>

namespace testing_support {

// Writes a training and a test file of dense data hard for a linear model without a bias: classes
// classes of about equal share, each a cloud around its own centre in 16 features whose values are
// the whole numbers 0 to 15 (few distinct values, all non-negative). A class whose centre lies
// among the others' cannot be cut off by a hyperplane through the origin, so its one-against-rest
// problem has many outliers of large norm. Labels run from 1 to classes; the same seed writes the
// same files on every platform.
void writeClusteredClasses(const std::string& trainPath, int trainRows, const std::string& testPath,
                           int testRows, int classes, unsigned seed);

}  // namespace testing_support
