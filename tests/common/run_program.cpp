/*
 * Runs a project program through the shell with its standard output and errors redirected into two
 * files in the given folder, then reads both files back whole into an Outcome together with the
 * exit status.
 */
#include "run_program.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace k418test {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome RunInGerman(const std::string &program, const std::string &args, const std::string &folder)
{
    const std::string out = folder + "/stdout.txt", err = folder + "/stderr.txt";
    // LANGUAGE=de before the command sets it for that one child only, so the test process's own
    // environment stays as it was.
    const std::string cmd = "LANGUAGE=de '" + program + "' " + args + " >'" + out + "' 2>'" + err + "'";
    Outcome r;
    const int raw = std::system(cmd.c_str());
    // std::system answers a wait status; a program ended by a signal does not count as exited and
    // gives -1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

}  // namespace k418test
