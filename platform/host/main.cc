// The host program: answers --help and --version, otherwise hands the
// arguments to the platform and runs.
#include "platform/host/host.h"
#include "platform/host/usage.h"
#include "run/run.h"

int main(int argc, char** argv) {
  int status = 0;
  if (AnswerHostOption(argc, argv, &status)) return status;
  HostSetArguments(argc, argv);
  RunConversion();
  return 0;
}
