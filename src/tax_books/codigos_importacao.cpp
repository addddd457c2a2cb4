// The product, unit and inconsistency codes the imports ask TZYNMetodos for.
// Products and units keep what they handed out in the process-wide
// dictionaries, so one description or abbreviation gets one code while the
// server runs. The dictionaries are never reloaded from the tables (a
// product's key holds its code of issue, which TCADPRO does not keep): after
// a restart the first request for a product creates a new row.

#include <mutex>

#include "common/text/text.h"
#include "common/text/util_geral.h"
#include "tax_books/importacao.h"

namespace zyn::tax_books {

using remote_methods::SecaoPID;
using remote_methods::TZYNMetodos;

namespace {

// The section's shared query is left unprepared, holding no table.
class ConsultaSecao {
 public:
  explicit ConsultaSecao(TZYNMetodos& m) : query_(m.util().FPIDSQLQuery()) { query_.Close(); }
  ~ConsultaSecao() {
    query_.Close();
    query_.clearSQL();
  }
  ConsultaSecao(const ConsultaSecao&) = delete;
  ConsultaSecao& operator=(const ConsultaSecao&) = delete;

  TSQLQueryZYN& abre(const std::string& sql) {
    query_.Close();
    query_.setSQL(sql);
    query_.openOrRaise();
    return query_;
  }
  void executa(const std::string& sql) {
    query_.setSQL(sql);
    query_.ExecSQL();
  }

 private:
  TSQLQueryZYN& query_;
};

int32_t GetChaveProduto(TZYNMetodos& m, int32_t prCODGEN, int32_t prCODSER, int32_t prCODTIPOSER,
                        int32_t prCODCOMBANP, int32_t prCODTIPO, const std::string& prAPELIDOUNICO,
                        const std::string& prDESCRICAOUNICA, const std::string& prCODIGOEAN,
                        const std::string& prCODSAIDA, bool prProdIncentivado, bool prIncentivoTransp,
                        bool prOpeDifImportacao, int32_t prCodItemGiaf) {
  auto cadastros = m.globais().produtos().FCadastrosProdutosPID.lock();
  auto& dicionario = *cadastros;

  const bool semCodigoSaida = trim(prCODSAIDA).empty();
  const std::string chaveEAN =
      "EAN=" + prCODIGOEAN + "*CODSAI=" + prCODSAIDA + (semCodigoSaida ? "*DESC=" + prDESCRICAOUNICA : "");
  const std::string chaveDescricao =
      semCodigoSaida ? "DESC=" + prDESCRICAOUNICA : "DESC=" + prDESCRICAOUNICA + "*CODSAI=" + prCODSAIDA;
  if (!prCODIGOEAN.empty())
    if (const auto it = dicionario.find(chaveEAN); it != dicionario.end()) return it->second;
  if (const auto it = dicionario.find(chaveDescricao); it != dicionario.end()) return it->second;

  // A failed insert leaves the code used and the dictionary as it was.
  const int32_t codigo = m.GetNewChaveProduto(1);
  {
    SecaoPID secao(m.util(), "TZYNMetodos.GetChaveProduto");
    ConsultaSecao(m).executa(
        "insert into TCADPRO(BDCODPROD, BDCODGEN, BDCODSER, BDCODTIPOSER, BDCODCOMBANP, BDAPELIDOUNICO, "
        "BDDESCRICAOUNICA, BDCODIGOEAN, BDCODTIPO,BDPRODINCENTIVADO,BDCODITEMGIAF,BDINCENTIVOTRANSP,"
        "BDOPEDIFIMPORTACAO) values (" +
        std::to_string(codigo) + "," + FBIntToStrOrNull(prCODGEN) + "," + FBIntToStrOrNull(prCODSER) + "," +
        FBIntToStrOrNull(prCODTIPOSER) + "," + FBIntToStrOrNull(prCODCOMBANP) + "," +
        quotedSql(prAPELIDOUNICO) + "," + quotedSql(prDESCRICAOUNICA) + "," +
        FBStringQuotedOrNull(prCODIGOEAN) + "," + std::to_string(prCODTIPO) + "," +
        fTrueFalse(prProdIncentivado) + "," + std::to_string(prCodItemGiaf) + "," +
        fTrueFalse(prIncentivoTransp) + "," + fTrueFalse(prOpeDifImportacao) + ")");
  }
  dicionario[prCODIGOEAN.empty() ? chaveDescricao : chaveEAN] = codigo;
  return codigo;
}

// An abbreviation sent twice gives two pairs of that name with one code.
rpc::JsonObject GetCodigo_UnidadeMedida_Integracao(TZYNMetodos& m, const rpc::JsonArray& prApelidos) {
  JsonValue resposta = JsonValue::object();
  SecaoPID secao(m.util(), "TZYNMetodos.GetCodigo_UnidadeMedida_Integracao");
  auto chaves = m.globais().chaves().lock();
  auto& dicionario = chaves->FCadastrosUnidadeMedida;
  for (const JsonValue& elemento : prApelidos.value.elements()) {
    const std::string apelido = upperAscii(trim(textoDoValor(elemento)));
    auto it = dicionario.find(apelido);
    if (it == dicionario.end()) it = dicionario.emplace(apelido, m.GetCodigo_UnidadeMedida(0, 1)).first;
    resposta.add(apelido, JsonValue::string(std::to_string(it->second)));
  }
  return {std::move(resposta)};
}

// Nothing is reserved: two callers may receive the same free code, and the
// caller stores the row. A failed read raises rather than passing a used
// code as free.
int32_t GetCodigoInconsistencia(TZYNMetodos& m, int32_t prCod) {
  SecaoPID secao(m.util(), "TZYNMetodos.GetCodigoInconsistencia");
  ConsultaSecao consulta(m);
  if (consulta
          .abre("SELECT BDCODINCONSISTENCIA FROM TINCONSISTENCIAS WHERE BDCODINCONSISTENCIA = " +
                std::to_string(prCod))
          .IsEmpty())
    return prCod;
  return static_cast<int32_t>(
      consulta
          .abre("SELECT COALESCE(MAX(BDCODINCONSISTENCIA), 0)+1 BDCODINCONSISTENCIA FROM TINCONSISTENCIAS")
          .FieldByName("BDCODINCONSISTENCIA")
          .asInt64()
          .value_or(prCod));
}

}  // namespace

void registraCodigosImportacao(rpc::ClassRegistry& registry) {
  registry.extend<TZYNMetodos>("TZYNMetodos")
      .method("GetChaveProduto", &GetChaveProduto,
              {"prCODGEN", "prCODSER", "prCODTIPOSER", "prCODCOMBANP", "prCODTIPO", "prAPELIDOUNICO",
               "prDESCRICAOUNICA", "prCODIGOEAN", "prCODSAIDA", "prProdIncentivado", "prIncentivoTransp",
               "prOpeDifImportacao", "prCodItemGiaf"})
      .method("GetCodigo_UnidadeMedida_Integracao", &GetCodigo_UnidadeMedida_Integracao, {"prApelidos"})
      .method("GetCodigoInconsistencia", &GetCodigoInconsistencia, {"prCod"});
}

}  // namespace zyn::tax_books
