/* The eSocial event columns the HR services read: when an event is due to
   be sent (the totals count it as scheduled until then). */
ALTER TABLE VRH_ESOCIAL_TARQUIVO ADD BDDATAENVIAREVT TIMESTAMP;
