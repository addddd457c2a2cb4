#pragma once
// The base of the portal client threads (the vendor portal's and the
// invoice-notice thread, the payment-guide download): a worker thread that
// is registered with the service's thread registry from its creation, so
// that the stop ends it, and that carries a lock, a log list and a log
// switch for its subclasses. The base itself uses none of the three.

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/core/critical_section.h"
#include "platform/thread_registry.h"

namespace zyn::gov_portals {

class TThreadComVariaveisPublicas : public platform::WorkerThread {
 public:
  // Makes the thread, registers it and, unless CreateSuspended, starts it.
  // The registry shares ownership: it frees the thread after the stop.
  template <class T, class... A>
  static std::shared_ptr<T> Create(bool CreateSuspended, platform::ThreadRegistry& registro,
                                   A&&... argumentos) {
    auto thread = std::make_shared<T>(std::forward<A>(argumentos)...);
    registro.adicionarThread(thread);
    if (!CreateSuspended) thread->start();
    return thread;
  }

  bool SalvaLog() const { return FSalvaLog_.load(); }
  void setSalvaLog(bool valor) { FSalvaLog_.store(valor); }

 protected:
  TThreadComVariaveisPublicas() = default;

  std::atomic<bool> FSalvaLog_{false};
  TCriticalSectionZYN FCriticalSection_;
  std::vector<std::string> FStrinList_LOG_;  // under FCriticalSection_
};

}  // namespace zyn::gov_portals
