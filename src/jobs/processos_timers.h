#pragma once
// The timer-process runner: small periodic duties of the server run as
// timer processes on one registered thread, each called over and over and
// doing its work only when its own period has passed. An error of one
// process goes to the event log and never stops the others.

#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/thread_registry.h"

namespace zyn::jobs {

class AmbienteTarefas;

class TProcessoTimer {
 public:
  virtual ~TProcessoTimer() = default;
  virtual std::string className() const = 0;
  // Returns at once while the process's period has not passed.
  virtual void executa() = 0;
};

class TThreadProcessosTimers final : public platform::WorkerThread {
 public:
  static constexpr std::chrono::milliseconds kIntervalo{10};

  explicit TThreadProcessosTimers(AmbienteTarefas& ambiente);
  ~TThreadProcessosTimers() override;
  std::string className() const override { return "TThreadProcessosTimers"; }

  // The runner owns the process from here on.
  void addProcesso(std::unique_ptr<TProcessoTimer> processo);

 protected:
  void execute(std::stop_token stop) override;

 private:
  AmbienteTarefas& ambiente_;
  std::mutex FCS_;
  std::vector<std::unique_ptr<TProcessoTimer>> FListaProcessos_;
};

// The runner of the jobs' state: made, registered and started on the first
// call.
TThreadProcessosTimers& ThreadProcessosTimers(AmbienteTarefas& ambiente);

}  // namespace zyn::jobs
