// The certificate methods of TZYNMetodos: the machine's certificates
// (listing, check with a password, removal from the service account's store),
// a company certificate's expiry, and what the local signing service answers.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "common/config/secrets.h"
#include "common/diagnostics/text_log.h"
#include "common/text/server_shared.h"
#include "common/text/text.h"
#include "common/text/win1252.h"
#include "database/connection_factory.h"
#include "database/sql_connection.h"
#include "gov_portals/certificado_empresa.h"
#include "gov_portals/gov_portals.h"
#include "gov_portals/util_certificado.h"
#include "remote_methods/bi/dashboards.h"
#include "remote_methods/metodos_padrao.h"
#include "remote_methods/recursos_externos.h"
#include "remote_methods/zyn_util.h"
#include "rpc/registry.h"

namespace zyn::gov_portals {

namespace {

using remote_methods::TZYNMetodos;

// What the methods share: the server's stores (with their PFX cache).
struct Certificados {
  // Every registered method captures one shared instance of this, so the store is looked up once,
  // at registration, and later calls reuse the same reference.
  explicit Certificados(remote_methods::TServidorMetodosGlobais& g)
      : globais(g), armazem(armazemServidor(g)), clock(g.deps().clock) {}

  // Held for the call's expression, so a new connection of the resources
  // never frees it under the caller.
  std::shared_ptr<ICertificadosSignZYN> sign() { return globais.recursosExternos().certificadosSign(); }

  remote_methods::TServidorMetodosGlobais& globais;
  platform::ArmazemCertificados& armazem;
  const Clock& clock;
};

// The certificate folder comes from kCertificadosPasta and defaults to the "certificados" folder
// under the base directory; o.log stays empty when no text log exists.
platform::ArmazemCertificados::Opcoes opcoesArmazem(remote_methods::TServidorMetodosGlobais& g) {
  platform::ArmazemCertificados::Opcoes o;
  o.pasta =
      g.recursosExternos().ler(settings::kCertificadosPasta, (g.deps().baseDir / "certificados").string());
  const SecretsFile& segredos = g.deps().connectDb.secrets();
  // The lambda captures the SecretsFile by reference, so the store depends on that object, which
  // belongs to the database connector and not to this frame, to outlive its options.
  o.segredo = [&segredos](std::string_view nome) { return segredos.get(nome); };
  if (TGravaLogArquivoTXT* log = g.deps().textLog)
    o.log = [log](std::string_view texto) { log->setLog(texto, true, true, false); };
  return o;
}

// Builds {"Erro":{"ClassName":...,"Message":...}}. ClassName is the exception's own className()
// when it derives from the project's Exception and "Exception" otherwise, so
// std::runtime_error("x") gives {"Erro":{"ClassName":"Exception","Message":"x"}}.
JsonValue objetoErro(const std::exception& e) {
  const auto* z = dynamic_cast<const Exception*>(&e);
  JsonValue erro = JsonValue::object();
  erro.add("ClassName", JsonValue::string(std::string(z != nullptr ? z->className() : "Exception")));
  erro.add("Message", JsonValue::string(e.what()));
  JsonValue r = JsonValue::object();
  r.add("Erro", std::move(erro));
  return r;
}

}  // namespace

// The factory builds a store from opcoesArmazem; globais.armazemCertificados decides when it runs
// and keeps the result that is returned here.
platform::ArmazemCertificados& armazemServidor(remote_methods::TServidorMetodosGlobais& globais) {
  return globais.armazemCertificados(
      [&globais] { return std::make_unique<platform::ArmazemCertificados>(opcoesArmazem(globais)); });
}

// Adds the certificate methods to TZYNMetodos. Each braced list names the lambda's parameters in
// call order, and each lambda shares the same Certificados.
void registerGovPortals(rpc::ClassRegistry& registry, remote_methods::TServidorMetodosGlobais& globais) {
  auto c = std::make_shared<Certificados>(globais);
  auto definicao = registry.extend<TZYNMetodos>("TZYNMetodos");

  definicao.method("CheckCertificado",
                   std::function<rpc::JsonObject(TZYNMetodos&, const std::string&, const std::string&)>(
                       [c](TZYNMetodos&, const std::string& prNumeroSerie, const std::string& prSenha) {
                         // Only this method turns failures into a JSON answer through objetoErro;
                         // the others let exceptions reach the RPC layer.
                         try {
                           TGestaoCertificados g(c->armazem, c->clock);
                           g.NumeroSerie = prNumeroSerie;
                           // An empty password leaves g.Senha at its default; any other password
                           // is round-tripped through Windows-1252 before the certificate is
                           // loaded.
                           if (!prSenha.empty()) g.Senha = fromWin1252(toWin1252(prSenha));
                           g.CarregarCertificado();
                           JsonValue r = JsonValue::object();
                           r.add("Certificado", g.Certificado().ToJSON());
                           return rpc::JsonObject{std::move(r)};
                         } catch (const std::exception& e) {
                           return rpc::JsonObject{objetoErro(e)};
                         }
                       }),
                   {"prNumeroSerie", "prSenha"});

  definicao.method("GetListaCertificadosServidor_JSON",
                   std::function<rpc::JsonArray(TZYNMetodos&, bool)>([c](TZYNMetodos&, bool prAddVencidos) {
                     // Each call gets a fresh TGestaoCertificados over the shared store and clock.
                     TGestaoCertificados g(c->armazem, c->clock);
                     return rpc::JsonArray{g.GetListaToJSON(true, prAddVencidos)};
                   }),
                   {"prAddVencidos"});

  definicao.method("GetListaCertificadosServidor",
                   std::function<std::string(TZYNMetodos&)>(
                       [c](TZYNMetodos&) { return c->sign()->GetListaCertificadosServidor(); }),
                   {});

  definicao.method(
      "AssinarPDF",
      std::function<std::string(TZYNMetodos&, const std::string&, const std::string&, const std::string&)>(
          [c](TZYNMetodos&, const std::string& prNomeTela, const std::string& prArquivo,
              const std::string& prDadosCertificados) {
            return c->sign()->AssinarPDF(prNomeTela, prArquivo, prDadosCertificados);
          }),
      {"prNomeTela", "prArquivo", "prDadosCertificados"});

  definicao.method("GetInfoCertificadoPorNome",
                   std::function<std::string(TZYNMetodos&, const std::string&)>(
                       [c](TZYNMetodos&, const std::string& prNome) {
                         return c->sign()->GetCertificadoSerialPorNome(prNome);
                       }),
                   {"prNome"});

  definicao.method("GetInfoPrimeiroCertificadoPorNome",
                   std::function<std::string(TZYNMetodos&, const std::string&)>(
                       [c](TZYNMetodos&, const std::string& prNome) {
                         return c->sign()->GetPrimeiroCertificadoSerialPorNome(prNome);
                       }),
                   {"prNome"});

  definicao.method(
      "ValidarSenhaCertificado",
      std::function<bool(TZYNMetodos&, const std::string&, const std::string&, rpc::Out<std::string>&)>(
          [c](TZYNMetodos&, const std::string& prSerialCertificado, const std::string& prSenhaCertificado,
              rpc::Out<std::string>& prMensagemErro) {
            // The out parameter is cleared first, so a value the caller passed in never comes back
            // when validation writes no message.
            prMensagemErro.value.clear();
            return c->sign()->ValidarSenhaCertificado(prSerialCertificado, prSenhaCertificado,
                                                      prMensagemErro.value);
          }),
      {"prSerialCertificado", "prSenhaCertificado", "prMensagemErro"});

  // The older company lookup answers none without reading (its reads cannot
  // change the answer), so the expiry is always -1 once the database opens.
  definicao.method("GetDataValidadeCertificado",
                   std::function<LocalDateTime(TZYNMetodos&, int32_t, int32_t)>(
                       [c](TZYNMetodos& m, int32_t prCodEmp, int32_t prSiteGov) {
                         remote_methods::SecaoPID secao(m.util(), "TZYNMetodos.GetDataValidadeCertificado");
                         // Each call opens its own connection on databaseLogs, and it is released
                         // when the lambda returns.
                         TSQLConnectionZYN conexao(c->globais.deps().databaseLogs);
                         c->globais.deps().connectDb.ConnectDB(conexao);
                         const auto certificado = GetCertificado(prCodEmp, conexao, prSiteGov);
                         return certificado ? certificado->DataDeValidade() : fromOleDate(-1.0);
                       }),
                   {"prCodEmp", "prSiteGov"});

  // Deletes the service account's store files of that serial (case ignored);
  // an empty serial deletes nothing.
  definicao.method(
      "RemoverCertificadoContaServico",
      std::function<void(TZYNMetodos&, const std::string&)>([c](TZYNMetodos&, const std::string& prSerial) {
        if (prSerial.empty()) return;
        const std::string serial = upperAscii(prSerial);
        // Only the CurrentUser store is searched; entries with no backing file are skipped, and
        // every matching file is removed, not just the first.
        for (const platform::EntradaCertificado& e : c->armazem.enumerar(platform::LocalStore::CurrentUser)) {
          if (!e.arquivo.empty() && GetSerialNumber(e.certificado.get()) == serial)
            c->armazem.removerArquivo(e.arquivo);
        }
      }),
      {"prSerial"});

  // Registering the dashboards here means this single call installs both groups of methods.
  registerDashboards(registry, globais);
}

}  // namespace zyn::gov_portals
