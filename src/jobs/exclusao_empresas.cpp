#include "jobs/exclusao_empresas.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>

#include "common/config/layout.h"
#include "common/config/secrets.h"
#include "common/config/server_config.h"
#include "common/core/exceptions.h"
#include "common/diagnostics/exception_hook.h"
#include "common/diagnostics/text_log.h"
#include "common/text/json_helper.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "jobs/ambiente_tarefas.h"
#include "jobs/servico_nivra.h"
#include "jobs/thread_acesso_banco.h"

namespace zyn::jobs {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefixo = "TProcessoExclusaoEmpresas.";

bool horarioComercial(LocalDateTime agora) {
  const CivilTime c = civil(agora);
  const int hhmm = c.hour * 100 + c.minute;
  return hhmm >= 800 && hhmm <= 2000;
}

// Whether `caminho` lies inside the folder `pasta` (both as they really are,
// links resolved).
bool dentroDe(const fs::path& caminho, const fs::path& pasta) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(pasta, ec);
  if (ec || real.empty()) return false;
  auto p = caminho.begin();
  for (auto q = real.begin(); q != real.end(); ++q, ++p) {
    if (q->empty()) continue;  // the trailing separator's empty element
    if (p == caminho.end() || *p != *q) return false;
  }
  return true;
}

}  // namespace

// The update manager's answer is trusted no further than this: anything
// listening on its loopback port can give it. A file the server holds or
// keeps beside it is never removed on its word; why not, or none when the
// file may go.
std::optional<std::string> TProcessoExclusaoEmpresas::recusaExcluirBackup(const fs::path& arquivo) {
  if (!arquivo.is_absolute()) return "o caminho não é absoluto";
  std::error_code ec;
  const fs::file_status estado = fs::symlink_status(arquivo, ec);
  if (ec || !fs::exists(estado)) return "o arquivo não existe";
  if (!fs::is_regular_file(estado)) return "não é um arquivo comum";
  const fs::path pasta = fs::canonical(arquivo.parent_path(), ec);
  if (ec) return "a pasta do arquivo não pôde ser lida";
  const fs::path real = pasta / arquivo.filename();
  const auto mesmo = [&real](const fs::path& outro) {
    std::error_code e;
    return !outro.empty() && fs::equivalent(real, outro, e);
  };
  if (mesmo(fs::path(ambiente_.fabricaConexoes().getCaminhoBanco()))) return "é o banco de dados do servidor";
  if (mesmo(ambiente_.config().sARQUIVO_INI())) return "é o arquivo de configuração do servidor";
  if (mesmo(ambiente_.fabricaConexoes().secrets().path())) return "é o arquivo de segredos do servidor";
  if (dentroDe(real, ambiente_.baseDir())) return "está na pasta do servidor";
  if (dentroDe(real, InstallationLayout(ambiente_.baseDir()).modulesDir()))
    return "está na pasta dos módulos";
  return std::nullopt;
}

TProcessoExclusaoEmpresas::TProcessoExclusaoEmpresas(AmbienteTarefas& ambiente,
                                                     AbreGerenciadorBackup gerenciador)
    : ambiente_(ambiente),
      gerenciador_(std::move(gerenciador)),
      FDConn_(std::make_unique<TSQLConnectionZYN>()),
      FLastExec_(ambiente.clock().now()),
      periodo_(ambiente.config().read(settings::kIntervaloExclusaoEmpresas)) {
  try {
    ambiente_.fabricaConexoes().ConnectDB_Firedac(*FDConn_);
  } catch (const std::exception&) {
    // opened again when the statement runs
  }
}

TProcessoExclusaoEmpresas::~TProcessoExclusaoEmpresas() = default;

std::string TProcessoExclusaoEmpresas::sqlEmpresas(bool comercial) {
  std::string sql =
      "SELECT BDCODEMP, BDEXCLUIR_QDO FROM TEMPRESAS\r\n"
      "WHERE UPPER(BDEXCLUIREMP) = " +
      quotedSql("TRUE") +
      "\r\n"
      "  AND ((UPPER(BDEXCLUIREMP_PARAR)<>" +
      quotedSql("TRUE") + ") OR (BDEXCLUIREMP_PARAR IS NULL))\r\n";
  if (comercial) sql += "  AND BDEXCLUIR_QDO = 2\r\n";
  sql += "ORDER BY coalesce(BDCODMATRIZ, '')||BDCODEMP||CASE WHEN(BDCODMATRIZ IS NULL) THEN " +
         quotedSql("X") + " ELSE '' END";
  return sql;
}

std::string TProcessoExclusaoEmpresas::sqlLog(std::string_view resumo) {
  return "execute procedure sp_inserir_log(NULL, NULL, COALESCE((SELECT bdcodusu FROM sp_get_usuario), 1), "
         "NULL, 5, "
         "NULL, current_date, current_time, " +
         quotedSql(resumo) + ", 0, 0, " + quotedSql("Servidor") + "," + quotedSql("Servidor") + "," +
         quotedSql("ServidorZYN") + "," + quotedSql("Thread de exclusão de empresas.") + ", " + "NULL, " +
         quotedSql("TEMPRESAS") + ", NULL, " + quotedSql("FALSE") + ", current_date)";
}

void TProcessoExclusaoEmpresas::log(std::string_view texto) {
  ambiente_.textLog().setLog(kLog, std::string(kPrefixo) + std::string(texto), true, true, false, true, "",
                             7);
}

void TProcessoExclusaoEmpresas::executaNovaConexao(const std::string& sql) {
  executaNovaConexao(std::vector<std::string>{sql});
}

void TProcessoExclusaoEmpresas::executaNovaConexao(const std::vector<std::string>& sqls) {
  if (sqls.empty()) return;
  TSQLConnectionZYN conexao;
  ambiente_.fabricaConexoes().ConnectDB_Firedac(conexao);
  // As they stand: the summary's line breaks (CR LF) stay inside its literal.
  for (const std::string& sql : sqls) conexao.ExecuteDirect(sql);
}

void TProcessoExclusaoEmpresas::executa() {
  const LocalDateTime agora = ambiente_.clock().now();
  if (std::chrono::floor<std::chrono::seconds>(agora - FLastExec_) < periodo_) return;
  FLastExec_ = agora;
  log("executa: iniciando processo");
  const bool comercial = horarioComercial(agora);

  TSQLQueryZYN empresas(FDConn_.get());
  empresas.setSQL(sqlEmpresas(comercial));
  log("executa: execute = 0");
  try {
    if (!FDConn_->Connected()) ambiente_.fabricaConexoes().ConnectDB_Firedac(*FDConn_);
    empresas.Open();  // a failing open leaves the query closed: no rows
  } catch (const std::exception&) {
    // no connection: no rows either
  }
  const bool possui = !empresas.IsEmpty();
  log(std::string("executa: Possui empresas = ") + (possui ? "-1" : "0"));
  if (!possui) return;
  if (!comercial && !getBackup()) return;

  log("executa: Iterando empresas ");
  std::vector<std::string> resumo;
  const std::stop_token parada = ambiente_.tokenParada();
  // A fetch that fails (the engine went away while a worker ran) ends the
  // loop but not the run: the summary of the companies handled is written
  // before the error goes on.
  std::exception_ptr falhaLeitura;
  try {
    for (; !empresas.Eof() && !parada.stop_requested(); empresas.Next()) {
      const std::string codigo = std::to_string(empresas.FieldByName("BDCODEMP").asInt64().value_or(0));
      try {
        if (excluiEmpresa(codigo)) resumo.push_back("Empresa: " + codigo + " foi excluída com sucesso!");
      } catch (const std::exception&) {
        // this company keeps its marks; the others go on
      }
    }
  } catch (const std::exception&) {
    falhaLeitura = std::current_exception();
  }
  empresas.Close();

  if (comercial) {
    resumo.emplace_back();
    resumo.emplace_back(kAvisoSemBackup);
  }
  std::string texto;
  for (size_t i = 0; i < resumo.size(); ++i) texto += (i > 0 ? "\r\n" : "") + resumo[i];
  executaNovaConexao(sqlLog(texto));
  if (falhaLeitura) std::rethrow_exception(falhaLeitura);
}

bool TProcessoExclusaoEmpresas::excluiEmpresa(const std::string& codigo) {
  log("executa: trabalhando com a empresa " + codigo + ".");
  JsonValue parametros = JsonValue::object();
  parametros.add("empresa", JsonValue::number(static_cast<int64_t>(std::stoll(codigo))));
  log("executa: iniciando ZoririzEvudeRezazer");
  const std::stop_token parada = ambiente_.tokenParada();
  const TServicoNivra_Helper::Entrega entrega = TServicoNivra_Helper(ambiente_).IniciarComParametros(
      TTipoProcessoServicoNivra::tpExclusaoEmpresas, "", parametros, "Exclusão da empresa " + codigo, parada,
      nullptr, [this](int32_t pid) {
        log("executa: ZoririzEvudeRezazer iniciado (PID " + std::to_string(pid) + ")");
        if (pid != 0) log("executa: rodando processo de exclusão");
      });
  // No worker, no deletion: the marks stay and the next run tries again.
  if (entrega.pid == 0) return false;
  const bool terminou = entrega.terminou;
  log("executa: exclusão finalizada");
  // The stop ended the wait, not the worker's work. Once the worker ended
  // its company's marks are left as they are now: a company the worker
  // left in place and still marked is taken again by the next run, one the
  // user unmarked or stopped while the worker ran is not.
  return terminou;
}

bool TProcessoExclusaoEmpresas::getBackup() {
  try {
    std::unique_ptr<GerenciadorBackup> gerenciador = gerenciador_();
    if (gerenciador->BackupRuning()) return true;
    log("getBackup: Backup rodando = -1");
    const std::string arquivo = gerenciador->getBackupNameAntesExcluirEmpresas();
    if (!arquivo.empty()) {
      if (const std::optional<std::string> motivo = recusaExcluirBackup(arquivo)) {
        log("getBackup: backup anterior não excluído (" + *motivo + "): " + arquivo);
      } else {
        std::error_code erro;
        fs::remove(arquivo, erro);
      }
    }
    log("getBackup: Requisitando geração do backup");
    gerenciador->StartBackup_Especial(arquivo);
    log("getBackup: Backup finalizado com sucesso");
    ambiente_.sleeper().sleepFor(kEsperaAposBackup);
    return true;
  } catch (const std::exception& e) {
    log("getBackup: erro ao gerar o backup (" + exceptionClassName(e) + ": " + e.what() + ")");
    if (const auto* socket = dynamic_cast<const EIdSocketError*>(&e);
        socket != nullptr && socket->code() == 10061)
      return false;
    throw;
  }
}

}  // namespace zyn::jobs
