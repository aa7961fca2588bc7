// The conversion run: banner, argument check, and the guarded stages from the
// template to the written image, each failure shown as one fixed message.
#pragma once

#include "palette/line_text.h"

namespace sovrelin {

// The exit status of a run that reported its own failure.
inline constexpr int FailedRunStatus = 2;

extern bool ErrorFlag;
extern bool RotateFlag;
extern LineText HeaderLine;

void ConversionRun();

}  // namespace sovrelin
