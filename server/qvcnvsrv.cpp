// qvcnvsrv: the conversion server program. See server/ConvServer.h for its command line.
//
// SIGINT, SIGTERM and SIGHUP are taken on a signal thread (core/EndingSignals.h): the running conversion
// stops at its next poll, the server removes its temporary folder on its way out, and the process ends
// with the signal's own status.
#include "core/EndingSignals.h"
#include "server/ConvServer.h"

int main(int argc, char** argv) {
  StartEndingSignals(nullptr);
  const int Code = ServerMain(argc, argv);
  EndProcessIfSignalled();
  return Code;
}
