// zyn_bench_load <command> [--name value ...]: the wire tools of bench/run
// and scripts/soak. Figures go to standard output as "name=value" lines.

#include <iostream>
#include <map>

#include "bench.h"

int main(int argc, char** argv) {
  using namespace zyn::bench;
  // Each command name maps to a function that takes the parsed arguments and returns the exit
  // code; std::map keeps the usage list below sorted by name.
  const std::map<std::string, int (*)(const Args&)> commands{
      {"echo-server", echoServer},
      {"tcp", tcpLoad},
      {"hold", holdSessions},
      {"provider-read", providerRead},
      {"apply", applyInserts},
      {"soak", soak},
      {"query-loop", queryLoop},
      {"genid-loop", genIdLoop},
      {"direct-fetch", directFetch},
      {"prepared-inserts", preparedInserts},
      {"login-guess", loginWhileGuessing},
      {"attach-hold", attachHold},
  };
  // A missing or unknown command prints every known name and exits with 2, apart from the 1 of a
  // command that threw.
  if (argc < 2 || !commands.contains(argv[1])) {
    std::cerr << "usage: zyn_bench_load <command> [--name value ...]; commands:";
    for (auto& [name, f] : commands) std::cerr << " " << name;
    std::cerr << "\n";
    return 2;
  }
  try {
    // Args starts reading at index 2, past the program's and the command's names.
    return commands.at(argv[1])(Args(argc, argv, 2));
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
}
