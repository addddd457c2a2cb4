#pragma once
// Certificates of the Brazilian PKI's form, made at test time and signed by
// the CA of makeTestPki: RSA 2048 keys, subject names and the other names of
// the subject alternative name (e-CNPJ 2.16.76.1.3.3, e-CPF 2.16.76.1.3.1)
// as the tests ask, exact serials and end dates. PFX files come from the
// openssl program (default or -legacy export). Header-only: a test that uses
// it links OpenSSL's crypto library.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace zyn::test {

struct OutroNome {
  std::string oid;
  int tipo = V_ASN1_OCTET_STRING;  // or V_ASN1_PRINTABLESTRING, V_ASN1_UTF8STRING
  std::string valor;
};

struct PedidoCertificado {
  std::string nome;  // the files' base name
  // In encoded order; a field named "+X" joins the relative name before it.
  std::vector<std::pair<std::string, std::string>> subject;
  std::vector<OutroNome> outrosNomes;
  long serial = 0x1001;
  std::chrono::system_clock::time_point notAfter;
};

struct CertificadoGerado {
  std::filesystem::path pem;  // the certificate alone
  std::filesystem::path chave;
};

// The e-CNPJ other name of a company.
inline OutroNome outroNomeCnpj(std::string cnpj, int tipo = V_ASN1_OCTET_STRING) {
  return {"2.16.76.1.3.3", tipo, std::move(cnpj)};
}
// The e-CPF holder's data: birth date DDMMYYYY, CPF, then the rest.
inline OutroNome outroNomeTitular(std::string valor) {
  return {"2.16.76.1.3.1", V_ASN1_PRINTABLESTRING, std::move(valor)};
}

// Local noon of today: a moment whose neighbouring hours stay on the same day.
inline std::chrono::system_clock::time_point meioDiaLocalDeHoje() {
  const std::time_t agora = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&agora, &t);
  t.tm_hour = 12;
  t.tm_min = 0;
  t.tm_sec = 0;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class KitCertificados {
 public:
  explicit KitCertificados(const TempDir& dir) : dir_(dir), pki_(makeTestPki(dir)) {
    caCert_ = lerPem<X509>(pki_.caFile, [](FILE* f) { return PEM_read_X509(f, nullptr, nullptr, nullptr); });
    caKey_ = lerPem<EVP_PKEY>(dir / "ca.key",
                              [](FILE* f) { return PEM_read_PrivateKey(f, nullptr, nullptr, nullptr); });
    chave_.reset(EVP_RSA_gen(2048), EVP_PKEY_free);
    if (!chave_) throw std::runtime_error("RSA key");
    chavePem_ = dir / "titular.key";
    escreve(chavePem_, [&](FILE* f) {
      return PEM_write_PrivateKey(f, chave_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    ::chmod(chavePem_.c_str(), 0600);
  }

  const TestPki& pki() const { return pki_; }
  // The one key every kit certificate is made for.
  const std::filesystem::path& chave() const { return chavePem_; }

  CertificadoGerado gerar(const PedidoCertificado& p) const {
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), p.serial);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -2 * 86400L);
    ASN1_TIME_set(X509_getm_notAfter(x.get()), std::chrono::system_clock::to_time_t(p.notAfter));
    X509_NAME* nome = X509_get_subject_name(x.get());
    for (const auto& [campo, valor] : p.subject) {
      const bool mesmoConjunto = campo.starts_with("+");
      X509_NAME_add_entry_by_txt(nome, campo.c_str() + (mesmoConjunto ? 1 : 0), MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(valor.c_str()), -1, -1,
                                 mesmoConjunto ? -1 : 0);
    }
    X509_set_issuer_name(x.get(), X509_get_subject_name(caCert_.get()));
    X509_set_pubkey(x.get(), chave_.get());
    if (!p.outrosNomes.empty()) {
      GENERAL_NAMES* nomes = sk_GENERAL_NAME_new_null();
      for (const OutroNome& o : p.outrosNomes) {
        ASN1_STRING* s = ASN1_STRING_type_new(o.tipo);
        ASN1_STRING_set(s, o.valor.data(), static_cast<int>(o.valor.size()));
        ASN1_TYPE* tipo = ASN1_TYPE_new();
        ASN1_TYPE_set(tipo, o.tipo, s);
        GENERAL_NAME* g = GENERAL_NAME_new();
        GENERAL_NAME_set0_othername(g, OBJ_txt2obj(o.oid.c_str(), 1), tipo);
        sk_GENERAL_NAME_push(nomes, g);
      }
      X509_add1_ext_i2d(x.get(), NID_subject_alt_name, nomes, 0, X509V3_ADD_DEFAULT);
      GENERAL_NAMES_free(nomes);
    }
    if (X509_sign(x.get(), caKey_.get(), EVP_sha256()) == 0) throw std::runtime_error("X509_sign");
    CertificadoGerado g{dir_ / (p.nome + ".pem"), chavePem_};
    escreve(g.pem, [&](FILE* f) { return PEM_write_X509(f, x.get()); });
    return g;
  }

  // A PFX of the certificate and the key at `destino` (mode 0600), by the
  // openssl program; `legacy` exports with the old RC2-40 cipher.
  static void pfx(const CertificadoGerado& c, const std::string& senha, const std::filesystem::path& destino,
                  bool legacy = false) {
    std::filesystem::create_directories(destino.parent_path());
    std::vector<std::string> argv{"openssl",        "pkcs12",   "-export",        "-in",
                                  c.pem.string(),   "-inkey",   c.chave.string(), "-out",
                                  destino.string(), "-passout", "pass:" + senha};
    if (legacy) argv.push_back("-legacy");
    const ChildResult r = runChild(argv);
    if (r.exitCode != 0) throw std::runtime_error("openssl pkcs12: " + r.output);
    ::chmod(destino.c_str(), 0600);
  }

 private:
  template <class T, class Fn>
  static std::shared_ptr<T> lerPem(const std::filesystem::path& arquivo, Fn ler) {
    FILE* f = std::fopen(arquivo.c_str(), "r");
    if (f == nullptr) throw std::runtime_error("cannot open " + arquivo.string());
    T* objeto = ler(f);
    std::fclose(f);
    if (objeto == nullptr) throw std::runtime_error("cannot read " + arquivo.string());
    if constexpr (std::is_same_v<T, X509>)
      return std::shared_ptr<T>(objeto, X509_free);
    else
      return std::shared_ptr<T>(objeto, EVP_PKEY_free);
  }
  template <class Fn>
  static void escreve(const std::filesystem::path& arquivo, Fn escrever) {
    FILE* f = std::fopen(arquivo.c_str(), "w");
    if (f == nullptr || escrever(f) == 0) throw std::runtime_error("cannot write " + arquivo.string());
    std::fclose(f);
  }

  const TempDir& dir_;
  TestPki pki_;
  std::shared_ptr<X509> caCert_;
  std::shared_ptr<EVP_PKEY> caKey_;
  std::shared_ptr<EVP_PKEY> chave_;
  std::filesystem::path chavePem_;
};

}  // namespace zyn::test
