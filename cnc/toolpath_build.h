// Follows a CNC program block by block as the interpreter executes it and
// records the moves of the axes 0, 1 and 2 (X, Y and Z with the usual axis
// letters) as a tool path, without a controller: G0 rapid, G1 line, G2/G3
// arc around start + (I, J) in the XY plane, G90/G91 switch the mode, G92
// presets the programmed axes (the path jumps there), G74 references the
// programmed axes (the path jumps to the reference position). An arc whose
// end does not lie on its circle is refused as the controller refuses it.
#pragma once

#include "program_text.h"
#include "toolpath.h"

#include <array>

struct TToolPathBuildOptions {
    // The letter that addresses axis 0..7 in a block.
    std::array<char, 8> axisLabels = {'X', 'Y', 'Z', 'A', 'B', 'C', 'U', 'V'};
    // Where the axes stand before the first block.
    TPathPoint start;
    // The interpreter's mode before the first block (a fresh one is relative).
    bool absolute = false;
    // Where a reference run leaves an axis.
    TPathPoint referencePosition;
};

TToolPath BuildToolPath(const TProgramText &program, const TToolPathBuildOptions &options = {});
