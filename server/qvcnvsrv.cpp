// qvcnvsrv: the conversion server program. See server/ConvServer.h for its command line.
//
// SIGINT, SIGTERM and SIGHUP are taken on a signal thread (core/EndingSignals.h): the running conversion
// stops at its next poll, the server removes its temporary folder on its way out, and the process ends
// with the signal's own status. Files it makes are private to its user.
#include <sys/stat.h>

#include "core/EndingSignals.h"
#include "server/ConvServer.h"

int main(int argc, char** argv) {
  // Everything the server and its helper programs write holds a person's document text (the text, the
  // pages, the error file): for this user alone.
  ::umask(077);
  StartEndingSignals(nullptr);
  ExitServer(argc, argv);
}
