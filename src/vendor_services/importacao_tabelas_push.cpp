/*
 * Imports the payroll and index tables a push sends as lines of ';'-separated fields, and answers
 * a coded text. Every public entry leads to integra, which takes the per-type timed lock, opens
 * its own connection through an Importacao and looks up the default INSS or IR table or the main
 * SELIC or JAM index. It then walks the lines: wrong-shaped lines are skipped and the reference is
 * derived. Until a line is written, each line checks whether its reference already exists. Each
 * written line is upserted and logged through SP_INSERIR_LOG. Field values spliced into the SQL
 * pass validaNumero first, and thrown errors become '1;' answers with the type's label.
 */
#include "vendor_services/importacao_tabelas_push.h"

#include <cstdio>
#include <optional>

#include "common/config/server_config.h"
#include "common/core/exceptions.h"
#include "common/net/http_client.h"
#include "common/text/datas_padrao.h"
#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "database/sql_connection.h"
#include "database/sql_query.h"
#include "platform/windows_functions.h"
#include "remote_methods/keys/gera_chaves_servidor.h"

namespace zyn::vendor_services {

namespace {

// Log text shared by the four payroll-table types; SELIC and JAM carry their own.
constexpr std::string_view kLogTabelas =
    "Inclusão de registro pelo agendamento de atualização de tabelas do Push ZYN.";

// The per-type facts integra needs; kTipos is indexed by the enum's value, so its order must
// follow TTipoTabelaPush's.
struct DescricaoTipo {
  std::string_view rotulo;      // the label of the code-1 answer
  std::string_view nomeLinha;   // field 1 of the type's lines
  size_t campos;                // the lines' field count
  std::string_view formulario;  // change-log form name, caption, table and text
  std::string_view titulo;
  std::string_view tabela;
  std::string_view textoLog;
  std::string_view semPadrao;  // the code-2 answer; empty: no default looked up
};

// Only INSS, IR, SELIC and JAM have a semPadrao answer, so only they stop when no default code is
// found; the two salary tables never look one up.
constexpr DescricaoTipo kTipos[] = {
    {"Salário família", "Salário família", 6, "TFRCADTABSALFAMILIA", "Tabela de cálculo do salário família",
     "VRHF_TABELAS_TSALFAMFAIXAS", kLogTabelas, ""},
    {"Salário mínimo", "Salário mínimo", 3, "TFRCADTABSALMIN", "Tabela de salário mínimo",
     "VRHF_TABELAS_TSALMIN", kLogTabelas, ""},
    {"INSS", "INSS", 6, "TFRCADTABINSSDADOS", "Tabela de cálculo do INSS (faixas)", "VRHF_TABELAS_TINSSDADOS",
     kLogTabelas, "2;Não há tabela padrão de INSS cadastrada no sistema!"},
    {"IR", "IR", 8, "TFRCADTABIRFAIXAS", "Cadastro de faixas de IR", "VRHF_TABELAS_TIRFAIXAS", kLogTabelas,
     "2;Não há tabela padrão de IR cadastrada no sistema!"},
    {"SELIC", "SELIC", 6, "TFRCADINDICESVALORES", "Cadastro de valores dos índices", "TINDVAL",
     "Inclusão de registro (índice SELIC) pelo agendamento de atualização de tabelas do Push ZYN.",
     "2;Não há cadastro padrão de taxa SELIC no sistema!"},
    {"JAM", "JAM", 5, "TFRCADINDICESVALORES", "Cadastro de valores dos índices", "TINDVAL",
     "Inclusão de registro (índice JAM) pelo agendamento de atualização de tabelas do Push ZYN.",
     "2;Não há cadastro padrão de tabela JAM no sistema!"},
};

// StrToIntDef(texto, 0).
int32_t inteiroOuZero(std::string_view texto) {
  try {
    // Any text parseWholeInteger rejects, empty included, gives 0, which callers treat as an
    // unusable reference.
    return parseWholeInteger<int32_t>(texto);
  } catch (const EConvertError&) {
    return 0;
  }
}

// Year text followed by the month's two digits; an unknown month adds
// nothing, so the reference is then the year alone.
std::string referencia(std::string_view ano, std::string_view mesExtenso) {
  return std::string(ano) + TData_Padrao_ZYN_Unificado::GetMesExtensoToNumeral(mesExtenso, false);
}

// Formats as MM/DD/YYYY, month before day.
std::string mesDiaAno(LocalDateTime momento) {
  const CivilTime c = civil(momento);
  char texto[16];
  std::snprintf(texto, sizeof texto, "%02d/%02d/%04d", c.month, c.day, c.year);
  return texto;
}

// Time of day as HH:MM:SS, two digits each.
std::string horaMinSeg(LocalDateTime momento) {
  const CivilTime c = civil(momento);
  char texto[16];
  std::snprintf(texto, sizeof texto, "%02d:%02d:%02d", c.hour, c.minute, c.second);
  return texto;
}

// A value the statements take unquoted.
void validaNumero(std::string_view coluna, std::string_view valor) {
  using remote_methods::TGeraChavesServidor;
  // The EConvertError is caught by integra and becomes a '1;' answer; a value that passes is
  // concatenated into the statement as is.
  if (!TGeraChavesServidor::valorLiteralValido(valor, TGeraChavesServidor::ModoLiteral::kNumero))
    throw EConvertError("Valor inválido para o campo " + std::string(coluna) + ": " + std::string(valor));
}

// The address page asked within the import's bounds, whatever the
// transport's own settings.
class HttpComLimites final : public HttpClient {
 public:
  // Holds the wrapped client by reference, so it must outlive the wrapper; only the two timeouts
  // of each request are replaced.
  HttpComLimites(HttpClient& base, std::chrono::seconds limite) : base_(base), limite_(limite) {}
  HttpResponse send(const HttpRequest& request) override {
    HttpRequest limitado = request;
    limitado.connectTimeout = limite_;
    limitado.stallTimeout = limite_;
    return base_.send(limitado);
  }

 private:
  HttpClient& base_;
  std::chrono::seconds limite_;
};

}  // namespace

// One call's connection, query and change-log facts.
struct TImportacaoTabelasPush_Servico::Importacao {
  // Opens a connection of its own through the dependency's factory; conexao is declared before
  // query, so it exists when query is built and outlives it on destruction.
  Importacao(const TImportacaoTabelasPush_Servico& dono, TTipoTabelaPush tipo)
      : dono(dono),
        tipo(tipo),
        descricao(kTipos[static_cast<size_t>(tipo)]),
        conexao(dono.deps_.abreConexao()),
        query(conexao.get()) {}

  void executa(const std::string& sql) {
    // Closing any open result first lets one query serve every statement of the call.
    query.Close();
    query.setSQL(sql);
    query.ExecSQL(true);
  }
  void abre(const std::string& sql) {
    query.Close();
    query.setSQL(sql);
    query.openOrRaise();
  }
  // The first field of the first row as an integer; 0 when none.
  int64_t primeiroInteiro(const std::string& sql) {
    abre(sql);
    if (query.Eof()) return 0;
    return query.Fields(0).asInt64().value_or(0);
  }
  // A count above zero; a missing or null count reads as 0 and so as absent.
  bool existe(const std::string& sql) { return primeiroInteiro(sql) > 0; }

  // The default table's code of INSS and IR.
  int64_t codigoPadrao(std::string_view tabela, std::string_view alias, std::string_view coluna) {
    // Table, alias and column are spliced unquoted and callers pass only constants; the first row
    // flagged main in any casing of TRUE answers.
    return primeiroInteiro("select " + std::string(alias) + "." + std::string(coluna) + " FROM " +
                           std::string(tabela) + " " + std::string(alias) + " WHERE UPPER(" +
                           std::string(alias) + ".bdprincipal) = " + quotedSql("TRUE"));
  }
  // The monthly index of the type (2 SELIC, 3 JAM) marked main: the last
  // row's code.
  int64_t indicePadrao(int tipoIndice) {
    // Filters bdperind = 1 in SQL and checks it again per row; with several main indices the last
    // row read wins, and none gives 0.
    abre("select ind.bdcodind, ind.bdperind from TINDICES IND WHERE IND.bdcodtipind = " +
         std::to_string(tipoIndice) + " AND IND.bdperind = 1 AND IND.bdprincipal = " + quotedSql("TRUE"));
    int64_t codigo = 0;
    for (; !query.Eof(); query.Next())
      if (query.Fields(1).asInt64().value_or(0) == 1) codigo = query.Fields(0).asInt64().value_or(0);
    return codigo;
  }
  std::string existenciaIndice(int tipoIndice, std::string_view ref) {
    // ref is spliced unquoted: SELIC's is the text of an integer, and JAM's is passed through
    // validaNumero before this check is built.
    return "select Count(*) FROM TINDVAL INDVAL INNER JOIN TINDICES IND ON IND.bdcodind = INDVAL.BDCODIND "
           "WHERE IND.bdcodtipind = " +
           std::to_string(tipoIndice) + " AND IND.bdperind = 1 AND IND.bdprincipal = " + quotedSql("TRUE") +
           " AND INDVAL.BDREFIND = " + std::string(ref);
  }

  void registraLog(int32_t ref) {
    // The address is asked at the call's first log row and reused for every later row, even when
    // it came back empty.
    if (!ip) ip = dono.enderecoIp();
    const LocalDateTime agora = dono.deps_.clock.now();
    // The reference's first-month date, written MM/DD/YYYY like the other dates of the row.
    const std::string inicioMes = mesDiaAno(TData_Padrao_ZYN_Unificado::GetReferenciaparaData(1, ref));
    const std::string valores[22] = {"null",
                                     "null",
                                     "1",
                                     "null",
                                     "2",
                                     "null",
                                     quotedSql(mesDiaAno(agora)),
                                     quotedSql(horaMinSeg(agora)),
                                     quotedSql(descricao.textoLog),
                                     "0",
                                     "0",
                                     quotedSql(nomeComputador()),
                                     quotedSql(*ip),
                                     quotedSql(descricao.formulario),
                                     quotedSql(descricao.titulo),
                                     "null",
                                     quotedSql(descricao.tabela),
                                     "null",
                                     "'FALSE'",
                                     quotedSql(inicioMes),
                                     "null",
                                     "null"};
    std::string sql = "execute procedure SP_INSERIR_LOG(";
    // Commas only between values, so the argument list has no trailing comma.
    for (size_t i = 0; i < 22; ++i) sql += (i == 0 ? "" : ",") + valores[i];
    executa(sql + ")");
  }
  std::string nomeComputador() const {
    // Falls back to the platform's PC name when no name provider was given.
    return dono.deps_.nomeComputador ? dono.deps_.nomeComputador() : platform::getPCname();
  }

  const TImportacaoTabelasPush_Servico& dono;
  TTipoTabelaPush tipo;
  const DescricaoTipo& descricao;
  std::unique_ptr<TSQLConnectionZYN> conexao;
  TSQLQueryZYN query;
  std::optional<std::string> ip;  // asked once per call, at the first log row
};

TImportacaoTabelasPush_Servico::TImportacaoTabelasPush_Servico(Dependencies dependencies)
    : deps_(std::move(dependencies)) {}

std::string TImportacaoTabelasPush_Servico::ExecutaAtualizacaoTabelasPeloPush(
    int32_t prTipoTabela, const std::vector<std::string>& prConteudoTabela) {
  // Codes outside 0 to 5 answer kTipoNaoPreparado without touching the database; 0 to 5 index the
  // six entries of kTipos.
  if (prTipoTabela < 0 || prTipoTabela > 5) return std::string(kTipoNaoPreparado);
  return integra(static_cast<TTipoTabelaPush>(prTipoTabela), prConteudoTabela);
}

std::string TImportacaoTabelasPush_Servico::integraTabelaSalFamilia(
    const std::vector<std::string>& prLinhas) {
  // Each typed entry is integra with a fixed type, so all share its lock and answer rules.
  return integra(TTipoTabelaPush::tttpSalFamilia, prLinhas);
}
std::string TImportacaoTabelasPush_Servico::integraTabelaSalMinimo(const std::vector<std::string>& prLinhas) {
  return integra(TTipoTabelaPush::tttpSalMinimo, prLinhas);
}
std::string TImportacaoTabelasPush_Servico::integraTabelaINSS(const std::vector<std::string>& prLinhas) {
  return integra(TTipoTabelaPush::tttpINSS, prLinhas);
}
std::string TImportacaoTabelasPush_Servico::integraTabelaIR(const std::vector<std::string>& prLinhas) {
  return integra(TTipoTabelaPush::tttpIR, prLinhas);
}
std::string TImportacaoTabelasPush_Servico::integraTabelaSELIC(const std::vector<std::string>& prLinhas) {
  return integra(TTipoTabelaPush::tttpSELIC, prLinhas);
}
std::string TImportacaoTabelasPush_Servico::integraTabelaJAM(const std::vector<std::string>& prLinhas) {
  return integra(TTipoTabelaPush::tttpJAM, prLinhas);
}

std::string TImportacaoTabelasPush_Servico::enderecoIp() const {
  // A missing page or a failed request leaves the address empty: stopping
  // the import here would leave the reference's other lines skipped as
  // already present at the next push.
  if (deps_.config == nullptr) return {};
  const std::string lido = deps_.config->read(settings::kPortaisPaginaIp);
  const std::string pagina(trim(lido));
  if (pagina.empty()) return {};
  try {
    // Connect and stall timeouts both become kLimiteIp for this one lookup.
    HttpComLimites http(deps_.http, kLimiteIp);
    return GetIP(http, pagina);
  } catch (const std::exception&) {
    return {};
  }
}

// Answers kSucesso even when every line was skipped, for example a push whose lines all have the
// wrong field count.
std::string TImportacaoTabelasPush_Servico::integra(TTipoTabelaPush tipo,
                                                    const std::vector<std::string>& linhas) {
  using T = TTipoTabelaPush;
  const DescricaoTipo& descricao = kTipos[static_cast<size_t>(tipo)];
  // One timed lock per type: different types import at once, while a second import of the same
  // type waits up to kEsperaImportacao and then answers '1;' through the catch below.
  std::unique_lock lock(travas_[static_cast<size_t>(tipo)], std::defer_lock);
  try {
    if (!lock.try_lock_for(kEsperaImportacao))
      throw Exception("Outra importação desta tabela não terminou a tempo.");
    // Built after the lock, so a waiting call opens no connection; a connection failure that
    // throws also ends as a '1;' answer.
    Importacao imp(*this, tipo);

    int64_t codigoPadrao = 0;
    switch (tipo) {
      case T::tttpINSS: codigoPadrao = imp.codigoPadrao("VRHF_TABELAS_TINSS", "INSS", "BDCODINSS"); break;
      case T::tttpIR: codigoPadrao = imp.codigoPadrao("VRHF_TABELAS_TIR", "IR", "BDCODIR"); break;
      case T::tttpSELIC: codigoPadrao = imp.indicePadrao(2); break;
      case T::tttpJAM: codigoPadrao = imp.indicePadrao(3); break;
      default: break;
    }
    // INSS, IR, SELIC and JAM stop with their '2;' text when no default exists; the salary tables
    // go on with code 0, which their statements never use.
    if (!descricao.semPadrao.empty() && codigoPadrao == 0) return std::string(descricao.semPadrao);
    const std::string codigo = std::to_string(codigoPadrao);

    bool primeiro = true;
    for (const std::string& linha : linhas) {
      const std::vector<std::string> f = splitAll(linha, ';');
      // Skipped unless the field count equals campos and field 1 equals nomeLinha exactly: an INSS
      // line must have 6 fields and start with "INSS".
      if (f.size() != descricao.campos || f[0] != descricao.nomeLinha) continue;
      // Fields numbered from 1, as the push service documents them.
      auto campo = [&](size_t n) -> const std::string& { return f[n - 1]; };

      std::string ref;
      switch (tipo) {
        // Year from field 2 plus month name from field 3; an unknown month leaves the year alone
        // as the reference, and text that does not parse gives "0", which skips the line below.
        case T::tttpSELIC: ref = std::to_string(inteiroOuZero(referencia(campo(2), campo(3)))); break;
        // JAM's reference comes from the digits of field 3 and is kept as text, not parsed like
        // the other types.
        case T::tttpJAM: ref = TData_Padrao_ZYN_Unificado::fRefAAAAMMDD(fRetornaSoNumeros(campo(3))); break;
        default: {
          // Field 2 is "month/year".
          const std::string& mesAno = campo(2);
          // Without a '/' the year is empty and substr(0, npos) takes the whole field as the
          // month.
          const size_t barra = mesAno.find('/');
          const std::string ano = barra == std::string::npos ? std::string() : mesAno.substr(barra + 1);
          ref = std::to_string(inteiroOuZero(referencia(ano, mesAno.substr(0, barra))));
          break;
        }
      }
      // The reference as an integer for the log; 0 when it does not parse.
      const int32_t refLog = inteiroOuZero(ref);

      // SELIC lines without a usable reference and IR lines whose field 4 value is zero write
      // nothing and do not count as the first written line.
      if (tipo == T::tttpSELIC && refLog == 0) continue;
      if (tipo == T::tttpIR && fRetornaValor(campo(4)) == 0) continue;

      // Until a line is written, each accepted line checks whether its reference already exists
      // and is skipped if so; once one is written, later lines skip the check, even for another
      // reference.
      if (primeiro) {
        std::string existencia;
        switch (tipo) {
          case T::tttpSalFamilia:
            existencia = "select count(*) from VRHF_TABELAS_TSALFAMFAIXAS SF where SF.bdrefsf = " + ref;
            break;
          case T::tttpSalMinimo:
            existencia = "select count(*) from VRHF_TABELAS_TSALMIN SM where SM.bdrefsm = " + ref;
            break;
          case T::tttpINSS:
            existencia =
                "select COUNT(*) FROM VRHF_TABELAS_TINSSDADOS INSSD WHERE INSSD.BDCODINSS = " + codigo +
                " AND INSSD.BDREFINSS = " + ref;
            break;
          case T::tttpIR:
            existencia = "select COUNT(*) FROM VRHF_TABELAS_TIRDADOS IRD WHERE IRD.BDCODIR = " + codigo +
                         " AND IRD.BDREFIR = " + ref;
            break;
          case T::tttpSELIC: existencia = imp.existenciaIndice(2, ref); break;
          case T::tttpJAM:
            validaNumero("BDREFIND", ref);
            existencia = imp.existenciaIndice(3, ref);
            break;
        }
        if (imp.existe(existencia)) continue;
      }

      switch (tipo) {
        case T::tttpSalFamilia: {
          validaNumero("BDBASESF", campo(4));
          validaNumero("BDVALSF", campo(5));
          // Header row first, matched by reference, so a repeated push keeps a single header.
          imp.executa("UPDATE OR INSERT INTO VRHF_TABELAS_TSALFAM (BDREFSF) VALUES (" + ref +
                      ") MATCHING (BDREFSF)");
          // One past the highest order of the reference, 1 when none: with orders 1 and 2 present
          // the line gets 3, so each line adds a band.
          const int64_t ordem = imp.primeiroInteiro(
              "SELECT COALESCE(MAX(BDORDEM),0)+1 BDORDEM FROM VRHF_TABELAS_TSALFAMFAIXAS SF WHERE SF.BDREFSF "
              "= " +
              ref);
          imp.executa(
              "UPDATE OR INSERT INTO VRHF_TABELAS_TSALFAMFAIXAS (BDREFSF, BDBASESF, BDVALSF, BDORDEM)   "
              "VALUES (" +
              ref + ", " + campo(4) + ", " + campo(5) + ", " + std::to_string(ordem) +
              ") MATCHING (BDREFSF, BDORDEM)");
          break;
        }
        case T::tttpSalMinimo:
          validaNumero("BDSALMIN", campo(3));
          // Matches on reference and value together, so a different value for the same reference
          // adds a row.
          imp.executa("UPDATE OR INSERT INTO VRHF_TABELAS_TSALMIN (BDREFSM, BDSALMIN) VALUES (" + ref + ", " +
                      campo(3) + ") MATCHING (BDREFSM, BDSALMIN)");
          break;
        case T::tttpINSS:
          validaNumero("BDFAIXAINSS", campo(4));
          validaNumero("BDALIQINSS", campo(5));
          imp.executa(
              "UPDATE OR INSERT INTO VRHF_TABELAS_TINSSDADOS (BDCODINSS, BDREFINSS, BDMINGPSINSS) VALUES (" +
              codigo + ", " + ref + ", 10) MATCHING (BDCODINSS, BDREFINSS);");
          imp.executa(
              "UPDATE OR INSERT INTO VRHF_TABELAS_TINSSFAIXAS (BDCODINSS, BDREFINSS, BDORDEM, BDFAIXAINSS, "
              "BDALIQINSS) VALUES (" +
              codigo + ", " + ref + ", 0, " + campo(4) + ", " + campo(5) +
              ") MATCHING (BDCODINSS, BDREFINSS, BDORDEM);");
          break;
        case T::tttpIR: {
          validaNumero("BDVALDEPIR", campo(3));
          validaNumero("BDFAIXAIR", campo(4));
          validaNumero("BDALIQIR", campo(6));
          validaNumero("BDPARCDEDIR", campo(7));
          // The header only for the first written line: a later line of
          // another reference finds no header and gets key 0.
          if (primeiro)
            imp.executa(
                "UPDATE OR INSERT INTO VRHF_TABELAS_TIRDADOS (BDCODIR, BDREFIR, BDVALDEPIR, BDDESCMINIR, "
                "BDCODDIR, BDTIPOCALCFIR, BDCODTCA) VALUES (" +
                codigo + ", " + ref + ", " + campo(3) + ", 10, 0, 0, 0) MATCHING (BDCODIR, BDCODDIR);");
          // The header's BDCODDIR for this table and reference; 0 when no header row exists.
          const int64_t chave = imp.primeiroInteiro(
              "select IRD.BDCODDIR FROM VRHF_TABELAS_TIRDADOS IRD WHERE BDCODIR = " + codigo +
              " AND BDREFIR = " + ref);
          imp.executa(
              "UPDATE OR INSERT INTO VRHF_TABELAS_TIRFAIXAS (BDCODIR, BDREFIR, BDORDEMIR, BDFAIXAIR, "
              "BDALIQIR, BDPARCDEDIR, BDCODDIR, BDTIPOCALCFIR) VALUES (" +
              codigo + ", " + ref + ", 0, " + campo(4) + ", " + campo(6) + ", " + campo(7) + ", " +
              std::to_string(chave) + ", 0) MATCHING (BDCODIR, BDORDEMIR, BDCODDIR);");
          break;
        }
        case T::tttpSELIC:
          validaNumero("BDVALIND", campo(4));
          // BDDATAIND is the text year-month-01, built from field 2 and the month name's numeral.
          imp.executa("UPDATE OR INSERT INTO TINDVAL (BDCODIND, BDREFIND, BDVALIND, BDDATAIND) VALUES (" +
                      codigo + ", " + ref + ", " + campo(4) + ", " +
                      quotedSql(campo(2) + "-" +
                                TData_Padrao_ZYN_Unificado::GetMesExtensoToNumeral(campo(3), false) + "-01") +
                      ") MATCHING (BDCODIND, BDREFIND)");
          break;
        case T::tttpJAM: {
          // Turns comma-decimal text with dot thousands into a plain number: "1.234,56" becomes
          // "1234.56".
          const std::string valor = replaceAll(replaceAll(campo(4), ".", ""), ",", ".");
          validaNumero("BDVALIND", valor);
          imp.executa("UPDATE OR INSERT INTO TINDVAL (BDCODIND, BDREFIND, BDVALIND, BDDATAIND) VALUES (" +
                      codigo + ", " + ref + ", " + valor + ", " + quotedSql(campo(3)) +
                      ") MATCHING (BDCODIND, BDREFIND)");
          break;
        }
      }
      // One log row per written line, using the integer reference.
      imp.registraLog(refLog);
      primeiro = false;
    }
    return std::string(kSucesso);
  } catch (const Exception& e) {
    // Exception answers carry the class name; any other std::exception is labeled Exception, as in
    // "1;INSS: Exception - " followed by its message.
    return "1;" + std::string(descricao.rotulo) + ": " + std::string(e.className()) + " - " + e.what();
  } catch (const std::exception& e) {
    return "1;" + std::string(descricao.rotulo) + ": Exception - " + e.what();
  }
}

}  // namespace zyn::vendor_services
