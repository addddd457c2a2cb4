#pragma once
// The machine's certificate stores, standing in for the Windows "My" stores
// of the current user and of the local machine: a folder ([CERTIFICADOS]
// PASTA, default <base>/certificados) with one subfolder per store,
// "CURRENT_USER" and "LOCAL_MACHINE". The administrator drops the files in:
// - "*.pfx" / "*.p12" as issued, their password in the secret
//   "CERTIFICADO_SENHA.<file name>" (none: the empty password); the entry is
//   the certificate the file's private key matches;
// - "*.cer" / "*.crt" / "*.pem": a certificate without its key.
// A PFX that group or others may read, or that does not open, is left out
// and logged once. Hardware tokens (A3) have no counterpart here.
//
// PKCS#12 work runs with the store's own OpenSSL library context (default
// and legacy providers) as the thread's default, so files exported with the
// old RC2-40 cipher load while the process's default context stays without
// the legacy provider.
//
// One object per process, made by the start-up. Its lock guards the PFX
// cache, the log-once list and the in-memory entries; it is a leaf.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"

struct x509_st;
struct evp_pkey_st;
struct ossl_lib_ctx_st;

namespace zyn::platform {

// The certificate layer's failures; their class names reach the clients.
ZYN_DECLARE_EXCEPTION(ExceptionCertificadoZYN, Exception);
ZYN_DECLARE_EXCEPTION(ExceptionCertificadoNaoEncontrado, ExceptionCertificadoZYN);
ZYN_DECLARE_EXCEPTION(ExceptionPFXNaoEncontrado, ExceptionCertificadoZYN);
ZYN_DECLARE_EXCEPTION(ExceptionA3NaoPlugado, ExceptionCertificadoZYN);
ZYN_DECLARE_EXCEPTION(ExceptionSenhaIncorreta, ExceptionCertificadoZYN);
ZYN_DECLARE_EXCEPTION(ExceptionCertificadoVencido, ExceptionCertificadoZYN);

// The two stores; the values are the ordinals the stores' error message
// names.
enum class LocalStore : int { LocalMachine = 1, CurrentUser = 2 };

// A certificate as a store hands it out. Certificate and key are shared:
// whoever holds the entry keeps them (and the library context they were
// made in) alive.
struct EntradaCertificado {
  std::shared_ptr<x509_st> certificado;
  std::shared_ptr<evp_pkey_st> chave;  // none: the key is not here
  std::filesystem::path arquivo;       // empty for an in-memory entry
};

// OpenSSL's last error of the thread as the Windows programs gave the
// system's: its number, a carriage return and its text. Clears the queue.
std::string ultimoErroOpenSSL();

// Makes the store's library context the thread's default for its lifetime.
class ContextoPadraoOpenSSL {
 public:
  explicit ContextoPadraoOpenSSL(ossl_lib_ctx_st* contexto);
  ~ContextoPadraoOpenSSL();
  ContextoPadraoOpenSSL(const ContextoPadraoOpenSSL&) = delete;
  ContextoPadraoOpenSSL& operator=(const ContextoPadraoOpenSSL&) = delete;

 private:
  ossl_lib_ctx_st* anterior_;
};

class ArmazemCertificados {
 public:
  static constexpr std::string_view kPrefixoSenha = "CERTIFICADO_SENHA.";

  struct Opcoes {
    std::filesystem::path pasta;
    // A secret by name; none when the secrets file does not hold it.
    std::function<std::optional<std::string>(std::string_view)> segredo;
    // Where the left-out files are reported; none: not reported.
    std::function<void(std::string_view)> log;
  };

  // Creates the folder (0700) when it is missing.
  explicit ArmazemCertificados(Opcoes opcoes);
  ~ArmazemCertificados();
  ArmazemCertificados(const ArmazemCertificados&) = delete;
  ArmazemCertificados& operator=(const ArmazemCertificados&) = delete;

  static std::string_view nomeStore(LocalStore local);
  std::filesystem::path pastaStore(LocalStore local) const;

  // The store's entries: its files in file-name order, then (local machine)
  // the in-memory ones. A missing folder is an empty store; one that cannot
  // be read raises ExceptionCertificadoZYN "Erro ao abrir StoreName: My
  // Location: " + the location's ordinal.
  std::vector<EntradaCertificado> enumerar(LocalStore local);

  // The certificate of a PFX file and its key. The password is checked
  // against the file on every call; the import is kept per path and content
  // (SHA-256), so a file replaced under its path is imported again.
  EntradaCertificado carregarPfx(const std::filesystem::path& arquivo, std::string_view senha);
  // The same for a PFX held in memory (no file is written).
  EntradaCertificado carregarPfxDados(const std::string& dados, std::string_view senha);
  // How many PFX imports ran (the cache's misses).
  int importacoes() const;

  // The in-memory entries of the local machine's store, seen by this
  // process only.
  void instalar(EntradaCertificado entrada);
  // Removes the in-memory entries of that certificate; whether one was.
  bool desinstalar(const x509_st* certificado);
  // Deletes a store file; whether it was there.
  bool removerArquivo(const std::filesystem::path& arquivo);

  // The store's library context (default and legacy providers).
  ossl_lib_ctx_st* contexto() const { return contexto_.get(); }

  // Reports a left-out entry once per key for the life of the store, as the
  // files the store itself cannot read are.
  void logUmaVez(const std::string& chave, std::string_view texto);

 private:
  EntradaCertificado importar(const std::string& dados, std::string_view senha,
                              const std::string& chaveCache);
  std::optional<EntradaCertificado> lerArquivo(const std::filesystem::path& arquivo);

  Opcoes opcoes_;
  std::shared_ptr<ossl_lib_ctx_st> contexto_;
  mutable std::mutex lock_;
  std::map<std::string, EntradaCertificado> cachePfx_;  // path + "\n" + SHA-256 of the content
  std::set<std::string> logados_;
  std::vector<EntradaCertificado> emMemoria_;
  int importacoes_ = 0;
};

}  // namespace zyn::platform
