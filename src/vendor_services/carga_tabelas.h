#pragma once
// The remotable types of the maker's table-load SOAP service
// (CargaTabelasSoap: the official payroll tables for a reference month,
// version download locations, a postal-code lookup). Nothing in this server
// calls the service, so only the types stand here, their fields in the
// service's order; text fields follow the specified-flag rule of the portal
// types (veltra_soap.h): written only once assigned.

#include <cstdint>
#include <optional>
#include <string>

namespace zyn::vendor_services {

struct WebDown {
  int32_t LocalServer = 0;
  std::optional<std::string> Servidor, Usuario, Senha, Path, Erro;
};

struct Retorno {
  std::optional<std::string> Mensagem;
  bool Ok = false;
};

struct TabelaSF {
  std::optional<std::string> Erro, Referencia;
  double Base1 = 0, Base2 = 0, Base3 = 0, Base4 = 0, Base5 = 0;
  double Valor1 = 0, Valor2 = 0, Valor3 = 0, Valor4 = 0, Valor5 = 0;

  // "TabelaSF: ", "Competência: " + Referencia, "BaseN: " + BaseN +
  // " - ValorN: " + ValorN for the five brackets (the system's number
  // format), an empty line and "Erro: " + Erro, joined by CR.
  std::string ToString() const;
};

struct TabelaINSS {
  std::optional<std::string> Erro, Referencia;
  double Salref = 0, MinimoGPS = 0;
  double Faixa1 = 0, Faixa2 = 0, Faixa3 = 0, Faixa4 = 0, Faixa5 = 0, Faixa6 = 0;
  double Aliq1 = 0, Aliq2 = 0, Aliq3 = 0, Aliq4 = 0, Aliq5 = 0, Aliq6 = 0;
  double Parcela1 = 0, Parcela2 = 0, Parcela3 = 0, Parcela4 = 0, Parcela5 = 0, Parcela6 = 0;
};

struct TabelaSalarioMinimo {
  std::optional<std::string> Erro, Referencia;
  double Valor = 0;
};

struct TabelaIR {
  std::optional<std::string> Erro;
  double ValorDependente = 0;
  std::optional<std::string> Referencia;
  double DescontoMinimo = 0, RedutorBase = 0;
  bool AcumularDarfIR = false;
  double Faixa1 = 0, Faixa2 = 0, Faixa3 = 0, Faixa4 = 0, Faixa5 = 0, Faixa6 = 0;
  double Aliq1 = 0, Aliq2 = 0, Aliq3 = 0, Aliq4 = 0, Aliq5 = 0, Aliq6 = 0;
  double Parcela1 = 0, Parcela2 = 0, Parcela3 = 0, Parcela4 = 0, Parcela5 = 0, Parcela6 = 0;
};

}  // namespace zyn::vendor_services
