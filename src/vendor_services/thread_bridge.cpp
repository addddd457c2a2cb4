/*
 * A worker thread that mirrors bridge content into the local database and folders. Each loop
 * waits, decides which steps are due, and runs them through passo on one kept connection under one
 * transaction: wallpaper images with a one-time wsize upload, notices (TAVISOS), FAQ documents
 * (TFAQ) and ROZIR videos. Notices come due on a timer; the other three run at start, again when a
 * pass never reached them, and when the shared download flag asks for everything. An INI file in
 * the base folder can switch each step off.
 */
#include "vendor_services/thread_bridge.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/config/object_helpers.h"
#include "common/core/scope_exit.h"
#include "common/files/file_system.h"
#include "common/files/ini_file.h"
#include "common/text/br_format.h"
#include "common/text/hashes.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/admin/firebird_conf.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "database/transaction_scope.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/thread_acesso_banco.h"
#include "remote_methods/keys/gera_chaves_servidor.h"
#include "remote_methods/product_names.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services {

namespace fs = std::filesystem;

namespace {

// The key read in each step's section of the switch file.
constexpr std::string_view kEnabled = "Enabled";

// A list element as text: a string's content, another value's JSON.
std::string textoDe(const JsonValue* valor) {
  // A null pointer and a JSON null both give the empty text.
  if (valor == nullptr || valor->isNull()) return {};
  return valor->isString() ? valor->text() : valor->toJson();
}

std::vector<std::string> textos(const JsonValue& lista) {
  std::vector<std::string> r;
  // One text for each element, in the list's order.
  for (const JsonValue& e : lista.elements()) r.push_back(textoDe(&e));
  return r;
}

// A text literal as the engine reads it: in single quotes, inner ones
// doubled.
std::string literal(std::string_view texto) { return "'" + replaceAll(texto, "'", "''") + "'"; }

// Delphi's Copy: `quantos` characters from the 1-based `inicio`, fewer at
// the end of the text.
std::string copia(std::string_view texto, size_t inicio, size_t quantos) {
  // With a start of 0 or past the end the result is empty; for "abcdefgh", copia(…, 7, 4) gives
  // "gh".
  if (inicio == 0 || inicio > texto.size()) return {};
  return std::string(texto.substr(inicio - 1, quantos));
}

// The name without its extension (the text from its last "." on).
std::string semExtensao(std::string_view nome) {
  // "a.b.png" gives "a.b"; a name with no dot comes back whole. Callers strip the folder first, so
  // a dot in it does not count.
  const size_t ponto = nome.rfind('.');
  return std::string(ponto == std::string_view::npos ? nome : nome.substr(0, ponto));
}

// The file name part of a path, whatever it holds.
std::string parteNome(std::string_view caminho) {
  // Both separators are accepted, and a path ending in one gives an empty name.
  const size_t barra = caminho.find_last_of("\\/");
  return std::string(barra == std::string_view::npos ? caminho : caminho.substr(barra + 1));
}

// A value written unquoted: a JSON number or a text that, trimmed, is a
// decimal integer; none otherwise.
std::optional<std::string> inteiroSQL(const JsonValue& valor) {
  std::string texto;
  // Only a string is trimmed; the result of either kind must pass the integer literal check before
  // it is used in SQL unquoted.
  if (valor.isNumber())
    texto = valor.text();
  else if (valor.isString())
    texto = std::string(trim(valor.text()));
  else
    return std::nullopt;
  if (!remote_methods::TGeraChavesServidor::valorLiteralValido(
          texto, remote_methods::TGeraChavesServidor::ModoLiteral::kInteiro))
    return std::nullopt;
  return texto;
}

// The notice date of a path: the last eight characters of its folder as
// YYYYMMDD; the zero date when they are no date.
LocalDateTime dataAviso(std::string_view caminho) {
  // The folder part is taken with its trailing separator, which is then removed.
  const size_t barra = caminho.find_last_of("\\/");
  std::string pasta(barra == std::string_view::npos ? std::string_view() : caminho.substr(0, barra + 1));
  if (!pasta.empty() && (pasta.back() == '\\' || pasta.back() == '/')) pasta.pop_back();
  // The last eight characters of a folder ending in YYYYMMDD are used; a folder of eight or fewer
  // characters is used whole, and if it is not a date the parse fails.
  const std::string oito = pasta.size() > 8 ? pasta.substr(pasta.size() - 8) : pasta;
  // Characters 7–8, 5–6 and 1–4 become "dd/mm/yyyy", the form br::parseDate reads.
  const std::optional<LocalDateTime> data =
      br::parseDate(copia(oito, 7, 2) + "/" + copia(oito, 5, 2) + "/" + copia(oito, 1, 4));
  // An unreadable date becomes the zero OLE date instead of failing the notice.
  return data ? *data : fromOleDate(0);
}

// The local copy of one image of the wallpaper step.
struct TFileRecWp {
  // True when the bridge's copy is to be downloaded.
  bool FBaixar = false;
  // MD5 of the local file, compared through the bridge's hash check.
  std::string FHash;
  // Empty for an entry added from the bridge's list alone.
  fs::path FFileName;
  std::string FFileNameWeb;  // empty: the bridge does not list the file
};

// Case-insensitive, so ".PNG" counts as well.
bool ehPng(std::string_view nome) { return endsWithIgnoreCase(nome, ".png"); }

}  // namespace

bool TDisabledProcess_ZYN::habilitado(const fs::path& baseDir, std::string_view secao) {
  const fs::path arquivo = baseDir / std::string(kArquivo);
  std::error_code ec;
  // Without the file every step is enabled.
  if (!fs::exists(arquivo, ec)) return true;
  IniFile ini = IniFile::load(arquivo);
  // When the section does not have the key, Enabled=1 is written and saved, so the file ends up
  // listing every step that was asked about.
  if (!ini.read(secao, kEnabled)) {
    ini.writeInteger(secao, kEnabled, 1);
    ini.save();
    return true;
  }
  return ini.readInteger(secao, kEnabled, 1) != 0;
}

// The output is reset first, so every early return and every exception leaves no proxy.
void onGetProxyInfoBridge(TUtilitarioServidorZYN_ServidorInterface_Update& fabrica, TProxyInfo& prProxyInfo) {
  prProxyInfo = TProxyInfo{};
  try {
    TSQLConnectionZYN conexao;
    // Uses its own connection, opened here and released on return.
    if (!fabrica.ConnectDB_Firedac(conexao)) return;
    TSQLQueryZYN query(&conexao);
    query.setSQL("SELECT * FROM TPROXY");
    query.openOrRaise();
    if (query.IsEmpty()) return;
    // Only the first row counts, and only when BDUSAPROXY is "TRUE" in any ASCII case.
    if (upperAscii(query.FieldByName("BDUSAPROXY").asString().value_or("")) != "TRUE") return;
    prProxyInfo.FProxyHost = query.FieldByName("BDHOST").asString().value_or("");
    prProxyInfo.FProxyPorta = static_cast<int32_t>(query.FieldByName("BDPORTA").asInt64().value_or(0));
    prProxyInfo.FProxyUsuario = query.FieldByName("BDUSERNAME").asString().value_or("");
    prProxyInfo.FProxySenha = query.FieldByName("BDPASSWORD").asString().value_or("");
  } catch (const std::exception&) {
    prProxyInfo = TProxyInfo{};
  }
}

std::optional<std::string> nomeArquivoBridge(std::string_view caminho) {
  std::string nome = parteNome(caminho);
  // These names would write to the folder itself or to its parent, and a path ending in a
  // separator has no name.
  if (nome.empty() || nome == "." || nome == "..") return std::nullopt;
  return nome;
}

TThreadBridgeZYN::TThreadBridgeZYN(Dependencias d) : WorkerThread(OnEnd::LeaveRegistry), d_(std::move(d)) {}

// The queries go before the connection they were built on.
TThreadBridgeZYN::~TThreadBridgeZYN() {
  FQueryExec_.reset();
  FQuery_.reset();
  FConnection_.reset();
}

std::shared_ptr<TThreadBridgeZYN> TThreadBridgeZYN::Create(Dependencias d) {
  // The registry is taken before d is moved into the thread.
  platform::ThreadRegistry& threads = d.ambiente.threads();
  auto thread = std::make_shared<TThreadBridgeZYN>(std::move(d));
  threads.adicionarThread(thread);
  return thread;
}

jobs::FabricaThread fabricaThreadBridgeZYN(TThreadBridgeZYN::Dependencias d) {
  // The factory keeps a copy of d; each call makes a new, registered thread and hands it to the
  // vendor services.
  return [d]() -> std::shared_ptr<platform::WorkerThread> {
    auto thread = TThreadBridgeZYN::Create(d);
    d.vendor.setThreadBridgeZYN(thread);
    return thread;
  };
}

void TThreadBridgeZYN::logThread(std::string_view texto) {
  d_.ambiente.utilitarioThreads().logThread(this, texto, false);
}

void TThreadBridgeZYN::execute(std::stop_token stop) {
  jobs::AmbienteTarefas& ambiente = d_.ambiente;
  // When the gate refuses, the thread ends without running any pass.
  if (!jobs::TThreadAcessoBancoBase::passaPortao(ambiente, this, stop, ambiente.sleeper(), false)) return;

  const Clock& clock = ambiente.clock();
  std::atomic<bool>& download = d_.vendor.wpTThreadBridgeZYN_Download();
  // Notices, like the other three steps set below, are due on the first pass.
  LocalDateTime proximoAviso = clock.now();
  // A download request left from earlier is dropped.
  download.store(false);
  bool faq = true, rozir = true, wallpaper = true;
  // The wsize upload happens once per run, on the first pass that runs the enabled wallpaper step.
  FWSize_ = true;

  while (!stop.stop_requested()) {
    TThreadHelper::SleepThread(kEspera, stop, ambiente.sleeper());
    if (stop.stop_requested()) break;
    const bool pedido = download.load();
    // A request makes every step due at once.
    Devidos devidos{clock.now() >= proximoAviso || pedido, faq || pedido, rozir || pedido,
                    wallpaper || pedido};
    // With nothing due, the loop goes back to waiting.
    if (!devidos.avisos && !devidos.faq && !devidos.rozir && !devidos.wallpaper) continue;
    if (pedido) {
      // A request gets an extra wait before the pass.
      TThreadHelper::SleepThread(kEspera, stop, ambiente.sleeper());
      if (stop.stop_requested()) break;
    }
    // A request that came after the look above joins this pass rather than
    // being cleared unseen.
    if (download.exchange(false)) devidos = Devidos{true, true, true, true};

    // passo reports which steps it started, including disabled steps and steps that threw.
    const Devidos tentados = passo(devidos);

    const LocalDateTime agora = clock.now();
    // After a notice attempt the next one is an interval later; a notice forced early by a request
    // but not attempted is due on the next loop.
    if (tentados.avisos)
      proximoAviso = agora + kIntervaloAvisos;
    else if (devidos.avisos && agora < proximoAviso)
      proximoAviso = agora;  // asked for and not reached: still due
    // A step that was due and not reached, because the pass failed before it, stays due for the
    // next loop.
    faq = devidos.faq && !tentados.faq;
    rozir = devidos.rozir && !tentados.rozir;
    wallpaper = devidos.wallpaper && !tentados.wallpaper;
    ++passes_;
  }
}

// One pass: the due steps in one transaction; a failure ends the steps, and
// what they did is still committed.
TThreadBridgeZYN::Devidos TThreadBridgeZYN::passo(const Devidos& devidos) {
  const fs::path& base = d_.ambiente.baseDir();
  Devidos tentados;
  try {
    // The connection is kept across passes and reconnected when it has dropped.
    if (!FConnection_) FConnection_ = std::make_unique<TSQLConnectionZYN>();
    if (!FConnection_->Connected()) d_.ambiente.fabricaConexoes().ConnectDB(*FConnection_);
    // The two queries are new on each pass and reset at its end.
    FQuery_ = std::make_unique<TSQLQueryZYN>(FConnection_.get(), className());
    FQueryExec_ = std::make_unique<TSQLQueryZYN>(FConnection_.get(), className());
    // The steps run in a fixed order: wallpaper, notices, FAQ, ROZIR.
    TransactionScope FTransaction(*FConnection_);
    try {
      if (devidos.wallpaper) {
        // The step is marked before it runs, so one that throws is not retried until it is due
        // again.
        tentados.wallpaper = true;
        if (TDisabledProcess_ZYN::getWallpaper(base)) {
          Wallpaper();
          if (FWSize_) {
            WSizeUpload();
            FWSize_ = false;
          }
        }
      }
      if (devidos.avisos) {
        tentados.avisos = true;
        if (TDisabledProcess_ZYN::getAvisos(base)) Avisos();
      }
      if (devidos.faq) {
        tentados.faq = true;
        if (TDisabledProcess_ZYN::getFAQ(base)) FAQ();
      }
      if (devidos.rozir) {
        tentados.rozir = true;
        if (TDisabledProcess_ZYN::getROZIR(base)) ROZIR_Json();
      }
    } catch (const std::exception& e) {
      // A failing step ends the steps that come after it; those stay unmarked and are retried.
      logThread(std::string("Passo do BridgeZYN interrompido: ") + e.what());
    }
    // The queries are closed before the commit, which keeps whatever the steps that ran already
    // did.
    FQuery_->Close();
    FQueryExec_->Close();
    FTransaction.commit();
  } catch (const std::exception& e) {
    // A failure to connect, open or commit is only logged; tentados keeps whatever was marked
    // before it.
    logThread(std::string("Passo do BridgeZYN não gravado: ") + e.what());
  }
  FQuery_.reset();
  FQueryExec_.reset();
  return tentados;
}

std::optional<std::string> TThreadBridgeZYN::baixa(const std::string& caminho) {
  try {
    // A failed download is logged with its path and gives nullopt, so the caller skips that file.
    return d_.vendor.bridgeUtil().DownloadJSONFile(caminho);
  } catch (const std::exception& e) {
    if (d_.logInformacao)
      d_.logInformacao(std::string(kPrefixoArquivoNaoBaixado) + caminho + "): " + e.what());
    return std::nullopt;
  }
}

bool TThreadBridgeZYN::executaIgnorandoFalha(std::string_view sql) {
  try {
    // Runs inside whatever transaction is open; a failure is logged and reported as false, never
    // raised.
    FQueryExec_->Close();
    FQueryExec_->setSQL(sql);
    FQueryExec_->ExecSQL();
    return true;
  } catch (const std::exception& e) {
    logThread(std::string("Comando ignorado: ") + e.what());
    return false;
  }
}

JsonValue TThreadBridgeZYN::listaDoBridge(std::string_view metodo, const std::function<JsonValue()>& ler) {
  try {
    // The failure is logged and then raised again, so passo's catch ends the remaining steps.
    return ler();
  } catch (const std::exception& e) {
    if (d_.logInformacao)
      d_.logInformacao(std::string(kPrefixoListaNaoLida) + std::string(metodo) + "): " + e.what());
    throw;
  }
}

void TThreadBridgeZYN::Wallpaper() {
  ConexaoBridge& conexao = d_.vendor.conexaoBridge();
  conexao.setPropriedade("Origem", "Wallpaper");
  // The Origem property is removed on every exit, a throw included.
  const auto removeOrigem = makeScopeExit([&conexao] { conexao.removePropriedade("Origem"); });
  d_.vendor.nomeSistema().loadResStr(d_.vendor.abreConexao());

  const fs::path pasta = d_.ambiente.baseDir() / "Wallpaper";
  std::vector<TFileRecWp> registros;
  std::error_code ec;
  if (fs::is_directory(pasta, ec)) {
    // A scan error ends the listing without raising.
    for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
      std::error_code tipo;
      // Links and anything that is not a regular PNG file are left out of the local set.
      if (it->is_symlink(tipo) || !it->is_regular_file(tipo) || !ehPng(it->path().filename().string()))
        continue;
      registros.push_back({false, HashMD5File(it->path()), it->path(), {}});
    }
    std::sort(registros.begin(), registros.end(),
              [](const TFileRecWp& a, const TFileRecWp& b) { return a.FFileName < b.FFileName; });
  } else {
    // A missing folder is created, so the downloads below have somewhere to go.
    fs::create_directories(pasta);
  }

  JsonValue lista;
  try {
    lista = d_.vendor.bridge().WallPaperListOuErro();
  } catch (const std::exception& e) {
    // The folder and the cache stay as they are until the bridge answers a
    // well-formed list.
    if (d_.logInformacao)
      d_.logInformacao(std::string(TClientMetodosBridge::kPrefixoErroPapeisParede) + e.what());
    // The bridge failed to answer, so nothing local has been touched yet.
    return;
  }
  if (lista.elements().empty()) {
    // An empty list removes every local PNG, and the cache is not reloaded.
    for (const TFileRecWp& r : registros) fs::remove(r.FFileName, ec);
    return;
  }

  std::vector<std::string> listados;
  for (const std::string& caminho : textos(lista)) {
    // Paths with no usable file name are dropped here, so later lookups of the name always find
    // one.
    if (nomeArquivoBridge(caminho)) {
      listados.push_back(caminho);
    } else if (d_.logInformacao) {
      d_.logInformacao("Papel de parede do BridgeZYN ignorado, nome de arquivo inválido: " + caminho);
    }
  }

  for (TFileRecWp& r : registros) {
    const std::string local = r.FFileName.filename().string();
    // The first listed path whose name matches the local one, ignoring case.
    const auto achado = std::find_if(listados.begin(), listados.end(), [&](const std::string& c) {
      return equalsIgnoreCase(*nomeArquivoBridge(c), local);
    });
    if (achado == listados.end()) continue;
    r.FFileNameWeb = *achado;
    // Download when the bridge's hash check fails for the local MD5.
    r.FBaixar = !d_.vendor.bridge().checkHashDownloadBase64(*achado, r.FHash);
  }

  std::vector<std::string> ordenados = listados;
  std::sort(ordenados.begin(), ordenados.end(),
            [](const std::string& a, const std::string& b) { return lowerAscii(a) < lowerAscii(b); });
  // Only listed names containing IBANNER, in any case, get download entries, added in
  // case-insensitive order whether or not a local copy matched.
  for (const std::string& caminho : ordenados)
    if (upperAscii(*nomeArquivoBridge(caminho)).find("IBANNER") != std::string::npos)
      registros.push_back({true, {}, {}, caminho});

  // The downloads first; the cache is rebuilt from what the folder then
  // holds, so it keeps serving every image until the new set is ready.
  std::vector<fs::path> imagens;
  for (const TFileRecWp& r : registros) {
    // Local files the bridge no longer lists are deleted.
    if (r.FFileNameWeb.empty()) {
      fs::remove(r.FFileName, ec);
      continue;
    }
    const std::string nome = *nomeArquivoBridge(r.FFileNameWeb);
    fs::path destino = pasta / nome;
    // A kept file keeps its local spelling.
    if (!r.FBaixar && !r.FFileName.empty()) destino = r.FFileName;  // kept as it is named here
    if (r.FBaixar) {
      if (const std::optional<std::string> bytes = baixa(r.FFileNameWeb)) {
        // The bridge's spelling replaces a local copy named in another
        // case, once the download came.
        if (!r.FFileName.empty() && r.FFileName != destino) fs::remove(r.FFileName, ec);
        try {
          // A link in the folder is replaced, never written through.
          if (fs::is_symlink(destino, ec)) fs::remove(destino, ec);
          replaceFileContent(destino, *bytes);
        } catch (const std::exception& e) {
          logThread(std::string("Papel de parede não gravado: ") + e.what());
        }
      } else if (!r.FFileName.empty()) {
        // A failed download falls back to the existing local copy.
        destino = r.FFileName;
      }
    }
    // Only PNG files that exist go into the cache; a downloaded name without ".png" is kept on
    // disk but not cached.
    if (ehPng(destino.filename().string()) && fs::is_regular_file(destino, ec)) imagens.push_back(destino);
  }
  TWallpaperZYN& cache = d_.vendor.wpWallpaperZYN();
  cache.Recarrega(imagens);
  cache.setUpdate(d_.ambiente.clock().now());
}

void TThreadBridgeZYN::WSizeUpload() {
  try {
    const fs::path arquivo = d_.vendor.arquivoWSize();
    std::string texto;
    {
      // The file is read under the lock its writer holds, so it is never read half-written.
      std::lock_guard lock(d_.vendor.lockWSize());
      std::error_code ec;
      if (!fs::exists(arquivo, ec)) return;
      std::ifstream in(arquivo, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      texto = s.str();
    }
    FQuery_->Close();
    FQuery_->setSQL("SELECT BDCODIGO, BDPERSONALIZACAO FROM TPERSONALIZACAO");
    FQuery_->openOrRaise();
    // With no TPERSONALIZACAO row there is nothing to name the upload, and nothing is sent.
    if (FQuery_->IsEmpty()) return;
    const std::string codigo = FQuery_->FieldByName("BDCODIGO").asString().value_or("");
    const std::string usuario = FQuery_->FieldByName("BDPERSONALIZACAO").asString().value_or("");
    FQuery_->Close();
    std::istringstream fluxo(texto);
    // Sent as "<BDCODIGO>.txt" under the BDPERSONALIZACAO user.
    d_.vendor.bridge().upload("wSize\\", fluxo, "", fromOleDate(0), codigo + ".txt", usuario, true);
  } catch (const std::exception& e) {
    // Logged and not raised, so the wallpaper step goes on and FWSize_ still becomes false.
    logThread(std::string("wsize.ini não enviado: ") + e.what());
  }
}

void TThreadBridgeZYN::Avisos() {
  std::string versao;
  std::error_code ec;
  // The file is found whatever its case; the Version value is cut at its first blank below.
  if (const fs::path arquivo = caminhoIgnorandoCaixa(d_.arquivoVersao); fs::exists(arquivo, ec))
    versao = IniFile::load(arquivo).readString("Version", "Version", "");
  versao = versao.substr(0, versao.find(' '));

  const std::vector<std::string> listados =
      textos(listaDoBridge("AvisoList", [&] { return d_.vendor.bridge().getAvisoListOuErro(versao); }));

  std::vector<std::string> exclusoes;
  FQuery_->Close();
  // Rows marked BDNAOEXCLUIR other than 'FALSE' are never deleted.
  FQuery_->setSQLLines(
      {"SELECT BDID, BDFILENAME FROM TAVISOS", "WHERE BDNAOEXCLUIR IS NULL OR BDNAOEXCLUIR = 'FALSE'"});
  FQuery_->openOrRaise();
  // Deletes are collected first and run after the cursor is closed; each failure is logged and
  // skipped.
  for (; !FQuery_->Eof(); FQuery_->Next()) {
    const std::string arquivo = FQuery_->FieldByName("BDFILENAME").asString().value_or("");
    const bool listado = std::any_of(listados.begin(), listados.end(),
                                     [&](const std::string& l) { return equalsIgnoreCase(l, arquivo); });
    if (!listado)
      exclusoes.push_back("DELETE FROM TAVISOS WHERE BDID = " +
                          std::to_string(FQuery_->FieldByName("BDID").asInt64().value_or(0)));
  }
  FQuery_->Close();
  for (const std::string& sql : exclusoes) executaIgnorandoFalha(sql);

  for (const std::string& caminho : listados) {
    // "dir/Aviso(2).txt" gives the class "Aviso".
    std::string classe = semExtensao(parteNome(caminho));
    classe = classe.substr(0, classe.find('('));

    FQuery_->Close();
    // A notice already stored under the same path is not downloaded again.
    FQuery_->setSQL("select BDID from TAVISOS where BDFILENAME = :FILENAME");
    FQuery_->ParamByName("FILENAME").setString(caminho);
    FQuery_->openOrRaise();
    const bool existe = !FQuery_->IsEmpty();
    FQuery_->Close();
    if (existe) continue;

    const std::optional<std::string> bytes = baixa(caminho);
    // A notice that did not come, or came empty, gets no row, so the next
    // run fetches it.
    if (!bytes || bytes->empty()) continue;
    try {
      FQueryExec_->Close();
      FQueryExec_->setSQLLines({"insert into TAVISOS(BDCLASSE,BDVERSAO,BDDATA,BDARQUIVO,BDFILENAME)values",
                                "(:CLASSE,:VERSAO,:DATA,:ARQUIVO,:FILENAME);"});
      FQueryExec_->ParamByName("CLASSE").setString(classe);
      FQueryExec_->ParamByName("VERSAO").setString(versao);
      FQueryExec_->ParamByName("DATA").setDateTime(dataAviso(caminho));
      FQueryExec_->ParamByName("ARQUIVO").setBytes(*bytes);
      FQueryExec_->ParamByName("FILENAME").setString(caminho);
      FQueryExec_->ExecSQL();
    } catch (const std::exception& e) {
      logThread(std::string("Aviso não gravado: ") + e.what());
    }
  }
}

// Rows whose screen matches no listed document, ignoring case, are deleted, each delete in a
// transaction of its own that is rolled back when it fails.
void TThreadBridgeZYN::FAQ() {
  const std::vector<std::string> listados =
      textos(listaDoBridge("FAQList", [&] { return d_.vendor.bridge().getFAQListOuErro(); }));
  std::vector<std::string> telas;
  for (const std::string& c : listados) telas.push_back(semExtensao(parteNome(c)));

  std::vector<std::string> exclusoes;
  FQuery_->Close();
  FQuery_->setSQL("SELECT BDTELA FROM TFAQ");
  FQuery_->openOrRaise();
  for (; !FQuery_->Eof(); FQuery_->Next()) {
    const std::string tela = FQuery_->FieldByName("BDTELA").asString().value_or("");
    if (std::none_of(telas.begin(), telas.end(),
                     [&](const std::string& t) { return equalsIgnoreCase(t, tela); }))
      exclusoes.push_back("DELETE FROM TFAQ WHERE BDTELA = " + literal(trim(tela)));
  }
  FQuery_->Close();
  for (const std::string& sql : exclusoes) {
    TransactionScope propria(*FConnection_);
    if (executaIgnorandoFalha(sql))
      propria.commit();
    else
      propria.rollback();
  }

  for (size_t i = 0; i < listados.size(); ++i) {
    const std::string& caminho = listados[i];
    const std::string& tela = telas[i];
    FQuery_->Close();
    // The screen is compared upper-cased on both sides.
    FQuery_->setSQL("SELECT * FROM TFAQ where Upper(BDTELA) = " + literal(upperLatin(tela)));
    FQuery_->openOrRaise();
    // With no row the document is downloaded; with a row it is downloaded only when the stored
    // blob's MD5 fails the bridge's check.
    bool baixar = FQuery_->IsEmpty();
    if (!baixar) {
      const std::string hash =
          TBridgeZYN_Util::hashMD5Bytes(FQuery_->FieldByName("BDARQUIVO").asBlob().value_or(""));
      FQuery_->Close();
      baixar = !d_.vendor.bridge().checkHashDownloadBase64(caminho, hash);
    }
    FQuery_->Close();
    if (!baixar) continue;

    // A document that did not come leaves its row as it is.
    const std::optional<std::string> bytes = baixa(caminho);
    if (!bytes) continue;
    // The delete and the new row in one transaction of their own: the
    // row the delete removes is never locked by the pass's transaction.
    TransactionScope propria(*FConnection_);
    // A failed delete is logged and the upsert is still tried.
    try {
      FQueryExec_->Close();
      FQueryExec_->setSQL("delete from TFAQ where upper(BDTELA)=upper(:TELA);");
      FQueryExec_->ParamByName("TELA").setString(tela);
      FQueryExec_->ExecSQL();
    } catch (const std::exception& e) {
      logThread(std::string("Comando ignorado: ") + e.what());
    }
    try {
      FQueryExec_->Close();
      FQueryExec_->setSQLLines(
          {"update or insert into TFAQ(BDTELA,BDARQUIVO)values", "(:TELA,:ARQUIVO)matching(BDTELA);"});
      FQueryExec_->ParamByName("TELA").setString(tela);
      FQueryExec_->ParamByName("ARQUIVO").setBytes(*bytes);
      FQueryExec_->ExecSQL();
      // The commit happens only after the upsert succeeds; a failure rolls back the delete as
      // well.
      propria.commit();
    } catch (const std::exception& e) {
      propria.rollback();
      logThread(std::string("FAQ não gravado: ") + e.what());
    }
  }
}

void TThreadBridgeZYN::ROZIR_Json() {
  const JsonValue lista = listaDoBridge("ROZIRList", [&] { return d_.vendor.bridge().ROZIRListOuErro(); });
  std::vector<std::string> comandos;
  for (const JsonValue& video : lista.elements()) {
    if (!video.isObject()) continue;
    const std::string linkACS = jsonAsText(video, "linkACS");
    const JsonValue* sistema = video.find("sistemaId");
    // A missing or non-integer sistemaId drops the video.
    const std::optional<std::string> sistemaId = sistema ? inteiroSQL(*sistema) : std::nullopt;
    std::string categoria = "null";
    bool valido = sistemaId.has_value();
    // An absent, null or blank categoria becomes SQL null; anything else must be an integer, or
    // the video is dropped.
    if (const JsonValue* c = video.find("categoria"); c && !c->isNull() && !trim(textoDe(c)).empty()) {
      const std::optional<std::string> inteiro = inteiroSQL(*c);
      if (inteiro)
        categoria = *inteiro;
      else
        valido = false;
    }
    if (!valido) {
      if (d_.logInformacao)
        d_.logInformacao("Vídeo do BridgeZYN ignorado, sistemaId ou categoria não é um número inteiro: " +
                         video.toJson());
      continue;
    }
    const std::string data = jsonAsText(video, "data");
    auto opcional = [&](std::string_view nome) {
      const JsonValue* v = video.find(nome);
      // A present key, null included, is written as a quoted text; an absent key becomes SQL null.
      return v ? literal(textoDe(v)) : std::string("null");
    };
    comandos.push_back(
        "UPDATE OR INSERT INTO "
        "ROZIR(SISTEMAID,DESCRICAO,DATA,ARQUIVO,LINKACS,LINKAZURE,OCULTO,LINKVIMEONIVRA,"
        "LINKVIMEO,FORM,CATEGORIA)VALUES(" +
        *sistemaId + "," + literal(jsonAsText(video, "descricao")) + "," +
        literal(copia(data, 7, 4) + "/" + copia(data, 4, 2) + "/" + copia(data, 1, 2)) + "," +
        literal(jsonAsText(video, "arquivo")) + "," + literal(linkACS) + "," +
        literal(jsonAsText(video, "linkAzure")) + "," + literal(jsonAsText(video, "oculto")) + "," +
        opcional("linkVimeoNivra") + "," + opcional("linkVimeo") + ",NULL," + categoria +
        ")MATCHING(LINKACS);");
    // Each non-blank class is upserted; a "form" key with an empty list deletes nothing.
    if (const JsonValue* forms = video.find("form")) {
      for (const JsonValue& f : forms->elements()) {
        const std::string classe = jsonAsText(f, "class");
        if (trim(classe).empty()) continue;
        comandos.push_back("UPDATE OR INSERT INTO ROZIR_FORMS(LINKACS,FORM)VALUES(" + literal(linkACS) + "," +
                           literal(classe) + ")MATCHING(LINKACS,FORM);");
      }
    } else {
      // With no "form" key, all of the video's form rows are deleted.
      comandos.push_back("DELETE FROM ROZIR_FORMS WHERE LINKACS = " + literal(linkACS));
    }
  }
  // The commands run after the list has been read, each failure logged and skipped inside the
  // pass's transaction.
  for (const std::string& sql : comandos) executaIgnorandoFalha(sql);
}

}  // namespace zyn::vendor_services
