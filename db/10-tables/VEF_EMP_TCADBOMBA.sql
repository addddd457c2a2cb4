/* Fuel pumps of a company. Written by hand: the key generator's script would
   drop the columns beyond the key. */
CREATE TABLE VEF_EMP_TCADBOMBA (
  BDCODEMP    INTEGER NOT NULL,
  BDCODBOMBA  INTEGER NOT NULL,
  BDCODTANQUE INTEGER,
  CONSTRAINT PK_VEF_EMP_TCADBOMBA PRIMARY KEY (BDCODEMP, BDCODBOMBA)
);
