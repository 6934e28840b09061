// The replay viewer: a window that opens a recording of controller-library
// calls, replays it against the simulated controller and shows the recorded
// positions as a path, the call log with the divergences marked, and a time
// slider that plays the recording.
#pragma once

#include "replay.h"

#include <string>

namespace k418replay {

// Creates the application object, shows the texts in the language the
// program would (its settings' [Programm] Sprache, then the environment),
// opens the recording at path (none when empty) in the viewer's window and
// runs the event loop. The event loop's exit code.
int RunViewer(int &argc, char **argv, const std::string &path, const Options &options);

}  // namespace k418replay
