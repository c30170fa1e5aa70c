// Drives the console routines for the console tests: each argument is one
// step, "line:TEXT", "counter:TEXT", "done", "grey" or "raw:TEXT".
#include <cstring>
#include <string>

#include "io/console.h"
#include "io/process.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string step = argv[i];
    std::string text = step.substr(step.find(':') + 1);
    if (step.starts_with("line:")) qf::ConsoleLine(text);
    if (step.starts_with("counter:")) qf::ConsoleCounter(text);
    if (step == "done") qf::ConsoleCounterDone();
    if (step == "grey") qf::ConsoleSetLightGrey();
    if (step.starts_with("raw:")) qf::WriteStdoutRaw(text.data(), text.size());
    if (step.starts_with("crline:")) qf::WriteConsoleLine(text);
  }
  qf::ExitProcess(7);
}
