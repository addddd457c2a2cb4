#pragma once
// The process-wide list of long-running worker threads, so that a stop or an
// announced restart can ask them all to end, wait for them and free them.
// Every wait here is bounded: a thread that ignores the request to end is
// reported in the process log and left to finish on its own, never waited
// for without end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/text/datetime.h"

namespace zyn {
class TGravaLogArquivoTXT;
}

namespace zyn::platform {

class NamedLocks;
class ThreadRegistry;

// A worker thread that the registry can stop. Made with std::make_shared;
// while its work runs it keeps itself alive, so dropping the last outside
// reference to a thread still running never frees it under its own feet:
// the object goes when the work ends.
class WorkerThread : public std::enable_shared_from_this<WorkerThread> {
 public:
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // The name the process log shows for the thread.
  virtual std::string className() const = 0;

  void start();
  // Asks the work to end (its stop token); nothing more.
  void terminate() { stop_.request_stop(); }
  bool terminated() const { return stop_.stop_requested(); }
  bool started() const { return started_; }
  bool finished() const { return finished_; }
  // The thread's kernel id (gettid) once its work has begun, waiting at
  // most `limite` for that after a start; 0 when not known by then.
  int idSistema(std::chrono::milliseconds limite) const;

 protected:
  // What becomes of the thread's place in a registry when its work ends. A
  // thread stays listed until the registry drops the finished ones (the next
  // adicionarThread, freeThreads); a long-lived worker made by its starter
  // leaves as its work ends, however it ends, so no list shows it after.
  enum class OnEnd { StayListed, LeaveRegistry };

  explicit WorkerThread(OnEnd onEnd = OnEnd::StayListed) : onEnd_(onEnd) {}
  virtual void execute(std::stop_token stop) = 0;

 private:
  friend class ThreadRegistry;

  const OnEnd onEnd_;
  // The registry a LeaveRegistry thread was added to; it outlives the work,
  // as the stop waits for the threads it lists.
  std::atomic<ThreadRegistry*> registry_{nullptr};
  std::stop_source stop_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex idMutex_;
  mutable std::condition_variable idReady_;
  int systemId_ = 0;
  std::thread thread_;
};

class ThreadRegistry {
 public:
  // The longest aguardarThreads waits in all, the longest freeThreads waits
  // for each thread, and the longest removeThread waits for the list.
  static constexpr std::chrono::milliseconds kEsperaMaxima{30000};
  static constexpr std::chrono::milliseconds kEsperaLiberar{5000};
  static constexpr std::chrono::milliseconds kEsperaRemover{30000};
  // After this, the wait reports each thread in the process log.
  static constexpr std::chrono::milliseconds kAvisoAposMs{5000};

  // `log` is the process's text log: its entries go to the running program's
  // log named by process id.
  ThreadRegistry(TGravaLogArquivoTXT& log, const Clock& clock, Sleeper& sleeper);
  ThreadRegistry(const ThreadRegistry&) = delete;
  ThreadRegistry& operator=(const ThreadRegistry&) = delete;

  // Also drops the listed threads whose work has ended.
  void adicionarThread(std::shared_ptr<WorkerThread> prThread);
  // Removes the first occurrence; nothing when not listed. Gives up (and the
  // thread stays listed) when the list stays held beyond kEsperaRemover.
  void removeThread(const WorkerThread* prThread);
  // Asks every listed thread to end.
  void pararThreads();
  // Waits, up to `limite`, while listed threads still run, reporting the
  // service's status every 500 ms so the service manager keeps waiting.
  // Returns whether every listed thread has ended.
  bool aguardarThreads(const std::function<void()>& reportStatus,
                       std::chrono::milliseconds limite = kEsperaMaxima);
  // Takes every thread off the list, asks it to end and waits up to
  // kEsperaLiberar for it; one still running is reported and left to end on
  // its own.
  void freeThreads();

  size_t size() const;
  std::vector<std::shared_ptr<WorkerThread>> threads() const;

  // The restart notice's name among the named locks.
  static constexpr std::string_view kTravaNotificarReinicio = "Global\\NotificarReinicio";
  // Whether a server restart has been announced: some process holds the
  // notice's named lock. False while no named locks are set.
  bool NotificadoReinicio() const;
  // The installation's named locks (run/); must outlive the registry.
  void setTravasNomeadas(const NamedLocks* travas) { locks_.store(travas); }

 private:
  void logar(std::string_view texto);
  int64_t tick() const;

  TGravaLogArquivoTXT& log_;
  const Clock& clock_;
  Sleeper& sleeper_;
  mutable std::timed_mutex CSListaThreadsAtivas_;
  std::vector<std::shared_ptr<WorkerThread>> ListaThreadsAtivas_;
  std::atomic<const NamedLocks*> locks_{nullptr};
};

}  // namespace zyn::platform
