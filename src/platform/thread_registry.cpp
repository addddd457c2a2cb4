/*
 * Runs worker threads that keep themselves alive through the shared pointer their own lambda
 * holds, and keeps the registry that lists them under a timed mutex. A thread records its kernel
 * id, runs execute with its stop token, leaves its registry if it is LeaveRegistry, then marks
 * itself finished. pararThreads only requests stops, aguardarThreads polls copies of the list, and
 * freeThreads drains it one thread at a time; log failures are swallowed.
 */
#include "platform/thread_registry.h"

#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "common/diagnostics/text_log.h"
#include "platform/named_lock.h"

namespace zyn::platform {

WorkerThread::~WorkerThread() {
  stop_.request_stop();
  // The last reference may be dropped by the work itself as it ends.
  if (thread_.joinable()) {
    // When the lambda's reset drops the last reference, this destructor runs on the thread itself,
    // and joining there would throw, so it detaches; elsewhere the join only waits for the
    // lambda's short tail.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void WorkerThread::start() {
  // Needs the object to be owned by a shared_ptr; the copy makes the thread own the object until
  // its work ends.
  auto self = shared_from_this();
  // Set before the thread exists, so the waits never see a running thread as unstarted.
  started_ = true;
  thread_ = std::thread([self, token = stop_.get_token()]() mutable {
    {
      std::lock_guard lock(self->idMutex_);
      self->systemId_ = static_cast<int>(::gettid());
    }
    self->idReady_.notify_all();
    // Exceptions are swallowed, so the removal and finished_ still happen instead of the process
    // ending.
    try {
      self->execute(token);
    } catch (...) {
    }
    if (ThreadRegistry* registry = self->registry_.load()) registry->removeThread(self.get());
    self->finished_ = true;
    self.reset();
  });
}

int WorkerThread::idSistema(std::chrono::milliseconds limite) const {
  std::unique_lock lock(idMutex_);
  // Gives back 0 when the limit passes before the thread has stored its id.
  idReady_.wait_for(lock, limite, [this] { return systemId_ != 0; });
  return systemId_;
}

ThreadRegistry::ThreadRegistry(TGravaLogArquivoTXT& log, const Clock& clock, Sleeper& sleeper)
    : log_(log), clock_(clock), sleeper_(sleeper) {}

void ThreadRegistry::logar(std::string_view texto) {
  try {
    log_.setLog(texto, true, true, true);
  } catch (...) {
    // a stop goes on even when its log cannot be written
  }
}

int64_t ThreadRegistry::tick() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.steadyNow().time_since_epoch()).count();
}

void ThreadRegistry::adicionarThread(std::shared_ptr<WorkerThread> prThread) {
  // Set before the thread is listed; a thread ending earlier finds nothing to remove, is listed
  // already finished and is dropped by the next call.
  if (prThread && prThread->onEnd_ == WorkerThread::OnEnd::LeaveRegistry) prThread->registry_.store(this);
  std::lock_guard lock(CSListaThreadsAtivas_);
  // Threads whose work has ended leave here: a server that starts a worker
  // per session or per request would otherwise keep every one it ever ran.
  std::erase_if(ListaThreadsAtivas_, [](const auto& t) { return t && t->started() && t->finished(); });
  ListaThreadsAtivas_.push_back(std::move(prThread));
}

void ThreadRegistry::removeThread(const WorkerThread* prThread) {
  std::unique_lock lock(CSListaThreadsAtivas_, std::defer_lock);
  // Bounded, so an ending thread is not held up for long while a stop holds the list.
  if (!lock.try_lock_for(kEsperaRemover)) return;
  auto it = std::find_if(ListaThreadsAtivas_.begin(), ListaThreadsAtivas_.end(),
                         [&](const auto& t) { return t.get() == prThread; });
  if (it != ListaThreadsAtivas_.end()) ListaThreadsAtivas_.erase(it);
}

void ThreadRegistry::pararThreads() {
  std::lock_guard lock(CSListaThreadsAtivas_);
  for (const auto& t : ListaThreadsAtivas_) {
    if (!t) continue;
    logar("TServidorZYNServico.pararThreads: " + t->className());
    t->terminate();
  }
}

bool ThreadRegistry::aguardarThreads(const std::function<void()>& reportStatus,
                                     std::chrono::milliseconds limite) {
  const auto t0 = clock_.steadyNow();
  const auto passou = [&](std::chrono::milliseconds ms) { return clock_.steadyNow() - t0 >= ms; };
  for (;;) {
    // A copy: a thread that ends takes itself off the list, which it could
    // not do while the wait held the list's lock.
    std::vector<std::shared_ptr<WorkerThread>> lista;
    {
      std::lock_guard lock(CSListaThreadsAtivas_);
      lista = ListaThreadsAtivas_;
    }
    bool algumaViva = false;
    for (const auto& t : lista) {
      if (!t) continue;
      const bool aviso = passou(kAvisoAposMs);
      if (aviso) logar(fmt::format("Aguardando thread {}(getTickCount {})", t->className(), tick()));
      if (!t->started() || t->finished()) {
        if (aviso) logar(fmt::format("Thread finalizou {}(getTickCount {})", t->className(), tick()));
        continue;
      }
      algumaViva = true;
      if (aviso) logar(fmt::format("Thread ainda ativa {}(getTickCount {})", t->className(), tick()));
      // Each live thread costs 500 ms and one report, so three live threads make a 1.5 s round;
      // the limit is checked only after a round, so the wait can exceed it.
      sleeper_.sleepFor(std::chrono::milliseconds(500));
      if (reportStatus) reportStatus();
    }
    if (!algumaViva) return true;
    if (passou(limite)) return false;
  }
}

void ThreadRegistry::freeThreads() {
  for (;;) {
    std::shared_ptr<WorkerThread> t;
    {
      std::lock_guard lock(CSListaThreadsAtivas_);
      if (ListaThreadsAtivas_.empty()) return;
      // The lock is released before waiting, so the ending thread's removeThread is not blocked.
      t = std::move(ListaThreadsAtivas_.front());
      ListaThreadsAtivas_.erase(ListaThreadsAtivas_.begin());
    }
    if (t) {
      t->terminate();
      const auto t0 = clock_.steadyNow();
      while (t->started() && !t->finished() && clock_.steadyNow() - t0 < kEsperaLiberar)
        sleeper_.sleepFor(std::chrono::milliseconds(10));
      if (t->started() && !t->finished())
        logar(fmt::format("Thread ainda ativa {}(getTickCount {})", t->className(), tick()));
      // Dropping this reference neither stops nor joins a running thread; its own reference keeps
      // it until execute returns.
      t.reset();  // a running thread keeps itself until its work ends
    }
    sleeper_.sleepFor(std::chrono::milliseconds(100));
  }
}

size_t ThreadRegistry::size() const {
  std::lock_guard lock(CSListaThreadsAtivas_);
  return ListaThreadsAtivas_.size();
}

std::vector<std::shared_ptr<WorkerThread>> ThreadRegistry::threads() const {
  std::lock_guard lock(CSListaThreadsAtivas_);
  return ListaThreadsAtivas_;
}

bool ThreadRegistry::NotificadoReinicio() const {
  const NamedLocks* travas = locks_.load();
  return travas != nullptr && travas->exists(kTravaNotificarReinicio);
}

}  // namespace zyn::platform
