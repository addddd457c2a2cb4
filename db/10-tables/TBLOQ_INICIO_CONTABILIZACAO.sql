/* Posting-start locks: one row per company and module while a session posts;
   BDCODSESSAO is the session number of the holder, whose rows go when the
   session's connection ends. */
CREATE TABLE TBLOQ_INICIO_CONTABILIZACAO (
  BDCODEMP    INTEGER NOT NULL,
  BDCODSIS    INTEGER NOT NULL,
  BDCODPID    INTEGER,
  BDCODSESSAO INTEGER,
  CONSTRAINT PK_TBLOQ_INICIO_CONTABILIZACAO PRIMARY KEY (BDCODEMP, BDCODSIS)
);
