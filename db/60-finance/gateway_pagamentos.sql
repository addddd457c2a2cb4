/* The payment gateway's side of the office finance: the gateway
   application's credentials per bank account, as the finance client stores
   them (scrambled), and what the write-off reads of a bank account. */

CREATE TABLE VFIN_ESC_TCONFIGREM (
  BDCHAVECTABAN INTEGER NOT NULL PRIMARY KEY,
  BDCLIID       VARCHAR(200),
  BDCLISECRET   VARCHAR(200)
);

/* BDCODBANDIG 364 is the gateway; BDCTAAPR 'TRUE' its production
   environment, any other value homologation. */
ALTER TABLE VFIN_ESC_TCONTASBAN
  ADD BDCODBANDIG INTEGER,
  ADD BDCTAAPR    VARCHAR(5);
