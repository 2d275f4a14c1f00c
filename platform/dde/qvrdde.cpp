// qvrdde: a small command-line DDE client. It opens one conversation and
// runs the transactions named on its command line in order, printing each
// answer on its own line, so that scripts and tests drive the programs:
//
//   qvrdde [-t ms] [-f FORMAT] SERVICE TOPIC TRANSACTION...
//     request ITEM          prints the answer
//     poke ITEM DATA
//     execute COMMAND
//     ackpoke ITEM DATA     waits for the server's acknowledgement and prints
//     ackexecute COMMAND    it: taken, refused or busy (the data in FORMAT, a
//                           private clipboard format's name; text without -f)
//     advise ITEM COUNT MS  starts a loop on ITEM and prints "ITEM DATA" for
//                           each report until COUNT came or MS passed
//     unadvise ITEM
//     wait MS               handles events (advise reports) for MS
//
// Exit status: 0 all done, 1 usage, 2 no conversation, 3 a transaction failed
// (the rest are not run), 4 fewer advise reports came than asked.
#include <wx/init.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dde/dde.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: qvrdde [-t ms] [-f FORMAT] SERVICE TOPIC {request ITEM | poke ITEM DATA | execute COMMAND |\n"
               "              ackpoke ITEM DATA | ackexecute COMMAND |\n"
               "              advise ITEM COUNT MS | unadvise ITEM | wait MS}...\n");
  return 1;
}

// A count or milliseconds: beyond an int it would wrap round into another
// time (a negative one ends at once), so it is a usage error.
bool number(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' && value >= 0 && value <= INT_MAX;
}

void printLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // A LOGON request carries its password: every user may read a running
  // program's command line, so ours is blanked before anything else runs.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (int i = 1; i < argc; ++i) explicit_bzero(argv[i], std::strlen(argv[i]));
  wxInitializer init;
  if (!init.IsOk()) {
    std::fprintf(stderr, "qvrdde: cannot start\n");
    return 2;
  }
  long timeout = 5000;
  size_t at = 0;
  if (at + 1 < args.size() && args[at] == "-t") {
    if (!number(args[at + 1], timeout)) return usage();
    at += 2;
  }
  std::string format = ostrell::dde::kTextFormat;
  if (at + 1 < args.size() && args[at] == "-f") {
    format = args[at + 1];
    at += 2;
  }
  if (args.size() < at + 2) return usage();
  const std::string service = args[at], topic = args[at + 1];
  at += 2;

  ostrell::dde::Client client;
  std::string error;
  if (!client.connect(service, topic, static_cast<int>(timeout), &error)) {
    std::fprintf(stderr, "qvrdde: %s: %s\n", service.c_str(), error.c_str());
    return 2;
  }
  auto need = [&](size_t count) { return at + count < args.size() + 1 && at + count <= args.size(); };
  while (at < args.size()) {
    const std::string verb = args[at++];
    if (verb == "request" && need(1)) {
      auto answer = client.request(args[at++]);
      if (!answer) {
        std::fprintf(stderr, "qvrdde: request %s: no answer\n", args[at - 1].c_str());
        return 3;
      }
      printLine(*answer);
    } else if (verb == "poke" && need(2)) {
      if (!client.poke(args[at], args[at + 1])) {
        std::fprintf(stderr, "qvrdde: poke %s refused\n", args[at].c_str());
        return 3;
      }
      at += 2;
    } else if (verb == "execute" && need(1)) {
      if (!client.execute(args[at++])) {
        std::fprintf(stderr, "qvrdde: execute refused\n");
        return 3;
      }
    } else if ((verb == "ackpoke" && need(2)) || (verb == "ackexecute" && need(1))) {
      const ostrell::dde::Ack ack = verb == "ackpoke" ? client.pokeAcknowledged(args[at], args[at + 1], format)
                                                      : client.executeAcknowledged(args[at], format);
      at += verb == "ackpoke" ? 2 : 1;
      if (ack == ostrell::dde::Ack::Failed) {
        std::fprintf(stderr, "qvrdde: %s: no acknowledgement\n", verb.c_str());
        return 3;
      }
      printLine(ostrell::dde::ackName(ack));
    } else if (verb == "advise" && need(3)) {
      long count = 0, ms = 0;
      const std::string item = args[at];
      if (!number(args[at + 1], count) || !number(args[at + 2], ms)) return usage();
      at += 3;
      long seen = 0;
      if (!client.startAdvise(item, [&](const std::string& name, const std::string& data) {
            ++seen;
            printLine(name + " " + data);
          })) {
        std::fprintf(stderr, "qvrdde: advise %s refused\n", item.c_str());
        return 3;
      }
      // Say that the loop stands, so that a script may now make the reports come.
      printLine("advising " + item);
      ostrell::dde::Client::pump(static_cast<int>(ms), [&] { return seen >= count || !client.connected(); });
      if (seen < count) return 4;
    } else if (verb == "unadvise" && need(1)) {
      if (!client.stopAdvise(args[at++])) {
        std::fprintf(stderr, "qvrdde: unadvise refused\n");
        return 3;
      }
    } else if (verb == "wait" && need(1)) {
      long ms = 0;
      if (!number(args[at++], ms)) return usage();
      ostrell::dde::Client::pump(static_cast<int>(ms));
    } else {
      return usage();
    }
  }
  client.disconnect();
  return 0;
}
