// Cascading delete by the foreign keys of the catalogue, and the fixed
// removal of a whole company.

#include <algorithm>
#include <regex>

#include <fmt/format.h>

#include "common/core/scope_exit.h"
#include "common/text/text.h"
#include "database/connection_factory.h"
#include "database/sql_query.h"
#include "remote_methods/escopo_transacao.h"
#include "remote_methods/metodos_padrao.h"

namespace zyn::remote_methods {

namespace {

constexpr std::string_view kViolacaoFK = "violation of FOREIGN KEY constraint";

// Every table and column name goes through this trim, so names compare and concatenate without
// surrounding blanks.
std::string aparado(std::string_view s) { return std::string(trim(s)); }

// The children whose foreign key to `tabela` deletes in cascade, in the
// order the catalogue gives them, each once.
constexpr std::string_view kSqlFilhosCascata =
    " select x.RDB$RELATION_NAME BDNAME from RDB$RELATION_CONSTRAINTS x join RDB$REF_CONSTRAINTS y on "
    "(x.RDB$CONSTRAINT_NAME = y.RDB$CONSTRAINT_NAME)  join RDB$RELATION_CONSTRAINTS z on "
    "(Z.RDB$CONSTRAINT_NAME = "
    "y.RDB$CONST_NAME_UQ)  WHERE x.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' and y.RDB$DELETE_RULE = 'CASCADE'     "
    "  and "
    "Z.RDB$RELATION_NAME = :TABELA";

// The column pairs of every foreign key of a dependent table to its parent's
// primary key, in key order.
constexpr std::string_view kSqlCamposChave =
    "select seg_fk.RDB$FIELD_NAME BDNAME_FK, seg_pk.RDB$FIELD_NAME BDNAME_PK, fk.RDB$RELATION_NAME BDTABLE "
    "from RDB$RELATION_CONSTRAINTS fk "
    "join RDB$REF_CONSTRAINTS ref on ref.RDB$CONSTRAINT_NAME = fk.RDB$CONSTRAINT_NAME "
    "join RDB$RELATION_CONSTRAINTS pk on pk.RDB$CONSTRAINT_NAME = ref.RDB$CONST_NAME_UQ "
    "join RDB$INDEX_SEGMENTS seg_fk on seg_fk.RDB$INDEX_NAME = fk.RDB$INDEX_NAME "
    "join RDB$INDEX_SEGMENTS seg_pk on seg_pk.RDB$INDEX_NAME = pk.RDB$INDEX_NAME "
    "and seg_pk.RDB$FIELD_POSITION = seg_fk.RDB$FIELD_POSITION "
    "where fk.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' and pk.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
    "and fk.RDB$RELATION_NAME = :DEPENDENTE and pk.RDB$RELATION_NAME = :PAI "
    "order by fk.RDB$RELATION_NAME, seg_fk.RDB$FIELD_POSITION";

// One Executa_Delete: the recursive table delete on its connection.
class ExclusaoCascata {
 public:
  // Both queries run on the caller's connection, so they run inside its transaction. tabelasOk is
  // the caller's list, shared by every recursion level.
  ExclusaoCascata(TSQLConnectionZYN& conexao, std::vector<std::string>& tabelasOk, int32_t niveisMaximo)
      : leitura_(&conexao), exclusao_(&conexao), tabelasOk_(tabelasOk), niveisMaximo_(niveisMaximo) {}

  // DeletaDados: the tables that still block, empty once deleted.
  std::vector<std::string> deletaDados(const std::string& tabela, const std::string& filtro) {
    // n_ is both the depth and the alias number: at depth 1 the table is aliased x1, so the
    // caller's filter must refer to x1. The scope exit restores n_ on every return or throw.
    ++n_;
    const auto nivel = makeScopeExit([this] { --n_; });
    // A cycle of cascading keys would follow itself for ever: past the bound
    // the table counts as blocked.
    if (n_ > niveisMaximo_) return {aparado(tabela)};

    // An error reading the catalogue is no blocked table: it reaches the
    // client as the call's error.
    Estado e;
    // The children are read before the first attempt because both the child passes and the second
    // attempt need them.
    e.trabalho = filhosCascata(tabela);
    try {
      // This first attempt succeeds when no dependent rows exist. For example, TPEDIDO with filter
      // x1.BDCODEMP = 5 runs " delete from TPEDIDO x1 where x1.BDCODEMP = 5".
      executeSqlDel(tabela, fSql(tabela, filtro, true));
      return {};
    } catch (const std::exception&) {
      // the children go first, then the table again
    }

    e.ultimaContagem = -1;
    excluiEnquantoExistir(tabela, filtro, e);
    // The children still in the work list are what the caller reports as blocking.
    if (!e.sucesso) return e.trabalho;
    // With the children gone, the table is tried once more; an error now names the table that
    // still holds references.
    try {
      executeSqlDel(tabela, fSql(tabela, filtro, true));
      return {};
    } catch (const std::exception& erro) {
      return {tabelaDoErro(erro.what(), tabela)};
    }
  }

 private:
  struct Estado {
    std::vector<std::string> trabalho;  // cascading children still to delete
    // Children whose delete failed in the current fast pass; they become the next work list.
    std::vector<std::string> falhas;
    // The work list size when the last fast pass began. -1 forces a fast pass, and an equal size
    // means that pass made no progress.
    int64_t ultimaContagem = -1;
    bool sucesso = false;
  };

  // The alias follows the depth, so a nested statement can join its parent's through xN and xN+1.
  // exclusao false gives the select used inside exists().
  std::string fSql(const std::string& tabela, const std::string& filtro, bool exclusao) const {
    return std::string(exclusao ? " delete from " : " select * from ") + tabela + " x" + std::to_string(n_) +
           " where " + filtro;
  }

  void executeSqlDel(const std::string& tabela, const std::string& sql) {
    const std::string nome = aparado(tabela);
    // A name already emptied in this call is not deleted again, whatever the new filter, and
    // counts as done. A name is added only after ExecSQL returns without raising.
    if (std::find(tabelasOk_.begin(), tabelasOk_.end(), nome) != tabelasOk_.end()) return;
    exclusao_.setSQL(sql);
    exclusao_.ExecSQL(true);
    tabelasOk_.push_back(nome);
  }

  // Rows are copied out and the query closed before returning, because nested calls on this same
  // object reuse leitura_.
  std::vector<std::string> filhosCascata(const std::string& tabela) {
    leitura_.Close();
    leitura_.setSQL(kSqlFilhosCascata);
    leitura_.ParamByName("TABELA").setString(aparado(tabela));
    leitura_.openOrRaise();
    std::vector<std::string> filhos;
    for (; !leitura_.Eof(); leitura_.Next()) {
      std::string nome = aparado(leitura_.FieldByName("BDNAME").asString().value_or(""));
      if (std::find(filhos.begin(), filhos.end(), nome) == filhos.end()) filhos.push_back(std::move(nome));
    }
    leitura_.Close();
    return filhos;
  }

  // The join of a dependent table (one level deeper) to the table deleted
  // at this level; empty when they share no key.
  std::string fWhereRelacionamentoTable(const std::string& pai, const std::string& dependente) {
    leitura_.Close();
    leitura_.setSQL(kSqlCamposChave);
    leitura_.ParamByName("DEPENDENTE").setString(upperAscii(aparado(dependente)));
    leitura_.ParamByName("PAI").setString(upperAscii(aparado(pai)));
    leitura_.openOrRaise();
    std::string juncao;
    for (; !leitura_.Eof(); leitura_.Next()) {
      // Only rows whose table equals the trimmed dependente add to the join.
      if (aparado(leitura_.FieldByName("BDTABLE").asString().value_or("")) != aparado(dependente)) continue;
      if (!juncao.empty()) juncao += " and ";
      // Each key column adds one equality, with the child's alias one level deeper. At n_ 1, a key
      // TITEM.BDCODPED to TPEDIDO.BDCODPED gives x2.BDCODPED = x1.BDCODPED; the columns of a
      // composite key are joined with and.
      juncao += "x" + std::to_string(n_ + 1) + "." +
                aparado(leitura_.FieldByName("BDNAME_FK").asString().value_or("")) + " = x" +
                std::to_string(n_) + "." + aparado(leitura_.FieldByName("BDNAME_PK").asString().value_or(""));
    }
    leitura_.Close();
    return juncao.empty() ? juncao : " " + juncao + " ";
  }

  static void continuaExclusao(Estado& e) {
    // The failures become the work list; falhas is cleared after the move so the next pass starts
    // with it empty.
    e.trabalho = std::move(e.falhas);
    e.falhas.clear();
  }

  // ExcluiEnquantoExistir: a fast pass while the work list shrinks, then a
  // precise pass that deletes each child through its join to this table.
  void excluiEnquantoExistir(const std::string& tabela, const std::string& filtro, Estado& e) {
    // Each round runs a fast pass, or, when the last fast pass left the size unchanged, a precise
    // pass.
    for (;;) {
      const auto contagem = static_cast<int64_t>(e.trabalho.size());
      if (contagem != e.ultimaContagem) {
        e.ultimaContagem = contagem;
        for (const std::string& filho : e.trabalho) {
          try {
            // The fast pass deletes the child with the parent's filter unchanged and under the
            // same alias. This only works where the child has the filtered columns itself.
            executeSqlDel(filho, fSql(filho, filtro, true));
          } catch (const std::exception&) {
            e.falhas.push_back(filho);
          }
        }
        if (e.falhas.empty()) {
          e.sucesso = true;
          return;
        }
        continuaExclusao(e);
        continue;
      }

      e.ultimaContagem = contagem;
      e.sucesso = false;
      std::vector<size_t> excluidos;
      // The precise pass deletes each child recursively, one level deeper, with a filter that
      // keeps only the child rows joined to this table's filtered rows.
      for (size_t i = 0; i < e.trabalho.size(); ++i) {
        const std::string filho = e.trabalho[i];
        // A table whose cascading key points to itself is skipped here; its rows go with the
        // caller's second delete of the table.
        if (aparado(filho) == aparado(tabela)) continue;
        // The join is built at the current depth, before the recursion increments n_. For example:
        // "exists( select * from TPEDIDO x1 where x1.BDCODEMP = 5 and  x2.BDCODPED = x1.BDCODPED
        // )".
        const std::string juncao = "exists(" + fSql(tabela, filtro, false) + " and " +
                                   fWhereRelacionamentoTable(tabela, filho) + ")";
        // An empty result means the child and its descendants were deleted. Indices are collected
        // so the list is not changed while it is walked.
        if (deletaDados(filho, juncao).empty()) excluidos.push_back(i);
      }
      // Erasing from the highest index down keeps the lower indices valid.
      for (auto it = excluidos.rbegin(); it != excluidos.rend(); ++it)
        e.trabalho.erase(e.trabalho.begin() + static_cast<std::ptrdiff_t>(*it));
      const auto agora = static_cast<int64_t>(e.trabalho.size());
      if (agora != contagem && agora > 0) {
        continuaExclusao(e);
        const int64_t anterior = e.ultimaContagem;
        e.ultimaContagem = -1;
        excluiEnquantoExistir(tabela, filtro, e);
        e.ultimaContagem = anterior;
        return;
      }
      // This point is reached when the precise pass removed nothing or everything; success means
      // the list is empty.
      e.sucesso = agora == 0;
      return;
    }
  }

  // The table the engine names after `on table "` in a foreign-key
  // violation; the table itself for any other error.
  static std::string tabelaDoErro(std::string_view mensagem, const std::string& tabela) {
    // A message with the foreign-key text and on table "TITEM" returns TITEM. The 10 skipped
    // characters are on table followed by the quote.
    if (mensagem.find(kViolacaoFK) != std::string_view::npos) {
      const size_t on = mensagem.find("on table \"");
      if (on != std::string_view::npos) {
        const size_t inicio = on + 10;
        const size_t fim = mensagem.find('"', inicio);
        if (fim != std::string_view::npos) return std::string(mensagem.substr(inicio, fim - inicio));
      }
    }
    return tabela;
  }

  TSQLQueryZYN leitura_;
  TSQLQueryZYN exclusao_;
  std::vector<std::string>& tabelasOk_;
  const int32_t niveisMaximo_;
  int n_ = 0;
};

// The statement's table: the word after "FROM ", the whole statement when
// it has none.
std::string GetTabela(std::string_view sql) {
  // The position found in the uppercased copy is used on the original. "delete from
  // vef_emp_tmovser WHERE bdcodemp = 5" gives vef_emp_tmovser, while an update has no FROM and
  // returns the whole statement.
  const size_t from = upperAscii(sql).find("FROM ");
  if (from == std::string::npos) return std::string(sql);
  const std::string_view resto = sql.substr(from + 5);
  const size_t branco = resto.find(' ');
  // A table name with nothing after it, as in "delete from T", gives an empty name.
  if (branco == std::string_view::npos) return {};
  return aparado(resto.substr(0, branco + 1));
}

// The fixed list of a company's removal; "#EMP#" stands for the company.
constexpr std::string_view kListaExclusaoEmpresa[] = {
    "DELETE FROM VFIN_ESC_TFATURA WHERE bdcodcli = (select first 1 BDCODCLI from tempresas where bdcodemp= "
    "#EMP#)",
    "DELETE FROM vfin_esc_tcabservicofixo WHERE bdcodcli = (select first 1 BDCODCLI from tempresas where "
    "bdcodemp= #EMP#)",
    "DELETE FROM vfin_base_tcliente WHERE bdcodcli = (select first 1 BDCODCLI from tempresas where bdcodemp= "
    "#EMP#)",
    "delete from VCT_TRIBUTARIO_EMPRESA where bdcodemp=#EMP#",
    "DELETE FROM TOL_VEF_EMP_TSERINSSCONT WHERE bdcodemp = #EMP#",
    "delete from VEF_EMP_DARF_RET where bdcodemp = #EMP#",
    "delete from VEF_EMP_DARF_RET where bdcodfilial=#EMP#",
    "delete from TOL_VEF_EMP_TMOVENT_SER WHERE bdcodemp = #EMP#",
    "delete from TOL_VEF_REINF_EVT_R1070 where BDCODEMP1070=#EMP#",
    "#TOL#",
    "delete from VEF_EMP_DARF_RET WHERE bdcodemp = #EMP#",
    "delete from vef_emp_tmovser WHERE bdcodemp = #EMP#",
    "delete from vef_emp_tmovsai WHERE bdcodemp = #EMP#",
    "delete from vef_emp_tmovent WHERE bdcodemp = #EMP#",
    "delete from vkrd_empresas_tlancara where BDCODEMPORIGEM=#EMP#",
    "delete from vkrd_empresas_tlancara where BDCODEMPDESTINO=#EMP#",
    "update VKRD_EMPRESAS_TLAN set bdFILIAL=null where bdFILIAL=#EMP#",
    "delete from VRHF_EMP_TNFCONT WHERE bdcodemp = #EMP#",
    "DELETE FROM TOL_VEF_EMP_TENTINSSCONT WHERE bdcodemp = #EMP#",
    "delete from VRH_EMP_TFERIAS WHERE bdcodemp = #EMP#",
    "delete from VQT_EMP_TCONFERENCIA_IMPOSTO WHERE bdcodemp = #EMP#",
    "delete from VRH_EMP_TCOLCON_ESTAGIO WHERE bdcodemp = #EMP#",
    "update VEF_BASE_TCADINFCOM set bdCODEMP=null where bdCODEMP=#EMP# and bdORDEMINFCOM in (select "
    "bdORDEMINFCOM from "
    "VEF_EMP_TMOVSAIINFCOM where bdORDEMINFCOM in (select bdORDEMINFCOM from VEF_BASE_TCADINFCOM where "
    "bdCODEMP=#EMP#) "
    "group by bdORDEMINFCOM)",
    "update VEF_BASE_TCADINFCOM set bdCODEMP=null where bdCODEMP=#EMP# and bdORDEMINFCOM in (select "
    "bdORDEMINFCOM from "
    "VEF_EMP_TMOVENTINFCOM where bdORDEMINFCOM in (select bdORDEMINFCOM from VEF_BASE_TCADINFCOM where "
    "bdCODEMP=#EMP#) "
    "group by bdORDEMINFCOM)",
    "delete from VEF_EMP_TMOVOPIMOBILIARIA_F200 where bdCODEMP=#EMP#",
    "delete from VEF_EMP_TBLOCOPGER_FILIAL where BDCODEMPFILIAL=#EMP#",
    "update VEF_BASE_TOBSERVACAO set bdcodemp = null where bdcodemp =#EMP#",
    "delete from VEF_EMP_TMOVDEMAISDOC_F100 where bdcodemp =#EMP#",
    "delete from VRH_EMP_THIST_AUM where bdcodemp = #EMP#",
    "delete from VRH_EMP_TCOL_REINTEGRACAO where bdcodemp = #EMP#",
    "delete from VEF_EMP_TPLASNCREDDARF where bdcodfilial=#EMP#",
    "update VKRD_LX_EMPRESAS_TLAN set bdFILIAL=null where bdFILIAL=#EMP#",
    "delete from EMPRESAS_TBEM_TRANSFERENCIA where bdCODEMP_DE=#EMP#",
    "delete from EMPRESAS_TBEM_TRANSFERENCIA where bdCODEMP_PARA=#EMP#",
    "delete from EMPRESAS_TBEM WHERE bdCODEMP=#EMP#",
    "delete from VRHF_EMP_TCOLCON_MVINC where BDCODEMPVINC = #EMP#",
    "delete from VRHF_EMP_GPS_IND where bdCODEMPCOL=#EMP#",
    "delete from VQT_EMP_TAGENDAMENTO_EMPRESAS where BDCODEMP=#EMP#",
    "delete from VEF_EMP_TMOVSAI where BDCODEMP=#EMP#",
    "delete from VRHF_BASE_TTERC_MVINC where bdCODEMPVINC=#EMP#",
    "#TABS#",
    "delete from VEF_EMP_TCADBICO where bdcodemp=#EMP#",
    "delete from VEF_EMP_TCADBOMBA where bdcodemp=#EMP#",
    "delete from VEF_EMP_TCADTANQUE where bdcodemp=#EMP#",
};

// Each column other than BDCODEMP of a foreign key to TEMPRESAS's primary key, with the not-null
// flag of the column or its domain. nulls first puts the nullable columns, which are later set to
// null, before the not-null ones, which are deleted.
constexpr std::string_view kSqlReferenciasEmpresa =
    "select rc.RDB$RELATION_NAME BDRELACAO, seg.RDB$FIELD_NAME BDCAMPO, "
    "coalesce(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG) BDNAONULO "
    "from RDB$RELATION_CONSTRAINTS rc "
    "join RDB$REF_CONSTRAINTS ref on ref.RDB$CONSTRAINT_NAME = rc.RDB$CONSTRAINT_NAME "
    "join RDB$INDICES i on i.RDB$INDEX_NAME = rc.RDB$INDEX_NAME "
    "join RDB$INDEX_SEGMENTS seg on seg.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
    "join RDB$RELATION_FIELDS rf on rf.RDB$RELATION_NAME = rc.RDB$RELATION_NAME and rf.RDB$FIELD_NAME = "
    "seg.RDB$FIELD_NAME "
    "join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
    "where rc.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' and ref.RDB$CONST_NAME_UQ = 'PK_TEMPRESAS' "
    "and seg.RDB$FIELD_NAME <> 'BDCODEMP' "
    "order by 3 nulls first";

// TOL_ tables having a BDCODEMP column, swept at the fixed list's #TOL# marker.
constexpr std::string_view kSqlTabelasTOL =
    "select r.RDB$RELATION_NAME BDNAME from RDB$RELATIONS r where upper(r.RDB$RELATION_NAME) like 'TOL_%' "
    "and exists("
    "select 1 from RDB$RELATION_FIELDS f where f.RDB$RELATION_NAME = r.RDB$RELATION_NAME and "
    "f.RDB$FIELD_NAME = "
    "'BDCODEMP')";
// Tables of relation type 0 having a BDCODEMP column, swept at #TABS#.
constexpr std::string_view kSqlTabelasEmpresa =
    "select r.RDB$RELATION_NAME BDNAME from RDB$RELATIONS r where r.RDB$RELATION_TYPE = 0 and exists("
    "select 1 from RDB$RELATION_FIELDS f where f.RDB$RELATION_NAME = r.RDB$RELATION_NAME and "
    "f.RDB$FIELD_NAME = "
    "'BDCODEMP')";

// These tables are left out of both sweeps. TEMPRESAS goes last through its own statement, and the
// last three are deleted by the fixed entries after #TABS#.
constexpr std::string_view kTabelasMantidas[] = {"TEMPRESAS", "TLOG", "VEF_EMP_TCADBICO", "VEF_EMP_TCADBOMBA",
                                                 "VEF_EMP_TCADTANQUE"};

// ExcluirTEMPRESAS on a connection: one transaction; the first failure of
// the company's rows stops the rest and keeps the company.
class ExclusaoEmpresa {
 public:
  ExclusaoEmpresa(TSQLConnectionZYN& conexao, const Clock& clock) : conexao_(conexao), clock_(clock) {}

  std::vector<std::string> excluir(int32_t empresa) {
    // Runs on its own transaction after the removal's ended, also when an
    // error leaves: the triggers go back to their checks.
    const auto finaliza = makeScopeExit([this] {
      try {
        conexao_.ExecuteDirect("execute procedure SP_SETA_EXCLUIREMPRESAS('FALSE')");
      } catch (...) {
      }
    });

    std::vector<std::string> resultado;
    EscopoTransacao transacao(conexao_);
    empresa_ = empresa;
    const CivilTime agora = civil(clock_.now());
    // These statements run in order inside the transaction, and any failure raises out of excluir,
    // which rolls the transaction back. The competence is the four-digit year then the two-digit
    // month, so month 3 gives 03.
    for (const std::string& sql :
         {std::string("execute procedure SP_SETA_EXCLUIREMPRESAS('TRUE')"),
          std::string("execute procedure sp_seta_usuario(1)"),
          fmt::format("execute procedure sp_seta_competencia({:04}{:02})", agora.year, agora.month),
          std::string("execute procedure sp_seta_processo('EXCLUSAO_EMPRESAS_SERVIDOR', 'ServidorZYN.exe')"),
          std::string("execute procedure sp_set_micro('servidor', '127.0.0.1')")})
      conexao_.ExecuteDirect(sql);

    // The three stages run in order, and each is skipped once an earlier one has failed.
    referencias(resultado);
    if (!falhou_) listaFixa(resultado);
    if (!falhou_) repeticoes(resultado);

    // After a failure the company's own row stays (a company 0 would
    // otherwise be deleted in its place) and the work done is kept.
    if (falhou_) {
      transacao.commit();
      return resultado;
    }
    const std::string final = "delete from tempresas where bdcodemp=" + std::to_string(empresa_);
    try {
      conexao_.ExecuteDirect(final);
      transacao.commit();
    } catch (const std::exception&) {
      // A failure returns tempresas and leaves the transaction uncommitted, so the scope rolls
      // back every statement of the removal.
      resultado.push_back(GetTabela(final));
    }
    return resultado;
  }

 private:
  bool executa(const std::string& sql) {
    try {
      conexao_.ExecuteDirect(sql);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // The failed statement's table, from GetTabela, goes to the caller.
  void falha(std::vector<std::string>& resultado, const std::string& sql) {
    empresa_ = 0;
    falhou_ = true;
    resultado.push_back(GetTabela(sql));
  }

  // All rows are read into trimmed strings, with nulls as empty, before the caller runs any
  // statement on them.
  std::vector<std::vector<std::string>> ler(std::string_view sql, size_t colunas) {
    TSQLQueryZYN q(&conexao_);
    q.setSQL(sql);
    q.openOrRaise();
    std::vector<std::vector<std::string>> linhas;
    for (; !q.Eof(); q.Next()) {
      std::vector<std::string> linha;
      for (size_t i = 0; i < colunas; ++i) linha.push_back(aparado(q.Fields(i).asString().value_or("")));
      linhas.push_back(std::move(linha));
    }
    return linhas;
  }

  void referencias(std::vector<std::string>& resultado) {
    for (const auto& r : ler(kSqlReferenciasEmpresa, 3)) {
      const std::string e = std::to_string(empresa_);
      // Not-null flag 1 deletes the rows; any other value, null included, sets the column to null.
      // Column BDX of TX for company 5 gives "update TX set BDX=null where BDX=5".
      const std::string sql = r[2] == "1"
                                  ? "delete from " + r[0] + " where " + r[1] + "=" + e
                                  : "update " + r[0] + " set " + r[1] + "=null where " + r[1] + "=" + e;
      // The first failing reference stops the stage and fails the removal.
      if (!executa(sql)) return falha(resultado, sql);
    }
  }

  void varre(std::string_view sqlTabelas) {
    for (const auto& linha : ler(sqlTabelas, 1)) {
      const std::string tabela = upperAscii(linha[0]);
      if (tabela.starts_with("TMP_")) continue;
      if (std::find(std::begin(kTabelasMantidas), std::end(kTabelasMantidas), tabela) !=
          std::end(kTabelasMantidas))
        continue;
      const std::string sql = "delete from " + tabela + " where bdcodemP = " + std::to_string(empresa_);
      // A sweep failure is not final yet: the statement is queued for repeticoes, since another
      // table's rows may still hold it.
      if (!executa(sql)) repetir_.push_back(sql);
    }
  }

  void listaFixa(std::vector<std::string>& resultado) {
    for (std::string_view item : kListaExclusaoEmpresa) {
      // The markers are not SQL; they run the sweeps at their place in the list.
      if (item == "#TOL#") {
        varre(kSqlTabelasTOL);
        continue;
      }
      if (item == "#TABS#") {
        varre(kSqlTabelasEmpresa);
        continue;
      }
      const std::string sql = replaceAll(item, "#EMP#", std::to_string(empresa_));
      // Unlike the sweeps, a failing fixed statement ends the removal.
      if (!executa(sql)) return falha(resultado, sql);
    }
  }

  // A statement that failed in a sweep may pass once another table's rows
  // are gone: retried until one pass over the list changes nothing.
  void repeticoes(std::vector<std::string>& resultado) {
    // With [A, B], if A fails and then B passes, B is erased and A is tried again from the start.
    // If both fail, p reaches 2 and B, the last one tried, is reported.
    size_t p = 0;
    while (p < repetir_.size()) {
      if (executa(repetir_[p])) {
        repetir_.erase(repetir_.begin() + static_cast<std::ptrdiff_t>(p));
        // Any success restarts from the first entry, since it may have freed the others.
        p = 0;
        continue;
      }
      if (++p >= repetir_.size()) return falha(resultado, repetir_[p - 1]);
    }
  }

  TSQLConnectionZYN& conexao_;
  const Clock& clock_;
  int32_t empresa_ = 0;
  bool falhou_ = false;
  std::vector<std::string> repetir_;
};

// The company of a TEMPRESAS filter: the digits between "=" and ")".
int32_t empresaDoFiltro(const std::string& filtro) {
  // The filter needs an equals sign, then only digits and blanks, then a closing parenthesis.
  // "(x1.BDCODEMP = 25)" captures " 25", which parses as 25 since leading blanks are accepted;
  // "x1.BDCODEMP = 25" raises.
  static const std::regex padrao(R"(\=([0-9 ]*)\))");
  std::smatch m;
  if (!std::regex_search(filtro, m, padrao))
    throw EInvalidArgument(
        "TZYNMetodos.Executa_Delete: parâmetro de filtro da exclusão da empresa não veio no formato "
        "\"x1.BDCODEMP = xxxxx\"");
  return parseWholeInteger<int32_t>(m[1].str(), IntegerBlanks::Leading);
}

std::string textoDoElemento(const zyn::JsonValue& parametros, size_t i) {
  // The parameters must be a JSON array whose element i is a string.
  if (!parametros.isArray() || parametros.elements().size() <= i || !parametros.elements()[i].isString())
    throw EInvalidArgument("TZYNMetodos.Executa_Delete: os parâmetros devem ser a tabela e o filtro.");
  return parametros.elements()[i].text();
}

}  // namespace

// Deletes the rows a filter selects from a table, on a connection of its own, and returns the
// blocking tables as JSON strings; an empty array means the delete was done.
rpc::JsonArray TZYNMetodos::Executa_Delete(rpc::JsonArray prParametrosX) {
  // FListaTabelasOk, the tables already emptied: emptied at every call and
  // read only inside it, so it lives in the call.
  std::vector<std::string> tabelasOk;
  const std::string tabela = textoDoElemento(prParametrosX.value, 0);
  const std::string filtro = textoDoElemento(prParametrosX.value, 1);
  TSQLConnectionZYN conexao(globais().deps().databaseLogs);
  globais().deps().connectDb.ConnectDB(conexao, false, false, {});

  std::vector<std::string> resultado;
  {
    EscopoTransacao transacao(conexao);
    // The name is compared trimmed and uppercased, so " tempresas" takes the company removal.
    if (upperAscii(trim(tabela)) != "TEMPRESAS") {
      const int32_t niveis = globais().recursosExternos().ler(settings::kExclusaoNiveisMaximo);
      resultado = ExclusaoCascata(conexao, tabelasOk, niveis).deletaDados(tabela, filtro);
      // If any table still blocks, the transaction is not committed, and the scope's end rolls
      // back everything deleted.
      if (resultado.empty()) transacao.commit();
    } else {
      // The scope's transaction is ended first because ExclusaoEmpresa begins its own on the same
      // connection.
      transacao.rollback();
      const int32_t empresa = empresaDoFiltro(filtro);
      resultado = ExclusaoEmpresa(conexao, globais().recursosExternos().clock()).excluir(empresa);
    }
  }
  rpc::JsonArray resposta;
  for (std::string& nome : resultado) resposta.value.append(zyn::JsonValue::string(std::move(nome)));
  return resposta;
}

}  // namespace zyn::remote_methods
