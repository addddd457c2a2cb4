/*
 * Runs the server's start-up checks on the database and the Firebird engine, and the background
 * clean-up of old files. Every catalogue read goes through `abre`, which turns an open that
 * silently failed into an exception, so a failed count or read never passes as an empty answer.
 * The schema, version and trigger checks throw EFalhaFatalInicializacao to stop the start, while
 * the inactive-index check only stores an alert. Encryption is reconciled by comparing
 * TPARAMETRO's Criptografia value with the engine's crypt state and with firebird.conf. The file
 * jobs walk their folders in name order, check the stop token before each file, pause between
 * files, and swallow each stage's errors so that the next stage still runs.
 */
#include "server_host/startup_checks.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>

#include <ibase.h>

#include "common/config/server_config.h"
#include "common/diagnostics/text_log.h"
#include "common/files/file_system.h"
#include "common/text/text.h"
#include "database/admin/engine_admin.h"
#include "database/admin/engine_files.h"
#include "database/admin/firebird_conf.h"
#include "database/fb/engine_lock.h"
#include "database/fb/fb.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"

namespace zyn::server_host {
namespace {

namespace fs = std::filesystem;

// The mark of an enciphered certificate file, U+00EC.
constexpr std::string_view kMarcaPFX = "\xC3\xAC";
// The TPARAMETRO bdPARAM whose bdVALORSTR names the crypt plug-in; an empty value means the
// database is to be decrypted.
constexpr std::string_view kParametroCriptografia = "Criptografia";
// The firebird.conf key that reconciliaCriptografia sets, clears or puts back.
constexpr std::string_view kChaveKeyHolder = "KeyHolderPlugin";

// Opens the query on `sql`; an open that failed (written to the command log
// and swallowed by the query) must not read as an empty answer here.
void abre(TSQLQueryZYN& query, std::string_view sql) {
  // Closing first lets a query left open by an earlier caller be reused on the new text.
  query.Close();
  query.setSQL(sql);
  query.Open();
  if (!query.Active()) throw EDatabaseError("Não foi possível executar a consulta: " + std::string(sql));
}

// Reads the first field of the first row; a null reads as 0, which falls below any positive
// minimum.
int64_t conta(TSQLQueryZYN& query, std::string_view sql) {
  abre(query, sql);
  const int64_t count = query.Fields(0).asInt64().value_or(0);
  query.Close();
  return count;
}

// A quoted identifier: a name read from the catalogue is used exactly as
// stored, whatever characters it holds.
std::string identificadorSql(std::string_view name) { return "\"" + replaceAll(name, "\"", "\"\"") + "\""; }

// True when the status holds any of these six plug-in load codes; reconciliaCriptografia uses it
// to tell a missing plug-in apart from every other failure of the encrypt statement.
bool pluginNaoCarregou(const fb::FbError& error) {
  for (const int64_t code : {isc_no_crypt_plugin, isc_pman_cannot_load_plugin, isc_pman_module_notfound,
                             isc_pman_entrypoint_notfound, isc_pman_module_bad, isc_pman_plugin_notfound})
    if (error.hasErrorCode(code)) return true;
  return false;
}

std::string mensagemPluginIndisponivel(std::string_view plugin) {
  return "O plug-in de criptografia " + std::string(plugin) +
         " configurado em TPARAMETRO não está disponível no Firebird; a criptografia do banco de dados "
         "não foi alterada.";
}

// ---- files ---------------------------------------------------------------------

// What the clean-up may touch: an ordinary file (never a link), not hidden,
// of the server's own user, who may write it.
bool arquivoComumDoServidor(const fs::path& file, struct stat& st) {
  // lstat examines a symbolic link itself rather than its target, so the S_ISREG test that follows
  // rejects every link.
  if (::lstat(file.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  if (file.filename().string().starts_with(".")) return false;
  // The owner must be the effective user and the owner-write bit must be set: a file owned by
  // another user, or one with mode 0444, is skipped.
  return st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR) != 0;
}

bool umDiaOuMais(const struct stat& st, const Clock& clock) {
  // Converts the modification time (seconds plus nanoseconds) to a system_clock time point, then
  // to local time, so that it can be compared with clock.now().
  const auto written =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // The boundary counts: a file written exactly 24 hours ago is old enough.
  return clock.now() - toLocal(written) >= std::chrono::hours(24);
}

// The folder's entries whose names match the mask, in name order.
std::vector<fs::path> entradas(const fs::path& folder, std::string_view mask) {
  std::vector<fs::path> found;
  std::error_code error;
  // An error ends the walk quietly, so a missing folder gives an empty list and an error partway
  // through gives the entries found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (TFileSystemUtils_ZYN::matchesMask(it->path().filename().string(), mask)) found.push_back(it->path());
  // directory_iterator yields entries in no set order; sorting makes every walk run in name order.
  std::sort(found.begin(), found.end());
  return found;
}

// "<name>.zip" beside the text file, with one deflated entry of its name;
// an archive already there is replaced. False when the archive could not be
// written whole (the text file then stays).
bool compacta(const fs::path& file, const fs::path& archive) {
  int error = 0;
  // ZIP_TRUNCATE discards the contents of an archive that is already there.
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) return false;
  // Offset 0 and length 0 take the whole text file as the source.
  zip_source_t* source = zip_source_file(zip, file.c_str(), 0, 0);
  if (!source) {
    zip_discard(zip);
    return false;
  }
  const zip_int64_t index =
      zip_file_add(zip, file.filename().c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  // A failed add leaves the source owned by the caller, so it is freed here; once an add succeeds,
  // the archive owns the source.
  if (index < 0) {
    zip_source_free(source);
    zip_discard(zip);
    return false;
  }
  // zip_close is what writes the archive; if it fails, the handle stays open and zip_discard
  // releases it.
  if (zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0 ||
      zip_close(zip) != 0) {
    zip_discard(zip);
    return false;
  }
  return true;
}

void excluiTemporariosAntigos(const LimpezaTemporarios& limpeza, const std::stop_token& stop) {
  // Only top-level names that match T*.tmp are considered; subfolders are not entered.
  for (const fs::path& file : entradas(limpeza.pastaBase, "T*.tmp")) {
    // The stop token is checked before each file, so a stop in the middle of the walk leaves the
    // remaining files untouched.
    if (stop.stop_requested()) return;
    struct stat st {};
    if (arquivoComumDoServidor(file, st) && umDiaOuMais(st, limpeza.clock)) {
      std::error_code error;
      fs::remove(file, error);
    }
    // A 1 ms pause after each entry spreads the file-system work over time.
    limpeza.sleeper.sleepFor(std::chrono::milliseconds(1));
  }
}

void compactaLogsThreads(const LimpezaTemporarios& limpeza, const std::stop_token& stop) {
  const fs::path folder = limpeza.pastaBase / "LogThreadZYN";
  for (const fs::path& file : entradas(folder, "TThread*.txt")) {
    if (stop.stop_requested()) return;
    struct stat st {};
    if (arquivoComumDoServidor(file, st) && umDiaOuMais(st, limpeza.clock)) {
      fs::path archive = file;
      // For example, TThread12.txt becomes TThread12.zip in the same folder.
      archive.replace_extension(".zip");
      std::error_code error;
      // The text file is removed only after the archive has closed without error; if that removal
      // fails, both files remain.
      if (compacta(file, archive)) fs::remove(file, error);
    }
    limpeza.sleeper.sleepFor(std::chrono::milliseconds(1));
  }
}

}  // namespace

// ---- The engine's lock folder ------------------------------------------------

KeptFolder::RoomRule regraEspacoPastaTravas(const fs::path& raizMotor) {
  // An empty engine root uses default table sizes. The sizes are read once and captured by value,
  // so later calls of the rule do not read them again.
  const fb::EngineTableSizes tamanhos =
      raizMotor.empty() ? fb::EngineTableSizes{} : engineTableSizes(raizMotor);
  return [tamanhos](const FolderRoom& espaco) { return fb::lockFolderShortOfRoom(tamanhos, espaco); };
}

// ---- Engine version -----------------------------------------------------------

std::string leVersaoFirebird(TSQLQueryZYN& prQuery) {
  // The engine reports its own version, for example "3.0.6".
  abre(prQuery, "select RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') as VERSAO_FIREBIRD from rdb$database");
  std::string versao(trim(prQuery.FieldByName("VERSAO_FIREBIRD").asString().value_or("")));
  prQuery.Close();
  return versao;
}

bool versaoFirebirdAceita(std::string_view prVersao, bool prPastaBdcliExiste) {
  // For example, "2.5.9" passes through the list and "4.0.2" passes by its prefix; "2.5.7" and
  // "5.0.1" pass only when the bdcli folder exists.
  for (const std::string_view conhecida : {"2.5.1", "2.5.8", "2.5.9", "3.0.3", "3.0.4", "3.0.5", "3.0.6"})
    if (prVersao == conhecida) return true;
  if (prVersao.starts_with("3") || prVersao.starts_with("4")) return true;
  return prPastaBdcliExiste;
}

std::string mensagemVersaoFirebird(std::string_view prVersao) {
  return "Você está com a versão " + std::string(prVersao) +
         " do Firebird instalada. Para que o #SISTEMA# funcione você deve ter a versão 3.0.6 do Firebird.";
}

void testaVersaoFirebird(std::string_view prVersao, const std::filesystem::path& prPastaBdcli) {
  std::error_code error;
  // An empty path counts as no folder, and an is_directory error reads as false.
  const bool bdcli = !prPastaBdcli.empty() && fs::is_directory(prPastaBdcli, error);
  if (!versaoFirebirdAceita(prVersao, bdcli))
    throw EFalhaFatalInicializacao(mensagemVersaoFirebird(prVersao));
}

// ---- Schema counts, inactive indices, consistency triggers -------------------

MinimosEsquema MinimosEsquema::ler(ServerConfig& config) {
  MinimosEsquema minimos;
  minimos.procedures = config.read(settings::kMinimoProcedures);
  minimos.tabelas = config.read(settings::kMinimoTabelas);
  minimos.indices = config.read(settings::kMinimoIndices);
  return minimos;
}

bool bancoInadequado(TSQLQueryZYN& prQuery, const MinimosEsquema& prMinimos,
                     TGravaLogArquivoTXT& prLogProcesso) {
  struct Contagem {
    std::string_view sql;
    int32_t minimo;
    std::string_view nome;
  };
  // Each entry holds a catalogue count, the configured minimum it must reach, and the name used in
  // the log.
  const Contagem contagens[] = {
      {"SELECT Count(RDB$PROCEDURE_NAME) AS QTDPROCEDURES FROM RDB$PROCEDURES", prMinimos.procedures,
       "procedures"},
      {"select Count(rdb$relation_name) as QTDTABELAS from rdb$relations where (rdb$system_flag = 0) and "
       "(rdb$relation_type = 0)",
       prMinimos.tabelas, "tabelas"},
      {"select Count(rdb$relation_name) AS QTDINDICES from rdb$Indices where (rdb$system_flag = 0 or "
       "rdb$system_flag is null)",
       prMinimos.indices, "indices"},
  };
  // The loop stops at the first count below its minimum. For example, 1200 procedures against a
  // minimum of 1500 logs "Banco incorreto (procedures) 1200", and the tables and indices are not
  // counted.
  for (const Contagem& c : contagens) {
    const int64_t quantidade = conta(prQuery, c.sql);
    if (quantidade < c.minimo) {
      prLogProcesso.setLog("Banco incorreto (" + std::string(c.nome) + ") " + std::to_string(quantidade),
                           true, true, true);
      return true;
    }
  }
  return false;
}

void GravaAlertaIdxInativosSeNecessario(TSQLQueryZYN& prQuery) {
  const int inativos = EngineFileUpkeep::checkQtdeIndicesInativos(prQuery);
  if (inativos <= 0) return;
  abre(prQuery,
       "select BDULTIMOBACKUPCORROMPIDO, BDMOTIVOCORRUPCAO, BDULTIMOBACKUPCORROMPIDODATA from "
       "tpersonalizacao");
  // Field positions follow the select list: 0 is BDULTIMOBACKUPCORROMPIDO and 2 is
  // BDULTIMOBACKUPCORROMPIDODATA.
  const bool corrompido = prQuery.Fields(0).asBool().value_or(false);
  const bool semData = prQuery.Fields(2).IsNull();
  prQuery.Close();
  // The alert is written only when no corruption is flagged and no date is stored; the update
  // below sets that date, so one alert stays in place until the date is cleared.
  if (corrompido || !semData) return;

  // The update of TPERSONALIZACAO runs after this procedure call, the same order
  // gravaAvisoCopiaSombra uses for its own update of the table.
  prQuery.setSQL("EXECUTE PROCEDURE SP_SETA_USUARIO(1);");
  prQuery.ExecSQL(true);
  const std::string motivo =
      "Há " + std::to_string(inativos) +
      " índice(s) inativo(s) no seu banco de dados. Entre em contato com o chat de TI da "
      "ZYN para verificar a integridade do seu banco de dados.";
  // Firebird has no LOCAL_TIMESTAMP; CURRENT_TIMESTAMP stored in a TIMESTAMP
  // column is the local time on every engine the server accepts.
  prQuery.setSQL(
      "update TPERSONALIZACAO set BDULTIMOBACKUPCORROMPIDODATA = CURRENT_TIMESTAMP,BDMOTIVOCORRUPCAO = " +
      quotedSql(motivo));
  prQuery.ExecSQL(true);
  // Clearing the text leaves the query empty for the next caller.
  prQuery.clearSQL();
}

bool TryAtivaTriggersConsistemDados(TSQLQueryZYN& prQuery) {
  // CloseOnExit closes the query on every exit, including an exception thrown by one of the ALTER
  // statements.
  const CloseOnExit fecha{prQuery};

  // Lists the inactive user triggers (dependent type 2) that depend on either of the two
  // exceptions.
  abre(prQuery,
       " SELECT D.RDB$DEPENDENT_NAME AS BDTRIGGER FROM RDB$DEPENDENCIES D JOIN RDB$TRIGGERS T ON "
       "T.RDB$TRIGGER_NAME = D.RDB$DEPENDENT_NAME WHERE D.RDB$DEPENDED_ON_NAME IN ('EX_CHAVE_ESTRANGEIRA', "
       "'EX_DELETE') AND       D.RDB$DEPENDENT_TYPE = 2 AND       T.RDB$TRIGGER_INACTIVE = 1 AND       "
       "T.RDB$SYSTEM_FLAG = 0");
  std::vector<std::string> triggers;
  for (; !prQuery.Eof(); prQuery.Next()) {
    std::string nome(trim(prQuery.FieldByName("BDTRIGGER").asString().value_or("")));
    // A trigger that raises both exceptions is listed twice.
    if (!nome.empty() && std::find(triggers.begin(), triggers.end(), nome) == triggers.end())
      triggers.push_back(std::move(nome));
  }
  prQuery.Close();

  // The first ALTER that fails ends the loop; the triggers activated before it stay active and the
  // function returns false. Only std::exception is caught here.
  try {
    for (const std::string& trigger : triggers) {
      prQuery.setSQL("ALTER TRIGGER " + identificadorSql(trigger) + " ACTIVE");
      prQuery.ExecSQL(true);
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void verificaEsquemaBanco(TSQLQueryZYN& prQuery, const MinimosEsquema& prMinimos,
                          TGravaLogArquivoTXT& prLogProcesso) {
  // Counts below their minimums stop the start; inactive indices only leave an alert in
  // TPERSONALIZACAO.
  if (bancoInadequado(prQuery, prMinimos, prLogProcesso))
    throw EFalhaFatalInicializacao(std::string(kMsgBancoIncorreto));
  GravaAlertaIdxInativosSeNecessario(prQuery);
}

void verificaTriggersConsistencia(TSQLQueryZYN& prQuery) {
  if (!TryAtivaTriggersConsistemDados(prQuery))
    throw EFalhaFatalInicializacao(std::string(kMsgTriggersNaoAtivadas));
}

// ---- Database encryption ----------------------------------------------------

bool nomePluginCriptografiaValido(std::string_view nome) {
  // Allows at most 63 characters, starting with a letter and followed by letters, digits or '_'.
  // For example, "Crypt_1" passes, while "1Crypt" and "My-Plugin" are refused. This lets the name
  // be placed unquoted after ENCRYPT WITH.
  if (nome.empty() || nome.size() > 63) return false;
  const auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letra(nome.front())) return false;
  return std::all_of(nome.begin(), nome.end(),
                     [&](char c) { return letra(c) || (c >= '0' && c <= '9') || c == '_'; });
}

bool CatalogoPluginsEmbutido::local() const {
  // "host:path" and "host/port:path" name a Firebird server; a path alone
  // (Linux paths begin with "/") is opened by this process's engine.
  return database_.starts_with("/") || database_.find(':') == std::string::npos;
}

std::optional<bool> CatalogoPluginsEmbutido::criptografiaDisponivel(std::string_view nome) const {
  // For a database reached through a server, the answer is unknown (nullopt), and
  // reconciliaCriptografia then lets the engine's own encrypt attempt decide.
  if (!local()) return std::nullopt;
  return fb::pluginAvailable(fb::PluginKind::DbCrypt, nome);
}

std::optional<bool> CatalogoPluginsEmbutido::keyHolderDisponivel(std::string_view nome) const {
  if (!local()) return std::nullopt;
  return fb::pluginAvailable(fb::PluginKind::KeyHolder, nome);
}

TResultadoCriptografia reconciliaCriptografia(TSQLConnectionZYN& prConexao, TSQLQueryZYN& prQuery,
                                              TUtilFirebird_ZYN& prMotor,
                                              const CatalogoPluginsMotor& prCatalogo,
                                              const TLogInicializacao& prLog) {
  const auto log = [&](const std::string& text) {
    if (prLog) prLog(text);
  };
  // A null value reads as an empty name, which leads to the decrypt path.
  abre(prQuery, "select bdVALORSTR from TPARAMETRO where bdPARAM=" + quotedSql(kParametroCriptografia));
  const std::string plugin(trim(prQuery.Fields(0).asString().value_or("")));
  prQuery.Close();

  // The name reaches a statement as it stands: only a plain identifier may.
  if (!plugin.empty() && !nomePluginCriptografiaValido(plugin)) {
    log("O nome do plug-in de criptografia configurado em TPARAMETRO (Criptografia) não é um identificador "
        "válido; a criptografia do banco de dados não foi alterada.");
    return TResultadoCriptografia::nomeRecusado;
  }

  // The crypt state is read from the current attachment before anything is changed.
  const fb::CryptState estado = fb::cryptState(prConexao.attachment());
  // A change still running is the engine's: starting another would fail.
  if (estado.inProcess) return TResultadoCriptografia::emAndamento;

  // An empty name decrypts an encrypted database. Otherwise it clears KeyHolderPlugin in
  // firebird.conf, and does so again on every start while the name stays empty.
  if (plugin.empty()) {
    if (estado.encrypted) {
      prConexao.Close();
      prConexao.Open();
      prConexao.ExecuteDirect("alter database decrypt");
      return TResultadoCriptografia::decriptografando;
    }
    prMotor.setConfigsFirebirdConf({std::string(kChaveKeyHolder)}, {""}, {"KeyHolderPlugin="}, {});
    return TResultadoCriptografia::keyHolderRemovido;
  }
  // Once the database is encrypted, a configured name changes nothing, and it is not compared with
  // the plug-in that was used.
  if (estado.encrypted) return TResultadoCriptografia::nada;

  // Checked before anything changes, so that a plug-in the engine lacks
  // leaves firebird.conf and the connection as they were, start after start.
  const std::optional<bool> criptografia = prCatalogo.criptografiaDisponivel(plugin);
  const std::optional<bool> keyHolder = prCatalogo.keyHolderDisponivel(kKeyHolderPlugin);
  // Only a known absence (false) stops here; an unknown answer (nullopt) goes on to the encrypt
  // statement.
  if (criptografia == false || keyHolder == false) {
    log(mensagemPluginIndisponivel(criptografia == false ? plugin : std::string(kKeyHolderPlugin)));
    return TResultadoCriptografia::pluginIndisponivel;
  }

  // The previous key-holder value is kept so that it can be put back if the engine cannot load the
  // plug-in.
  const std::string keyHolderAnterior = prMotor.getConfigFirebirdConf(kChaveKeyHolder);
  prMotor.setConfigsFirebirdConf({std::string(kChaveKeyHolder)}, {std::string(kKeyHolderPlugin)},
                                 {"KeyHolderPlugin=" + std::string(kKeyHolderPlugin)}, {});
  // The connection is reopened after firebird.conf names the key holder, so the encrypt runs on an
  // attachment opened after that write.
  prConexao.Close();
  prConexao.Open();
  try {
    prConexao.ExecuteDirect("alter database encrypt with " + plugin);
  } catch (const fb::FbError& e) {
    // Errors other than a failed plug-in load propagate, with firebird.conf still naming the new
    // key holder.
    if (!pluginNaoCarregou(e)) throw;
    // Only the engine could tell (a Firebird server): put the key back.
    prMotor.setConfigsFirebirdConf({std::string(kChaveKeyHolder)}, {keyHolderAnterior}, {}, {});
    log(mensagemPluginIndisponivel(plugin));
    return TResultadoCriptografia::pluginIndisponivel;
  }
  return TResultadoCriptografia::criptografando;
}

// ---- Certificate files --------------------------------------------------------

bool CriptografaPFXs(TSQLQueryZYN& prQuery, const TCifraPFX& prCifra) {
  // Any row with this bdPARAM marks the work as done, whatever its BDVALORINT holds.
  abre(prQuery, "SELECT BDVALORINT FROM TPARAMETRO WHERE BDPARAM = " + quotedSql(kParametroCriptografouPFXs));
  const bool feito = !prQuery.IsEmpty();
  prQuery.Close();
  if (feito) return false;

  TSQLConnectionZYN* conexao = prQuery.SQLConnection();
  if (!conexao) throw EDatabaseError("CriptografaPFXs: a consulta não tem conexão");
  // EMPRESAS_TSOC is keyed by two fields and the other tables by one.
  CriptografaPFXTabela(*conexao, {"BDCODIGO"}, "TCADCERTIFICADO", prCifra);
  CriptografaPFXTabela(*conexao, {"BDCODCONT"}, "TCONTADOR_PADRAO", prCifra);
  CriptografaPFXTabela(*conexao, {"BDCODEMP", "BDCODSOC"}, "EMPRESAS_TSOC", prCifra);

  // The mark is inserted only after all three tables are done, so a failure midway leaves no mark
  // and the next start runs again; rows already enciphered are excluded by the select.
  prQuery.setSQL("INSERT INTO TPARAMETRO (BDPARAM, BDVALORINT) VALUES (" +
                 quotedSql(kParametroCriptografouPFXs) + ", 1)");
  prQuery.ExecSQL();
  return true;
}

int CriptografaPFXTabela(TSQLConnectionZYN& prConexao, const std::vector<std::string>& prCamposChave,
                         std::string_view prTabela, const TCifraPFX& prCifra) {
  struct Linha {
    std::vector<int64_t> chaves;
    std::string pfx;
  };
  std::vector<Linha> linhas;
  {
    // All rows are read into memory and the reading query goes out of scope before any update
    // runs, so no cursor on the table is open during the writes.
    TSQLQueryZYN leitura(&prConexao);
    std::string campos;
    for (const std::string& campo : prCamposChave) campos += (campos.empty() ? "" : ",") + campo;
    abre(leitura, "SELECT " + campos + ", BDPFX FROM " + std::string(prTabela) +
                      " WHERE BDPFX <> '' AND BDPFX NOT STARTING WITH " + quotedSql(kMarcaPFX));
    for (; !leitura.Eof(); leitura.Next()) {
      Linha linha;
      bool chaveNula = false;
      for (const std::string& campo : prCamposChave) {
        const auto valor = leitura.FieldByName(campo).asInt64();
        // A null in any key field skips the row.
        chaveNula = chaveNula || !valor;
        linha.chaves.push_back(valor.value_or(0));
      }
      if (chaveNula) continue;  // a row no key can name is left as it is
      linha.pfx = leitura.FieldByName("BDPFX").asString().value_or("");
      linhas.push_back(std::move(linha));
    }
  }

  // For example, keys {BDCODEMP, BDCODSOC} build "UPDATE EMPRESAS_TSOC SET BDPFX = :BDPFX WHERE
  // BDCODEMP = :BDCODEMP AND BDCODSOC = :BDCODSOC".
  std::string sql = "UPDATE " + std::string(prTabela) + " SET BDPFX = :BDPFX WHERE ";
  for (size_t i = 0; i < prCamposChave.size(); ++i)
    sql += (i ? " AND " : "") + prCamposChave[i] + " = :" + prCamposChave[i];
  TSQLQueryZYN gravacao(&prConexao);
  gravacao.setSQL(sql);
  // The statement text is set once, and its parameters are refilled for each row.
  for (const Linha& linha : linhas) {
    gravacao.ParamByName("BDPFX").setString(prCifra(linha.pfx));
    for (size_t i = 0; i < prCamposChave.size(); ++i)
      gravacao.ParamByName(prCamposChave[i]).setInt64(linha.chaves[i]);
    gravacao.ExecSQL();
  }
  // Returns the number of rows rewritten, which is 0 when none qualify.
  return static_cast<int>(linhas.size());
}

// ---- Files ------------------------------------------------------------------

void LimpaLogeSocial(const std::filesystem::path& prPastaBase) {
  // Unlike the other clean-up jobs, this removes every *.tmp file in the folder, with no age or
  // owner test.
  for (const fs::path& file : entradas(prPastaBase / "logeSocialTempoReal", "*.tmp")) {
    std::error_code error;
    // Any attributes, but never a folder; a link is removed, not followed.
    if (fs::is_directory(fs::symlink_status(file, error))) continue;
    fs::remove(file, error);
  }
}

TProxyNavZYN proxyDeTPROXY(const TSQLQueryZYN& prQuery) {
  TProxyNavZYN proxy;
  // A closed query, or one with no row, gives a default proxy.
  if (!prQuery.Active() || prQuery.Eof()) return proxy;
  // BDUSAPROXY must read "TRUE", after trimming and ignoring case, for the other fields to be
  // used.
  if (upperAscii(trim(prQuery.FieldByName("BDUSAPROXY").asString().value_or(""))) != "TRUE") return proxy;
  proxy.host = prQuery.FieldByName("BDHOST").asString().value_or("");
  proxy.userName = prQuery.FieldByName("BDUSERNAME").asString().value_or("");
  proxy.password = prQuery.FieldByName("BDPASSWORD").asString().value_or("");
  proxy.port = static_cast<int32_t>(prQuery.FieldByName("BDPORTA").asInt64().value_or(0));
  return proxy;
}

void VerificadorArquivosNavegacaoRegistrado::verificaArquivosSelenium(
    const std::filesystem::path& prPastaModulos, const TProxyNavZYN& prProxy, std::stop_token) {
  // Only records each call, under the mutex; chamadas() returns a copy taken under the same lock.
  std::lock_guard lock(mutex_);
  chamadas_.push_back({prPastaModulos, prProxy});
}

std::vector<VerificadorArquivosNavegacaoRegistrado::Chamada>
VerificadorArquivosNavegacaoRegistrado::chamadas() const {
  std::lock_guard lock(mutex_);
  return chamadas_;
}

void ExcluirArquivosTemporariosEBaixaNAVZYN_exe(const LimpezaTemporarios& prLimpeza,
                                                const TProxyNavZYN& prProxy, std::stop_token stop) {
  // Each stage has its own try, so a failure in one does not skip the next; only a stop skips the
  // stages that follow.
  try {
    excluiTemporariosAntigos(prLimpeza, stop);
  } catch (const std::exception&) {
  }
  if (stop.stop_requested()) return;
  try {
    prLimpeza.verificador.verificaArquivosSelenium(prLimpeza.pastaModulos, prProxy, stop);
  } catch (const std::exception&) {
  }
  try {
    compactaLogsThreads(prLimpeza, stop);
  } catch (const std::exception&) {
  }
}

// Catches everything, so no exception ever leaves the thread body.
void TThreadTemporariosENavZYN::execute(std::stop_token stop) {
  try {
    ExcluirArquivosTemporariosEBaixaNAVZYN_exe(limpeza_, proxy_, stop);
  } catch (...) {
  }
}

}  // namespace zyn::server_host
