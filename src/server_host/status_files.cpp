#include "server_host/status_files.h"

#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "common/core/exceptions.h"
#include "common/diagnostics/query_log.h"
#include "common/text/win1252.h"
#include "database/product_names.h"

namespace zyn::server_host {

namespace fs = std::filesystem;

namespace {

enum class Tipo { i4, i2, string, dateTime };

struct Campo {
  const char* nome;
  Tipo tipo;
  int largura = 0;
};

// The data packet's skeleton: the fields of the dataset and an empty ROWDATA.
pugi::xml_node novoPacote(pugi::xml_document& doc, const std::vector<Campo>& campos) {
  auto pacote = doc.append_child("DATAPACKET");
  pacote.append_attribute("Version") = "2.0";
  auto fields = pacote.append_child("METADATA").append_child("FIELDS");
  for (const auto& c : campos) {
    auto f = fields.append_child("FIELD");
    f.append_attribute("attrname") = c.nome;
    switch (c.tipo) {
      case Tipo::i4: f.append_attribute("fieldtype") = "i4"; break;
      case Tipo::i2: f.append_attribute("fieldtype") = "i2"; break;
      case Tipo::dateTime: f.append_attribute("fieldtype") = "dateTime"; break;
      case Tipo::string:
        f.append_attribute("fieldtype") = "string";
        f.append_attribute("WIDTH") = c.largura;
        break;
    }
  }
  fields.parent().append_child("PARAMS");
  return pacote.append_child("ROWDATA");
}

std::string textoXml(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

// The plain form: no encoding named, text in the Windows code page.
std::string formaSimples(const pugi::xml_document& doc) {
  return "<?xml version=\"1.0\" standalone=\"yes\"?>" + toWin1252(textoXml(doc));
}

std::string formaUtf8(const pugi::xml_document& doc) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" + textoXml(doc);
}

// The data packet's date-time text: yyyymmddThh:nn:sszzz.
std::string textoDataHora(LocalDateTime t) {
  const CivilTime c = civil(t);
  return fmt::format("{:04}{:02}{:02}T{:02}:{:02}:{:02}{:03}", c.year, c.month, c.day, c.hour,
                     c.minute, c.second, c.millisecond);
}

std::optional<LocalDateTime> lerDataHora(std::string_view s) {
  int y, mo, d, h, mi, se, ms;
  if (s.size() != 20 ||
      std::sscanf(std::string(s).c_str(), "%4d%2d%2dT%2d:%2d:%2d%3d", &y, &mo, &d, &h, &mi, &se,
                  &ms) != 7)
    return std::nullopt;
  return tryMakeDateTime(y, mo, d, h, mi, se, ms);
}

// Writes the whole file at once through a temporary file beside it, so a
// reader never sees half a packet.
bool gravarArquivo(const fs::path& file, std::string_view bytes) {
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (!ec) return true;
  fs::remove(tmp, ec);
  return false;
}

bool gravarComTentativas(const fs::path& file, std::string_view bytes, int tentativas) {
  for (int i = 0; i < tentativas; ++i)
    if (gravarArquivo(file, bytes)) return true;
  return false;
}

// The first `n` characters of a UTF-8 text.
std::string cortar(std::string_view text, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < text.size(); ++i) decodeUtf8(text, pos);
  return std::string(text.substr(0, pos));
}

bool contem(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

const std::vector<Campo>& camposAtivos() {
  static const std::vector<Campo> campos = {
      {"ID", Tipo::i4},
      {"User_Windows", Tipo::string, 100},
      {"Pc_Name", Tipo::string, 100},
      {"IP_Client", Tipo::string, 100},
      {"procNamePID", Tipo::string, 100},
      {"attachmentID", Tipo::i4},
      {"threadIDFirebird", Tipo::i4},
      {"user_nivra", Tipo::string, 100},
      {"user_nivra_zyn", Tipo::i2},
  };
  return campos;
}

const std::vector<Campo>& camposLog() {
  static const std::vector<Campo> campos = {
      {"bdDATAHORA", Tipo::dateTime},
      {"bdMENSAGEM", Tipo::string, MessageLog::kTamanhoMensagem},
  };
  return campos;
}

}  // namespace

// ---------------------------------------------------------------- live sessions

std::string cdsActiveXml(const std::vector<LiveSessionRow>& rows) {
  pugi::xml_document doc;
  auto rowdata = novoPacote(doc, camposAtivos());
  for (const auto& r : rows) {
    auto row = rowdata.append_child("ROW");
    row.append_attribute("ID") = r.ID;
    row.append_attribute("User_Windows") = r.User_Windows.c_str();
    row.append_attribute("Pc_Name") = r.Pc_Name.c_str();
    row.append_attribute("IP_Client") = r.IP_Client.c_str();
    row.append_attribute("procNamePID") = r.procNamePID.c_str();
    row.append_attribute("attachmentID") = r.attachmentID;
    row.append_attribute("threadIDFirebird") = r.threadIDFirebird;
    row.append_attribute("user_nivra") = r.user_nivra.c_str();
    row.append_attribute("user_nivra_zyn") = r.user_nivra_zyn;
  }
  return formaSimples(doc);
}

LiveSessions::LiveSessions(fs::path file) : file_(std::move(file)) {}

void LiveSessions::addRow(const LiveSessionRow& row) {
  std::lock_guard lock(CDS_CS_);
  rows_.push_back(row);
  save();
}

bool LiveSessions::updateRow(const LiveSessionRow& row) {
  std::lock_guard lock(CDS_CS_);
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

MessageLog::MessageLog(fs::path file, const Clock& clock, Sleeper& sleeper,
                       const TControleNomeSistema* nomes)
    : file_(std::move(file)), clock_(clock), sleeper_(sleeper), nomes_(nomes) {}

std::string MessageLog::textoRegistrado(std::string_view message) {
  const std::string u = upperLatin(message);
  const bool socket = contem(u, "SOCKET ERROR") &&
                      (contem(message, "11001") || contem(message, "10060") ||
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
  const auto parsed =
      doc.load_file(file.c_str(), pugi::parse_default & ~pugi::parse_wconv_attribute);
  if (!parsed) return std::nullopt;
  auto pacote = doc.child("DATAPACKET");
  auto fields = pacote.child("METADATA").child("FIELDS");
  std::vector<std::string> nomes;
  for (auto f : fields.children("FIELD")) nomes.emplace_back(f.attribute("attrname").value());
  if (nomes != std::vector<std::string>{"bdDATAHORA", "bdMENSAGEM"}) return std::nullopt;
  auto rowdata = pacote.child("ROWDATA");
  if (!rowdata) return std::nullopt;
  std::vector<MessageLogRecord> out;
  for (auto row : rowdata.children("ROW")) {
    const auto quando = lerDataHora(row.attribute("bdDATAHORA").value());
    if (!quando) return std::nullopt;
    out.push_back({*quando, row.attribute("bdMENSAGEM").value()});
  }
  return out;
}

void MessageLog::MeuLogMessage(std::string_view Message, int, int, int, bool prLogNoServidorZYN,
                               bool prZeraArquivo) {
  const std::string mensagem =
      nomes_ ? nomes_->getTextoSubstituindoSistema(Message) : std::string(Message);
  std::lock_guard lock(FLogMutex_);
  if (FInsideException_) return;
  const std::string texto = cortar(textoRegistrado(mensagem), kTamanhoMensagem);
  FInsideException_ = true;
  struct Limpa {
    bool& flag;
    ~Limpa() { flag = false; }
  } limpa{FInsideException_};
  if (!prLogNoServidorZYN) return;

  std::vector<MessageLogRecord> registros;
  std::error_code ec;
  if (!prZeraArquivo && fs::exists(file_, ec)) {
    if (auto lidos = lerLogErr(file_)) {
      registros = std::move(*lidos);
    } else {
      fs::remove(file_, ec);  // a damaged file gives way to a new one
    }
  }
  registros.push_back({clock_.now(), texto});

  pugi::xml_document doc;
  auto rowdata = novoPacote(doc, camposLog());
  for (const auto& r : registros) {
    auto row = rowdata.append_child("ROW");
    row.append_attribute("bdDATAHORA") = textoDataHora(r.bdDATAHORA).c_str();
    row.append_attribute("bdMENSAGEM") = r.bdMENSAGEM.c_str();
  }
  const std::string bytes = formaUtf8(doc);
  bool gravou = false;
  for (int i = 0; i < kTentativasCriar && !gravou; ++i) {
    if (i > 0) sleeper_.sleepFor(kIntervalo);
    gravou = gravarArquivo(file_, bytes);
  }
  if (!gravou) return;  // the file stayed held: the message is dropped

  if (static_cast<int>(registros.size()) >= kLimiteRegistros) fs::remove(file_, ec);
}

// ---------------------------------------------------------------- status snapshot

std::string textoUptime(std::chrono::milliseconds span) {
  using namespace std::chrono;
  if (span.count() < 0) span = milliseconds{0};
  const auto dias = duration_cast<days>(span);
  const auto resto = duration_cast<seconds>(span - dias);
  const auto h = duration_cast<hours>(resto);
  const auto m = duration_cast<minutes>(resto - h);
  const auto s = resto - h - m;
  return fmt::format("{}:{:02}:{:02}:{:02}", dias.count(), h.count(), m.count(), s.count());
}

std::string infosXml(const StatusInfo& i) {
  pugi::xml_document doc;
  auto rowdata = novoPacote(doc, {{"bdNRCONEXOES", Tipo::string, 100},
                                  {"bdNRCONEXOESATIVAS", Tipo::i4},
                                  {"bdNRSTANDBY", Tipo::i4},
                                  {"bdPORTATCP", Tipo::i4},
                                  {"bdPROVIDERS", Tipo::string, 100},
                                  {"bdASYNCNOW", Tipo::string, 100},
                                  {"bdASYNCCANC", Tipo::i4},
                                  {"bdSTARTUP", Tipo::string, 100},
                                  {"bdLoadingTempTables", Tipo::i4},
                                  {"bdPORTAGERENCIADOR", Tipo::i4}});
  auto row = rowdata.append_child("ROW");
  row.append_attribute("bdNRCONEXOES") = i.bdNRCONEXOES.c_str();
  row.append_attribute("bdNRCONEXOESATIVAS") = i.bdNRCONEXOESATIVAS;
  row.append_attribute("bdNRSTANDBY") = i.bdNRSTANDBY;
  row.append_attribute("bdPORTATCP") = i.bdPORTATCP;
  row.append_attribute("bdPROVIDERS") = i.bdPROVIDERS.c_str();
  row.append_attribute("bdASYNCNOW") = i.bdASYNCNOW.c_str();
  row.append_attribute("bdASYNCCANC") = i.bdASYNCCANC;
  row.append_attribute("bdSTARTUP") = i.bdSTARTUP.c_str();
  row.append_attribute("bdLoadingTempTables") = i.bdLoadingTempTables;
  row.append_attribute("bdPORTAGERENCIADOR") = i.bdPORTAGERENCIADOR;
  return formaSimples(doc);
}

StatusSnapshot::StatusSnapshot(fs::path exeDir, const Clock& clock, LiveSessions& sessions,
                               StatusSources& sources, LocalDateTime inicio)
    : exeDir_(std::move(exeDir)),
      clock_(clock),
      sessions_(sessions),
      sources_(sources),
      inicio_(inicio) {}

bool StatusSnapshot::TimerTimer() {
  std::error_code ec;
  if (fs::exists(exeDir_ / "timer.zyn", ec)) return false;
  std::lock_guard tick(tick_);
  std::lock_guard cds(sessions_.CDS_CS());
  if (!sources_.tryTravaControleAcessoBanco()) return false;
  StatusInfo info;
  try {
    const int linhas = sessions_.count();
    const int slots = sources_.totalSlots();
    info.bdNRCONEXOES = fmt::format("{} (Pico: {})", linhas, slots);
    info.bdNRCONEXOESATIVAS = sessions_.countActive();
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
  info.bdSTARTUP = textoUptime(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - inicio_));
  info.bdPORTAGERENCIADOR = sources_.getPortaGerenciador();
  info.bdLoadingTempTables = sources_.carregandoTabelasTemporarias() ? 1 : 0;
  FCreatedProvidersAnt_ = criados;
  gravarComTentativas(file(), infosXml(info), kTentativasSalvar);
  return true;
}

// ---------------------------------------------------------------- event log

void RegisterLogMessage(std::string_view AKeyApp, std::string_view AMsg,
                        TTypeEventLog ATypeEvent) {
  int prioridade = LOG_INFO;
  if (ATypeEvent == TTypeEventLog::tel_ERROR) prioridade = LOG_ERR;
  if (ATypeEvent == TTypeEventLog::tel_WARNING) prioridade = LOG_WARNING;
  const std::string app(AKeyApp);
  const std::string msg(AMsg);
  syslog(LOG_DAEMON | prioridade, "%s: %s", app.c_str(), msg.c_str());
}

void TimerAltoDesempenhoTimer() {}

}  // namespace zyn::server_host
