/*
 * Decides whether a process may start work that must run alone, and holds the lock file that
 * proves it. A lock object builds its file name from a kind or a manual name. It first scans a
 * fixed list of other exclusive files, deleting any that nobody holds. It then takes a
 * non-blocking FileLock on its own file and, for kinds that need every terminal closed, checks a
 * marker file. The process object keeps one slot lock taken at start-up, and every lock by kind is
 * refused while that slot is missing. Temporary names are numbered from SEQTMP.INI while
 * aearqtemp.bin is held, and each name is reserved by creating it empty.
 */
#include "common/files/exclusive_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/core/exceptions.h"
#include "common/files/ini_file.h"
#include "common/text/datetime.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "common/text/win1252.h"

namespace zyn {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kAtencao = "ATENÇÃO\r\r";
constexpr std::string_view kOutroProcesso = "Aguarde! Outro terminal está realizando um processo exclusivo";
constexpr int kAccessAttempts = 4;
constexpr auto kAccessRetry = 500ms;
// Bound of pTravaSequencial: slots are tried as n = 1, 2, … up to and including this value before
// it raises.
constexpr int kMaxSlots = 1000;
// Holders of aearqtemp.bin keep it for one read and one write of SEQTMP.INI;
// a wait this long means something is wrong with the folder.
constexpr auto kTempNameWait = 60s;
// Once the counter reaches this value, 1 is stored instead, so the next allocation starts again at
// T2.
constexpr int kTempCounterWrap = 5000000;
// manualFileName lower-cases "ae" + this + ".bin" into "aearqtemp.bin", the same file the reduced
// form's "arqtemp" yields, so both forms exclude each other.
constexpr std::string_view kTempLockName = "ArqTemp";

std::string systemMessage(int error) { return std::system_category().message(error); }

std::string kindFileName(TTipoAcessoExclusivo kind, int codEmp) {
  using enum TTipoAcessoExclusivo;
  // A company code adds to only the two names below that use it: code 12 gives "acessout12.bin",
  // and code 0 or a negative code gives "acessout.bin".
  const std::string emp = codEmp > 0 ? std::to_string(codEmp) : std::string();
  switch (kind) {
    case aeGeraBkp: return "acessgbkp.bin";
    case aeCriarIndices: return "acessind.bin";
    case aeRestauraBkp: return "acessrbkp.bin";
    case aeAtualiza: return "acessatu.bin";
    case aeOutros: return "acessout" + emp + ".bin";
    case aeDiversos: return "acessdiv.bin";
    case aeCrip: return "aecri.bin";
    case aeVSupNFE: return "aeVSUPNFe" + emp + ".bin";
    case aeVSupCid: return "aecid.bin";
    case aeVSupNBM: return "aenbm.bin";
    case aeCadNivra: return "aecnivra.bin";
    case aePlanoContas: return "aePlanos.bin";
    case aeCheckTable: return "aechecktable.bin";
    case aeTabInconsistencias: return "aeTabInc.bin";
    case aeNFE_SATSC: return "aeNFE_SATSC.bin";
    case aeTabTemporaria: return "aeTabTemp.bin";
    case aeGeraBkpStorage: return "acessgbkpStorage.bin";
    case aeLibVSup: return "aeLibVSup.bin";
  }
  // Reached only for a value outside the enumerators; the empty name is then refused by
  // isPlainFileName in fTravaSistema.
  return {};
}

// The kinds whose work needs every terminal closed (the marker file absent).
bool needsSystemClosed(TTipoAcessoExclusivo kind) {
  using enum TTipoAcessoExclusivo;
  return kind == aeGeraBkp || kind == aeCriarIndices || kind == aeRestauraBkp || kind == aeAtualiza ||
         kind == aeOutros || kind == aeDiversos || kind == aeGeraBkpStorage;
}

// "ae" + name + ".bin" in lower case; empty for an empty name.
std::string manualFileName(std::string_view name) {
  if (name.empty()) return {};
  return lowerLatin("ae" + std::string(name) + ".bin");
}

// A lock name comes from callers' job names: it must stay a plain name in
// its folder.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != "." && name != "..";
}

// A subfolder whose name equals `name` in any letter case, the exact spelling
// first; empty when none.
fs::path findSubfolder(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  // A direct check of the exact spelling avoids listing the folder. A listing error ends the scan
  // quietly, and the answer is then empty.
  if (fs::is_directory(folder / name, ec)) return folder / name;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (equalsIgnoreCase(it->path().filename().string(), name) && it->is_directory(ec)) return it->path();
  }
  return {};
}

// Creates the file when no file of that name exists; false when one does.
bool createNewFile(const fs::path& file) {
  int fd;
  do {
    // O_CREAT with O_EXCL makes the existence check and the creation one atomic step. An existing
    // entry of that name, link included, fails with EEXIST, which the allocator reads as taken.
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == EEXIST) return false;
  // errno is copied before the message is built, because building the strings could overwrite it.
  const int error = errno;
  throw EInOutError("Não foi possível criar o arquivo temporário \"" + file.string() +
                    "\": " + systemMessage(error));
}

// Reads [SEQ] Temp, hands out the first name `makeName(n)` that `reserve`
// can create in the target folder (false: taken) and stores the counter
// back; `release` removes the name again when the counter cannot be stored.
// The caller holds aearqtemp.bin.
template <typename MakeName, typename Reserve, typename Release>
std::string allocateTempName(const fs::path& executableFolder, MakeName makeName, Reserve reserve,
                             Release release) {
  IniFile counter = IniFile::load(executableFolder / "SEQTMP.INI");
  // A missing file or key reads 0, so the first name handed out is n = 1. Example: Temp = 41, T42
  // exists, T43 is free: the loop returns "T43…" and stores 43.
  int n = counter.readInteger("SEQ", "Temp", 0);
  std::string candidate;
  do {
    ++n;
    candidate = makeName(n);
  } while (!reserve(candidate));
  if (n >= kTempCounterWrap) n = 1;
  try {
    counter.writeInteger("SEQ", "Temp", n);
    counter.save();
  } catch (...) {
    // The counter did not move: the name must not stay taken either.
    release(candidate);
    throw;
  }
  return candidate;
}

// Reservation in a plain path: an empty file created with O_EXCL, removed again by unlink if the
// counter cannot be stored.
template <typename MakeName>
std::string allocateTempName(const fs::path& executableFolder, const fs::path& pastaDestino,
                             MakeName makeName) {
  return allocateTempName(
      executableFolder, makeName, [&](const std::string& nome) { return createNewFile(pastaDestino / nome); },
      [&](const std::string& nome) { ::unlink((pastaDestino / nome).c_str()); });
}

[[noreturn]] void throwTempLockTimeout(const fs::path& folder) {
  throw EInOutError("Não foi possível obter um nome de arquivo temporário: \"" +
                    (folder / "aearqtemp.bin").string() + "\" continua em uso");
}

// Letters A-Z and a-z in their order, then the digits in theirs.
std::string lettersThenDigits(std::string_view text) {
  // Only ASCII letters and digits survive. Example: "PC-07a" becomes "PCa" + "07" = "PCa07".
  std::string letters, digits;
  for (const char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters += c;
    if (c >= '0' && c <= '9') digits += c;
  }
  return letters + digits;
}

}  // namespace

namespace acesso_exclusivo {

// clock and sleeper are kept as references, so both must outlive this object and every lock object
// made from it.
AcessoExclusivoProcesso::AcessoExclusivoProcesso(fs::path executableFolder, const Clock& clock,
                                                 Sleeper& sleeper, std::string executableName,
                                                 std::string applicationTitle)
    : executableFolder_(std::move(executableFolder)),
      clock_(clock),
      sleeper_(sleeper),
      executableName_(std::move(executableName)),
      applicationTitle_(std::move(applicationTitle)) {}

AcessoExclusivoProcesso::~AcessoExclusivoProcesso() { pFinalizaAcessoExclusivo(); }

void AcessoExclusivoProcesso::pInicializaAcessoExclusivo(const fs::path& prDirSistema) {
  // A second start first drops the slot already held, so one process never holds two slots.
  pFinalizaAcessoExclusivo();
  std::unique_ptr<TAcessoExclusivo> slot;
  try {
    // The slot file lives in an existing Temp/Acesso folder when a Temp folder is found, otherwise
    // directly in the system folder.
    fs::path folder = prDirSistema.empty() ? executableFolder_ : prDirSistema;
    if (const fs::path temp = findSubfolder(folder, "Temp"); !temp.empty()) {
      fs::path acesso = findSubfolder(temp, "Acesso");
      if (acesso.empty()) {
        acesso = temp / "Acesso";
        fs::create_directories(acesso);
      }
      folder = acesso;
    }
    slot = std::make_unique<TAcessoExclusivo>(*this, folder);
    // The empty prefix makes the slot files "ae1.bin", "ae2.bin" and so on. Because a manual name
    // skips fProcessoExclusivo, taking a slot does not require this process to already have one.
    slot->pTravaSequencial("");
  } catch (const std::exception&) {
    return;  // no slot: exclusive work of this process will be refused
  }
  // Only the hand-over is guarded: building the slot and taking its file happen outside the mutex.
  std::lock_guard lock(mutex_);
  wpAcesso_ = std::move(slot);
}

void AcessoExclusivoProcesso::pFinalizaAcessoExclusivo() {
  std::unique_ptr<TAcessoExclusivo> slot;
  {
    std::lock_guard lock(mutex_);
    // The slot is moved out under the mutex, but it is destroyed when the function returns, after
    // the mutex is unlocked. Its file is therefore deleted without holding the mutex.
    slot = std::move(wpAcesso_);
  }
}

bool AcessoExclusivoProcesso::fIniciouAcesso() const {
  std::lock_guard lock(mutex_);
  return wpAcesso_ != nullptr;
}

fs::path AcessoExclusivoProcesso::slotFile() const {
  std::lock_guard lock(mutex_);
  return wpAcesso_ ? wpAcesso_->fFileName() : fs::path();
}

// prNomeTabelaEsc is the marker file whose mere existence fAbertoEmOutroTerminal counts as other
// terminals having the system open; empty means never.
TAcessoExclusivo::TAcessoExclusivo(const AcessoExclusivoProcesso& processo,
                                   const fs::path& prDiretorioSistema, fs::path prNomeTabelaEsc)
    : processo_(processo), wNomeTabela_(std::move(prNomeTabelaEsc)), wDirSistema_(prDiretorioSistema) {}

TAcessoExclusivo::~TAcessoExclusivo() = default;

std::string TAcessoExclusivo::fArquivoPorTipo() const {
  // A manual name overrides the kind. After fTravaManual(""), the kind aeTabInconsistencias
  // applies, so the file becomes "aeTabInc.bin".
  if (!wArqManual_.empty()) return wArqManual_;
  return kindFileName(wTipoAE_, wCodEmp_);
}

fs::path TAcessoExclusivo::fFileName() const { return wDirSistema_ / fArquivoPorTipo(); }

bool TAcessoExclusivo::fTravaSistema(TTipoAcessoExclusivo prTipo) {
  // Taking a second lock would otherwise leave the first one held, unreachable.
  wArquivo_.release();
  // The kind is stored before fProcessoExclusivo runs, because that function reads it for the
  // library check and the aeLibVSup exception.
  wTipoAE_ = prTipo;
  bool answer = !fProcessoExclusivo();

  if (answer && prTipo != TTipoAcessoExclusivo::aeOutros) {
    const std::string name = fArquivoPorTipo();
    const fs::path path = wDirSistema_ / name;
    if (!isPlainFileName(name)) answer = false;
    // Only permission errors are retried. A busy file returns EWOULDBLOCK and fails at once. Four
    // permission refusals mean three 500 ms sleeps, about 1.5 s, before the exception.
    for (int attempt = 0; answer && attempt < kAccessAttempts; ++attempt) {
      int error = 0;
      wArquivo_ = FileLock::tryAcquire(path, error);
      if (wArquivo_) break;
      if (error != EACCES && error != EPERM) {
        answer = false;  // held by another process, or any other failure
        break;
      }
      if (attempt == kAccessAttempts - 1) {
        throw Exception("Cannot create file \"" + path.string() + "\". " + systemMessage(error) +
                        "\rSystem Error Code " + std::to_string(error) + " - " + systemMessage(error));
      }
      processo_.sleeper().sleepFor(kAccessRetry);
    }
  }

  // This check comes after the file is taken. A refusal here still drops the lock through the next
  // line, so false never leaves a lock held.
  if (answer && needsSystemClosed(prTipo) && fAbertoEmOutroTerminal()) answer = false;
  if (!answer) wArquivo_.release();
  return answer;
}

bool TAcessoExclusivo::fTravaManual(std::string_view prNomeArq) {
  wArqManual_ = manualFileName(prNomeArq);
  return fTravaSistema(TTipoAcessoExclusivo::aeTabInconsistencias);
}

void TAcessoExclusivo::pTravaSequencial(std::string_view prNomeArq) {
  // Each call to fTravaManual releases the previous attempt, so only the first free slot stays
  // held. Example: if ae1.bin is held elsewhere, the answer is false and ae2.bin is tried next.
  for (wSequencial_ = 1; wSequencial_ <= kMaxSlots; ++wSequencial_) {
    if (fTravaManual(std::string(prNomeArq) + std::to_string(wSequencial_))) return;
  }
  // Zero marks that no slot is held when every number was taken.
  wSequencial_ = 0;
  throw Exception("Nenhuma trava livre em \"" + wDirSistema_.string() + "\"");
}

bool TAcessoExclusivo::heldByAnother(std::string_view fileName) {
  const fs::path path = wDirSistema_ / fileName;
  // A lock file nobody holds is left over from a process that ended.
  return !removeUnheldLockFile(path);
}

bool TAcessoExclusivo::fProcessoExclusivo() {
  using enum TTipoAcessoExclusivo;
  if (!wArqManual_.empty()) return false;
  static constexpr std::string_view kBackup =
      "Aguarde! Outro terminal está gerando backup neste momento. Enquanto que o backup não for "
      "finalizado não será possível entrar no sistema. Aguarde mais alguns instantes e tente "
      "novamente!";
  struct Check {
    std::string_view file;
    std::string_view message;  // empty: the message stays as it was
  };
  static constexpr Check kChecks[] = {
      {"acessgbkpStorage.bin",
       "Aguarde! O Storage ZYN está gerando backup neste momento. Enquanto que o backup não for "
       "finalizado não será possível entrar no sistema. Aguarde mais alguns instantes e tente "
       "novamente!"},
      {"acessgbkp.bin", kBackup},
      {"acessind.bin",
       "Aguarde! Outro terminal está reorganizando índices neste momento. Enquanto a "
       "reorganização não for finalizada não será possível entrar no sistema. Aguarde mais "
       "alguns instantes e tente novamente!"},
      {"acessrbkp.bin",
       "Aguarde! Outro terminal está restaurando backup neste momento. Enquanto a restauração do "
       "backup não for finalizada não será possível entrar no sistema. Aguarde mais alguns "
       "instantes e tente novamente!"},
      {"acessatu.bin",
       "Aguarde! Outro terminal está atualizando o sistema neste momento. Enquanto que a "
       "atualização não for finalizada não será possível entrar no sistema. Aguarde mais alguns "
       "instantes e tente novamente!"},
      {"acessout.bin", kOutroProcesso},
      {"acessdiv.bin", kOutroProcesso},
      {"aecri.bin", kOutroProcesso},
      {"aecnivra.bin", "Aguarde! Outro terminal está incluindo uma empresa pelo cadastro nivra"},
      {"aePlanos.bin", ""},
  };
  bool answer = false;
  // Every entry is probed, even after a hit, so each stale file in the list is cleared. When
  // several entries are held, the message of the last one held that has a message wins. Example:
  // backup and update both held gives the update message.
  for (const auto& check : kChecks) {
    if (!heldByAnother(check.file)) continue;
    answer = true;
    if (!check.message.empty()) mensagem_ = std::string(kAtencao) + std::string(check.message);
  }
  // The library lock blocks only these kinds. Here the probe's stale-file cleanup runs only for
  // them.
  const bool libraryMatters = wTipoAE_ == aeGeraBkp || wTipoAE_ == aeCriarIndices ||
                              wTipoAE_ == aeRestauraBkp || wTipoAE_ == aeAtualiza ||
                              wTipoAE_ == aeGeraBkpStorage;
  if (libraryMatters && heldByAnother("aeLibVSup.bin")) {
    answer = true;
    mensagem_ = std::string(kAtencao) +
                "Aguarde! Outro terminal ou sistema está usando a DLL de integração do Orvel "
                "Calvix no momento.\rCaso deseje prosseguir com a atualização do ZYN Orvel "
                "Calvix, verifique se todos os terminais e usuários\restão com o sistema contábil "
                "ZYN Orvel Pelgrin fechados e se o Push ZYN não está executando algum processo "
                "de\ratualização de participantes. Para finalizar o processo no Push ZYN, acesse "
                "o menu Configurações > Status e pare o processo.";
  }
  // Without a slot, every lock by kind is refused, and this message replaces any earlier one.
  if (!processo_.fIniciouAcesso()) {
    answer = true;
    mensagem_ =
        "ATENÇÃO\r\n\r\nNão foi possível manipular o diretório do sistema!\r\nVerifique "
        "as permissões para alteração da pasta \"" +
        fDirBarra(processo_.executableFolder().string()) + "\".";
  }
  // For aeLibVSup a refusal raises the message as an exception instead of returning true.
  if (answer && wTipoAE_ == aeLibVSup) throw Exception(mensagem_);
  return answer;
}

bool TAcessoExclusivo::fAbertoEmOutroTerminal() {
  std::error_code ec;
  if (wNomeTabela_.empty() || !fs::exists(wNomeTabela_, ec)) return false;
  const std::string& title = processo_.applicationTitle();
  const std::string& program = processo_.executableName();
  // The executable name is compared with the literal below, with or without its extension and in
  // any letter case. A match ends the message at a period; any other name adds the clause about
  // integrated systems.
  const bool sandrel = equalsIgnoreCase(program, "Sandrel.exe") || equalsIgnoreCase(program, "Sandrel");
  mensagem_ =
      "Não é possível continuar pois existem outros terminais com o sistema aberto!\r\n\r\n"
      "Para continuar é necessário que todos os usuários que estão utilizando o " +
      title + " saiam de seus terminais" +
      (sandrel ? std::string(".")
               : " assim como qualquer sistema que utilize integração online com o " + title);
  return true;
}

// Like every probe here, this one also deletes the file when nobody holds it.
bool TAcessoExclusivo::fProcessoCrip() { return heldByAnother("aecri.bin"); }

bool TAcessoExclusivo::fProcessoCheckTable() { return heldByAnother("aechecktable.bin"); }

// The names are taken under the installation's lock of temporary names,
// waited for within its bound.
void TAcessoExclusivo::esperaTravaDeNomes(const AcessoExclusivoProcesso& processo, TAcessoExclusivo& lock) {
  // The deadline uses the steady clock, so a change of wall time neither shortens nor extends the
  // wait. Attempts are 1 ms apart.
  const auto deadline = processo.clock().steadyNow() + kTempNameWait;
  while (!lock.fTravaManual(kTempLockName)) {
    if (processo.clock().steadyNow() >= deadline) throwTempLockTimeout(processo.executableFolder());
    processo.sleeper().sleepFor(1ms);
  }
}

std::string TAcessoExclusivo::fNomeArqTemp_Exclusivo(const AcessoExclusivoProcesso& processo,
                                                     const fs::path& pastaDestino,
                                                     std::string_view prExtensao) {
  const fs::path& folder = processo.executableFolder();
  // This object holds aearqtemp.bin until it is destroyed, after allocateTempName has stored the
  // counter. The manual name skips the exclusive-work scan and the marker check.
  TAcessoExclusivo lock(processo, folder);
  esperaTravaDeNomes(processo, lock);
  return allocateTempName(folder, pastaDestino,
                          [&](int n) { return "T" + std::to_string(n) + std::string(prExtensao); });
}

std::string TAcessoExclusivo::fNomeArqTemp_Exclusivo(const AcessoExclusivoProcesso& processo,
                                                     const PastaSemLinks& pastaDestino,
                                                     std::string_view prExtensao) {
  const fs::path& folder = processo.executableFolder();
  TAcessoExclusivo lock(processo, folder);
  esperaTravaDeNomes(processo, lock);
  // Reservation is delegated to the folder object: a name counts as taken when criaNovo yields no
  // value, and removeEntrada undoes it on failure.
  return allocateTempName(
      folder, [&](int n) { return "T" + std::to_string(n) + std::string(prExtensao); },
      [&](const std::string& nome) { return pastaDestino.criaNovo(nome).has_value(); },
      [&](const std::string& nome) { pastaDestino.removeEntrada(nome); });
}

}  // namespace acesso_exclusivo

namespace util_global {

TAcessoExclusivo::TAcessoExclusivo(const fs::path& prDiretorioSistema) : wDirSistema_(prDiretorioSistema) {}

bool TAcessoExclusivo::fTravaManual(std::string_view prNomeArq) {
  wArqManual_ = manualFileName(prNomeArq);
  return fTravaSistema();
}

// One attempt only, with the error ignored. An empty manual name is refused here, so calling this
// without fTravaManual always answers false.
bool TAcessoExclusivo::fTravaSistema() {
  wArquivo_.release();
  if (!isPlainFileName(wArqManual_)) return false;
  int error = 0;
  wArquivo_ = FileLock::tryAcquire(wDirSistema_ / wArqManual_, error);
  return wArquivo_.held();
}

std::string fNomeArqTemp(const fs::path& executableFolder, const fs::path& pastaDestino,
                         std::string_view prExtensao, std::string_view computerName,
                         std::string_view userName, const Clock& clock, Sleeper& sleeper) {
  TAcessoExclusivo lock(executableFolder);
  const auto deadline = clock.steadyNow() + kTempNameWait;
  while (!lock.fTravaManual("arqtemp")) {
    if (clock.steadyNow() >= deadline) throwTempLockTimeout(executableFolder);
    // Same 60 s bound as the full form, but with attempts 100 ms apart.
    sleeper.sleepFor(100ms);
  }
  // Example: computer "PC-07a", user "ana.b" and extension ".tmp" give the tail "_PCa07_anab.tmp",
  // and names such as "T43_PCa07_anab.tmp".
  const std::string tail =
      "_" + lettersThenDigits(computerName) + "_" + lettersThenDigits(userName) + std::string(prExtensao);
  return allocateTempName(executableFolder, pastaDestino,
                          [&](int n) { return "T" + std::to_string(n) + tail; });
}

}  // namespace util_global
}  // namespace zyn
