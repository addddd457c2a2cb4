/*
 * Keeps the server's status files on disk, each written whole through a temporary file beside it:
 * the live-session packet, rewritten after every change to LiveSessions; the administrator's
 * message log, read back, extended by one record and rewritten by MeuLogMessage; and the periodic
 * status snapshot that TimerTimer builds from LiveSessions and StatusSources. LiveSessions'
 * CDS_CS_ is shared: the snapshot holds it while it reads the counts, and each mutator holds it
 * while save takes it again, so that mutex must allow re-entry from the same thread. Event-log
 * messages are mapped onto the platform's event types.
 */
#include "server_host/status_files.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/core/exceptions.h"
#include "common/core/scope_exit.h"
#include "common/diagnostics/query_log.h"
#include "common/text/win1252.h"
#include "database/data_packet.h"
#include "platform/event_log.h"
#include "remote_methods/product_names.h"

namespace zyn::server_host {

namespace fs = std::filesystem;

namespace {

using Campo = DataPacketXml::Field;

Campo i4(const char* nome) { return {nome, "i4"}; }
Campo i2(const char* nome) { return {nome, "i2"}; }
// The width defaults to 100 characters unless a field names its own.
Campo texto(const char* nome, int largura = 100) { return {nome, "string", largura}; }

// Answers empty when the text is not a date-time the packet format reads; lerLogErr rejects the
// whole file on that.
std::optional<LocalDateTime> lerDataHora(std::string_view s) { return DataPacketXml::parseDateTimeText(s); }

// Writes the whole file at once through a temporary file beside it, so a
// reader never sees half a packet.
bool gravarArquivo(const fs::path& file, std::string_view bytes) {
  // A target `x.xml` is written through `x.xml.tmp`, then renamed over it.
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    // Opening fails: nothing has been written and the target is left untouched.
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close so that a failing final flush also counts as a failed write and removes
    // the half-written temporary file.
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  // If the rename fails (the target may be held open), the temporary file is removed and the write
  // answers false.
  fs::rename(tmp, file, ec);
  if (!ec) return true;
  fs::remove(tmp, ec);
  return false;
}

// Retries at once, with no pause between attempts; a count of 0 or less answers false without
// writing.
bool gravarComTentativas(const fs::path& file, std::string_view bytes, int tentativas) {
  for (int i = 0; i < tentativas; ++i)
    if (gravarArquivo(file, bytes)) return true;
  return false;
}

// The first `n` characters of a UTF-8 text.
std::string cortar(std::string_view text, size_t n) {
  // Advances `pos` one UTF-8 character at a time, so the cut never splits a multi-byte sequence: n
  // = 2 on "ação" keeps "aç", 3 bytes. A text shorter than n is kept whole.
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < text.size(); ++i) decodeUtf8(text, pos);
  return std::string(text.substr(0, pos));
}

bool contem(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The field order here must match the value order cdsActiveXml passes to addRow.
const std::vector<Campo>& camposAtivos() {
  static const std::vector<Campo> campos = {i4("ID"),
                                            texto("User_Windows"),
                                            texto("Pc_Name"),
                                            texto("IP_Client"),
                                            texto("procNamePID"),
                                            i4("attachmentID"),
                                            i4("threadIDFirebird"),
                                            texto("user_nivra"),
                                            i2("user_nivra_zyn")};
  return campos;
}

// The message width is kTamanhoMensagem, the same length MeuLogMessage cuts each message to.
const std::vector<Campo>& camposLog() {
  static const std::vector<Campo> campos = {{"bdDATAHORA", "dateTime"},
                                            texto("bdMENSAGEM", MessageLog::kTamanhoMensagem)};
  return campos;
}

}  // namespace

// ---------------------------------------------------------------- live sessions

std::string cdsActiveXml(const std::vector<LiveSessionRow>& rows) {
  DataPacketXml pacote(camposAtivos());
  for (const auto& r : rows) {
    pacote.addRow({std::to_string(r.ID), r.User_Windows, r.Pc_Name, r.IP_Client, r.procNamePID,
                   std::to_string(r.attachmentID), std::to_string(r.threadIDFirebird), r.user_nivra,
                   std::to_string(r.user_nivra_zyn)});
  }
  return pacote.plainText();
}

LiveSessions::LiveSessions(fs::path file) : file_(std::move(file)) {}

void LiveSessions::addRow(const LiveSessionRow& row) {
  // save is called while this lock is held and locks it again.
  std::lock_guard lock(CDS_CS_);
  rows_.push_back(row);
  save();
}

bool LiveSessions::updateRow(const LiveSessionRow& row) {
  std::lock_guard lock(CDS_CS_);
  // Rows are matched by ID; addRow does not reject duplicate IDs, so update and remove act on the
  // first match only.
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](auto& r) { return r.ID == row.ID; });
  if (it == rows_.end()) return false;
  *it = row;
  save();
  return true;
}

bool LiveSessions::removeRow(int32_t id) {
  std::lock_guard lock(CDS_CS_);
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](auto& r) { return r.ID == id; });
  if (it == rows_.end()) return false;
  rows_.erase(it);
  save();
  return true;
}

std::optional<LiveSessionRow> LiveSessions::find(int32_t id) const {
  std::lock_guard lock(CDS_CS_);
  for (const auto& r : rows_)
    if (r.ID == id) return r;
  return std::nullopt;
}

std::vector<LiveSessionRow> LiveSessions::rows() const {
  std::lock_guard lock(CDS_CS_);
  return rows_;
}

int LiveSessions::count() const {
  std::lock_guard lock(CDS_CS_);
  return static_cast<int>(rows_.size());
}

// Sessions whose process name contains GERENCIADORZYN or UPDATEZYN, in any letter case after
// upperLatin, are not counted as active.
int LiveSessions::countActive() const {
  std::lock_guard lock(CDS_CS_);
  int n = 0;
  for (const auto& r : rows_) {
    const std::string u = upperLatin(r.procNamePID);
    if (!contem(u, "GERENCIADORZYN") && !contem(u, "UPDATEZYN")) ++n;
  }
  return n;
}

bool LiveSessions::save() {
  std::lock_guard lock(CDS_CS_);
  // A nested save from inside a save answers false and writes nothing. Any exception during the
  // write is swallowed and reported as false.
  if (FInsideSalva_) return false;
  FInsideSalva_ = true;
  bool ok = false;
  try {
    ok = gravarComTentativas(file_, cdsActiveXml(rows_), kTentativasSalvar);
  } catch (...) {
  }
  FInsideSalva_ = false;
  return ok;
}

// ---------------------------------------------------------------- message log

MessageLog::MessageLog(fs::path file, const Clock& clock, Sleeper& sleeper, const TControleNomeSistema* nomes)
    : file_(std::move(file)), clock_(clock), sleeper_(sleeper), names_(nomes) {}

// Only socket errors carrying one of the codes 11001, 10060, 10061 or 10065, or a "port is
// required" error, are translated and given the network checklist; e.g. "Socket Error # 10061"
// matches. Every other text is logged as it came.
std::string MessageLog::textoRegistrado(std::string_view message) {
  const std::string u = upperLatin(message);
  const bool socket = contem(u, "SOCKET ERROR") && (contem(message, "11001") || contem(message, "10060") ||
                                                    contem(message, "10061") || contem(message, "10065"));
  if (!socket && !contem(u, "A PORT IS REQUIRED")) return std::string(message);
  return TraduzErro(message) +
         "\r\rVerifique os seguintes itens:\r- Conexão de rede e internet;\r- Configuração de "
         "proxy;\r- Firewall e seus parâmetros (verifique as portas listadas no menu "
         "Ajuda/Firewall).";
}

std::optional<std::vector<MessageLogRecord>> lerLogErr(const fs::path& file) {
  pugi::xml_document doc;
  // Character references keep line breaks inside the messages.
  const auto parsed = doc.load_file(file.c_str(), pugi::parse_default & ~pugi::parse_wconv_attribute);
  if (!parsed) return std::nullopt;
  auto pacote = doc.child("DATAPACKET");
  auto fields = pacote.child("METADATA").child("FIELDS");
  std::vector<std::string> nomes;
  for (auto f : fields.children("FIELD")) nomes.emplace_back(f.attribute("attrname").value());
  // The two fields must be present in exactly this order; any other layout counts as a damaged
  // file, which the caller deletes.
  if (nomes != std::vector<std::string>{"bdDATAHORA", "bdMENSAGEM"}) return std::nullopt;
  auto rowdata = pacote.child("ROWDATA");
  if (!rowdata) return std::nullopt;
  std::vector<MessageLogRecord> out;
  for (auto row : rowdata.children("ROW")) {
    const auto quando = lerDataHora(row.attribute("bdDATAHORA").value());
    // One unreadable date rejects the whole file rather than dropping that row.
    if (!quando) return std::nullopt;
    out.push_back({*quando, row.attribute("bdMENSAGEM").value()});
  }
  return out;
}

void MessageLog::MeuLogMessage(std::string_view Message, int, int, int, bool prLogNoServidorZYN,
                               bool prZeraArquivo) {
  // The product-name substitution is done before taking the lock.
  const std::string mensagem = names_ ? names_->getTextoSubstituindoSistema(Message) : std::string(Message);
  std::lock_guard lock(FLogMutex_);
  // A call that arrives while a message is still being logged returns at once and logs nothing.
  if (FInsideException_) return;
  const std::string texto = cortar(textoRegistrado(mensagem), kTamanhoMensagem);
  FInsideException_ = true;
  const auto limpa = makeScopeExit([this] { FInsideException_ = false; });
  // With prLogNoServidorZYN false nothing is written; the guard flag is still set and cleared by
  // `limpa`.
  if (!prLogNoServidorZYN) return;

  std::vector<MessageLogRecord> registros;
  std::error_code ec;
  // prZeraArquivo, or a missing file, starts the log from this message alone.
  if (!prZeraArquivo && fs::exists(file_, ec)) {
    if (auto lidos = lerLogErr(file_)) {
      registros = std::move(*lidos);
    } else {
      fs::remove(file_, ec);  // a damaged file gives way to a new one
    }
  }
  registros.push_back({clock_.now(), texto});

  DataPacketXml pacote(camposLog());
  for (const auto& r : registros) pacote.addRow({DataPacketXml::dateTimeText(r.bdDATAHORA), r.bdMENSAGEM});
  const std::string bytes = pacote.utf8Text();
  bool gravou = false;
  // Up to kTentativasCriar writes, pausing kIntervalo before each retry but not before the first
  // attempt.
  for (int i = 0; i < kTentativasCriar && !gravou; ++i) {
    if (i > 0) sleeper_.sleepFor(kIntervalo);
    gravou = gravarArquivo(file_, bytes);
  }
  if (!gravou) return;  // the file stayed held: the message is dropped

  // Once the log reaches kLimiteRegistros records, it is written and then deleted, so the next
  // message starts a new file.
  if (static_cast<int>(registros.size()) >= kLimiteRegistros) fs::remove(file_, ec);
}

// ---------------------------------------------------------------- status snapshot

std::string textoUptime(std::chrono::milliseconds span) {
  using namespace std::chrono;
  // A negative span, e.g. from the clock being set back, is shown as zero.
  if (span.count() < 0) span = milliseconds{0};
  const auto dias = duration_cast<days>(span);
  const auto resto = duration_cast<seconds>(span - dias);
  const auto h = duration_cast<hours>(resto);
  const auto m = duration_cast<minutes>(resto - h);
  const auto s = resto - h - m;
  // Days, then hours, minutes and seconds: 90061000 ms is 1 day, 1 h, 1 min and 1 s, giving
  // "1:01:01:01".
  return fmt::format("{}:{:02}:{:02}:{:02}", dias.count(), h.count(), m.count(), s.count());
}

std::string infosXml(const StatusInfo& i) {
  DataPacketXml pacote({texto("bdNRCONEXOES"), i4("bdNRCONEXOESATIVAS"), i4("bdNRSTANDBY"), i4("bdPORTATCP"),
                        texto("bdPROVIDERS"), texto("bdASYNCNOW"), i4("bdASYNCCANC"), texto("bdSTARTUP"),
                        i4("bdLoadingTempTables"), i4("bdPORTAGERENCIADOR")});
  // The values must follow the order of the field list above.
  pacote.addRow({i.bdNRCONEXOES, std::to_string(i.bdNRCONEXOESATIVAS), std::to_string(i.bdNRSTANDBY),
                 std::to_string(i.bdPORTATCP), i.bdPROVIDERS, i.bdASYNCNOW, std::to_string(i.bdASYNCCANC),
                 i.bdSTARTUP, std::to_string(i.bdLoadingTempTables), std::to_string(i.bdPORTAGERENCIADOR)});
  return pacote.plainText();
}

StatusSnapshot::StatusSnapshot(fs::path exeDir, const Clock& clock, LiveSessions& sessions,
                               StatusSources& sources, LocalDateTime inicio)
    : exeDir_(std::move(exeDir)), clock_(clock), sessions_(sessions), sources_(sources), start_(inicio) {}

void StatusSnapshot::setVerificacaoReinicio(std::function<void()> verificacao) {
  std::lock_guard tick(tick_);
  restartCheck_ = std::move(verificacao);
}

bool StatusSnapshot::TimerTimer() {
  std::error_code ec;
  // While timer.zyn exists in the exe folder, no snapshot is written and the answer is false.
  if (fs::exists(exeDir_ / "timer.zyn", ec)) return false;
  std::lock_guard tick(tick_);
  // The restart check runs under tick_ before each snapshot; a std::exception it throws is
  // swallowed, but any other exception propagates.
  if (restartCheck_) {
    try {
      restartCheck_();
    } catch (const std::exception&) {
      // the snapshot is written all the same
    }
  }
  // CDS_CS_ is taken before the database-access lock and is held until the snapshot is written.
  std::lock_guard cds(sessions_.CDS_CS());
  // When the access lock cannot be taken, this tick writes nothing and answers false.
  if (!sources_.tryTravaControleAcessoBanco()) return false;
  StatusInfo info;
  try {
    const int linhas = sessions_.count();
    const int slots = sources_.totalSlots();
    info.bdNRCONEXOES = fmt::format("{} (Pico: {})", linhas, slots);
    info.bdNRCONEXOESATIVAS = sessions_.countActive();
    // With 3 session rows and 10 slots, this gives "3 (Pico: 10)" and 7 on standby.
    info.bdNRSTANDBY = slots - linhas;
  } catch (...) {
    sources_.destravaControleAcessoBanco();
    throw;
  }
  sources_.destravaControleAcessoBanco();

  const int64_t criados = sources_.providersCriados();
  info.bdPORTATCP = sources_.getPorta();
  info.bdPROVIDERS = fmt::format("{} (Pico: {} - Por seg.: {})", sources_.providersAtuais(),
                                 sources_.providersPico(), criados - FCreatedProvidersAnt_);
  info.bdASYNCNOW = fmt::format("{} (Pico: {})", sources_.asyncAtuais(), sources_.asyncPico());
  info.bdASYNCCANC = static_cast<int32_t>(sources_.asyncCancelados());
  info.bdSTARTUP = textoUptime(std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start_));
  info.bdPORTAGERENCIADOR = sources_.getPortaGerenciador();
  info.bdLoadingTempTables = sources_.carregandoTabelasTemporarias() ? 1 : 0;
  FCreatedProvidersAnt_ = criados;
  // The write's result is ignored: the answer is true even when the file stayed held.
  gravarComTentativas(file(), infosXml(info), kTentativasSalvar);
  return true;
}

// ---------------------------------------------------------------- event log

void RegisterLogMessage(platform::EventLog& sink, std::string_view AKeyApp, std::string_view AMsg,
                        TTypeEventLog ATypeEvent) {
  // Any type other than error or warning is written as information.
  platform::TipoEventoLog tipo = platform::TipoEventoLog::Informacao;
  if (ATypeEvent == TTypeEventLog::tel_ERROR) tipo = platform::TipoEventoLog::Erro;
  if (ATypeEvent == TTypeEventLog::tel_WARNING) tipo = platform::TipoEventoLog::Aviso;
  sink.escreve(AKeyApp, tipo, AMsg);
}

void TimerAltoDesempenhoTimer() {}

}  // namespace zyn::server_host
