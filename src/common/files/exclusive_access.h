#pragma once
// Work that must run alone among the processes of one installation (the
// desktop modules, this server, its job and worker programs) is serialised by
// lock files: the process doing it holds a small file named after the work,
// and every other process finds that file locked. The same files give each
// process a numbered slot and serialise the unique temporary names counted in
// SEQTMP.INI.
//
// The locks are flock(2) locks (common/files/file_lock.h), held on descriptors
// that child programs never inherit and dropped by the kernel when the holder
// ends. A lock file nobody holds means nothing and is taken over.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/files/file_lock.h"
#include "common/files/pasta_sem_links.h"

namespace zyn {

class Clock;
class Sleeper;

enum class TTipoAcessoExclusivo : uint8_t {
  aeGeraBkp,             // "acessgbkp.bin"
  aeCriarIndices,        // "acessind.bin"
  aeRestauraBkp,         // "acessrbkp.bin"
  aeAtualiza,            // "acessatu.bin"
  aeOutros,              // no file of its own; named "acessout" + company + ".bin"
  aeDiversos,            // "acessdiv.bin"
  aeCrip,                // "aecri.bin"
  aeVSupNFE,             // "aeVSUPNFe" + company + ".bin"
  aeVSupCid,             // "aecid.bin"
  aeVSupNBM,             // "aenbm.bin"
  aeCadNivra,            // "aecnivra.bin"
  aePlanoContas,         // "aePlanos.bin"
  aeCheckTable,          // "aechecktable.bin"
  aeTabInconsistencias,  // "aeTabInc.bin"
  aeNFE_SATSC,           // "aeNFE_SATSC.bin"
  aeTabTemporaria,       // "aeTabTemp.bin"
  aeGeraBkpStorage,      // "acessgbkpStorage.bin"
  aeLibVSup,             // "aeLibVSup.bin"
};

namespace acesso_exclusivo {

class TAcessoExclusivo;

// The process's side of the lock files: its slot lock, taken at start and
// released at stop, and what lock objects need to know of the process. The
// start-up creates one and hands it to every lock object.
class AcessoExclusivoProcesso {
 public:
  // `executableName` and `applicationTitle` only fill the message about
  // other terminals.
  AcessoExclusivoProcesso(std::filesystem::path executableFolder, const Clock& clock, Sleeper& sleeper,
                          std::string executableName = {}, std::string applicationTitle = {});
  ~AcessoExclusivoProcesso();
  AcessoExclusivoProcesso(const AcessoExclusivoProcesso&) = delete;
  AcessoExclusivoProcesso& operator=(const AcessoExclusivoProcesso&) = delete;

  // Takes this process's slot: the lowest free "ae<n>.bin" of the folder
  // (empty: the executable folder), or of its "temp/Acesso" when it has a
  // "temp" folder (any letter case; "Acesso" is created when missing). A
  // failure leaves the process without a slot.
  void pInicializaAcessoExclusivo(const std::filesystem::path& prDirSistema = {});
  void pFinalizaAcessoExclusivo();
  bool fIniciouAcesso() const;
  // The held slot file; empty without a slot.
  std::filesystem::path slotFile() const;

  const std::filesystem::path& executableFolder() const { return executableFolder_; }
  const std::string& executableName() const { return executableName_; }
  const std::string& applicationTitle() const { return applicationTitle_; }
  const Clock& clock() const { return clock_; }
  Sleeper& sleeper() const { return sleeper_; }

 private:
  std::filesystem::path executableFolder_;
  const Clock& clock_;
  Sleeper& sleeper_;
  std::string executableName_;
  std::string applicationTitle_;
  mutable std::mutex mutex_;
  std::unique_ptr<TAcessoExclusivo> wpAcesso_;
};

// The full form: kinds of exclusive work, their refusal messages, slots and
// the temporary-name allocator. One object holds at most one lock, from a
// successful attempt until it is destroyed.
class TAcessoExclusivo {
 public:
  TAcessoExclusivo(const AcessoExclusivoProcesso& processo, const std::filesystem::path& prDiretorioSistema,
                   std::filesystem::path prNomeTabelaEsc = {});
  // Releases the lock this object holds; a file it does not hold stays.
  ~TAcessoExclusivo();
  TAcessoExclusivo(const TAcessoExclusivo&) = delete;
  TAcessoExclusivo& operator=(const TAcessoExclusivo&) = delete;

  // Takes the lock of the kind; true when held (for aeOutros, which holds
  // no file: when nothing stands in the way). A lock this object already
  // held is released first. Raises zyn::Exception when the file is refused
  // for lack of permission four times, 500 ms apart, and for aeLibVSup when
  // another process holds an exclusive lock.
  bool fTravaSistema(TTipoAcessoExclusivo prTipo);
  // The lock "ae" + name + ".bin" in lower case (an empty name clears the
  // manual name); a name that would leave the folder is never held.
  bool fTravaManual(std::string_view prNomeArq);
  // The lowest free "ae" + name + n + ".bin", n from 1; raises
  // zyn::Exception when none of the first 1000 can be held.
  void pTravaSequencial(std::string_view prNomeArq);

  std::filesystem::path fFileName() const;
  std::string fArquivoPorTipo() const;
  // Whether the marker file of an open system exists.
  bool fAbertoEmOutroTerminal();
  // Whether another process runs an exclusive operation (never, with a
  // manual name). Stale lock files met on the way are deleted.
  bool fProcessoExclusivo();
  bool fProcessoCrip();
  bool fProcessoCheckTable();
  void pFechaTabela() {}

  bool held() const { return wArquivo_.held(); }
  int wSequencial() const { return wSequencial_; }
  int wCodEmp() const { return wCodEmp_; }
  void setCodEmp(int codEmp) { wCodEmp_ = codEmp; }
  TTipoAcessoExclusivo wTipoAE() const { return wTipoAE_; }
  // The refusal message the Windows programs show in a dialog; a server has
  // no desktop, so callers read it here.
  const std::string& mensagem() const { return mensagem_; }

  // A unique temporary file name "T" + n + extension, n counted in the
  // executable folder's SEQTMP.INI ([SEQ] Temp) under the lock
  // "aearqtemp.bin". The name is checked and created empty in `pastaDestino`,
  // the folder the caller will write it to, so no other process can take it.
  static std::string fNomeArqTemp_Exclusivo(const AcessoExclusivoProcesso& processo,
                                            const std::filesystem::path& pastaDestino,
                                            std::string_view prExtensao);
  // The same, the name made in a folder reached without following a link.
  static std::string fNomeArqTemp_Exclusivo(const AcessoExclusivoProcesso& processo,
                                            const PastaSemLinks& pastaDestino, std::string_view prExtensao);

 private:
  static void esperaTravaDeNomes(const AcessoExclusivoProcesso& processo, TAcessoExclusivo& lock);
  bool heldByAnother(std::string_view fileName);

  const AcessoExclusivoProcesso& processo_;
  FileLock wArquivo_;
  TTipoAcessoExclusivo wTipoAE_ = TTipoAcessoExclusivo::aeOutros;
  std::filesystem::path wNomeTabela_;
  int wCodEmp_ = 0;
  int wSequencial_ = 0;
  std::filesystem::path wDirSistema_;
  std::string wArqManual_;
  std::string mensagem_;
};

}  // namespace acesso_exclusivo

namespace util_global {

// The reduced form: named locks only, with the same files as the full form,
// so each excludes the other. Every failure answers false.
class TAcessoExclusivo {
 public:
  explicit TAcessoExclusivo(const std::filesystem::path& prDiretorioSistema);
  ~TAcessoExclusivo() = default;  // releases only what it holds

  bool fTravaManual(std::string_view prNomeArq);
  bool fTravaSistema();
  std::string fArquivoPorTipo() const { return wArqManual_; }
  bool held() const { return wArquivo_.held(); }

 private:
  std::filesystem::path wDirSistema_;
  std::string wArqManual_;
  FileLock wArquivo_;
};

// A unique temporary file name "T" + n + "_" + the computer's letters and
// digits + "_" + the user's letters and digits + extension, counted and
// created as fNomeArqTemp_Exclusivo does (lock "aearqtemp.bin", tries 100 ms
// apart).
std::string fNomeArqTemp(const std::filesystem::path& executableFolder,
                         const std::filesystem::path& pastaDestino, std::string_view prExtensao,
                         std::string_view computerName, std::string_view userName, const Clock& clock,
                         Sleeper& sleeper);

}  // namespace util_global
}  // namespace zyn
