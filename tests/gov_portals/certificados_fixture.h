#pragma once
// The kit's certificates in a store folder of the test's own, on a clock
// fixed at local noon of today (so "later today" and "10 s ago" stay on the
// same day).

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/text/datetime.h"
#include "gov_portals/util_certificado.h"
#include "platform/certificate_store.h"
#include "support/certificados_kit.h"
#include "support/temp_dir.h"

namespace zyn::gov_portals::test {

namespace fs = std::filesystem;
using zyn::test::CertificadoGerado;
using zyn::test::KitCertificados;
using zyn::test::PedidoCertificado;

inline constexpr const char* kCnpj = "12345678000199";
inline constexpr const char* kCnEmpresa = "EMPRESA TESTE:12345678000199";

// The certificate of a PEM file.
inline std::shared_ptr<X509> lerCertificado(const fs::path& pem) {
  FILE* f = std::fopen(pem.c_str(), "r");
  X509* x = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f != nullptr) std::fclose(f);
  return std::shared_ptr<X509>(x, X509_free);
}

class KitFixture {
 public:
  explicit KitFixture(const zyn::test::TempDir& dir) : kit(dir), dir_(dir) {}

  // The company's e-CNPJ with serial 0x8001, valid for a year.
  PedidoCertificado empresa(std::string nome = "empresa", long serial = 0x8001) const {
    PedidoCertificado p;
    p.nome = std::move(nome);
    p.subject = {
        {"CN", kCnEmpresa}, {"O", "EMPRESA TESTE, LTDA"}, {"2.5.4.97", "NTRBR-12345678000199"}, {"C", "BR"}};
    p.outrosNomes = {zyn::test::outroNomeCnpj(kCnpj)};
    p.serial = serial;
    p.notAfter = base + std::chrono::hours(24 * 365);
    return p;
  }
  CertificadoGerado gerar(const PedidoCertificado& p) const { return kit.gerar(p); }
  // A store file: the PEM copied (0600) as `arquivo` in the store's folder.
  fs::path copiar(const fs::path& origem, platform::LocalStore local, const std::string& arquivo) const {
    const fs::path destino = pasta / std::string(platform::ArmazemCertificados::nomeStore(local)) / arquivo;
    fs::create_directories(destino.parent_path());
    fs::copy_file(origem, destino, fs::copy_options::overwrite_existing);
    ::chmod(destino.c_str(), 0600);
    return destino;
  }
  fs::path pfx(const CertificadoGerado& c, platform::LocalStore local, const std::string& arquivo,
               const std::string& senha, bool legacy = false) const {
    const fs::path destino = pasta / std::string(platform::ArmazemCertificados::nomeStore(local)) / arquivo;
    KitCertificados::pfx(c, senha, destino, legacy);
    return destino;
  }

  KitCertificados kit;
  const std::chrono::system_clock::time_point base = zyn::test::meioDiaLocalDeHoje();
  FakeClock clock{toLocal(base)};

 private:
  const zyn::test::TempDir& dir_;

 public:
  fs::path pasta = dir_ / "certificados";
};

// The test's folder, made before the kit that writes into it.
struct PastaTeste {
  zyn::test::TempDir dir;
};

// The stores over the kit's folder, with the secrets and the log of the test.
class StoreFixture : public ::testing::Test, public PastaTeste, public KitFixture {
 protected:
  StoreFixture() : KitFixture(dir) {}

  platform::ArmazemCertificados& armazem() {
    if (!armazem_) {
      platform::ArmazemCertificados::Opcoes o;
      o.pasta = pasta;
      o.segredo = [this](std::string_view nome) -> std::optional<std::string> {
        const auto it = segredos.find(std::string(nome));
        if (it == segredos.end()) return std::nullopt;
        return it->second;
      };
      o.log = [this](std::string_view texto) {
        std::lock_guard lock(mutex_);
        logs.emplace_back(texto);
      };
      armazem_ = std::make_unique<platform::ArmazemCertificados>(std::move(o));
    }
    return *armazem_;
  }
  std::vector<std::string> logados() {
    std::lock_guard lock(mutex_);
    return logs;
  }

  std::map<std::string, std::string> segredos;

 private:
  std::mutex mutex_;
  std::vector<std::string> logs;
  std::unique_ptr<platform::ArmazemCertificados> armazem_;
};

}  // namespace zyn::gov_portals::test
