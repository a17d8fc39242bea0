// Running a formed command line through the shell and reading its status.
#pragma once

namespace updt {
// Runs the line with system(3). Returns the exit code, -1 when the shell
// could not be started, and 128 + the signal number when the shell was
// killed, so that a killed command never reads as a success.
int RunShell(const char *cmd);
}  // namespace updt
