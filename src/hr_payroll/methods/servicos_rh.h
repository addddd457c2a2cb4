#pragma once
// What the HR methods share beyond the unit's globals: the HR web portal's
// environment and the eSocial state. registerHrPayroll makes one object at
// the start-up; the registrations that publish the methods keep it, so it
// lives as long as the server's class registry.

#include "common/text/datetime.h"
#include "hr_payroll/methods/eventos_esocial.h"

namespace zyn::remote_methods {
class TServidorMetodosGlobais;
}

namespace zyn::hr_payroll {

class AmbienteTalvo;

class ServicosRH {
 public:
  // `portal`: none when the start-up made no portal environment; the
  // portal's methods then fail and the payslip sending waits on the
  // unit's clock and the system's sleeper.
  ServicosRH(remote_methods::TServidorMetodosGlobais& globais, AmbienteTalvo* portal);
  ServicosRH(const ServicosRH&) = delete;
  ServicosRH& operator=(const ServicosRH&) = delete;

  // Raises when the start-up made none.
  AmbienteTalvo& portal() const;
  EventosESocial& eventos() { return eventos_; }
  const Clock& clock() const { return clock_; }
  Sleeper& sleeper() const { return sleeper_; }

 private:
  AmbienteTalvo* portal_;
  SystemSleeper sistema_;
  const Clock& clock_;
  Sleeper& sleeper_;
  EventosESocial eventos_;
};

}  // namespace zyn::hr_payroll
