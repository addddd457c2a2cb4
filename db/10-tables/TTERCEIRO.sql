/* Participants (customers, suppliers); 999999 is a placeholder. */
CREATE TABLE TTERCEIRO (
  BDCODTER           INTEGER NOT NULL,
  BDIAT_INC_ATU_PUSH BOOLEAN,  -- its data must go to the portal on the next exchange
  BDDATAATU          DATE,     -- last refresh of its data
  CONSTRAINT PK_TTERCEIRO PRIMARY KEY (BDCODTER)
);
