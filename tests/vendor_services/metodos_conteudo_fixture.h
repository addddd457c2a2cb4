#pragma once
// The content and branding methods behind a real remote-method server on a
// fresh database, with the office's row (code 1001, variant 3, crest 0),
// the bridge stand-in as the bridge and an image cache of their own.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/files/ini_file.h"
#include "common/net/http_client.h"
#include "remote_methods/metodos_fixture.h"
#include "remote_methods/product_names.h"
#include "support/json_args.h"
#include "support/servidor_metodos.h"
#include "vendor_services/conteudo_fixture.h"
#include "vendor_services/metodos_conteudo.h"
#include "vendor_services/vendor_services.h"

namespace zyn::vendor_services::test {

namespace fs = std::filesystem;
using remote_methods::test::InstalacaoTeste;
using zyn::rpc::RemoteException;

using zyn::test::n;
using zyn::test::s;
// Wraps a boolean as a JSON argument, like n and s do for numbers and strings.
inline JsonValue b(bool v) { return JsonValue::boolean(v); }

class MetodosConteudo : public zyn::test::ServidorMetodosFixture {
 protected:
  // The members bridge and inst are declared before globais, so both already exist when
  // dependencias() runs in this initialiser.
  MetodosConteudo() : globais(dependencias()) {}

  remote_methods::TServidorMetodosGlobais::Dependencies dependencias() {
    IniFile ini = IniFile::load(inst.layout().configFile());
    ini.write("BRIDGE", "HOST", "127.0.0.1");
    ini.writeInteger("BRIDGE", "HTTP_PORT", bridge.port());
    ini.save();
    return inst.dependencias();
  }

  void SetUp() override {
    // Must come first so that config and schema changes are in place before the row, the vendor
    // and the service use them.
    antesDeIniciar();
    inst.executar(
        "insert into TPERSONALIZACAO (BDCODIGO, BDPERSONALIZACAO, BDTPUN) values (1001, 'ESC', '3;0')");
    vendor = std::make_unique<VendorServices>(VendorServices::Dependencies{
        inst.pasta(), inst.config(), inst.secrets(), http, clock, nomes, [this] { return inst.conexao(); },
        [this](std::string_view m) { registraMensagem(m); }});
    globais.iniciarServico();
    iniciaServidorMetodos(globais,
                          {[this](rpc::ClassRegistry& r, remote_methods::TServidorMetodosGlobais& g) {
                            registerVendorServices(r, g, *vendor);
                          }});
    client = connect();
  }
  virtual void antesDeIniciar() {}

  // A method with no result answers with an empty list, and chamar turns that into a null
  // JsonValue. Otherwise it returns the last element.
  JsonValue chamar(std::string_view metodo, std::vector<JsonValue> args = {}) {
    auto r = client->call("TZYNMetodos", metodo, std::move(args));
    return r.empty() ? JsonValue() : r.back();  // a method without result answers nothing
  }
  std::string erro(std::string_view metodo, std::vector<JsonValue> args = {}) {
    try {
      chamar(metodo, std::move(args));
    } catch (const RemoteException& e) {
      return e.what();
    }
    // A recognisable text, so that comparing it with an expected message fails with a readable
    // difference.
    return "<no error>";
  }
  void imagem(const std::string& nome, const std::string& bytes) {
    fs::create_directories(inst.pasta() / "Wallpaper");
    std::ofstream(inst.pasta() / "Wallpaper" / nome, std::ios::binary) << bytes;
    // The cache sees only the files added here; writing the file alone does not make it visible to
    // the methods.
    vendor->wpWallpaperZYN().Add(inst.pasta() / "Wallpaper" / nome);
  }
  bool download() { return vendor->wpTThreadBridgeZYN_Download().load(); }
  // The service's message log, as the vendor services write it.
  void registraMensagem(std::string_view m) {
    // The vendor services log from the threads that serve calls, so every access goes under the
    // lock.
    std::lock_guard lock(mensagensLock_);
    mensagens_.emplace_back(m);
  }
  std::vector<std::string> mensagens() {
    std::lock_guard lock(mensagensLock_);
    // Returns a copy, so a test can compare it while logging goes on.
    return mensagens_;
  }

  zyn::test::BridgeStandIn bridge;
  ConteudoBridge conteudo{bridge};
  SystemClock clock;
  InstalacaoTeste inst{clock};
  remote_methods::TServidorMetodosGlobais globais;
  CurlHttpClient http{
      HttpClientOptions{{}, "/etc/ssl/certs", std::chrono::milliseconds(5000), std::chrono::seconds(10)}};
  TControleNomeSistema nomes;
  std::unique_ptr<VendorServices> vendor;
  std::unique_ptr<rpc::RpcClient> client;

 private:
  std::mutex mensagensLock_;
  std::vector<std::string> mensagens_;
};

}  // namespace zyn::vendor_services::test
