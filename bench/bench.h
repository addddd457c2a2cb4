#pragma once
// The tools of the load harness (bench/run, scripts/soak): each subcommand of
// zyn_bench_load prints its figures as "name=value" lines on standard output,
// so the scripts read them without parsing prose.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zyn::bench {

// "--name value" pairs; a flag without value reads as "1".
class Args {
 public:
  Args(int argc, char** argv, int first);
  std::string text(const std::string& name, const std::string& fallback = {}) const;
  int64_t integer(const std::string& name, int64_t fallback) const;
  double number(const std::string& name, double fallback) const;

 private:
  std::map<std::string, std::string> values_;
};

// Latencies in microseconds, merged from every worker.
struct Figures {
  uint64_t calls = 0;
  uint64_t errors = 0;
  double seconds = 0;
  std::vector<uint32_t> latencies;
  std::string firstError;

  // Adds another thread's figures (calls, errors, latencies, the first error).
  void add(const Figures& other);
};
void printFigures(const std::string& prefix, Figures& figures);

void printValue(const std::string& name, double value);
void printValue(const std::string& name, const std::string& value);

int echoServer(const Args& args);
int tcpLoad(const Args& args);
int holdSessions(const Args& args);
int providerRead(const Args& args);
int applyInserts(const Args& args);
int soak(const Args& args);
int loginWhileGuessing(const Args& args);

int queryLoop(const Args& args);
int genIdLoop(const Args& args);
int directFetch(const Args& args);
int preparedInserts(const Args& args);
int attachHold(const Args& args);

}  // namespace zyn::bench
