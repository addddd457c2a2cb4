/*
 * Connects the run time's throw path to one tracking ExceptionHook and, through it, to an
 * installed handler. detail::onThrow runs for each thrown object and records its call stack in a
 * thread-local. When a hook tracks, onThrow enters it under a shared lock of gTrackingGate; start
 * and stop take that gate exclusively, so a stop returns only after those threads leave. The hook
 * serialises its work on the recursive FCSExcept_, writes the exception file when the debug switch
 * holds, then calls the handler. Every path doing hook work sets tInHook first, so exceptions
 * raised by that work skip the hook.
 */
#include "common/diagnostics/exception_hook.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ios>
#include <new>
#include <shared_mutex>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "common/core/exceptions.h"
#include "common/core/scope_exit.h"
#include "common/files/file_stream.h"
#include "common/files/file_system.h"
#include "common/net/http_client.h"
#include "common/text/br_format.h"

namespace fs = std::filesystem;

namespace zyn {

namespace {

// The hook object the run time calls, and the gate that lets a stop wait for
// the threads inside it. The only process-wide state of the hook: the run
// time's __cxa_throw cannot be handed an object.
std::atomic<ExceptionHook*> gTracking{nullptr};
// Held shared by each throw inside the hook and exclusively by start and stop, which makes the
// test and change of gTracking one step.
std::shared_mutex gTrackingGate;

// Set while the calling thread does the hook's own work, so that exceptions
// of that work (a full disk, a missing folder) go straight through.
thread_local bool tInHook = false;
thread_local CallStack tLastStack;

// Marks the calling thread as inside the hook until the scope ends.
[[nodiscard]] auto inHook() {
  // The previous value is restored rather than cleared, so a nested guard that ends leaves the
  // outer one in force.
  const bool previous = tInHook;
  tInHook = true;
  return makeScopeExit([previous] { tInHook = previous; });
}

// Splits the stack text at CR LF pairs: "a\r\nb" gives "a" and "b", a final CR LF adds no empty
// line, and a lone LF stays inside its line.
std::vector<std::string> stackLines(const CallStack& stack) {
  std::vector<std::string> lines;
  const std::string text = stack.text();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Matches by type first, then by either of two fixed message texts, so an exception of another
// class with one of those messages also counts.
bool isOutOfMemory(const std::exception& exception) {
  if (dynamic_cast<const std::bad_alloc*>(&exception) != nullptr) return true;
  if (dynamic_cast<const EOutOfMemory*>(&exception) != nullptr) return true;
  const std::string_view message = exception.what();
  return message == "Insufficient memory for this operation." || message == "Out of memory";
}

}  // namespace

namespace detail {

void linkThrowInterposer() noexcept;

// Called by the throw interposer for every exception object, before the run
// time starts unwinding. Records the stack where the object was thrown and
// passes std::exception objects to the tracking hook.
__attribute__((noinline)) void onThrow(void* object, const void* typeInfo) noexcept {
  if (tInHook) return;
  void* adjusted = object;
  const auto* thrown = static_cast<const std::type_info*>(typeInfo);
  // Asks the run time's type_info whether a catch of std::exception would take the thrown type; on
  // success it also moves `adjusted` to the std::exception base inside the object, which with
  // multiple inheritance need not sit at `object`.
  if (!typeid(std::exception).__do_catch(thrown, &adjusted, 1)) return;
  // Set before the capture, so an exception raised while capturing or reporting does not come back
  // here.
  const auto guard = inHook();
  try {
    auto* exception = static_cast<std::exception*>(adjusted);
    // Leaves out this function and __cxa_throw: the first frame throws.
    CallStack stack = CallStack::capture(2);
    // A project exception that already carries a stack keeps it, and that stack, not the one just
    // captured, is the one recorded and reported.
    if (auto* own = dynamic_cast<Exception*>(exception)) {
      if (own->callStack().empty())
        own->setCallStack(stack);
      else
        stack = own->callStack();
    }
    // Recorded whether or not a hook tracks, so callStackLocalAtual works without tracking.
    tLastStack = stack;
    // Exits without locking when nothing tracks; the pointer is read again under the gate because
    // a stop may have cleared it in between.
    if (gTracking.load(std::memory_order_acquire) == nullptr) return;
    std::shared_lock gate(gTrackingGate);
    if (ExceptionHook* hook = gTracking.load(std::memory_order_acquire)) hook->onThrow(*exception, stack);
  } catch (...) {
    // The exception on its way out must stay the one the program threw.
  }
}

}  // namespace detail

std::string exceptionClassName(const std::exception& exception) {
  // Project exceptions are asked first, so className() wins over every rule below.
  if (const auto* own = dynamic_cast<const Exception*>(&exception)) return std::string(own->className());
  if (dynamic_cast<const std::bad_alloc*>(&exception) != nullptr) return "EOutOfMemory";
  // filesystem_error and ios_base::failure both derive from std::system_error, so this test must
  // come before the "EOSError" one; a filesystem_error gives "EInOutError".
  if (dynamic_cast<const fs::filesystem_error*>(&exception) != nullptr ||
      dynamic_cast<const std::ios_base::failure*>(&exception) != nullptr)
    return "EInOutError";
  if (dynamic_cast<const std::system_error*>(&exception) != nullptr) return "EOSError";
  if (dynamic_cast<const std::invalid_argument*>(&exception) != nullptr) return "EConvertError";
  if (dynamic_cast<const std::out_of_range*>(&exception) != nullptr) return "ERangeError";
  return "Exception";
}

std::string getClassAndMessage(const std::exception& exception) {
  const std::string className = exceptionClassName(exception);
  // Example: a std::out_of_range with the message "x" gives "ERangeError - x"; an HTTP protocol
  // error gives three parts joined by CR LF.
  if (const auto* http = dynamic_cast<const EIdHTTPProtocolException*>(&exception))
    return className + "\r\n" + http->what() + "\r\n" + http->ErrorMessage();
  return className + " - " + exception.what();
}

CallStack callStackLocalAtual() { return tLastStack; }

void TClassHelper::include(std::vector<std::string>& classes, std::string_view className) {
  // Linear search; the order of first insertion is kept, and a repeat is dropped.
  if (std::find(classes.begin(), classes.end(), className) == classes.end()) classes.emplace_back(className);
}

// ---------------------------------------------------------------------------

TTratadorExcecoesDeriva::TTratadorExcecoesDeriva(ExceptionHook& hook, fs::path pasta,
                                                 IncidentEnvironment ambiente)
    : FPasta(std::move(pasta)), hook_(hook), environment_(ambiente) {
  // Throws zyn::Exception when a different hook object tracks, so such a handler is never
  // constructed.
  hook_.startCustomExceptTracking();
}

// Clears tracking only while hook_ is still the tracking object; otherwise nothing changes.
TTratadorExcecoesDeriva::~TTratadorExcecoesDeriva() { hook_.stopCustomExceptTracking(); }

bool TTratadorExcecoesDeriva::ehExcecaoQueNaoDeveGerarMonitoramento(
    const std::exception* prObjExcecao) const {
  // A null pointer is never filtered.
  if (prObjExcecao == nullptr) return false;
  // Standard errors are matched by their mapped names: an entry "ERangeError" filters a
  // std::out_of_range.
  const std::string className = exceptionClassName(*prObjExcecao);
  return std::find(FExcecoesNaoGerarMonitoramento.begin(), FExcecoesNaoGerarMonitoramento.end(), className) !=
         FExcecoesNaoGerarMonitoramento.end();
}

bool TTratadorExcecoesDeriva::excecaoQueSempreDeveGerarMonitoramento(const std::exception* prObjExcecao) {
  // dynamic_cast of a null pointer gives null, so a null input returns false.
  return dynamic_cast<const EAccessViolation*>(prObjExcecao) != nullptr ||
         dynamic_cast<const EInvalidPointer*>(prObjExcecao) != nullptr ||
         dynamic_cast<const EScript*>(prObjExcecao) != nullptr;
}

void TTratadorExcecoesDeriva::LogExcessao(std::string_view prErro, std::string_view prCallStack,
                                          bool prCreateCallStack,
                                          const TComplementaMonitoramentoProc& prComplemento) {
  // The guard comes first, so exceptions from building or saving the report do not reach the hook.
  const auto guard = inHook();
  try {
    std::string stack(prCallStack);
    if (stack.empty())
      stack = prCreateCallStack ? CallStack::capture(1).text() : callStackLocalAtual().text();
    const IncidentMessage mensagem =
        CriaMonitoramentoID(environment_, FSistema, FPersonalizacao, FPersonalizacaoNome, FVersao, prErro,
                            stack, FSistema, prComplemento);
    // One attempt; the result is not looked at.
    salvaMonitoramento(mensagem, FPasta, environment_.processo, 1);
  } catch (...) {
    // A report that cannot be built or saved is lost; the caller goes on.
  }
}

// ---------------------------------------------------------------------------

ExceptionHook::ExceptionHook(fs::path baseDir, std::string executableName, const Clock& clock,
                             bool geradorVersao)
    : baseDir_(std::move(baseDir)),
      executableName_(std::move(executableName)),
      clock_(clock),
      versionGenerator_(geradorVersao) {
  detail::linkThrowInterposer();
  std::error_code ec;
  // The error_code form means an unreadable folder counts as no switch instead of throwing from
  // the constructor.
  if (fs::exists(baseDir_ / "debug.zyn", ec)) startCustomExceptTracking();
}

ExceptionHook::~ExceptionHook() {
  // Stopping first waits for threads inside the hook. The pointer is cleared before the handler is
  // freed, so tratador() no longer returns it. The handler's destructor then calls stop again,
  // which does nothing because this object no longer tracks.
  stopCustomExceptTracking();
  tratador_.store(nullptr, std::memory_order_release);
  ownedHandler_.reset();
}

void ExceptionHook::startCustomExceptTracking() {
  {
    // The exclusive gate waits for every thread inside onThrow and makes the test and set of
    // gTracking one step, so two hooks starting together cannot both take the slot.
    std::unique_lock gate(gTrackingGate);
    ExceptionHook* current = gTracking.load(std::memory_order_acquire);
    if (current == nullptr) gTracking.store(this, std::memory_order_release);
    // Returns after taking the free slot and when this object already tracks; only a different
    // tracker gets past.
    if (current == nullptr || current == this) return;
  }
  // Raised outside the gate: the throw passes the other hook, which takes it.
  throw Exception("Outro objeto de tratamento de exceções já está ativo neste processo.");
}

void ExceptionHook::stopCustomExceptTracking() {
  std::unique_lock gate(gTrackingGate);
  // Another hook's tracking is left alone.
  if (gTracking.load(std::memory_order_acquire) == this) gTracking.store(nullptr, std::memory_order_release);
}

bool ExceptionHook::Active() const { return gTracking.load(std::memory_order_acquire) == this; }

void ExceptionHook::instalaTratador(std::unique_ptr<TTratadorExcecoesDeriva> tratador) {
  std::unique_ptr<TTratadorExcecoesDeriva> previous;
  {
    // FCSExcept_ keeps the swap from landing while another thread runs notificarLocked with the
    // old handler.
    std::lock_guard lock(FCSExcept_);
    previous = std::move(ownedHandler_);
    ownedHandler_ = std::move(tratador);
    tratador_.store(ownedHandler_.get(), std::memory_order_release);
  }
  // Outside the lock: the old handler's destructor stops tracking and waits
  // for threads inside the hook, which may be waiting for that lock.
  previous.reset();
  // The new handler's constructor started tracking, but destroying the old handler stopped it
  // again, since both act on this same hook; so tracking is started once more here.
  if (tratador_.load(std::memory_order_acquire) != nullptr) startCustomExceptTracking();
}

bool ExceptionHook::debugSwitch() const {
  // The cheapest checks come first; the file test runs for each exception that gets this far.
  if (versionGenerator_) return true;
  if (const char* debug = std::getenv("DEBUGZYN"); debug != nullptr && *debug != '\0') return true;
  std::error_code ec;
  return fs::exists(baseDir_ / "debug.zyn", ec);
}

void ExceptionHook::onThrow(const std::exception& exception, const CallStack& stack) {
  // Without a handler or the switch there is nothing to do, so the lock is not taken.
  if (tratador() == nullptr && !debugSwitch()) return;
  std::lock_guard lock(FCSExcept_);
  notificarLocked(exception, stackLines(stack));
}

void ExceptionHook::notificar(const std::exception& exception, const std::vector<std::string>& stack) {
  const auto guard = inHook();
  try {
    // The same early exit as onThrow, but inside the guard and the try, so exceptions from the
    // file check or the handler end here.
    if (tratador() == nullptr && !debugSwitch()) return;
    std::lock_guard lock(FCSExcept_);
    notificarLocked(exception, stack);
  } catch (...) {
  }
}

void ExceptionHook::notificarLocked(const std::exception& exception, const std::vector<std::string>& stack) {
  // The switch is read again, now under the lock.
  if (debugSwitch()) {
    try {
      jogaExcecaoParaPastaExcecoes(exception, stack);
    } catch (...) {
      // No exception file; the handler still gets the exception.
    }
  }
  TTratadorExcecoesDeriva* tratador = this->tratador();
  if (tratador == nullptr) return;
  try {
    // A handler's exception is swallowed, so the out-of-memory step below still runs.
    tratador->GerouExcessao(&exception, stack);
  } catch (...) {
  }
  // std::_Exit skips destructors and atexit handlers; the process ends at once, after the handler
  // has seen the exception.
  if (tratador->FFecharEmCasoDeOutOfMemory && isOutOfMemory(exception)) std::_Exit(1);
}

void ExceptionHook::jogaExcecaoParaPastaExcecoes(const std::exception& exception,
                                                 const std::vector<std::string>& stack) {
  // Recursive: the lock is already held when this is called from notificarLocked, and is taken
  // here for direct callers.
  std::lock_guard lock(FCSExcept_);
  const fs::path pasta = pastaExcecoes();
  // Throws on failure; notificarLocked swallows that, while a direct caller gets it.
  fs::create_directories(pasta);
  if (!wJaLimpo_) {
    // Set before the purge, so a purge that throws is not tried again in this object's life.
    wJaLimpo_ = true;
    purgeOldFiles();
  }
  const std::string className = exceptionClassName(exception);
  std::vector<std::string> lines;
  // gettid gives the kernel's id of the calling thread.
  lines.push_back("Thread: " + std::to_string(::gettid()));
  lines.emplace_back("Detalhes: ");
  lines.push_back(className + " - " + exception.what());
  if (const auto* http = dynamic_cast<const EIdHTTPProtocolException*>(&exception)) {
    lines.push_back("\r\n\r\nRetorno da requisição: \r\n" + http->ErrorMessage() + "\r\n" + http->what());
  }
  lines.emplace_back();
  lines.emplace_back("Call Stack:");
  lines.insert(lines.end(), stack.begin(), stack.end());
  if (const auto* details = dynamic_cast<const IExceptionTratadaParaLoggerExcecao*>(&exception)) {
    lines.emplace_back();
    lines.push_back(details->retornaDetalheExcecao());
  }
  // The name joins the executable name, the class name and the time to the second, so exceptions
  // of one class in the same second get the same name.
  const std::string name =
      executableName_ + className + br::formatDateTime(clock_.now(), "yyyymmddhhnnss") + ".txt";
  TStringsHelper::SaveToFile_Imediato(lines, pasta / name, TextEncoding::kAnsi);
}

// Called only from jogaExcecaoParaPastaExcecoes, under its lock, after the folder exists.
void ExceptionHook::purgeOldFiles() {
  // Seven whole days or more go; six days stay.
  TFileSystemUtils_ZYN::DeleteAllDirOlderThan(pastaExcecoes(), clock_.now() - std::chrono::days(7), "*.txt",
                                              false);
}

}  // namespace zyn
