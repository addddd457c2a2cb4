// The accounting batch methods. The stored procedures do the work; these
// methods choose the companies, reserve entry keys and transaction numbers
// for them and call the procedures in order, each method one job on the
// shared command connection under FMutexCommandText (before the key
// generator's lock and the key-allocation section the reservations take).
//
// As the desktop programs expect, a failing statement does not stop the job:
// it goes to the command log, and to the message log under the method's
// name, and the rest runs and is committed. A select that did not open
// raises at once instead, since its closed query would read as no rows; the
// job still commits what ran before, and reserved keys and transaction
// numbers stay reserved. The statements keep the texts the procedures were
// written against.

#include "accounting_finance/accounting/lotes_contabeis.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/call_stack.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/trabalho_command_text.h"

namespace zyn::accounting_finance {

namespace {

using remote_methods::TContabilidadeMetodos;
using remote_methods::TrabalhoCommandText;

std::string d(int32_t v) { return std::to_string(v); }
std::string b(bool v) { return v ? "1" : "0"; }

int32_t inteiro(const TSQLQueryZYN& query, std::string_view coluna) {
  return static_cast<int32_t>(query.FieldByName(coluna).asInt64().value_or(0));
}

std::string procedimento(std::string_view nome, const std::vector<std::string>& argumentos) {
  return "EXECUTE PROCEDURE " + std::string(nome) + "(" + join(argumentos, ", ") + ")";
}

// The current month of the server's clock as yyyymm.
std::string competencia(TContabilidadeMetodos& m) {
  return br::formatDateTime(m.globais().deps().clock.now(), "yyyymm");
}

// One batch method's job: TRANCOU under `nomeLog`, the command lock and the
// shared transaction; LIBEROU, the commit and the release when it ends.
class Lote {
 public:
  Lote(TContabilidadeMetodos& m, std::string_view metodo, std::string nomeLog)
      : m_(m), metodo_(metodo), job_(m.globais().commandText(), std::move(nomeLog)) {}

  std::unique_ptr<TSQLQueryZYN> consulta(const std::string& sql) {
    auto query = job_.consulta(sql);
    query->raiseIfClosed();
    return query;
  }

  void executa(const std::string& sql) {
    const auto falha = m_.ExecuteCommandText(sql, true, false);
    if (falha)
      m_.globais().recursosExternos().logMensagemErro("TContabilidadeMetodos." + std::string(metodo_) + ": " +
                                                      falha->LastActiveError());
  }

 private:
  TContabilidadeMetodos& m_;
  std::string_view metodo_;
  TrabalhoCommandText job_;
};

// A company of the batch and the last key of the block reserved for it (0:
// none), in the order the grouped count answered them.
struct EmpresaChave {
  int32_t empresa;
  int32_t chave;
};

// The count's companies, each with a block of BDQTD keys when `reservar`
// and BDQTD is above 0.
std::vector<EmpresaChave> empresasDaContagem(TContabilidadeMetodos& m, Lote& lote, const std::string& sql,
                                             bool reservar) {
  std::vector<EmpresaChave> empresas;
  const auto contagem = lote.consulta(sql);
  for (; !contagem->Eof(); contagem->Next()) {
    const int32_t empresa = inteiro(*contagem, "BDCODEMP");
    const int32_t quantidade = inteiro(*contagem, "BDQTD");
    const bool comChaves = reservar && quantidade > 0;
    empresas.push_back(
        {empresa, comChaves ? m.GetChaveLancamentoContabil(empresa, quantidade, GetCallStack()) : 0});
  }
  return empresas;
}

void SetInconsistenciasLancamentosContabeis(TContabilidadeMetodos& m, int32_t prSessao, int32_t prID_Terminal,
                                            bool prVerificaLancDuplicados) {
  Lote lote(m, "SetInconsistenciasLancamentosContabeis", "SetInconsistenciasLancamentosContabeis");
  const auto empresas = empresasDaContagem(
      m, lote,
      " SELECT BDCODEMP, SUM(IIF(BDEDITCHAVE IS NULL, 1, 0)) BDQTD  FROM TMP_VKRD_EMPRESAS_TLAN_TEMP  WHERE "
      "BDSESSAO = " +
          d(prSessao) + " GROUP BY BDSESSAO, BDCODEMP",
      true);
  lote.executa("delete from VKRD_INCON_TLAN T where T.BDSESSAO = " + d(prSessao));
  for (const auto& [empresa, chave] : empresas)
    lote.executa(procedimento("SP_ATUALIZAR_TMP_VKRD_TLAN", {d(prSessao), d(empresa), d(chave),
                                                             d(prID_Terminal), b(prVerificaLancDuplicados)}));
}

rpc::JsonObject SetRestauraLixeiraLancamentosContabeis(TContabilidadeMetodos& m, int32_t prSessao,
                                                       const std::string& prWhere,
                                                       bool prVerificaLancDuplicados, bool prManterChave) {
  Lote lote(m, "SetRestauraLixeiraLancamentosContabeis", "SetRestauraLixeiraLancamentosContabeis");
  // The client's own condition, run as given: choosing the bin's entries is
  // what it is for.
  const std::string lixeira = "(SELECT * FROM VKRD_LX_EMPRESAS_TLAN WHERE " + prWhere + ") TLAN";
  const auto empresas = empresasDaContagem(
      m, lote,
      " SELECT TLAN.BDCODEMP, COUNT(*) AS BDQTD, COUNT(DISTINCT TLAN.BDTRANSACAO) as BDQTDTRANSACAO  FROM " +
          lixeira + " GROUP BY TLAN.BDCODEMP",
      !prManterChave);

  zyn::JsonValue resultado = zyn::JsonValue::object();
  if (prManterChave) {
    for (const auto& e : empresas)
      lote.executa(
          procedimento("VKRD_SP_RESTAURA_LANCS_LIXEIRA",
                       {d(prSessao), b(prVerificaLancDuplicados), b(prManterChave), d(e.empresa), "0", "0"}));
    return {std::move(resultado)};
  }

  // One block of transaction numbers for every restored transaction, kept by
  // the head office of the lowest company.
  int32_t ultimaTransacao = 0;
  const auto transacoes = lote.consulta(
      " SELECT MIN(TLAN.BDCODEMP) as BDCODEMP, COUNT(DISTINCT TLAN.BDTRANSACAO) as BDQTDTRANSACAO  FROM " +
      lixeira);
  const int32_t menorEmpresa = inteiro(*transacoes, "BDCODEMP");
  if (menorEmpresa > 0) {
    const int32_t quantidade = inteiro(*transacoes, "BDQTDTRANSACAO");
    zyn::JsonValue transacao = zyn::JsonValue::object();
    transacao.add("Quantidade", zyn::JsonValue::number(int64_t{quantidade}));
    const auto matriz =
        lote.consulta(" SELECT COALESCE(BDCODMATRIZ, BDCODEMP) AS BDCODEMP FROM TEMPRESAS WHERE BDCODEMP = " +
                      d(menorEmpresa));
    ultimaTransacao = m.GetTransacaoContabil(inteiro(*matriz, "BDCODEMP"), quantidade);
    transacao.add("Ultima", zyn::JsonValue::number(int64_t{ultimaTransacao}));
    resultado.add("Transacao", std::move(transacao));
  }

  // The block's last number goes to the first company's call only.
  for (const auto& e : empresas) {
    lote.executa(procedimento("VKRD_SP_RESTAURA_LANCS_LIXEIRA",
                              {d(prSessao), quotedSql(prWhere), b(prVerificaLancDuplicados), b(prManterChave),
                               d(e.empresa), d(e.chave), d(ultimaTransacao)}));
    ultimaTransacao = 0;
  }
  return {std::move(resultado)};
}

// --- linking staged entries to participants ---

enum class Regra { CNPJ, Apelido, Codigo };

// A participant column of the staging tables and where its rules read.
struct Destino {
  std::string_view update;
  std::string_view coluna;
  std::string_view cnpj;     // source of the tax-number rule
  std::string_view apelido;  // source of the nickname and code rules
};

constexpr Destino kDestinos[] = {
    {"UPDATE TMP_VKRD_EMPRESAS_TLAN_TEMP LAN ", "BDCODTERCEIROD", "BDCNPJ", "BDAPELIDOTERD"},
    {"UPDATE TMP_VKRD_EMPRESAS_TLAN_TEMP LAN ", "BDCODTERCEIROC", "BDCNPJ2", "BDAPELIDOTERC"},
    {"UPDATE TMP_VKRD_EMPRESAS_TLPR_TEMP LAN ", "BDCODTER", "BDCNPJ", "BDAPELIDOTERD"},
};

std::vector<Regra> ordemDasRegras(int32_t prSeqValidParticipante) {
  switch (prSeqValidParticipante) {
    case 0: return {Regra::CNPJ, Regra::Apelido, Regra::Codigo};
    case 1: return {Regra::Apelido, Regra::CNPJ, Regra::Codigo};
    case 2: return {Regra::Codigo, Regra::Apelido, Regra::CNPJ};
    default: return {};
  }
}

// The active participant a staged value names, by the rule.
std::string buscaParticipante(Regra regra, const std::string& origem) {
  const std::string ativo = "((BDINATIVO is null) or (upper(BDINATIVO) <> 'TRUE'))";
  switch (regra) {
    case Regra::CNPJ:
      return "select first 1 BDCODTER from TTERCEIRO where " + ativo +
             " AND UPPER(bdcgcter collate WIN_PTBR) = UPPER(LAN." + origem + ")";
    case Regra::Apelido:
      return " select first 1 TERREF.BDCODTER from TTERCEIRO_REF TERREF where " + ativo +
             " AND UPPER(BDAPELIDOTER collate WIN_PTBR) = UPPER(LAN." + origem + ")" +
             " AND TERREF.bdrefemp = (SELECT VW.bdrefemp FROM VW_TTERCEIRO_REF_MAX_MIN VW WHERE (VW.BDCODTER "
             "= "
             "TERREF.BDCODTER))";
    case Regra::Codigo:
      // A value of 1 to 10 digits is read as the participant's code.
      return "select first 1 BDCODTER from TTERCEIRO where " + ativo + " AND BDCODTER = CASE WHEN LAN." +
             origem + " SIMILAR TO '[0-9]{1,10}' THEN CAST(LAN." + origem + " AS BIGINT) ELSE 0 END";
  }
  return {};
}

void VincularParticipantes(TContabilidadeMetodos& m, int32_t prSessao, int32_t prSeqValidParticipante) {
  Lote lote(m, "VincularParticipantes", "VincularParticipantesLancamentosContabeis");
  lote.executa("execute procedure sp_seta_competencia(" + competencia(m) + ")");
  for (const Regra regra : ordemDasRegras(prSeqValidParticipante)) {
    for (const Destino& destino : kDestinos) {
      const std::string coluna(destino.coluna);
      const std::string origem(regra == Regra::CNPJ ? destino.cnpj : destino.apelido);
      lote.executa(std::string(destino.update) + "SET LAN." + coluna + " = (" +
                   buscaParticipante(regra, origem) + ") " + "WHERE (LAN.BDSESSAO = " + d(prSessao) +
                   ") AND " + "((LAN." + coluna + " IS NULL) OR (LAN." + coluna + " = 0)) AND " + "(" +
                   origem + " IS NOT NULL)");
    }
  }
}

void TrocarComplementoHistorico(TContabilidadeMetodos& m, int32_t prSessao) {
  Lote lote(m, "TrocarComplementoHistorico", "TrocarComplementoHistorico");
  lote.executa("execute procedure SP_SETA_COMPETENCIA(" + competencia(m) + ")");
  lote.executa("EXECUTE PROCEDURE SP_ATU_TMP_VKRD_COMPL_ASTERISCO(" + d(prSessao) + ")");
}

// One difference at a time across the sessions, on a connection of its own
// that is closed on every path. A procedure that fails answers 0: its
// first fetch happens in the open, which then leaves the query closed.
Money GetDiferenca(TContabilidadeMetodos& m, int32_t prCodEmp, const std::string& prDataInicial,
                   const std::string& prDataFinal, int32_t prContabilizacao) {
  auto* trava = m.globais().travas().FGetDiferencaMutex();
  if (trava == nullptr) throw Exception("O bloqueio do cálculo de diferenças ainda não foi criado.");
  std::lock_guard lock(*trava);
  const std::unique_ptr<TSQLConnectionZYN> conexao = m.CreateNewConnectionQuery();
  TSQLQueryZYN query(conexao.get());
  query.setSQL("select prData, prDebito, prCredito, prDiferenca from SP_RETORNA_DIFERENCAS_VKRD_TLAN(" +
               d(prCodEmp) + "," + quotedSql(prDataInicial) + "," + quotedSql(prDataFinal) + "," +
               d(prContabilizacao) + ",0,0" + ")");
  query.Open();
  if (!query.Active() || query.Eof()) return Money{};
  return query.FieldByName("PRDIFERENCA").asMoney().value_or(Money{});
}

}  // namespace

void registraLotesContabeis(rpc::ClassRegistry& registry) {
  registry.extend<TContabilidadeMetodos>("TContabilidadeMetodos")
      .method("SetInconsistenciasLancamentosContabeis", &SetInconsistenciasLancamentosContabeis,
              {"prSessao", "prID_Terminal", "prVerificaLancDuplicados"})
      .method("SetRestauraLixeiraLancamentosContabeis", &SetRestauraLixeiraLancamentosContabeis,
              {"prSessao", "prWhere", "prVerificaLancDuplicados", "prManterChave"})
      .method("VincularParticipantes", &VincularParticipantes, {"prSessao", "prSeqValidParticipante"})
      .method("TrocarComplementoHistorico", &TrocarComplementoHistorico, {"prSessao"})
      .method("GetDiferenca", &GetDiferenca,
              {"prCodEmp", "prDataInicial", "prDataFinal", "prContabilizacao"});
}

}  // namespace zyn::accounting_finance
