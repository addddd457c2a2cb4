// The verdict reads the entries of the configuration (TOL_UPDATE_CONTA with
// their accounting entries); a configuration whose account's entries are
// governed by a title account's configuration is also judged as that title,
// and on its first field takes the title's reference rows, its entries and
// copies of the configurations linked to it.
//
// Every read opens with openOrRaise: a failed read must fail the call, not
// read as "no entries" or "no title" and save without the checks.

#include <optional>

#include "accounting_finance/accounting/contas_online.h"
#include "common/core/exceptions.h"
#include "common/text/text.h"
#include "database/sql_query.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::accounting_finance {

namespace {

// The kind of change a call makes, chosen by tipoAlteracao; tacHistorico is always allowed by
// fPodeAlterarConfiguracao, and the other three decide whether entries are looked for and which
// refusal applies.
enum class TTipoAltConfgContab { tacInserir, tacAlterar, tacExcluir, tacHistorico };
// The underlying values are written into the entries query as up.bdtipolan, so provision is 0 and
// payment 1.
enum class TTipoContabilizacao { tcProvisao = 0, tcPagamento = 1 };

// Verdict texts handed back to the caller; an empty string instead means the change may go ahead.
constexpr std::string_view kContasIguais = "Contas débito e crédito não podem ser iguais!";
constexpr std::string_view kIncompativelTitulo =
    "Nova configuração incompatível com lançamentos da conta título!";
constexpr std::string_view kExisteExcluir =
    "Existem lançamentos para esta conta, \rnão é possível excluir esta configuração!";
constexpr std::string_view kExisteIncluir =
    "Existem lançamentos para esta conta, \rnão é possível incluir esta configuração!";
constexpr std::string_view kSemClassificacao = "A classificação da conta não foi informada!";

// Zero and negative codes become the SQL literal null: IntNull(0) and IntNull(-3) give "null",
// IntNull(15) gives "15".
std::string IntNull(int64_t valor) { return valor > 0 ? std::to_string(valor) : "null"; }

bool contem(std::string_view texto, std::string_view parte) {
  return texto.find(parte) != std::string_view::npos;
}

// The 1-based Copy of the Windows programs: never past the text's end.
std::string_view copia(std::string_view texto, size_t inicio1, size_t quantos) {
  // Out-of-range starts give an empty view and substr clamps the count: copia("abcdef", 3, 9) is
  // "cdef", while start 0 or 7 is empty.
  if (inicio1 < 1 || inicio1 > texto.size()) return {};
  return texto.substr(inicio1 - 1, quantos);
}

// The date literal of a reference: month (no leading zero), "/01/", year.
std::string dataReferencia(int32_t referencia) {
  // For 202403 this gives 3/01/2024 passed through quotedSql, so referencia is read as year times
  // 100 plus month.
  return quotedSql(std::to_string(referencia % 100) + "/01/" + std::to_string(referencia / 100));
}

// One call's working state, named as in the operation.
class RegraContaLinha {
 public:
  // Holds references to the call's arguments, so it must not outlive the call; wSqlAux reads on
  // the caller's connection.
  RegraContaLinha(remote_methods::TZYNMetodos& metodos, const AlteracaoContaLinha& a,
                  TSQLConnectionZYN& conexao)
      : metodos_(metodos), a_(a), conexao_(conexao), wSqlAux(&conexao) {}

  // Returns an empty string after appending its statements to prListaSQL, or a verdict text with
  // prListaSQL left untouched; a failed read throws out of it.
  std::string executa(std::vector<std::string>& prListaSQL);

 private:
  // Each call replaces the row that inteiro, the getters and tipoAlteracao read, so their results
  // depend on which query ran last.
  void Commandtext(const std::string& prSql) {
    wSqlAux.Close();
    wSqlAux.setSQL(prSql);
    wSqlAux.openOrRaise();
  }
  // A null field reads as 0, which IntNull turns back into null.
  int64_t inteiro(std::string_view campo) const { return wSqlAux.FieldByName(campo).asInt64().value_or(0); }
  std::string IntNullSQLAux(std::string_view prField) const { return IntNull(inteiro(prField)); }

  // The field being changed takes the new value, a change of both accounts the passed pair,
  // otherwise the row's column, e.g. bdcontadebPROV, so wAux must be set first.
  int64_t getDebito() const {
    if (contem(upperAscii(a_.prCampo), "BDCONTADEB")) return a_.prValorNovo;
    if (a_.prAlterandoDebECred) return a_.prDeb;
    return inteiro("bdcontadeb" + wAux);
  }
  int64_t getCredito() const {
    if (contem(upperAscii(a_.prCampo), "BDCONTACRED")) return a_.prValorNovo;
    if (a_.prAlterandoDebECred) return a_.prCred;
    return inteiro("bdcontacred" + wAux);
  }
  int64_t getHist() const {
    if (contem(upperAscii(a_.prCampo), "BDCODHIST")) return a_.prValorNovo;
    return inteiro("bdcodhist" + wAux);
  }
  // Takes the nine characters after the nature prefix and one separator: with prefix "01.002",
  // "01.002.000000002" gives "000000002", an entry nature; a shorter classification gives false.
  bool NaturezaEntrada(std::string_view prNatureza) const {
    const std::string_view natureza = copia(prNatureza, a_.prClassiNatPrazo.size() + 2, 9);
    return natureza == "000000001" || natureza == "000000002" || natureza == "000000003";
  }
  // The kind of change against the current row of wSqlAux.
  TTipoAltConfgContab tipoAlteracao() const {
    // Compares the field's value on the current row with the new one: 0 then 5 is an insertion, 3
    // then 7 a change, 3 then 0 or 0 then 0 a removal.
    const std::string campo = upperAscii(a_.prCampo);
    if (contem(campo, "BDCODHIST") || contem(campo, "BDCODCOMPHIS")) return TTipoAltConfgContab::tacHistorico;
    const int64_t atual = inteiro(a_.prCampo);
    if (atual >= 1 && a_.prValorNovo >= 1) return TTipoAltConfgContab::tacAlterar;
    if (atual < 1 && a_.prValorNovo >= 1) return TTipoAltConfgContab::tacInserir;
    return TTipoAltConfgContab::tacExcluir;
  }
  // An update of one column for this plan, key and reference that also clears BDCOPYTITULO; an
  // empty or "0" value is written as null.
  std::string UpdateConfiguracao(const std::string& campo, const std::string& valor) const;
  std::string fPodeAlterarConfiguracao(TTipoAltConfgContab prTipoAlt, int64_t prChave, int64_t prDeb,
                                       int64_t prCred, bool prTitulo, bool prPermiteContasIguais);

  remote_methods::TZYNMetodos& metodos_;
  const AlteracaoContaLinha& a_;
  TSQLConnectionZYN& conexao_;
  TSQLQueryZYN wSqlAux;
  std::vector<std::string> wStrings;
  std::string wClassificacao;
  std::string wAux;
  TTipoContabilizacao wTipoConf = TTipoContabilizacao::tcPagamento;
};

std::string RegraContaLinha::UpdateConfiguracao(const std::string& campo, const std::string& valor) const {
  return " update TCONF_CONTAS_ONLINE_REF set " + campo +
         (!valor.empty() && valor != "0" ? " = " + valor : std::string(" = null ")) + " ,BDCOPYTITULO = 0 " +
         " where BDCODPLANOONLINE = " + std::to_string(a_.prPlano) +
         " and BDCHAVE = " + std::to_string(a_.prChave) +
         " and BDREFCTA = " + std::to_string(a_.prReferencia) + ";";
}

// Empty means allowed. Equal non-zero accounts without permission refuse the account at once; for
// a title they skip the entries query. A missing account or an insertion looks for entries whose
// title key is prChave; finding any makes insertions and removals incompatible, while a change
// stays compatible.
std::string RegraContaLinha::fPodeAlterarConfiguracao(TTipoAltConfgContab prTipoAlt, int64_t prChave,
                                                      int64_t prDeb, int64_t prCred, bool prTitulo,
                                                      bool prPermiteContasIguais) {
  using enum TTipoAltConfgContab;
  if (prTipoAlt == tacHistorico) return "";
  bool compativel = true;
  if (prDeb == prCred && prDeb != 0 && !prPermiteContasIguais) {
    compativel = false;
    if (!prTitulo) return std::string(kContasIguais);
  }
  if (compativel && (prDeb == 0 || prCred == 0 || prTipoAlt == tacInserir)) {
    std::string sql =
        " select first 1 up.bdcodemp from tol_update_conta up  left outer join vkrd_empresas_tlan lan on "
        "(UP.BDCODEMP = LAN.BDCODEMP AND UP.BDCHAVELAN = LAN.BDCHAVE) where up.bdchavetitulo = " +
        std::to_string(prChave) + " and up.bdtipolan =  " + std::to_string(static_cast<int>(wTipoConf)) +
        " and up.bdcodplanoonline = " + std::to_string(a_.prPlano);
    // With a reference, only entries dated from its first day count: reference 202403 looks from
    // 3/01/2024 on.
    if (a_.prReferencia > 0) sql += " and lan.bddata >= " + dataReferencia(a_.prReferencia);
    Commandtext(sql);
    compativel = wSqlAux.Eof() || prTipoAlt == tacAlterar;
  }
  // Classifications starting with "02" pass whatever was found, and so do compatible changes.
  if (compativel || wClassificacao.starts_with("02")) return "";
  if (prTitulo) return std::string(kIncompativelTitulo);
  // A removal is refused only when the accounts are not an equal non-zero pair; a removal of an
  // allowed equal pair falls through to the empty verdict below.
  if (prTipoAlt == tacExcluir && !(prDeb == prCred && prDeb != 0)) return std::string(kExisteExcluir);
  if (prTipoAlt == tacInserir) return std::string(kExisteIncluir);
  return "";
}

std::string RegraContaLinha::executa(std::vector<std::string>& prListaSQL) {
  // The field is written into the statements as a column name.
  try {
    // A name the check rejects comes back as the verdict text instead of propagating.
    metodos_.globais().geraChaves().VerificaNomes("TCONF_CONTAS_ONLINE_REF", {upperAscii(a_.prCampo)});
  } catch (const Exception& e) {
    return e.what();
  }
  const std::vector<std::string>& wClassificacoes = a_.prListaClassficacoes;
  // The first classification's patterns would otherwise reach every entry
  // of the plan ('%').
  if (wClassificacoes.empty() || wClassificacoes.front().empty()) return std::string(kSemClassificacao);
  wClassificacao = wClassificacoes.front();

  const std::string plano = std::to_string(a_.prPlano);
  const std::string chave = std::to_string(a_.prChave);
  const std::string referencia = std::to_string(a_.prReferencia);
  {
    // Runs before the reads below and stays run even when a verdict later refuses the change.
    TSQLQueryZYN procedimento(&conexao_);
    procedimento.setSQL("execute procedure sp_seta_competencia(" + referencia + ")");
    procedimento.ExecSQL();
  }

  const std::string refsDaLinha =
      "select cc.* from tconf_contas_online_ref cc  where cc.bdcodplanoonline = " + plano +
      " and cc.bdchave = " + chave;
  // Whether reference 0 and the requested reference already exist for this key; together they
  // decide the reference rows queued for a first change.
  Commandtext(refsDaLinha + " and cc.BDREFCTA = 0");
  bool wExisteReferenciaZerada = !wSqlAux.Eof();
  Commandtext(refsDaLinha + " and cc.BDREFCTA = " + referencia);
  bool wExisteReferencia = !wSqlAux.Eof() && inteiro("BDREFCTA") == a_.prReferencia;

  // The base configuration of the first classification, not a linked one; this row stays current
  // for tipoAlteracao, BDCHAVE and the getters until the own verdict below.
  Commandtext("select cc.* from VW_TCONF_CONTAS_REF cc  where cc.bdcodplanoonline = " + plano +
              " and cc.bdclassificacao = " + quotedSql(wClassificacao) + " and cc.bdchavevinc is null ");
  const CamposBase base = CarregaCamposBase(wSqlAux);

  TTipoAltConfgContab wTipoAlt = tipoAlteracao();
  const bool provisao = contem(upperAscii(a_.prCampo), "PROV");
  // Set before the verdict, whose entries query filters by this kind, and before the getters,
  // which read the PROV or PGTO columns.
  wTipoConf = provisao ? TTipoContabilizacao::tcProvisao : TTipoContabilizacao::tcPagamento;
  wAux = provisao ? "PROV" : "PGTO";
  // Equal debit and credit are permitted only for classifications containing this code, and only
  // in the account's own verdict: the title verdict always passes false.
  const bool wPermiteContasIguais = contem(wClassificacao, "08.001.000000006");

  {
    const int64_t chaveConta = inteiro("BDCHAVE");
    const int64_t deb = getDebito(), cred = getCredito();
    std::string verdito =
        fPodeAlterarConfiguracao(wTipoAlt, chaveConta, deb, cred, false, wPermiteContasIguais);
    if (!verdito.empty()) return verdito;
  }
  bool wPodeAlterar = true;
  std::string wPodeAlterarStr;
  int64_t wChaveTit = 0;
  std::string wClassTit;

  // Looks for an entry under this classification's patterns whose search classification differs
  // from its title; one with another title means the account is governed by that title.
  const std::vector<std::string> padroes = padroesClassificacao(wClassificacao);
  Commandtext(
      "select first 1 up.bdclassiftitulo,up.bdclassifbusca from tol_update_conta up  where "
      "up.bdclassiftitulo <> "
      "up.bdclassifbusca and up.bdcodplanoonline = " +
      plano + " and " + " (up.bdclassifbusca like " + juntaPadroes(padroes, "up.bdclassifbusca") + ")");
  if (!wSqlAux.Eof() && wSqlAux.FieldByName("bdclassiftitulo").asString().value_or("") != wClassificacao) {
    wPodeAlterar = false;
    std::optional<std::string> wClassAux;
    // The first non-empty classification of the list that is a title in the plan; with none, the
    // change is allowed after all.
    for (const std::string& item : wClassificacoes) {
      if (item.empty()) continue;
      Commandtext(
          " select first 1 up.bdclassiftitulo,up.bdclassifbusca from tol_update_conta up  where "
          "up.bdcodplanoonline = " +
          plano + " and " + " up.bdclassiftitulo = " + quotedSql(item));
      if (!wSqlAux.Eof()) {
        wClassAux = item;
        break;
      }
    }
    if (!wClassAux) {
      wPodeAlterar = true;
    } else {
      Commandtext(
          "select cc.bdclassificacao,cc.bdchave, cc.bdcontadebprov, cc.bdcontacredprov, cc.bdcodhistprov, "
          "cc.bdcodcomphistprov,  cc.bdcontadebpgto, cc.bdcontacredpgto, cc.bdcodhistpgto, "
          "cc.bdcodcomphistpgto "
          "from VW_TCONF_CONTAS_REF cc  where cc.bdcodplanoonline = " +
          plano + " and cc.bdclassificacao = " + quotedSql(*wClassAux) + " and cc.bdchavevinc is null ");
      // Kind, key and accounts are read again from the title's row, so the title verdict judges
      // the change as the title would see it.
      wTipoAlt = tipoAlteracao();
      wChaveTit = inteiro("BDCHAVE");
      wClassTit = wSqlAux.FieldByName("bdclassificacao").asString().value_or("");
      const int64_t deb = getDebito(), cred = getCredito();
      wPodeAlterarStr = fPodeAlterarConfiguracao(wTipoAlt, wChaveTit, deb, cred, true, false);
      wPodeAlterar = wPodeAlterarStr.empty();

      // On the first change only, the title's reference rows are queued for this key marked as
      // copies, and the existence flags count them so the inserts below skip those references.
      if (wPodeAlterar && a_.prPrimeiraAlteracao) {
        Commandtext(
            "select cc.bdchave, ref.bdcontadebprov, ref.bdcontacredprov, ref.bdcodhistprov, "
            "ref.bdcodcomphistprov,  ref.bdcontadebpgto, ref.bdcontacredpgto, ref.bdcodhistpgto, "
            "ref.bdcodcomphistpgto, ref.BDREFCTA,  ref.BDCODPLAPADRAO, ref.BDCODTPHI from "
            "TCONF_CONTAS_ONLINE cc  "
            "inner join TCONF_CONTAS_ONLINE_REF ref on (ref.BDCODPLANOONLINE = cc.BDCODPLANOONLINE and "
            "ref.BDCHAVE = cc.BDCHAVE) where cc.bdcodplanoonline = " +
            plano + " and cc.bdclassificacao = " + quotedSql(*wClassAux) + " and cc.bdchavevinc is null ");
        for (; !wSqlAux.Eof(); wSqlAux.Next()) {
          const int64_t refcta = inteiro("BDREFCTA");
          if (refcta == a_.prReferencia) wExisteReferencia = true;
          if (refcta == 0) wExisteReferenciaZerada = true;
          // The values follow the statement's column list: plan, key, reference, then the ten
          // columns in the order listed, so both lists must change together.
          std::string valores = plano + ", " + IntNull(a_.prChave) + ", " + std::to_string(refcta);
          for (std::string_view coluna : {"BDCODPLAPADRAO", "BDCODTPHI", "BDCONTADEBPROV", "BDCONTACREDPROV",
                                          "BDCODHISTPROV", "BDCODCOMPHISTPROV", "BDCONTADEBPGTO",
                                          "BDCONTACREDPGTO", "BDCODHISTPGTO", "BDCODCOMPHISTPGTO"})
            valores += ", " + IntNullSQLAux(coluna);
          wStrings.push_back(
              "UPDATE OR INSERT INTO TCONF_CONTAS_ONLINE_REF (bdcodplanoonline, bdchave, bdrefcta, "
              "bdcodplapadrao, "
              "bdcodtphi, bdcontadebprov, bdcontacredprov, bdcodhistprov, bdcodcomphistprov, bdcontadebpgto, "
              "bdcontacredpgto, bdcodhistpgto, bdcodcomphistpgto, bdcopytitulo) VALUES (" +
              valores + ", 1)" + " MATCHING (bdcodplanoonline, bdchave, bdrefcta)  ");
        }
        // Built as the desktop programs have it: no key condition, so the
        // entries of a linked configuration that carries the title's
        // classification move here too (only under this account's patterns).
        wStrings.push_back(" update tol_update_conta set bdclassiftitulo = " + quotedSql(wClassificacao) +
                           ", BDCHAVETITULO = " + chave + ", bdchave = " + chave +
                           " where bdclassiftitulo = " + quotedSql(wClassTit) +
                           " and bdcodplanoonline = " + plano + " and (bdclassifbusca like " +
                           juntaPadroes(padroes, "bdclassifbusca") + ");");
      }
    }
  }

  // A first change without the requested reference queues a reference 0 row when none exists,
  // then, for a reference above 0, a copy of the latest row at or below it: rows 0 and 202401 give
  // 202403 with 202401's accounts.
  if (!wExisteReferencia && a_.prPrimeiraAlteracao) {
    if (!wExisteReferenciaZerada)
      wStrings.push_back(
          " INSERT INTO tconf_contas_online_ref (bdcodplanoonline, bdchave, bdrefcta, bdcodplapadrao, "
          "bdcodtphi, "
          "bdcopytitulo) SELECT FIRST 1 bdcodplanoonline, bdchave, 0, bdcodplapadrao, bdcodtphi, 1 FROM "
          "TCONF_CONTAS_ONLINE where BDCODPLANOONLINE = " +
          plano + " and BDCHAVE = " + chave + " ORDER BY BDCODPLANOONLINE DESC, BDCHAVE DESC");
    if (a_.prReferencia > 0)
      wStrings.push_back(
          " INSERT INTO tconf_contas_online_ref (bdcodplanoonline, bdchave, bdrefcta, bdcodplapadrao, "
          "bdcodtphi, "
          "bdcontadebprov, bdcontacredprov, bdcodhistprov, bdcodcomphistprov, bdcontadebpgto, "
          "bdcontacredpgto, "
          "bdcodhistpgto, bdcodcomphistpgto, bdcopytitulo) SELECT FIRST 1 bdcodplanoonline, bdchave, " +
          referencia +
          ", bdcodplapadrao, bdcodtphi, bdcontadebprov, bdcontacredprov, bdcodhistprov, bdcodcomphistprov, "
          "bdcontadebpgto, bdcontacredpgto, bdcodhistpgto, bdcodcomphistpgto, 1 FROM tconf_contas_online_ref "
          "where BDCODPLANOONLINE = " +
          plano + " and BDCHAVE = " + chave + " and BDREFCTA <= " + referencia +
          " ORDER BY BDCODPLANOONLINE DESC, BDCHAVE DESC, BDREFCTA DESC");
  }

  // The change itself, queued even when a title refused it: the return on the next line then drops
  // wStrings, so nothing reaches prListaSQL.
  wStrings.push_back(" UPDATE TCONF_CONTAS_ONLINE_REF SET " + a_.prCampo + " = " + IntNull(a_.prValorNovo) +
                     " ,BDCOPYTITULO = 0 " + " where bdcodplanoonline = " + plano +
                     " and BDCHAVE = " + chave + " and BDREFCTA = " + referencia);

  if (!wPodeAlterar) return wPodeAlterarStr;

  // For classifications under the nature prefix, an entry nature copies a new provision credit
  // into the payment debit, and any other nature copies a new provision debit into the payment
  // credit.
  if (wClassificacao.starts_with(a_.prClassiNatPrazo)) {
    const std::string campo = upperAscii(a_.prCampo);
    const bool entrada = NaturezaEntrada(wClassificacao);
    if (entrada && campo == "BDCONTACREDPROV")
      wStrings.push_back(UpdateConfiguracao("BDCONTADEBPGTO", IntNull(a_.prValorNovo)));
    else if (!entrada && campo == "BDCONTADEBPROV")
      wStrings.push_back(UpdateConfiguracao("BDCONTACREDPGTO", IntNull(a_.prValorNovo)));
  }

  // Copies of the configurations linked to this one, on the first change only; wChaveTit stays 0
  // when no title governs the account.
  if (a_.prPrimeiraAlteracao)
    CopiaConfiguracaoF2eCC(a_.prPlano, a_.prChave, wClassificacao, static_cast<int32_t>(wChaveTit), conexao_,
                           wSqlAux, base, wStrings);

  wStrings.push_back(" update tconf_contas_online set bdcopytitulo = 0  where bdcodplanoonline = " + plano +
                     " and bdclassificacao = " + quotedSql(wClassificacao) + " and bdcopytitulo = 1; ");

  prListaSQL.insert(prListaSQL.end(), wStrings.begin(), wStrings.end());
  return "";
}

}  // namespace

// A fresh RegraContaLinha per call: wStrings, wTipoConf and wAux build up in it and must not carry
// over to another change.
std::string internal_Executa_UpdateContaLine(remote_methods::TZYNMetodos& metodos,
                                             const AlteracaoContaLinha& alteracao,
                                             TSQLConnectionZYN& prConnection,
                                             std::vector<std::string>& prListaSQL) {
  return RegraContaLinha(metodos, alteracao, prConnection).executa(prListaSQL);
}

}  // namespace zyn::accounting_finance
