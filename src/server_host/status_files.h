#pragma once
// What the server shows of itself to the other programs of the installation:
// the live-session file cdsactive.xml, the status snapshot infos.xml and the
// message log logerr.xml. The three files are client datasets in the XML
// data-packet layout (DATAPACKET / METADATA / ROWDATA) that the Windows
// programs load; infos.xml and cdsactive.xml in the plain single-byte form,
// logerr.xml in UTF-8. Each lies in the executable's folder.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"

namespace zyn {
class TControleNomeSistema;
namespace platform {
class EventLog;
}
}  // namespace zyn

namespace zyn::server_host {

// One row of the live-session dataset; field order and types are those the
// other programs read.
struct LiveSessionRow {
  int32_t ID = 0;  // the session number
  std::string User_Windows{};
  std::string Pc_Name{};
  std::string IP_Client{};
  std::string procNamePID{};
  int32_t attachmentID = 0;
  int32_t threadIDFirebird = 0;
  std::string user_nivra{};
  int16_t user_nivra_zyn = 0;

  bool operator==(const LiveSessionRow&) const = default;
};

// The live-session dataset (one row per TCP session) and its mirror
// cdsactive.xml, rewritten after every change of a row. CDS_CS guards the
// rows; every operation takes it, and callers that must keep several steps
// together (the connect handler, the status tick) may hold it around them:
// it is re-entrant. The session registry lock is never taken while CDS_CS is
// held, except without waiting.
class LiveSessions {
 public:
  // Attempts of each save; a failure keeps the previous file, unreported.
  static constexpr int kTentativasSalvar = 5;

  explicit LiveSessions(std::filesystem::path file);
  LiveSessions(const LiveSessions&) = delete;
  LiveSessions& operator=(const LiveSessions&) = delete;

  std::recursive_mutex& CDS_CS() { return CDS_CS_; }

  // Appends a row and saves.
  void addRow(const LiveSessionRow& row);
  // Replaces the first row with row.ID and saves; false (nothing saved) when
  // no row has that ID.
  bool updateRow(const LiveSessionRow& row);
  // Deletes the first row with that ID and saves; false when none.
  bool removeRow(int32_t id);

  std::optional<LiveSessionRow> find(int32_t id) const;
  std::vector<LiveSessionRow> rows() const;
  int count() const;
  // Rows of client programs: procNamePID holds, in any letter case, neither
  // "GERENCIADORZYN" nor "UPDATEZYN".
  int countActive() const;

  // Writes cdsactive.xml now (the change events call it); true when a save
  // succeeded within the attempts.
  bool save();

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::recursive_mutex CDS_CS_;
  std::vector<LiveSessionRow> rows_;
  bool FInsideSalva_ = false;
};

// The file text of the live-session dataset, Windows-1252.
std::string cdsActiveXml(const std::vector<LiveSessionRow>& rows);

// The message log logerr.xml, written by every subsystem. Each message loads
// the file, appends and saves it again; 3000 records end the file.
class MessageLog {
 public:
  static constexpr int kTamanhoMensagem = 1024;  // characters
  static constexpr int kLimiteRegistros = 3000;
  // A file that cannot be created is tried again every kIntervalo, at most
  // kTentativasCriar times; then the message is dropped.
  static constexpr std::chrono::milliseconds kIntervalo{100};
  static constexpr int kTentativasCriar = 50;

  enum EventType : int { kErro = 1, kInformacao = 4 };

  // `nomes` (may be null) replaces the product-name placeholders.
  MessageLog(std::filesystem::path file, const Clock& clock, Sleeper& sleeper,
             const TControleNomeSistema* nomes = nullptr);
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  // Records one message. EventType, Category and ID are accepted and not
  // stored. With prLogNoServidorZYN false nothing is recorded; with
  // prZeraArquivo the file restarts with this message. A message recorded
  // by a thread that is already recording one is dropped. Raises only when
  // writing fails for another reason than the file not being creatable.
  void MeuLogMessage(std::string_view Message, int EventType = kInformacao, int Category = 0, int ID = 0,
                     bool prLogNoServidorZYN = true, bool prZeraArquivo = false);

  // The text the log records for a message: network errors translated, with
  // the check list after them.
  static std::string textoRegistrado(std::string_view message);

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  const Clock& clock_;
  Sleeper& sleeper_;
  const TControleNomeSistema* names_;
  std::recursive_mutex FLogMutex_;
  bool FInsideException_ = false;
};

// One record of logerr.xml as read back.
struct MessageLogRecord {
  LocalDateTime bdDATAHORA;
  std::string bdMENSAGEM;
};
// Reads logerr.xml; nullopt when the file is missing or not a data packet of
// the two fields.
std::optional<std::vector<MessageLogRecord>> lerLogErr(const std::filesystem::path& file);

// What the status snapshot counts, from the subsystems that own each count.
class StatusSources {
 public:
  virtual ~StatusSources() = default;
  // The session registry lock, taken without waiting; false when busy.
  virtual bool tryTravaControleAcessoBanco() = 0;
  virtual void destravaControleAcessoBanco() = 0;
  // Entries of the session-slot registry (read under its lock).
  virtual int totalSlots() = 0;
  virtual int getPorta() = 0;
  virtual int getPortaGerenciador() = 0;
  virtual int64_t providersAtuais() = 0;
  virtual int64_t providersPico() = 0;
  virtual int64_t providersCriados() = 0;  // since the start, read atomically
  virtual int64_t asyncAtuais() = 0;
  virtual int64_t asyncPico() = 0;
  virtual int64_t asyncCancelados() = 0;
  virtual bool carregandoTabelasTemporarias() = 0;
};

// The single record of infos.xml, in its field order.
struct StatusInfo {
  std::string bdNRCONEXOES;
  int32_t bdNRCONEXOESATIVAS = 0;
  int32_t bdNRSTANDBY = 0;
  int32_t bdPORTATCP = 0;
  std::string bdPROVIDERS;
  std::string bdASYNCNOW;
  int32_t bdASYNCCANC = 0;
  std::string bdSTARTUP;
  int32_t bdLoadingTempTables = 0;
  int32_t bdPORTAGERENCIADOR = 0;
};

std::string infosXml(const StatusInfo& info);
// Whole days + ":" + "hh:nn:ss" of the rest; a negative span reads as zero.
std::string textoUptime(std::chrono::milliseconds span);

// The status snapshot, rebuilt every second by the status timer.
class StatusSnapshot {
 public:
  static constexpr int kTentativasSalvar = 5;

  // `exeDir` holds infos.xml and the switch file timer.zyn; `inicio` is the
  // start of the service.
  StatusSnapshot(std::filesystem::path exeDir, const Clock& clock, LiveSessions& sessions,
                 StatusSources& sources, LocalDateTime inicio);

  // One tick. Returns whether infos.xml was rebuilt: not while timer.zyn
  // exists, nor when the session registry lock is busy.
  bool TimerTimer();

  std::filesystem::path file() const { return exeDir_ / "infos.xml"; }

  // Step 3 of the tick: the restart notice's check (the method unit's),
  // run before the snapshot; what it raises is dropped.
  void setVerificacaoReinicio(std::function<void()> verificacao);

 private:
  std::filesystem::path exeDir_;
  const Clock& clock_;
  LiveSessions& sessions_;
  StatusSources& sources_;
  LocalDateTime start_;
  int64_t FCreatedProvidersAnt_ = 0;
  std::mutex tick_;  // ticks never overlap; guards restartCheck_
  std::function<void()> restartCheck_;
};

// The event log of the Windows service: one entry per message into the sink
// the start-up sets (the system log in the server), tagged with the
// application's key.
enum class TTypeEventLog { tel_INFORMATION, tel_ERROR, tel_WARNING };
void RegisterLogMessage(platform::EventLog& sink, std::string_view AKeyApp, std::string_view AMsg,
                        TTypeEventLog ATypeEvent);

// The one-off power settings of the Windows service: nothing to set on this
// system, so the timer only disables itself.
void TimerAltoDesempenhoTimer();

}  // namespace zyn::server_host
