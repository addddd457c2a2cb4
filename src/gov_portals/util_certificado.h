#pragma once
// The certificate store as the server's code sees it: descriptions of the
// certificates of the machine's stores (platform/certificate_store.h), the
// listing the clients show, the loading of one certificate by serial or PFX
// file, and hashes and signatures with the loaded certificate's key.
//
// Certificates on hardware tokens (A3) cannot be reached on Linux: a
// certificate whose key is in its store entry is A1, one without a key
// raises ExceptionA3NaoPlugado where the hardware is tested, and no PIN is
// ever presented.

#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/datetime.h"
#include "common/text/json_helper.h"
#include "platform/certificate_store.h"

namespace zyn::gov_portals {

using platform::ExceptionA3NaoPlugado;
using platform::ExceptionCertificadoNaoEncontrado;
using platform::ExceptionCertificadoVencido;
using platform::ExceptionCertificadoZYN;
using platform::ExceptionPFXNaoEncontrado;
using platform::ExceptionSenhaIncorreta;

enum class TTipoCertificado { tpcDesconhecido, tpcA1, tpcA3, tpcPFX };
enum class TStoreLocation { slMemory, slLocalMachine, slCurrentUser, slActiveDirectory, slSmartCard };
enum class TSSLDgst { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };
enum class TSSLHashOutput { outHexa, outBase64, outBinary };

// --- what the platform's certificate calls gave the Windows programs ---

// The serial's DER INTEGER content bytes in upper-case hexadecimal, most
// significant first, a leading 00 sign byte kept (0x8001 -> "008001").
std::string GetSerialNumber(const x509_st* certificado);
// The names in the X.500 string form: relative names in encoded order joined
// by ", ", multi-valued ones by " + "; a value with separators, quotes, line
// breaks or edge blanks in double quotes, inner quotes doubled.
std::string GetSubjectName(const x509_st* certificado);
std::string GetIssuerName(const x509_st* certificado);
// NotAfter in local time.
LocalDateTime GetNotAfter(const x509_st* certificado);
// The holder's CNPJ (14 characters) or CPF (11) from the subject
// alternative name's other names, empty when neither is there. A personal
// value whose date cannot be read at either position raises EConvertError.
std::string GetTaxIDFromExtensions(const x509_st* certificado);
// Whether the key is on hardware: never here. Raises ExceptionA3NaoPlugado
// when the entry holds no key.
bool GetCertIsHardware(const platform::EntradaCertificado& entrada);
std::string CertToDERBase64(const x509_st* certificado);
// Two upper-case hexadecimal digits per byte.
std::string BinaryStringToHex(std::string_view bytes);

class TDadosCertificado {
 public:
  TDadosCertificado() { Clear(); }

  // Empties everything but CaminhoStore and the certificate.
  void Clear();
  // The description's pairs, all text; a tpcPFX certificate has no "Tipo".
  JsonValue ToJSON() const;

  const std::string& NumeroSerie() const { return FNumeroSerie_; }
  void setNumeroSerie(std::string v) { FNumeroSerie_ = std::move(v); }
  TTipoCertificado Tipo() const { return FTipo_; }
  void setTipo(TTipoCertificado v) { FTipo_ = v; }
  const std::string& Certificadora() const { return FCertificadora_; }
  const std::string& Documento() const { return FDocumento_; }
  void setDocumento(std::string v) { FDocumento_ = std::move(v); }
  LocalDateTime DataVenc() const { return FDataVenc_; }
  void setDataVenc(LocalDateTime v) { FDataVenc_ = v; }
  const std::string& IssuerName() const { return FIssuerName_; }
  void setIssuerName(std::string v);
  const std::string& RazaoSocial() const { return FRazaoSocial_; }
  const std::string& SubjectName() const { return FSubjectName_; }
  void setSubjectName(std::string v);
  std::string SubjectNameResumido() const;
  const std::string& CaminhoStore() const { return FCaminhoStore_; }
  void setCaminhoStore(std::string v) { FCaminhoStore_ = std::move(v); }
  const std::string& DERBase64() const { return FDER64base_; }
  void setDERBase64(std::string v) { FDER64base_ = std::move(v); }
  // The certificate the description was read from (shared, so it stays
  // usable as long as the description does).
  const platform::EntradaCertificado& GetCertContextWinApi() const { return FCertContext_; }
  void setCertContext(platform::EntradaCertificado v) { FCertContext_ = std::move(v); }
  TStoreLocation StoreLocation() const { return FStoreLocation_; }
  void setStoreLocation(TStoreLocation v) { FStoreLocation_ = v; }
  bool GetLocalMachine() const { return FStoreLocation_ == TStoreLocation::slLocalMachine; }

 private:
  std::string FNumeroSerie_;
  TTipoCertificado FTipo_ = TTipoCertificado::tpcDesconhecido;
  std::string FCertificadora_;
  std::string FDocumento_;
  LocalDateTime FDataVenc_;
  std::string FIssuerName_;
  std::string FRazaoSocial_;
  std::string FSubjectName_;
  std::string FCaminhoStore_;
  std::string FDER64base_;
  platform::EntradaCertificado FCertContext_;
  TStoreLocation FStoreLocation_ = TStoreLocation::slMemory;
};

// The holder name of a subject: after "CN=" up to ":", else up to ",".
std::string RazaoSocialDoSubject(std::string_view subject);
// The CN of a name, through the shared quoted field splitter.
std::string CNDoNome(std::string_view nome);

// One use of the stores: a listing, a load, a hash. Not shared between
// threads; the stores and their PFX cache are the start-up's.
class TGestaoCertificados {
 public:
  // Case-insensitive key order, as the lists sort.
  struct MenorSemCaixa {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using ListaCertificados = std::map<std::string, TDadosCertificado, MenorSemCaixa>;

  TGestaoCertificados(platform::ArmazemCertificados& armazem, const Clock& clock)
      : armazem_(armazem), clock_(clock) {}

  std::string DiretorioPFX;
  std::string NumeroSerie;
  std::string Senha;
  TDadosCertificado& Certificado() { return FCertificado_; }
  const ListaCertificados& ListaCertificadosValidos() const { return FListaCertificados_; }
  const ListaCertificados& ListaCertificadosVencidos() const { return FListaCertificadosVencidos_; }

  // Loads the certificate named by DiretorioPFX, else by NumeroSerie
  // (current user's store, then the local machine's); nothing when neither
  // is set or the same serial is already loaded.
  void CarregarCertificado();
  void CarregaListaCertificados(bool CheckIsHardware, bool RaiseA3Error, bool prIgnorarMaquina);
  // The valid certificates in key order, then, when asked, the expired ones.
  JsonValue GetListaToJSON(bool CheckIsHardware, bool prAddVencidos);
  // Both leave out a certificate whose holder data does not read (descreve).
  bool ExisteCertificadoInstaladoPorDocumento(std::string_view prDocumento, bool prIgnorarMaquina);
  static std::string GetCaminhoStoreFromNumeroSerie(platform::ArmazemCertificados& armazem,
                                                    const Clock& clock, std::string_view prNumeroSerie);

  // The digest of the data, or with Assina its RSA PKCS#1 v1.5 signature by
  // the loaded certificate's key (loaded first). The stream is read from its
  // start and left at its end; the list is its lines, each with CR LF, in
  // Windows-1252.
  std::string CalcHash(std::istream& AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina);
  std::string CalcHash(std::string_view BinaryString, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina);
  std::string CalcHash(const std::vector<std::string>& AStringList, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                       bool Assina);

  // The store of a location, opened for one step: its entries; FStoreName
  // names it.
  void AbirStore(TStoreLocation local);
  void FecharStore() { store_.reset(); }

 private:
  void GetCertContextInfo(TDadosCertificado& ADadosCertificado,
                          const platform::EntradaCertificado& ACertContext, TStoreLocation prStoreLocation,
                          bool CheckIsHardware);
  void processaStore(TStoreLocation local, bool CheckIsHardware, bool RaiseA3Error);
  // GetCertContextInfo for the listings: a certificate whose holder data
  // does not read (a date unreadable at both positions) is left out and
  // logged once through the store, as an unreadable file is, so one file
  // never fails the listing of every other; false then.
  bool descreve(TDadosCertificado& dados, const platform::EntradaCertificado& entrada, TStoreLocation local,
                bool CheckIsHardware);
  std::optional<platform::EntradaCertificado> procuraNoStore(TStoreLocation local, std::string_view serial);
  std::string calcHashStream(std::istream& AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida, bool Assina);

  platform::ArmazemCertificados& armazem_;
  const Clock& clock_;
  TDadosCertificado FCertificado_;
  std::optional<std::vector<platform::EntradaCertificado>> store_;
  std::string FStoreName_;
  ListaCertificados FListaCertificados_;
  ListaCertificados FListaCertificadosVencidos_;
};

}  // namespace zyn::gov_portals
