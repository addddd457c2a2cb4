#pragma once
// Every exception thrown in the process passes one hook. With the debug
// switch on it writes the exception and its call stack to a file of the
// folder "excecoes" beside the executable; with a handler installed it hands
// the exception to the handler, which decides whether an incident report is
// filed (common/diagnostics/server_exception_handler.h for the server's rules).
//
// How the hook sees every throw: the C++ run time raises every exception
// through __cxa_throw, and this library defines that symbol, forwarding to the
// run time's own after the hook has run. The executable's definition wins over
// the one in libstdc++ for every caller, the standard library's own throws
// included, so nothing has to remember to report. Only objects derived from
// std::exception pass the hook; other types (engine internals that throw and
// catch their own types) go straight through. The run time can reach the
// hook only through one process-wide pointer: the ExceptionHook that tracks
// at the moment. Everything else lives in that object, which the start-up
// creates and destroys.
//
// Class names: project exceptions carry className(); the standard library's
// errors take the names the handlers filter on (exceptionClassName below);
// library errors carry the names of the Windows programs' libraries: socket
// errors "EIdSocketError", HTTP protocol errors "EIdHTTPProtocolException"
// with the status code and the reply text, connect and read time-outs
// "EIdConnectTimeout" and "EIdReadTimeout" (common/net/http_client.h), Firebird
// errors "TDBXError" (database/fb.h), file errors "EInOutError" and the
// stream errors "EFOpenError", "EFCreateError", "EReadError", "EWriteError"
// (common/files/file_stream.h).

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/call_stack.h"
#include "common/diagnostics/incident_reports.h"
#include "common/text/datetime.h"

namespace zyn {

class ExceptionHook;

// The class name an exception carries in exception files, reports and
// handler filters: className() for project exceptions; "EOutOfMemory" for
// std::bad_alloc; "EInOutError" for file-system and stream failures;
// "EOSError" for other system errors; "EConvertError" for std::invalid_argument
// (what the number parsers raise); "ERangeError" for std::out_of_range;
// "Exception" for any other.
std::string exceptionClassName(const std::exception& exception);

// The class name, CR LF, the message, CR LF and the reply text for an HTTP
// protocol error; the class name, " - " and the message for any other.
std::string getClassAndMessage(const std::exception& exception);

// The stack recorded for the last exception thrown in the calling thread;
// empty when none was.
CallStack callStackLocalAtual();

// Appends a class name unless the list already holds it.
struct TClassHelper {
  static void include(std::vector<std::string>& classes, std::string_view className);
};

// The base of the handlers the hook hands exceptions to. Its fields are the
// report's identification, set by the creator before it installs the handler
// and only read afterwards.
class TTratadorExcecoesDeriva {
 public:
  // Starts the hook's tracking; the creator installs the handler with
  // ExceptionHook::instalaTratador. `pasta` is where reports are saved.
  TTratadorExcecoesDeriva(ExceptionHook& hook, std::filesystem::path pasta, IncidentEnvironment ambiente);
  // Stops the hook's tracking.
  virtual ~TTratadorExcecoesDeriva();
  TTratadorExcecoesDeriva(const TTratadorExcecoesDeriva&) = delete;
  TTratadorExcecoesDeriva& operator=(const TTratadorExcecoesDeriva&) = delete;

  // True when the exception's class is exactly (never by inheritance) one of
  // FExcecoesNaoGerarMonitoramento.
  virtual bool ehExcecaoQueNaoDeveGerarMonitoramento(const std::exception* prObjExcecao) const;
  // Called by the hook, under its lock, for every exception it sees;
  // `prClassStack` holds the call stack, one frame a line.
  virtual void GerouExcessao(const std::exception* ExceptObj,
                             const std::vector<std::string>& prClassStack) = 0;

  // Access violations, invalid pointers and failed scripts, by inheritance.
  static bool excecaoQueSempreDeveGerarMonitoramento(const std::exception* prObjExcecao);

  // Files a call-stack report into FPasta, one attempt; a failure is
  // swallowed. An empty `prCallStack` takes the calling thread's current
  // stack (`prCreateCallStack`) or the stack of its last exception.
  void LogExcessao(std::string_view prErro, std::string_view prCallStack, bool prCreateCallStack,
                   const TComplementaMonitoramentoProc& prComplemento = {});

  std::filesystem::path FPasta;
  std::vector<std::string> FExcecoesNaoGerarMonitoramento;
  int32_t FPersonalizacao = 0;
  std::string FPersonalizacaoNome;
  std::string FVersao;
  std::string FSistema;
  // Ends the process with exit code 1 after an out-of-memory exception.
  bool FFecharEmCasoDeOutOfMemory = false;

 protected:
  ExceptionHook& hook_;
  IncidentEnvironment environment_;
};

// The hook's process state: the installed handler, the lock that serialises
// its work and the purge of old exception files. Created by the start-up,
// before the handler; with "debug.zyn" beside the executable it tracks from
// its creation on.
class ExceptionHook {
 public:
  // `baseDir` is the executable's folder; `executableName` the running
  // program's file name; `geradorVersao` whether this is the machine that
  // builds releases (exception files always on).
  ExceptionHook(std::filesystem::path baseDir, std::string executableName, const Clock& clock,
                bool geradorVersao = false);
  // Stops tracking and frees the installed handler.
  ~ExceptionHook();
  ExceptionHook(const ExceptionHook&) = delete;
  ExceptionHook& operator=(const ExceptionHook&) = delete;

  // Makes this object the one the run time calls. Starting twice changes
  // nothing: each exception passes the hook once. Raises zyn::Exception when
  // another hook object tracks.
  void startCustomExceptTracking();
  // The run time no longer calls this object; returns once no thread is
  // inside it.
  void stopCustomExceptTracking();
  bool Active() const;

  // Takes ownership of the handler; every exception from now on reaches it.
  void instalaTratador(std::unique_ptr<TTratadorExcecoesDeriva> tratador);
  TTratadorExcecoesDeriva* tratador() const { return tratador_.load(std::memory_order_acquire); }

  // Exception files are written: "debug.zyn" beside the executable, a
  // non-empty DEBUGZYN, or the release machine. Looked at for every exception.
  bool debugSwitch() const;
  std::filesystem::path pastaExcecoes() const { return baseDir_ / "excecoes"; }

  // What the run time does for each thrown exception, also used for
  // exceptions that were not thrown in this process (a crash of the previous
  // run): writes the exception file when the debug switch holds and hands it
  // to the handler. Never throws; an exception raised by this work on the
  // same thread does not pass the hook again.
  void notificar(const std::exception& exception, const std::vector<std::string>& stack);
  // Writes the exception file under the hook's lock (the folder is created
  // when missing; old files are purged the first time in this object's life).
  void jogaExcecaoParaPastaExcecoes(const std::exception& exception, const std::vector<std::string>& stack);

  // Called by the throw interposer; not for other callers.
  void onThrow(const std::exception& exception, const CallStack& stack);

 private:
  void notificarLocked(const std::exception& exception, const std::vector<std::string>& stack);
  void purgeOldFiles();

  std::filesystem::path baseDir_;
  std::string executableName_;
  const Clock& clock_;
  bool versionGenerator_;
  std::recursive_mutex FCSExcept_;
  std::atomic<TTratadorExcecoesDeriva*> tratador_{nullptr};
  std::unique_ptr<TTratadorExcecoesDeriva> ownedHandler_;
  bool wJaLimpo_ = false;
};

}  // namespace zyn
