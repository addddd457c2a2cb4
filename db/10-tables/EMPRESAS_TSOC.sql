/* A company's eSocial settings; BDPFX holds the certificate file the company
   sends with, as Base64, enciphered once stored. */
CREATE TABLE EMPRESAS_TSOC (
  BDCODEMP INTEGER NOT NULL,
  BDCODSOC INTEGER NOT NULL,
  BDPFX    BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_EMPRESAS_TSOC PRIMARY KEY (BDCODEMP, BDCODSOC)
);
