#pragma once
// Small classes that several server subsystems share: a string list that keeps
// an integer key per item, the last day of a month, and the certificate
// queries answered by the local signing server. The in-memory key makers
// live with the rest of key allocation (remote_methods/keys/key_makers.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/exceptions.h"

namespace zyn {

// A key counter would pass the 32-bit range.
ZYN_DECLARE_EXCEPTION(EIntOverflow, Exception);

// A string list whose items each carry a 32-bit key. Lookups ignore the case
// of Latin letters, as the run time's string list does by default.
class TStringListChave {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  // Appends an item with key 0 and answers its index.
  int Add(std::string_view text);
  // The first item of that text, -1 when none.
  int IndexOf(std::string_view text) const;
  // EStringListError "List index out of bounds (%d)" outside the list.
  const std::string& Strings(int index) const;
  void Clear() { items_.clear(); }

  // EStringListError "O índice (%d) está fora dos limites!" unless
  // 0 <= Index < Count().
  int32_t GetChave(int Index) const;
  void SetChave(int Index, int32_t Value);

 private:
  void checkChaveIndex(int index) const;

  struct Item {
    std::string text;
    int32_t chave = 0;
  };
  std::vector<Item> items_;
};

// 31, 30, or for February 29 in leap years and 28 otherwise; 0 for a month
// outside 1 to 12.
int UltimoDiaMes(int prMes, int prAno);

// The local signing server (127.0.0.1:19541, DataSnap context "datasnap/"),
// a program of its own. Each call opens its own connection. When nothing
// listens there (connection refused) the queries answer false or the empty
// text, with an empty message; every other failure raises, and AssinarPDF
// raises the refusal too.
class ICertificadosSignZYN {
 public:
  virtual ~ICertificadosSignZYN() = default;
  // Whether the password opens the certificate of that serial number; the
  // server's message comes back in prMensagemErro (emptied first).
  virtual bool ValidarSenhaCertificado(std::string_view prSerialCertificado,
                                       std::string_view prSenhaCertificado, std::string& prMensagemErro) = 0;
  // The signing server's information on the certificate with that name.
  virtual std::string GetCertificadoSerialPorNome(std::string_view prNome) = 0;
  // The same for the first certificate whose name matches.
  virtual std::string GetPrimeiroCertificadoSerialPorNome(std::string_view prNome) = 0;
  // The signing server's list of the machine's certificates.
  virtual std::string GetListaCertificadosServidor() = 0;
  // Signs a PDF; the signing server's answer, passed through.
  virtual std::string AssinarPDF(const std::string& prNomeTela, const std::string& prArquivo,
                                 const std::string& prDadosCertificados) = 0;
};

}  // namespace zyn
