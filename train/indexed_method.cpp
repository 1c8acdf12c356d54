#include "train/indexed_method.h"

Status runIndexedMethod(const TrainingContext& context, TrainedModel* result) {
  return Status::error("training from an index (-s 0) is not available yet: the index reader is missing; "
                       "use -s 1 or -s 2 on a data file");
}
