/* The eSocial event columns the HR services read: when an event is due to
   be sent (the totals count it as scheduled until then), and the date from
   which a contract change takes effect (the contract-change export looks
   for an event of the same contract, event date and effect date). */
ALTER TABLE VRH_ESOCIAL_TARQUIVO ADD BDDATAENVIAREVT TIMESTAMP;
ALTER TABLE VRH_ESOCIAL_TARQUIVO ADD BDDATAEFEITO DATE;
