/* Accounting entries of a company. The key generator probes free keys with
   test inserts, so every mandatory column here has a value there. */
CREATE TABLE VKRD_EMPRESAS_TLAN (
  BDCODEMP       INTEGER NOT NULL,
  BDCHAVE        INTEGER NOT NULL,
  BDDEBITO       INTEGER NOT NULL,
  BDDATA         DATE NOT NULL,
  BDCODPLAPADRAO INTEGER NOT NULL,
  BDCODUSU       INTEGER NOT NULL,
  BDVALOR        NUMERIC(18,2) NOT NULL,
  BDTIPOLAN      SMALLINT NOT NULL,
  BDTRANSACAO    INTEGER,
  CONSTRAINT PK_VKRD_EMPRESAS_TLAN PRIMARY KEY (BDCODEMP, BDCHAVE)
);
