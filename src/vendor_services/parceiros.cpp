/*
 * Reports partner usage to the maker's web database. The first unsent TPARCEIRO row of the current
 * month names one run, which is sent with a count of 1. Manager BI rows from before today and BI
 * rows from before last month are deleted. Each user's count of distinct days in last month is
 * then sent. Envio keeps the input by reference and the installation code as text for every web
 * statement, and executa runs these steps in that order.
 */
#include "vendor_services/parceiros.h"

#include "common/net/web_sql.h"
#include "common/text/br_format.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/sql_query.h"

namespace zyn::vendor_services {

namespace {

// Local statements write dates as the engine reads them: 'MM/DD/YYYY'.
std::string dataSql(LocalDateTime data) { return quotedSql(br::formatDateTime(data, "mm/dd/yyyy")); }

class Envio {
 public:
  explicit Envio(const EnvioParceiros& e) : e_(e), codigo_(std::to_string(e.codigoInstalacao)) {}

  void executa() {
    const CivilTime hoje = civil(e_.clock.now());
    // Both filters use the clock's current year and month, so rows dated in another month are
    // neither read nor marked.
    const std::string filtroMes = " and extract(year from bdDATA)=" + std::to_string(hoje.year) +
                                  " and extract(month from bdDATA)=" + std::to_string(hoje.month);
    // A null BDENVIADO becomes the empty text, so rows never marked also count as unsent.
    const std::string naoEnviado = "coalesce(bdENVIADO," + quotedSql("") + ")<>" + quotedSql("TRUE");

    // The month's partner run: the first unsent row names it.
    std::string processo, referencia;
    {
      TSQLQueryZYN q(&e_.conexao);
      q.setSQL("select * from TPARCEIRO where " + naoEnviado + filtroMes);
      q.openOrRaise();
      // Only the first row is read; with a null bdDATA the reference stays empty and is still
      // sent.
      if (!q.IsEmpty()) {
        if (const auto data = q.FieldByName("bdDATA").asDateTime())
          referencia = br::formatDateTime(*data, "yyyy-mm");
        processo = q.FieldByName("bdNOME").asString().value_or("");
      }
    }
    // The update marks every unsent row of the month, not just the one read, so a month's run is
    // reported once.
    if (!processo.empty() && InsereWSDadosIntegracoesParceiros(processo, referencia, 1))
      executaSql("update TPARCEIRO set bdENVIADO=" + quotedSql("TRUE") + " where " + naoEnviado + filtroMes);

    const std::string gerenciador = quotedSql(caminhoProcessoGerenciador(e_.baseDir));
    // The manager's rows dated today stay, so its current day is still in the table.
    executaSql("DELETE FROM TPARCEIRO_BI WHERE BDPROCESSO = " + gerenciador + " AND BDDATA < " +
               dataSql(dateOf(e_.clock.now())));

    // In January the previous month is December of the year before; otherwise it is the month
    // before in the same year, and daysInMonth gives its last day (28 or 29 for February).
    const int mes = hoje.month == 1 ? 12 : hoje.month - 1;
    const int ano = hoje.month == 1 ? hoje.year - 1 : hoje.year;
    const LocalDateTime inicio = makeDateTime(ano, mes, 1);
    const LocalDateTime fim = makeDateTime(ano, mes, daysInMonth(ano, mes));
    const std::string periodo = dataSql(inicio) + " AND " + dataSql(fim);
    // Everything older than the first day of the previous month goes, whether it was sent or not.
    executaSql("DELETE FROM TPARCEIRO_BI WHERE BDDATA < " + dataSql(inicio));

    bool ok = true;
    {
      TSQLQueryZYN q(&e_.conexao);
      // SUM over only nulls is null, so HAVING keeps only users with no sent row in the period;
      // distinct dates count each day once, however many rows it has.
      q.setSQL(
          "SELECT BDUSU, COUNT(DISTINCT BDDATA) AS BDDIASFEITOS  FROM TPARCEIRO_BI WHERE BDDATA BETWEEN " +
          periodo + " AND BDPROCESSO <> " + gerenciador + " GROUP BY BDUSU HAVING SUM(BDENVIADO) IS NULL");
      q.openOrRaise();
      // The loop stops at the first failed insert, and ok then stays false.
      for (; ok && !q.Eof(); q.Next())
        ok = InsereWSDadosIntegracoesParceiros("BI - " + q.FieldByName("BDUSU").asString().value_or(""),
                                               br::formatDateTime(inicio, "yyyy-mm"),
                                               q.FieldByName("BDDIASFEITOS").asInt64().value_or(0));
    }
    // When every send succeeded, all unmarked rows of the period are marked, the manager's rows
    // too; after a failure none are, and the existence check keeps the next pass from doubling
    // users already sent.
    if (ok)
      executaSql("update TPARCEIRO_BI set BDENVIADO = 1 WHERE BDENVIADO IS NULL AND BDDATA BETWEEN " +
                 periodo);
  }

 private:
  // True when the row is at the maker afterwards: it was there, or the
  // insert succeeded. Asking first keeps a repeated month from doubling it.
  bool InsereWSDadosIntegracoesParceiros(const std::string& processo, const std::string& referencia,
                                         int64_t quantidade) {
    // A row is identified by installation code, reference, system 50 and process name.
    const TWebGetSql existe =
        web("select bdcliente FROM ws_dados_integracoes_parceiros where bdcliente=" + codigo_ +
            " and bdref=" + quotedSql(referencia) +
            " and bdSistema=50 and bdDescProcesso=" + quotedSql(processo));
    // A failed query gives false; a found row gives true without inserting.
    if (!existe.Ok || WebGetRecordCount(existe.Result) > 0) return existe.Ok;
    // The reference fills both bdANOMES and bdRef; CNPJ and IE go as empty texts.
    return web("insert into ws_dados_integracoes_parceiros(bdcliente, bdCNPJ, bdIE, bdANOMES, bdSistema, "
               "bdDescProcesso, bdRef, quantidadeAcesso) values (" +
               codigo_ + "," + quotedSql("") + "," + quotedSql("") + "," + quotedSql(referencia) + ",50," +
               quotedSql(processo) + "," + quotedSql(referencia) + "," + std::to_string(quantidade) + ")")
        .Ok;
  }

  TWebGetSql web(const std::string& sql) {
    return WebGetSql(sql, e_.proxy.usuario, e_.proxy.senha, e_.proxy.host, e_.proxy.porta, TSiteZYN::ssZYN,
                     true, e_.http, e_.webSql);
  }

  // Each statement runs on its own query, with no transaction opened here.
  void executaSql(const std::string& sql) {
    TSQLQueryZYN q(&e_.conexao);
    q.setSQL(sql);
    q.ExecSQL();
  }

  const EnvioParceiros& e_;
  std::string codigo_;
};

}  // namespace

// For a base "/srv/app/servidor" the text becomes "/SRV/APP/UPDATE/GERENCIADORZYNSERVICO.EXE": the
// slash is added before upper-casing so that a base ending in "servidor" matches "/SERVIDOR/" too.
std::string caminhoProcessoGerenciador(const std::filesystem::path& baseDir) {
  std::string pasta = baseDir.string();
  if (!pasta.ends_with('/')) pasta += '/';
  return replaceAll(upperLatin(pasta), "/SERVIDOR/", "/UPDATE/") + "GERENCIADORZYNSERVICO.EXE";
}

void enviaParceiros(const EnvioParceiros& envio) { Envio(envio).executa(); }

}  // namespace zyn::vendor_services
