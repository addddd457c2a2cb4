/*
 * Hands out new keys for charts of accounts, DARF entries and fixed assets. Each list answers the
 * first request for a scope from the database and later ones, once it holds a value for that
 * scope, by counting on in memory. The key_statements functions build the SQL text; four of them
 * pass a key column, a column list, a condition and a table as quoted arguments of maxzyn.
 * novaChave and KeyQueryRun run that text on the caller's query and turn its NovaChave field into
 * an int32. Every cached counter moves through somaChave, so passing the int32 range raises
 * EIntOverflow instead of wrapping.
 */
#include "remote_methods/keys/key_makers.h"

#include <limits>
#include <optional>
#include <string_view>

#include "common/text/text.h"
#include "database/sql_query.h"
#include "remote_methods/keys/chaves_listas.h"

namespace zyn {
namespace {

// Only int32 values reach the SQL conditions, as plain decimal text, so a condition value can
// never carry a quote.
std::string dec(int32_t value) { return std::to_string(value); }

// The checked add makes 2147483647 + 1 raise EIntOverflow instead of wrapping to -2147483648 and
// handing out a negative key.
int32_t somaChave(int32_t chave, int32_t incremento) {
  int32_t result;
  if (__builtin_add_overflow(chave, incremento, &result)) throw EIntOverflow("Integer overflow");
  return result;
}

// The query answers int64; anything outside the int32 range raises rather than being truncated
// into a different key.
int32_t chave32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EIntOverflow("Integer overflow");
  return static_cast<int32_t>(value);
}

// head + the four texts of maxzyn as literals, "," between them, then ")".
std::string maxzyn(std::string_view head, std::string_view keyColumn, std::string_view columns,
                   std::string_view condition, std::string_view table) {
  // GetChaveDarf(7) gives the head, then BDCHAVEDARF, the column list, "BDCODEMP     = 7" and
  // TDARFPADRAO, each passed through quotedSql, with commas between them and a closing
  // parenthesis.
  std::string sql(head);
  sql += quotedSql(keyColumn);
  sql += ',';
  sql += quotedSql(columns);
  sql += ',';
  sql += quotedSql(condition);
  sql += ',';
  sql += quotedSql(table);
  sql += ')';
  return sql;
}

// The head for statements that ask for one key: bdresult plus one.
constexpr std::string_view kHeadMaisUm = "select bdresult+1 NovaChave from maxzyn(";

// The global key query's protocol: closed, its text replaced, opened, read
// and closed again whatever happens. The query swallows a failing open and
// stays closed, so a statement that failed shows up here as a closed
// dataset.
class KeyQueryRun {
 public:
  KeyQueryRun(TSQLQueryZYN& query, const std::string& sql) : query_(query) {
    // Closing first lets one query object be reused by every call, however the previous run ended.
    query_.Close();
    query_.clearSQL();
    query_.addSQL(sql);
    remote_methods::abrirOuFalhar(query_);
  }
  // Closing here also runs when reading or converting the field raises, so the shared query is
  // never left open for the next caller.
  ~KeyQueryRun() { query_.Close(); }
  KeyQueryRun(const KeyQueryRun&) = delete;
  KeyQueryRun& operator=(const KeyQueryRun&) = delete;

  TSQLQueryZYN& query() { return query_; }

 private:
  TSQLQueryZYN& query_;
};

// The "NovaChave" of a key statement. The key procedure always answers a row;
// a missing or null answer would hand out a key that was never checked, so
// it raises instead.
int32_t novaChave(TSQLQueryZYN& query, const std::string& sql) {
  KeyQueryRun run(query, sql);
  const std::optional<int64_t> value = run.query().FieldByName("NovaChave").asInt64();
  if (!value) throw EDatabaseError("A consulta de chave não retornou valor: " + sql);
  // The return value is computed before run is destroyed, so the field is read while the dataset
  // is still open.
  return chave32(*value);
}

}  // namespace

// --- Key statements ---

namespace key_statements {

// The scope is the company alone.
std::string GetChaveDarf(int32_t prEmpresa) {
  return maxzyn(kHeadMaisUm, "BDCHAVEDARF", "BDCODEMP, BDCHAVEDARF", "BDCODEMP     = " + dec(prEmpresa),
                "TDARFPADRAO");
}

std::string GetChavePgtoDarf(int32_t prEmpresa, int32_t prTotalRegistros) {
  // The answer is bdresult plus the block size: bdresult 40 with 5 records gives 45. The in-memory
  // path in TDarfPadrao::GetChavePgtoDarf adds the same count, so both paths move by whole blocks,
  // and a count of 0 repeats the last key.
  return maxzyn("select bdresult + " + dec(prTotalRegistros) + " NovaChave from maxzyn(", "BDCHAVEPGTODARF",
                "BDCODEMP, BDCHAVEPGTODARF", "BDCODEMP     = " + dec(prEmpresa), "TDARFGERPGTO");
}

std::string GetNovaOrdem(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prReferencia,
                         int32_t prQuota) {
  const std::string condition =
      "BDCODEMP     = " + dec(prEmpresa) + " and " + "BDCODIMP     = " + dec(prImposto) + " and " +
      "BDCODPERIODO = " + dec(prPeriodo) + " and " + "BDREFERENCIA = " + dec(prReferencia) + " and " +
      "BDQUOTA      = " + dec(prQuota);
  // The condition fixes five values, so the order is counted within that combination only.
  return maxzyn(kHeadMaisUm, "BDORDEM", "BDCODEMP, BDCODIMP, BDCODPERIODO, BDORDEM, BDREFERENCIA, BDQUOTA",
                condition, "TDARFPADRAO");
}

std::string GetNovoCodigoPagamento(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prOrdem,
                                   int32_t prReferencia, int32_t prQuota) {
  // Joins the payment table to the DARF table on company and DARF key, so payment codes are
  // counted per order, reference and quota of the joined DARF.
  const std::string condition =
      "x.BDCODEMP     = " + dec(prEmpresa) + " and " + "x.bdchavedarf = y.bdchavedarf and " +
      "x.bdcodemp = y.bdcodemp and " + "y.BDCODIMP     = " + dec(prImposto) + " and " +
      "y.BDCODPERIODO = " + dec(prPeriodo) + " and " + "y.BDORDEM      = " + dec(prOrdem) + " and " +
      "y.BDREFERENCIA = " + dec(prReferencia) + " and " + "y.BDQUOTA      = " + dec(prQuota);
  return maxzyn(kHeadMaisUm, "x.BDCODPGTO",
                "x.BDCODEMP, y.BDCODIMP, y.BDCODPERIODO, y.BDORDEM, y.BDREFERENCIA, y.BDQUOTA", condition,
                "TDARFGERPGTO x, tdarfpadrao y ");
}

std::string GetCodigoBem(int32_t prEmpresa, int32_t prTotalRegistro) {
  // Moves by a block of prTotalRegistro, like GetChavePgtoDarf.
  return maxzyn("select bdresult+" + dec(prTotalRegistro) + " NovaChave from maxzyn(", "BDCODBEM",
                "BDCODEMP, BDCODBEM", "BDCODEMP     = " + dec(prEmpresa), "EMPRESAS_TBEM");
}

std::string PlanoCadastrado(int32_t prPlano) {
  return "select BDCODPLAPADRAO from TPLANO_PADRAO where BDCODPLAPADRAO = " + dec(prPlano);
}

std::string GetNovaContaPlano(int32_t prPlano) {
  // Reads the maximum directly, without maxzyn; GetNovaContaPlano adds the one.
  return "select max(BDCODTPLA) as MX from PLANOS_TPLA where BDCODPLAPADRAO = " + dec(prPlano);
}

}  // namespace key_statements

// --- Charts of accounts ---

TContas_do_Plano& TPlanoContas_Dados::GetNovaConta(TSQLQueryZYN& query) {
  // FConta 0 means nothing has been handed out yet for this chart. After seeding it holds the
  // maximum plus one, so later calls count on in memory.
  if (FConta != 0) {
    FConta = somaChave(FConta, 1);
    return AddConta(FConta);
  }
  TContas_do_Plano& conta = GetNovaContaPlano(query);
  FConta = conta.Conta();
  return conta;
}

TContas_do_Plano& TPlanoContas_Dados::GetNovaContaPlano(TSQLQueryZYN& query) {
  int32_t maior = 0;
  {
    KeyQueryRun run(query, key_statements::GetNovaContaPlano(FPlano));
    maior = chave32(run.query().FieldByName("MX").asInt64().value_or(0));  // empty chart: null
  }
  // A maximum of 120 gives account 121; an empty chart reads null, which becomes 0, so it gives 1.
  return AddConta(somaChave(maior, 1));
}

TContas_do_Plano& TPlanoContas_Dados::AddConta(int32_t prConta) {
  // An entry already held for the same number is replaced by a new one.
  auto& slot = FContas_do_Plano[prConta];
  slot = std::make_unique<TContas_do_Plano>(prConta, *this);
  return *slot;
}

bool TPlanoContas::PlanoCadastrado(TSQLQueryZYN& query, int32_t prPlano) {
  KeyQueryRun run(query, key_statements::PlanoCadastrado(prPlano));
  return !run.query().IsEmpty();
}

// An entry already held for the plan is replaced by a new one.
TPlanoContas_Dados& TPlanoContas::Add(int32_t prPlano) {
  auto& slot = FPlanos[prPlano];
  slot = std::make_unique<TPlanoContas_Dados>(prPlano);
  return *slot;
}

TPlanoContas_Dados& TPlanoContas::GetItem(TSQLQueryZYN& query, int32_t Index) {
  // A plan held in memory skips the database. An unknown plan raises with its number. A known plan
  // starts empty, and its accounts are read only on the first GetNovaConta.
  if (const auto held = FPlanos.find(Index); held != FPlanos.end()) return *held->second;
  if (!PlanoCadastrado(query, Index)) throw Exception("Plano de contas " + dec(Index) + " não cadastrado!");
  return Add(Index);
}

// --- DARF entries ---

int TDarfPadrao::IsDarf(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prOrdem,
                        int32_t prReferencia, int32_t prQuota) const {
  // Searches from the end, so the most recently added match wins; -1 when none matches.
  for (int i = Count() - 1; i >= 0; --i) {
    const TDarfPadrao_Dados& d = *FDarfPadrao[i];
    if (d.FEmpresa == prEmpresa && d.FImposto == prImposto && d.FPeriodo == prPeriodo &&
        d.FOrdem == prOrdem && d.FReferencia == prReferencia && d.FQuota == prQuota)
      return i;
  }
  return -1;
}

// Ignores FOrdem, so it matches entries created by either Add.
int TDarfPadrao::IsDarf(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prReferencia,
                        int32_t prQuota) const {
  for (int i = Count() - 1; i >= 0; --i) {
    const TDarfPadrao_Dados& d = *FDarfPadrao[i];
    if (d.FEmpresa == prEmpresa && d.FImposto == prImposto && d.FPeriodo == prPeriodo &&
        d.FReferencia == prReferencia && d.FQuota == prQuota)
      return i;
  }
  return -1;
}

TDarfPadrao_Dados& TDarfPadrao::Add(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo,
                                    int32_t prReferencia, int32_t prQuota) {
  // Neither the order nor any key field is set here.
  auto entry = std::make_unique<TDarfPadrao_Dados>();
  entry->FEmpresa = prEmpresa;
  entry->FImposto = prImposto;
  entry->FPeriodo = prPeriodo;
  entry->FReferencia = prReferencia;
  entry->FQuota = prQuota;
  FDarfPadrao.push_back(std::move(entry));
  return *FDarfPadrao.back();
}

TDarfPadrao_Dados& TDarfPadrao::Add(int32_t prEmpresa, int32_t prImposto, int32_t prPeriodo, int32_t prOrdem,
                                    int32_t prReferencia, int32_t prQuota) {
  TDarfPadrao_Dados& entry = Add(prEmpresa, prImposto, prPeriodo, prReferencia, prQuota);
  entry.FOrdem = prOrdem;
  return entry;
}

TDarfPadrao_Dados& TDarfPadrao::GetChaveDarf(TSQLQueryZYN& query, int32_t prEmpresa) {
  // The company-wide counters live in an entry whose other four values are 0. A zero FChaveDarf
  // means this counter was never seeded, even if the entry exists for the payment key, so the
  // database is asked and that entry reused.
  const int at = IsDarf(prEmpresa, 0, 0, 0, 0);
  if (at >= 0 && FDarfPadrao[at]->FChaveDarf != 0) {
    TDarfPadrao_Dados& entry = *FDarfPadrao[at];
    entry.FChaveDarf = somaChave(entry.FChaveDarf, 1);
    return entry;
  }
  // The statement runs before Add, so a failing query leaves no entry behind.
  const int32_t nova = novaChave(query, key_statements::GetChaveDarf(prEmpresa));
  TDarfPadrao_Dados& entry = at >= 0 ? *FDarfPadrao[at] : Add(prEmpresa, 0, 0, 0, 0);
  entry.FChaveDarf = nova;
  return entry;
}

TDarfPadrao_Dados& TDarfPadrao::GetChavePgtoDarf(TSQLQueryZYN& query, int32_t prEmpresa,
                                                 int32_t prTotalRegistros) {
  const int at = IsDarf(prEmpresa, 0, 0, 0, 0);
  // Same scheme as GetChaveDarf, but the held value moves by the block size.
  if (at >= 0 && FDarfPadrao[at]->FChavePgtoDarf != 0) {
    TDarfPadrao_Dados& entry = *FDarfPadrao[at];
    entry.FChavePgtoDarf = somaChave(entry.FChavePgtoDarf, prTotalRegistros);
    return entry;
  }
  const int32_t nova = novaChave(query, key_statements::GetChavePgtoDarf(prEmpresa, prTotalRegistros));
  TDarfPadrao_Dados& entry = at >= 0 ? *FDarfPadrao[at] : Add(prEmpresa, 0, 0, 0, 0);
  entry.FChavePgtoDarf = nova;
  return entry;
}

TDarfPadrao_Dados& TDarfPadrao::GetNovaOrdem(TSQLQueryZYN& query, int32_t prEmpresa, int32_t prImposto,
                                             int32_t prPeriodo, int32_t prReferencia, int32_t prQuota) {
  // Payment-code entries of orders met in this process carry those five
  // values too, with their own order; counting on from one of them would
  // hand out an order again, so the count goes on from the highest.
  int at = -1;
  // With entries holding orders 3 and 7 for the same five values, the one with 7 is chosen and the
  // answer is 8.
  for (int i = Count() - 1; i >= 0; --i) {
    const TDarfPadrao_Dados& d = *FDarfPadrao[i];
    if (d.FEmpresa == prEmpresa && d.FImposto == prImposto && d.FPeriodo == prPeriodo &&
        d.FReferencia == prReferencia && d.FQuota == prQuota &&
        (at < 0 || d.FOrdem > FDarfPadrao[at]->FOrdem))
      at = i;
  }
  if (at >= 0) {
    TDarfPadrao_Dados& entry = *FDarfPadrao[at];
    entry.FOrdem = somaChave(entry.FOrdem, 1);
    return entry;
  }
  const int32_t nova =
      novaChave(query, key_statements::GetNovaOrdem(prEmpresa, prImposto, prPeriodo, prReferencia, prQuota));
  // No entry matched the five values, so this entry starts the in-memory count for them.
  TDarfPadrao_Dados& entry = Add(prEmpresa, prImposto, prPeriodo, prReferencia, prQuota);
  entry.FOrdem = nova;
  return entry;
}

TDarfPadrao_Dados& TDarfPadrao::GetNovoCodigoPagamento(TSQLQueryZYN& query, int32_t prEmpresa,
                                                       int32_t prImposto, int32_t prPeriodo, int32_t prOrdem,
                                                       int32_t prReferencia, int32_t prQuota) {
  // A match on all six values, the order included, counts on from that entry's FCodigoPagamento
  // without asking the database.
  const int at = IsDarf(prEmpresa, prImposto, prPeriodo, prOrdem, prReferencia, prQuota);
  if (at >= 0) {
    TDarfPadrao_Dados& entry = *FDarfPadrao[at];
    entry.FCodigoPagamento = somaChave(entry.FCodigoPagamento, 1);
    return entry;
  }
  const int32_t nova = novaChave(query, key_statements::GetNovoCodigoPagamento(
                                            prEmpresa, prImposto, prPeriodo, prOrdem, prReferencia, prQuota));
  TDarfPadrao_Dados& entry = Add(prEmpresa, prImposto, prPeriodo, prOrdem, prReferencia, prQuota);
  entry.FCodigoPagamento = nova;
  return entry;
}

// --- Fixed assets ---

int TBem::IsBem(int32_t prEmpresa) const {
  // The last entry added for the company wins; -1 when there is none.
  for (int i = static_cast<int>(FBem_Dados.size()) - 1; i >= 0; --i)
    if (FBem_Dados[i]->FEmpresa == prEmpresa) return i;
  return -1;
}

TBem_Dados& TBem::Add(int32_t prEmpresa) {
  FBem_Dados.push_back(std::make_unique<TBem_Dados>(prEmpresa));
  return *FBem_Dados.back();
}

TBem_Dados& TBem::GetCodigoBem(TSQLQueryZYN& query, int32_t prEmpresa, int32_t prTotalRegistro) {
  // With code 20 held and 3 records, the entry moves to 23, the last key of the new block.
  if (const int at = IsBem(prEmpresa); at >= 0) {
    TBem_Dados& entry = *FBem_Dados[at];
    entry.FCodigo = somaChave(entry.FCodigo, prTotalRegistro);
    return entry;
  }
  // The query runs before Add, so a failing statement adds no entry for the company.
  const int32_t nova = novaChave(query, key_statements::GetCodigoBem(prEmpresa, prTotalRegistro));
  TBem_Dados& entry = Add(prEmpresa);
  entry.FCodigo = nova;
  return entry;
}

}  // namespace zyn
