// The host program: hands the arguments to the platform and runs.
#include "platform/host/host.h"
#include "run/run.h"

int main(int argc, char** argv) {
  HostSetArguments(argc, argv);
  RunConversion();
  return 0;
}
