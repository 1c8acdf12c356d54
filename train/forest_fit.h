#pragma once

#include "common/status.h"
#include "train/param.h"

// forestFit once its command line is read: builds the objective and inner optimizer, runs the
// chosen training method, prints the summary on standard output and saves the model file. The
// driver holds its own copy of the parameters for the whole run.
Status runForestFit(Param param);
