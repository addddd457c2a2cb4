#pragma once
// update.unx: the small state file that the update manager (a sibling service)
// shares with the server in the installation's modules folder. The manager
// records there whether it is working, which kind of process holds that mark
// and the progress of an update; the server reads it to keep clients and its
// own start-up out of the way of an update.
//
// Every read and every write opens the file anew, so the object keeps nothing
// but the file's name. Writes are a load, a change and an atomic replace of
// the whole file, taken under the lock file "update.unx.lock" beside it, so
// two processes of this machine never lose each other's change and the
// working mark is a real test-and-set among them. (The lock is a flock lock:
// a Windows update manager reaching the folder over a share cannot see it.)

#include <filesystem>
#include <string>
#include <string_view>

#include "common/files/ini_file.h"

namespace zyn {

class InstallationLayout;
class Sleeper;

class TSettings {
 public:
  static constexpr std::string_view kSection = "UPDATE";
  static constexpr std::string_view kFileName = "update.unx";
  static constexpr std::string_view kLockFileName = "update.unx.lock";

  // The file in the layout's modules folder.
  TSettings(const InstallationLayout& layout, Sleeper& sleeper);
  // The file named as it stands.
  TSettings(std::filesystem::path file, Sleeper& sleeper);

  const std::filesystem::path& file() const { return file_; }

  // One key each. A missing file or key reads as the default: false, empty
  // text, and -1 for TipoProcesso. Booleans are written "1"/"0" and any
  // integer other than 0 reads as true.
  bool GetAtualizacaoRapida() const;
  void SetAtualizacaoRapida(bool value);
  std::string getHashOld() const;
  void SetHashOld(std::string_view value);
  bool getBPLs() const;
  void setBPLs(bool value);
  // The update manager is working.
  bool getEmProcesso() const;
  // true writes EmProcesso=1 alone; false writes EmProcesso=0 and
  // TipoProcesso=-1 in the same save, since nobody holds the mark any more.
  void setEmProcesso(bool value);
  bool getFechouGerenciadorCorretamente() const;
  void setFechouGerenciadorCorretamente(bool value);
  bool getEnviouEmailErro() const;
  void SetEnviouEmailErro(bool value);
  bool GetIniciouPontoCritico() const;
  void SetIniciouPontoCritico(bool value);
  // A maintenance backup is running.
  bool getIniciouPontoCriticoManutencao() const;
  void setIniciouPontoCriticoManutencao(bool value);
  std::string getKey() const;  // key "updateKey"
  void setKey(std::string_view value);
  std::string getNomeArquivoHashOld() const;
  void SetNomeArquivoHashOld(std::string_view value);
  std::string GetNomeBackupBpl() const;
  void SetNomeBackupBpl(std::string_view value);
  // The kind of process that holds the working mark; -1 when none.
  int getTipoProcesso() const;
  void setTipoProcesso(int value);

  // Set by the database-user set-up for BI tools.
  bool getEmProcessoBI() const;
  void SetEmProcessoBI(bool value);

  bool getEstaEmProcesso() const { return getEmProcesso(); }
  // Takes the working mark for a kind of process when nobody holds it:
  // EmProcesso=1 and TipoProcesso written and true answered; false and the
  // file untouched when the mark is already held. The test and the set are
  // one step among the processes of this machine.
  bool getNaoEstaEmProcessoTrava(int prTipoProcesso);
  // Clears the working mark (setEmProcesso(false)).
  void setDestravaProcesso() { setEmProcesso(false); }

  // The file's content as it stands now; a missing file gives an empty
  // object. A file that cannot be read after the bounded retries raises
  // EExceptionTratadaInformativa_ZYN "Erro ao carregar arquivo de dados: "
  // followed by the reason.
  IniFile internalGetIniFile() const;

  // Sets EmProcesso when it is clear, under the lock; answers whether it did.
  // Leaves TipoProcesso alone (the database-access guard's form of the mark).
  bool testAndSetEmProcesso();

 private:
  // Runs `change` on a freshly loaded copy and saves it, under the lock
  // file. `change` answers whether there is anything to save.
  template <typename Change>
  bool update(Change&& change);

  bool readBool(std::string_view key) const;
  std::string readString(std::string_view key) const;
  void writeBool(std::string_view key, bool value);
  void writeString(std::string_view key, std::string_view value);

  IniFile::RetryPolicy retryPolicy() const;

  std::filesystem::path file_;
  Sleeper& sleeper_;
};

// The update manager's working mark seen as a flag the server sets, tests and
// clears around its own exclusive database work.
class TControlaAcessoBanco_Atualizacao {
 public:
  explicit TControlaAcessoBanco_Atualizacao(TSettings& settings) : settings_(settings) {}

  // false when EmProcesso is already set; otherwise sets it and answers true,
  // in one step among the processes of this machine.
  bool criaMutexEmProcesso() { return settings_.testAndSetEmProcesso(); }
  bool emProcesso() const { return settings_.getEmProcesso(); }
  void excluiMutexEmProcesso() { settings_.setEmProcesso(false); }

 private:
  TSettings& settings_;
};

}  // namespace zyn
