/*
 * Keeps certificates in a folder with one subfolder per location. enumerar lists a location's
 * files sorted by name and reads each through lerArquivo, either as a PFX/P12 opened with a
 * password from the secret callback or as a PEM/DER certificate. For LocalMachine it also appends
 * the entries installed in memory. PFX data goes through importar, which checks the password and
 * then caches the parsed entry under the file path (or "memoria") plus the content's SHA-256, so
 * the same content is parsed once. All OpenSSL work runs in the store's own library context, which
 * ContextoPadraoOpenSSL makes the default during a call. lock_ guards the cache, the in-memory
 * list, the counter and the set of logged keys.
 */
#include "platform/certificate_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/text/text.h"

namespace zyn::platform {

namespace fs = std::filesystem;

namespace {

std::string lerBytes(const fs::path& arquivo) {
  std::ifstream in(arquivo, std::ios::binary);
  // Reads the whole file, binary, into one string. A file that cannot be opened raises
  // EInOutError.
  if (!in) throw EInOutError("Não foi possível ler " + arquivo.string());
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The content's SHA-256, raw: it only tells files apart in the cache's keys.
std::string sha256(const std::string& dados) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // For SHA-256, n comes back as 32, so the key part is always 32 raw bytes.
  EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), n);
}

template <class T, void (*Free)(T*)>
struct FreeWith {
  // Lets unique_ptr free the object with OpenSSL's own free function.
  void operator()(T* p) const { Free(p); }
};
using Pkcs12Ptr = std::unique_ptr<PKCS12, FreeWith<PKCS12, PKCS12_free>>;

// Shares the library context with the objects made in it, so none outlives it.
EntradaCertificado compartilha(X509* certificado, EVP_PKEY* chave, const std::shared_ptr<OSSL_LIB_CTX>& ctx) {
  EntradaCertificado e;
  // Each deleter holds a copy of the context's shared_ptr. The context is then freed only after
  // the last certificate and key made in it.
  e.certificado.reset(certificado, [ctx](X509* c) { X509_free(c); });
  // A null key leaves e.chave empty, as for certificate-only files.
  if (chave != nullptr) e.chave.reset(chave, [ctx](EVP_PKEY* k) { EVP_PKEY_free(k); });
  return e;
}

// Callers pass the extension already lowered, so ".PFX" and ".P12" match as well.
bool ehPfx(const std::string& extensao) { return extensao == ".pfx" || extensao == ".p12"; }
bool ehCertificado(const std::string& extensao) {
  return extensao == ".cer" || extensao == ".crt" || extensao == ".pem";
}

}  // namespace

std::string ultimoErroOpenSSL() {
  // Takes the newest queued error and formats it into 256 bytes, cutting longer text. It then
  // clears the queue, so a later failure does not report this one. The result is "code\rtext".
  const unsigned long codigo = ERR_peek_last_error();
  char texto[256] = {};
  ERR_error_string_n(codigo, texto, sizeof texto);
  ERR_clear_error();
  return std::to_string(codigo) + "\r" + texto;
}

ContextoPadraoOpenSSL::ContextoPadraoOpenSSL(OSSL_LIB_CTX* contexto)
    : anterior_(OSSL_LIB_CTX_set0_default(contexto)) {}
ContextoPadraoOpenSSL::~ContextoPadraoOpenSSL() { OSSL_LIB_CTX_set0_default(anterior_); }

ArmazemCertificados::ArmazemCertificados(Opcoes opcoes) : opcoes_(std::move(opcoes)) {
  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  if (ctx == nullptr) throw ExceptionCertificadoZYN("OSSL_LIB_CTX_new: " + ultimoErroOpenSSL());
  // Owned before the providers load, so a throw below still frees the context.
  contexto_.reset(ctx, [](OSSL_LIB_CTX* c) { OSSL_LIB_CTX_free(c); });
  // Both providers are required. The legacy one supplies the older ciphers that many PFX files are
  // encrypted with.
  if (OSSL_PROVIDER_load(ctx, "default") == nullptr || OSSL_PROVIDER_load(ctx, "legacy") == nullptr)
    throw ExceptionCertificadoZYN("OSSL_PROVIDER_load: " + ultimoErroOpenSSL());
  std::error_code ec;
  // Made only when a folder is configured and absent, with errors ignored. Mode 0700 is set only
  // on creation, so an existing folder's mode is left as it is.
  if (!opcoes_.pasta.empty() && !fs::exists(opcoes_.pasta, ec)) {
    fs::create_directories(opcoes_.pasta, ec);
    ::chmod(opcoes_.pasta.c_str(), 0700);
  }
}

ArmazemCertificados::~ArmazemCertificados() = default;

std::string_view ArmazemCertificados::nomeStore(LocalStore local) {
  return local == LocalStore::LocalMachine ? "LOCAL_MACHINE" : "CURRENT_USER";
}

fs::path ArmazemCertificados::pastaStore(LocalStore local) const {
  return opcoes_.pasta / std::string(nomeStore(local));
}

std::vector<EntradaCertificado> ArmazemCertificados::enumerar(LocalStore local) {
  const fs::path pasta = pastaStore(local);
  std::vector<std::string> nomes;
  if (DIR* dir = ::opendir(pasta.c_str())) {
    while (dirent* d = ::readdir(dir)) {
      const std::string nome = d->d_name;
      if (nome != "." && nome != "..") nomes.push_back(nome);
    }
    ::closedir(dir);
  } else if (errno != ENOENT) {
    throw ExceptionCertificadoZYN("Erro ao abrir StoreName: My Location: " +
                                  std::to_string(static_cast<int>(local)));
  }
  // Sorted because readdir's order is unspecified, so enumeration order stays stable.
  std::sort(nomes.begin(), nomes.end());

  std::vector<EntradaCertificado> entradas;
  for (const std::string& nome : nomes) {
    if (auto e = lerArquivo(pasta / nome)) entradas.push_back(std::move(*e));
  }
  // Installed entries appear only under LocalMachine, after the files.
  if (local == LocalStore::LocalMachine) {
    std::lock_guard lock(lock_);
    entradas.insert(entradas.end(), emMemoria_.begin(), emMemoria_.end());
  }
  return entradas;
}

std::optional<EntradaCertificado> ArmazemCertificados::lerArquivo(const fs::path& arquivo) {
  const std::string extensao = lowerAscii(arquivo.extension().string());
  struct stat st {};
  // stat follows links, and anything that is not a regular file is skipped without a log line.
  if (::stat(arquivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (ehPfx(extensao)) {
    // A PFX must be owned by the effective user and give no group or other access. Mode 0640 is
    // refused, since 0640 & 077 = 040.
    if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
      logUmaVez(arquivo.string() + "\npermissao",
                "Certificado ignorado: o arquivo " + arquivo.string() +
                    " deve pertencer ao usuário do servidor e não pode ser lido por outros usuários");
      return std::nullopt;
    }
    // The secret is looked up as kPrefixoSenha plus the file name. With no callback or no value,
    // the empty password is used, which importar also tries as none.
    const std::string segredo = std::string(kPrefixoSenha) + arquivo.filename().string();
    const std::string senha = opcoes_.segredo ? opcoes_.segredo(segredo).value_or("") : "";
    try {
      EntradaCertificado e = carregarPfx(arquivo, senha);
      e.arquivo = arquivo;
      return e;
    } catch (const std::exception& e) {
      // Logged once per path and message, so the same failure is not repeated on every
      // enumeration.
      logUmaVez(arquivo.string() + "\n" + e.what(),
                "Certificado ignorado: o arquivo " + arquivo.string() + " não abriu: " + e.what());
      return std::nullopt;
    }
  }
  if (!ehCertificado(extensao)) return std::nullopt;
  std::string dados;
  try {
    dados = lerBytes(arquivo);
  } catch (const std::exception& e) {
    logUmaVez(arquivo.string() + "\n" + e.what(), e.what());
    return std::nullopt;
  }
  X509* certificado = nullptr;
  {
    // PEM is tried first, then DER. ERR_clear_error drops the queued PEM failure when DER
    // succeeds, or both failures.
    ContextoPadraoOpenSSL padrao(contexto_.get());
    BIO* bio = BIO_new_mem_buf(dados.data(), static_cast<int>(dados.size()));
    certificado = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (certificado == nullptr) {
      const auto* p = reinterpret_cast<const unsigned char*>(dados.data());
      certificado = d2i_X509(nullptr, &p, static_cast<long>(dados.size()));
    }
    ERR_clear_error();
  }
  if (certificado == nullptr) {
    logUmaVez(arquivo.string() + "\ninvalido",
              "Certificado ignorado: o arquivo " + arquivo.string() + " não contém um certificado");
    return std::nullopt;
  }
  EntradaCertificado e = compartilha(certificado, nullptr, contexto_);
  e.arquivo = arquivo;
  return e;
}

EntradaCertificado ArmazemCertificados::carregarPfx(const fs::path& arquivo, std::string_view senha) {
  const std::string dados = lerBytes(arquivo);
  // A changed file gets a new key because its hash differs. removerArquivo drops keys by the
  // "path\n" prefix.
  return importar(dados, senha, arquivo.string() + "\n" + sha256(dados));
}

EntradaCertificado ArmazemCertificados::carregarPfxDados(const std::string& dados, std::string_view senha) {
  // In-memory data is keyed only by "memoria" and its hash, so identical bytes share one entry
  // whatever their source.
  return importar(dados, senha, "memoria\n" + sha256(dados));
}

EntradaCertificado ArmazemCertificados::importar(const std::string& dados, std::string_view senha,
                                                 const std::string& chaveCache) {
  ContextoPadraoOpenSSL padrao(contexto_.get());
  const auto* p = reinterpret_cast<const unsigned char*>(dados.data());
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(dados.size())));
  if (!p12) {
    ERR_clear_error();
    throw ExceptionCertificadoZYN("PFXDataToCertContextWinApi: DadosPFX informado não são válidos");
  }
  // An empty password is also tried as none, as the files' makers differ.
  const std::string texto(senha);
  const char* usada = texto.c_str();
  // The MAC check proves the password before anything is parsed. An empty password that fails is
  // tried once more as no password; if that succeeds, nullptr is used for parsing.
  if (PKCS12_verify_mac(p12.get(), usada, static_cast<int>(texto.size())) != 1) {
    if (!texto.empty() || PKCS12_verify_mac(p12.get(), nullptr, 0) != 1) {
      ERR_clear_error();
      throw ExceptionSenhaIncorreta(
          "O arquivo PFX não pode ser usado porque a senha errada foi apresentada.");
    }
    usada = nullptr;
  }
  {
    std::lock_guard lock(lock_);
    // The cache is consulted only after the password check, so a cached entry is never answered
    // for a wrong password.
    if (auto it = cachePfx_.find(chaveCache); it != cachePfx_.end()) return it->second;
  }

  EVP_PKEY* chave = nullptr;
  X509* certificado = nullptr;
  STACK_OF(X509)* outros = nullptr;
  if (PKCS12_parse(p12.get(), usada, &chave, &certificado, &outros) != 1)
    throw ExceptionCertificadoZYN("PFXDataToCertContextWinApi: Falha em \"PFXImportCertStore\" Erro: " +
                                  ultimoErroOpenSSL());
  // The certificate the key belongs to: the one the file marks, else the
  // first of the others that matches.
  if (chave != nullptr && (certificado == nullptr || X509_check_private_key(certificado, chave) != 1)) {
    X509_free(certificado);
    certificado = nullptr;
    for (int i = 0; outros != nullptr && i < sk_X509_num(outros); ++i) {
      X509* c = sk_X509_value(outros, i);
      if (X509_check_private_key(c, chave) == 1) {
        X509_up_ref(c);
        certificado = c;
        break;
      }
    }
  }
  sk_X509_pop_free(outros, X509_free);
  ERR_clear_error();
  // A file with certificates but no matching key fails here, and whatever was found is freed.
  if (chave == nullptr || certificado == nullptr) {
    X509_free(certificado);
    EVP_PKEY_free(chave);
    throw ExceptionCertificadoZYN(
        "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");
  }
  EntradaCertificado e = compartilha(certificado, chave, contexto_);
  // Parsing runs outside the lock. If two callers import the same data at once, both count, and
  // emplace keeps the entry stored first.
  std::lock_guard lock(lock_);
  ++importacoes_;
  cachePfx_.emplace(chaveCache, e);
  return e;
}

int ArmazemCertificados::importacoes() const {
  std::lock_guard lock(lock_);
  // Counts parses that reached the cache, not cache hits.
  return importacoes_;
}

void ArmazemCertificados::instalar(EntradaCertificado entrada) {
  // The path is cleared, so an installed entry is not tied to a file.
  entrada.arquivo.clear();
  std::lock_guard lock(lock_);
  emMemoria_.push_back(std::move(entrada));
}

bool ArmazemCertificados::desinstalar(const X509* certificado) {
  std::lock_guard lock(lock_);
  const auto antes = emMemoria_.size();
  // Every in-memory entry equal to the certificate under X509_cmp is removed. The result tells
  // whether any was.
  std::erase_if(emMemoria_,
                [&](const EntradaCertificado& e) { return X509_cmp(e.certificado.get(), certificado) == 0; });
  return emMemoria_.size() != antes;
}

bool ArmazemCertificados::removerArquivo(const fs::path& arquivo) {
  std::error_code ec;
  // Errors are ignored, and false means nothing was removed. The file's cache keys are dropped
  // either way.
  const bool removido = fs::remove(arquivo, ec);
  std::lock_guard lock(lock_);
  const std::string prefixo = arquivo.string() + "\n";
  std::erase_if(cachePfx_, [&](const auto& par) { return par.first.starts_with(prefixo); });
  return removido;
}

void ArmazemCertificados::logUmaVez(const std::string& chave, std::string_view texto) {
  {
    std::lock_guard lock(lock_);
    // A key already in logados_ is not logged again. The log call itself runs outside the lock.
    if (!logados_.insert(chave).second) return;
  }
  if (opcoes_.log) opcoes_.log(texto);
}

}  // namespace zyn::platform
