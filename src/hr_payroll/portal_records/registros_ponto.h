#pragma once
// The portal records of time and attendance: the daily time-card entry,
// the deletions of time-card days and of holidays, the monthly time-clock
// calculation of one worker with its schedule times, pay items and totals,
// and the status of that calculation.
//
// The calculation's three items accumulate: the caller fills an item and
// calls its GetString, which appends it to the item's arrayStr, and
// repeats; the record's GetString then writes the accumulated arrays into
// the record's JSON (numbers and the `oficial` literal unquoted) and
// empties them, so a second GetString without new items writes empty
// arrays and leaves the totals as marshalled.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hr_payroll/portal_records/json_php.h"

namespace zyn::hr_payroll::portal_records {

class Tjson_cartao_ponto_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_cartao_ponto_php)
};

class Tjson_cartao_ponto_exclusao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_cartao_ponto_exclusao_php)
};

class Tjson_feriado_exclusao_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_feriado_exclusao_php)
};

// An item of the time-clock calculation: what GetString appended so far.
// Clear leaves it; only ClearArray empties it. Not registered by name.
class TItemApuracaoPonto : public TObjetoJson {
 public:
  std::string& arrayStr() { return texto("arrayStr"); }
  const std::string& arrayStr() const { return texto("arrayStr"); }
  void ClearArray() { arrayStr().clear(); }
  // The accumulated body as the record writes it.
  virtual std::string GetStringArray() const = 0;

 protected:
  using TObjetoJson::TObjetoJson;
};

// The schedule times: `hora`, quoted, one per call.
class THorariosApuracaoPonto : public TItemApuracaoPonto {
 public:
  static const TDescricaoJson kDescricao;
  THorariosApuracaoPonto() : TItemApuracaoPonto(kDescricao) {}

  // Appends the current time (nothing when it is empty); the whole body.
  std::string GetString();
  std::string GetStringArray() const override { return arrayStr(); }
};

// The pay items: one object per call; Clear keeps `hora`.
class TVerbasApuracaoPonto : public TItemApuracaoPonto {
 public:
  static const TDescricaoJson kDescricao;
  TVerbasApuracaoPonto() : TItemApuracaoPonto(kDescricao) {}

  // Appends "{members}," (members neither empty nor "0.00"); the whole body.
  std::string GetString();
  std::string GetStringArray() const override;  // without the final ","
};

// The totals: `totalColuna` holds NAME=VALUE lines, `verbasAgrupadas` one
// "id;value" line per grouped pay item.
class TTotaisApuracaoPonto : public TItemApuracaoPonto {
 public:
  static const TDescricaoJson kDescricao;
  TTotaisApuracaoPonto() : TItemApuracaoPonto(kDescricao) {}

  std::vector<std::string>& totalColuna() { return lista("totalColuna"); }
  std::vector<std::string>& verbasAgrupadas() { return lista("verbasAgrupadas"); }

  // Appends one totals object; the whole body. A value that is no time
  // ("hh:mm"), no regional number and not "0,00" raises EConvertError and
  // nothing is appended.
  std::string GetString();
  std::string GetStringArray() const override;  // without the final ","
};

class Tjson_Apuracao_ponto_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_Apuracao_ponto_php)

  THorariosApuracaoPonto& horarios() { return static_cast<THorariosApuracaoPonto&>(objeto("horarios")); }
  TVerbasApuracaoPonto& verbas() { return static_cast<TVerbasApuracaoPonto&>(objeto("verbas")); }
  TTotaisApuracaoPonto& totais() { return static_cast<TTotaisApuracaoPonto&>(objeto("totais")); }

  // Only the filter takes effect; the other parameters are the callers'.
  static std::string GetSQLDados(int32_t prPersonalizacao, bool prDadosIniciais, bool prSomenteLeitura,
                                 std::string_view prFiltro);
  static std::string GetSQLDadosR() { return GetSQLDados(0, false, false, ""); }

  // The items' marshalled objects become their accumulated arrays (which
  // this empties), and the company, the worker and `oficial` lose their
  // quotes.
  void TrataParticularidadesNoGetString(std::string& prJSONString) const override;
};

class Tjson_Apuracao_ponto_status_php : public Tjson_php {
  ZYN_JSON_PHP_CLASSE(Tjson_Apuracao_ponto_status_php)
};

}  // namespace zyn::hr_payroll::portal_records
