// Small questions about the machine and the database: disk space, database
// size and version, the engine, paths, a trustworthy clock, whether a folder
// is usable from the server, and the installation record. On Linux the
// "drive" of a path is the file system holding it (its mount point).

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "common/config/layout.h"
#include "common/files/util_arquivos.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/fb/fb_services.h"
#include "remote_methods/informacoes_processos.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/product_names.h"

namespace zyn::remote_methods {

namespace fs = std::filesystem;

namespace {

// Both parts must match for a stored motive to count as the missing-space notice: it has to start
// with the first and contain the second, so any other text in BDMOTIVOCORRUPCAO survives a check
// that finds enough space.
constexpr std::string_view kAvisoEspaco1 = "ATENÇÃO:";
constexpr std::string_view kAvisoEspaco2 = "O SISTEMA REQUER UM ESPAÇO DE NO MÍNIMO ";

ServicosHost& host(TZYNMetodos& m) { return m.globais().servicosHost(); }

const Clock& relogio(TZYNMetodos& m) { return host(m).clock(m.globais().deps().clock); }

std::string arquivoBanco(TZYNMetodos& m) {
  return caminhoArquivoBanco(m.globais().selectsRapidos().getDataBaseName());
}

// Rounds down to whole MB and answers 0 for zero or negative counts: 3,145,727 bytes / 1,048,576
// gives 2.
int32_t emMB(int64_t bytes) { return bytes <= 0 ? 0 : static_cast<int32_t>(bytes / kMB); }

// The first column of the first row of a read on the quick-select
// connection, null as none.
std::optional<std::string> lerPrimeiro(TZYNMetodos& m, std::string_view sql) {
  return m.globais().selectsRapidos().exec<std::optional<std::string>>(
      [sql](TSQLQueryZYN& q) -> std::optional<std::string> {
        q.setSQL(sql);
        q.openOrRaise();
        if (q.IsEmpty()) return std::nullopt;
        return q.Fields(0).asString();
      });
}

int32_t getEspacoHD(TZYNMetodos& m) { return emMB(host(m).disco().espacoLivre(arquivoBanco(m))); }

int32_t getTamanhoBanco(TZYNMetodos& m) {
  const auto tamanho = host(m).disco().tamanhoArquivo(arquivoBanco(m));
  return tamanho ? emMB(static_cast<int64_t>(*tamanho)) : 0;
}

// Answers the MB the disk needs when it is short of room, else 0. Example: a 2,048 MB file needs
// 6,144 MB; with 5,000 MB free the answer is 6144, and with 7,000 MB free it is 0, after the
// stored notice has been cleared.
int32_t GetNaoEntraNivraHDSemEspacoMB(TZYNMetodos& m) {
  const platform::FatosDisco& disco = host(m).disco();
  const std::string arquivo = arquivoBanco(m);
  const auto tamanho = disco.tamanhoArquivo(arquivo);
  // An unreadable file size answers 0 without looking at the stored notice.
  if (!tamanho) return 0;
  // Three times the file: room for a backup and a restore beside it.
  const int64_t requerido = static_cast<int64_t>(static_cast<double>(*tamanho) * 2 * 1.5);
  const int64_t livre = disco.espacoLivre(arquivo);
  if (livre < requerido) {
    // A requirement under 1 MB (a file under 349,526 bytes) rounds to 0, so the shortfall is
    // passed over and the notice is cleared as if space were enough.
    if (const int32_t mb = emMB(requerido); mb != 0) return mb;
  }
  // Enough space: a stored notice about missing space no longer holds.
  m.globais().selectsRapidos().exec([](TSQLQueryZYN& q) {
    q.setSQL("select bdmotivocorrupcao from tpersonalizacao");
    q.openOrRaise();
    // A missing row or NULL reads as empty text, which never matches the notice; the read is
    // closed before the same query runs the two statements.
    const std::string motivo = q.IsEmpty() ? std::string() : q.Fields(0).asString().value_or("");
    q.Close();
    if (!motivo.starts_with(kAvisoEspaco1) || motivo.find(kAvisoEspaco2) == std::string::npos) return;
    // sp_seta_usuario(1) runs first on the same query and connection, then both columns are set to
    // NULL.
    q.setSQL("execute procedure sp_seta_usuario(1)");
    q.ExecSQL();
    q.setSQL("UPDATE TPERSONALIZACAO SET BDMOTIVOCORRUPCAO = NULL, BDULTIMOBACKUPCORROMPIDO = NULL");
    q.ExecSQL();
  });
  return 0;
}

rpc::JsonObject checkNecessitaEspacoLivreTempFB(TZYNMetodos& m) {
  const auto l = host(m).ligacoes();
  // With no espacoTemporarioFB hook bound, space counts as sufficient; otherwise the hook's answer
  // decides, and the hook fills livre and necessario by reference.
  int64_t livre = 0, necessario = 0;
  const bool suficiente =
      !l.espacoTemporarioFB ||
      l.espacoTemporarioFB(m.globais().deps().connectDb.getCaminhoBanco(), livre, necessario);
  JsonValue resposta = JsonValue::object();
  if (suficiente) {
    resposta.add("necessitaEspacoTemp", JsonValue::boolean(false));
    return {std::move(resposta)};
  }
  resposta.add("necessitaEspacoTemp", JsonValue::boolean(true));
  resposta.add("espacoLivre", JsonValue::number(livre));
  resposta.add("espacoRequisitado", JsonValue::number(necessario));
  // Without a dirTemporarioFB hook the empty path goes to unidade, and whatever mount point it
  // reports for that is sent.
  const std::string dirTemp = l.dirTemporarioFB ? l.dirTemporarioFB() : std::string();
  resposta.add("discoDirTemp", JsonValue::string(host(m).disco().unidade(dirTemp).pontoMontagem));
  return {std::move(resposta)};
}

std::string GetCaminhoBancoDados(TZYNMetodos& m) { return m.globais().deps().connectDb.getCaminhoBanco(); }

std::string GetCaminhoModulos(TZYNMetodos& m) {
  // The trailing "/" lets clients append a module file name directly.
  return InstallationLayout(m.globais().deps().baseDir).modulesDir().string() + "/";
}

std::string getConfigFirebirdConf(TZYNMetodos& m, const std::string& prParam) {
  const auto l = host(m).ligacoes();
  return l.configFirebirdConf ? l.configFirebirdConf(prParam) : std::string();
}

std::string getVersaoFirebird(TZYNMetodos& m) {
  const auto l = host(m).ligacoes();
  return l.versaoFirebird ? l.versaoFirebird() : std::string("Não encontrado");
}

int32_t GetVersaoBancoNivra(TZYNMetodos& m) {
  std::string versao;
  {
    // The section guards the shared PID query, which is closed first since an earlier caller may
    // have left it open; the block ends before parsing, so the section is held only for the read.
    SecaoPID secao(m.util(), "TZYNMetodos.GetVersaoBancoNivra");
    TSQLQueryZYN& q = m.util().FPIDSQLQuery();
    q.Close();
    q.setSQL("Select * from TVERSAOFDB");
    q.openOrRaise();
    versao = q.FieldByName("BDVERSAO").asString().value_or("");
    q.Close();
  }
  // Only the first eight characters of BDVERSAO are parsed: "000310251" gives 31025, and a shorter
  // text is parsed whole.
  return parseWholeInteger<int32_t>(std::string_view(versao).substr(0, 8));
}

LocalDateTime GetServerDateTime(TZYNMetodos& m) { return relogio(m).now(); }

LocalDateTime getHoraReal(TZYNMetodos& m) {
  std::lock_guard lock(m.globais().travas().CSDataHora());
  const auto l = host(m).ligacoes();
  std::optional<std::chrono::sys_time<std::chrono::milliseconds>> utc;
  // CSDataHora lets only one lookup run at a time. Any exception from the horaUTC hook is
  // swallowed, so a failing lookup falls back to the local clock just like an unbound hook; a
  // network answer is converted from UTC to local time.
  try {
    if (l.horaUTC) utc = l.horaUTC();
  } catch (...) {
  }
  // Without network time the local clock answers, as it stands.
  if (!utc) return relogio(m).now();
  return toLocal(*utc);
}

// 0 when the text is non-empty, names an existing directory and that directory is writable;
// otherwise 2 when the kUser setting is empty and 1 when it is set. The error_code overload keeps
// a missing path from throwing.
int32_t EhDiretorioAcessivelNoServidor(TZYNMetodos& m, const std::string& prDiretorio) {
  std::error_code ec;
  if (!prDiretorio.empty() && fs::is_directory(prDiretorio, ec) && IsDirectoryWriteable(prDiretorio))
    return 0;
  return m.globais().recursosExternos().ler(settings::kUser).empty() ? 2 : 1;
}

std::string EhDiretorioAcessivelNoServidorMsg(TZYNMetodos& m, const std::string& prDiretorio) {
  return mensagemDiretorioAcessivel(host(m).disco(), prDiretorio);
}

bool getPossuiDEPAtiva_Servidor(TZYNMetodos&) { return false; }  // no such policy on Linux

bool getPossuiGBPluginInstalado_Servidor(TZYNMetodos& m) {
  const auto l = host(m).ligacoes();
  // A processos hook replaces the platform's own process list; names match without regard to case.
  const auto processos = l.processos ? l.processos() : platform::listProcesses();
  for (const auto& p : processos)
    if (equalsIgnoreCase(p.name, "GbpSv.exe") || equalsIgnoreCase(p.name, "core.exe")) return true;
  return false;
}

void MeuLogMessage(TZYNMetodos& m, const std::string& AMensagem, bool AExibirLogServidor) {
  if (AExibirLogServidor) m.globais().recursosExternos().logMensagemErro(AMensagem);
}

rpc::JsonObject getDadosSistemaServidor(TZYNMetodos& m) {
  // The session's connection is used when there is one; otherwise a connection is created for this
  // call alone.
  TSQLConnectionZYN* conexao = m.getConexaoSessaoDataSnap("TZYNMetodos.getDadosSistemaServidor");
  // Declared before q, so q is destroyed before the connection it reads through.
  std::unique_ptr<TSQLConnectionZYN> propria;
  if (conexao == nullptr) {
    propria = m.globais().deps().connectDb.criaeRetornaSQLConnectionBanco();
    conexao = propria.get();
  }
  TSQLQueryZYN q(conexao);
  q.setSQL("select first 1 bdsistemas, bdsituacao from tpersonalizacao");
  q.openOrRaise();
  const std::string sistemas =
      q.IsEmpty() ? std::string() : q.FieldByName("BDSISTEMAS").asString().value_or("");
  const std::string situacao =
      q.IsEmpty() ? std::string() : q.FieldByName("BDSITUACAO").asString().value_or("");
  q.Close();
  JsonValue resposta = JsonValue::object();
  // The name sent depends only on isVezuVeriv of the product list, which is empty when
  // tpersonalizacao has no row.
  resposta.add("nome", JsonValue::string(std::string(TControleNomeSistema::isVezuVeriv(sistemas)
                                                         ? TControleNomeSistema::kNovoOrvel
                                                         : TControleNomeSistema::kNivra)));
  resposta.add("situacao", JsonValue::string(situacao));
  return {std::move(resposta)};
}

std::string GetPersonalizacao(TZYNMetodos& m) {
  SecaoPID secao(m.util(), "TZYNMetodos.GetPersonalizacao");
  TSQLQueryZYN& q = m.util().FPIDSQLQuery();
  q.Close();
  q.setSQL("select first 1 BDPERSONALIZACAO from TPERSONALIZACAO");
  q.openOrRaise();
  std::string valor = q.IsEmpty() ? std::string() : q.Fields(0).asString().value_or("");
  q.Close();
  return valor;
}

int32_t GetTipoPersonalizacao(TZYNMetodos& m) {
  const std::string tipo = lerPrimeiro(m, "select first 1 BDTPQW from TPERSONALIZACAO").value_or("");
  // Only the first character counts: "7abc" gives 7, while empty text, "0" or a letter gives 2.
  if (tipo.empty() || tipo[0] < '1' || tipo[0] > '9') return 2;
  return tipo[0] - '0';
}

bool IsVezuVeriv(TZYNMetodos& m) {
  // A missing row reads as empty text, which holds no "50", so the answer is true.
  return semItem50(lerPrimeiro(m, "select first 1 bdsistemas from tpersonalizacao").value_or(""));
}

}  // namespace

std::string caminhoArquivoBanco(std::string_view databaseName) {
  return fb::splitDatabaseName(databaseName).path;
}

bool semItem50(std::string_view bdsistemas) {
  // Items must equal "50" exactly: "1,50,3" gives false, while "150" and "1, 50" give true, since
  // " 50" keeps its blank.
  return std::ranges::count(splitAll(bdsistemas, ','), "50") == 0;
}

std::string mensagemDiretorioAcessivel(const platform::FatosDisco& disco, std::string_view prDiretorio) {
  if (trim(prDiretorio).empty()) return {};
  const platform::Unidade unidade = disco.unidade(fs::path(prDiretorio));
  // Where the table names no mount, the folder's own text stands for it.
  const std::string drive = unidade.pontoMontagem.empty() ? std::string(prDiretorio) : unidade.pontoMontagem;
  std::string mensagem;
  // Every drive kind but Fixo yields a notice; Fixo goes on to the folder check.
  switch (unidade.tipo) {
    case platform::TipoUnidade::Desconhecido: mensagem = "Tipo indeterminado: " + drive; break;
    case platform::TipoUnidade::SemRaiz:
      mensagem = "\"" + drive + "\" não é uma unidade física do servidor.";
      break;
    case platform::TipoUnidade::Removivel: mensagem = "Disco removível: " + drive; break;
    case platform::TipoUnidade::Fixo: break;
    case platform::TipoUnidade::Remoto: mensagem = "Unidade de rede: " + drive; break;
    case platform::TipoUnidade::CDROM: mensagem = "CD-ROM: " + drive; break;
    case platform::TipoUnidade::RamDisk: mensagem = "RAM Disk: " + drive; break;
  }
  // A drive notice is prefixed with a fixed line and "\r": a network drive at /mnt/x gives "Não é
  // possível acessar esse endereço:\rUnidade de rede: /mnt/x".
  if (!mensagem.empty()) return "Não é possível acessar esse endereço:\r" + mensagem;
  std::error_code ec;
  // When no drive notice applies, the folder must exist and be writable; the error_code overload
  // makes a missing path count as not a directory instead of throwing.
  if (!fs::is_directory(fs::path(prDiretorio), ec) || !IsDirectoryWriteable(fs::path(prDiretorio)))
    return "\"" + std::string(prDiretorio) + "\" diretório inexistente ou inacessível.";
  return {};
}

void registrarInformacoesServidor(rpc::ClassDefinition<TZYNMetodos>& zyn) {
  // Each entry binds a remote method name to its function; the name list gives the call's
  // parameter names in the function's parameter order, after the TZYNMetodos argument.
  zyn.method("getEspacoHD", &getEspacoHD, {})
      .method("getTamanhoBanco", &getTamanhoBanco, {})
      .method("GetNaoEntraNivraHDSemEspacoMB", &GetNaoEntraNivraHDSemEspacoMB, {})
      .method("checkNecessitaEspacoLivreTempFB", &checkNecessitaEspacoLivreTempFB, {})
      .method("GetCaminhoBancoDados", &GetCaminhoBancoDados, {})
      .method("GetCaminhoModulos", &GetCaminhoModulos, {})
      .method("getConfigFirebirdConf", &getConfigFirebirdConf, {"prParam"})
      .method("getVersaoFirebird", &getVersaoFirebird, {})
      .method("GetVersaoBancoNivra", &GetVersaoBancoNivra, {})
      .method("GetServerDateTime", &GetServerDateTime, {})
      .method("getHoraReal", &getHoraReal, {})
      .method("EhDiretorioAcessivelNoServidor", &EhDiretorioAcessivelNoServidor, {"prDiretorio"})
      .method("EhDiretorioAcessivelNoServidorMsg", &EhDiretorioAcessivelNoServidorMsg, {"prDiretorio"})
      .method("getPossuiDEPAtiva_Servidor", &getPossuiDEPAtiva_Servidor, {})
      .method("getPossuiGBPluginInstalado_Servidor", &getPossuiGBPluginInstalado_Servidor, {})
      .method("MeuLogMessage", &MeuLogMessage, {"AMensagem", "AExibirLogServidor"})
      .method("getDadosSistemaServidor", &getDadosSistemaServidor, {})
      .method("GetPersonalizacao", &GetPersonalizacao, {})
      .method("GetTipoPersonalizacao", &GetTipoPersonalizacao, {})
      .method("IsVezuVeriv", &IsVezuVeriv, {});
}

}  // namespace zyn::remote_methods
