#pragma once
// The starters' slots of the scheduled threads: office finance, billing
// calculation (a singleton its accessor starts), payroll audit, the eSocial
// auditor (a singleton made suspended), eSocial events, balance sending and
// bank-return pickup (a new thread on each call).

namespace zyn::jobs {

class AmbienteTarefas;
struct SlotsThreads;

void preencheSlotsThreadsAgendadas(SlotsThreads& slots, AmbienteTarefas& ambiente);

}  // namespace zyn::jobs
