#pragma once
// The certificate registered for a client company (TCADCERTIFICADO, linked
// to companies by TCADCERTIFICADOVINC), ready for a portal client: an
// installed certificate loaded from the machine's stores, or the row's PFX.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/text/datetime.h"
#include "common/text/util_geral.h"

namespace zyn {
class TSQLConnectionZYN;
namespace platform {
class ArmazemCertificados;
}
}  // namespace zyn

namespace zyn::gov_portals {

// The government processes a registered certificate serves.
enum class TCertificadoProcesso {
  tcpeSocial,
  tcpReinf,
  tcpeCac,
  tcpPush,
  tcpSN,
  tcpFGTSDigital,
  tcpNFSe,
  tcpNFSeNacional
};
// Whose certificate is wanted.
enum class TCertificadoVinculo { tcvAmbos, tcvEmpresa, tcvContador, tcvEscritorio };

// What the lookup reads the stores and the stored secrets with.
struct AmbienteCertificados {
  platform::ArmazemCertificados& armazem;
  const Clock& clock;
  // CryptString's passphrase (the secrets file's, else the suite's own).
  std::string fraseCryptString;
};

// The statement of the company's certificates for a process and link kind.
std::string SQLCertificadoEmpresa(int32_t prCodEmp, TCertificadoProcesso prProcesso,
                                  TCertificadoVinculo prVinculo);

// The company's certificate for the process and link kind: the first row the
// database gives, or none when no row matches or TCADCERTIFICADO is empty.
// A failed read raises (never "no certificate"); an expired certificate
// raises ExceptionCertificadoVencido; the stores' failures pass on.
std::unique_ptr<TObjCertificado> GetCertificado(int32_t prCodEmp, TSQLConnectionZYN& prConexaoOuDAO,
                                                TCertificadoProcesso prProcesso,
                                                TCertificadoVinculo prVinculo,
                                                const AmbienteCertificados& ambiente);

// The older lookup by access-site code. Its company and accountant reads
// only lead to GetCertificadoSerialPorNome, which answers nothing here, so
// it answers none without reading.
std::unique_ptr<TObjCertificado> GetCertificado(int32_t prCodEmp, TSQLConnectionZYN& prConexao,
                                                int32_t prCodigoAceSiteGov);

std::string GetCertificadoSerialPorNome(std::string_view prNome);

}  // namespace zyn::gov_portals
