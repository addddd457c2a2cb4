/* The accounting entries an online configuration governs: the entry
   (company, BDCHAVELAN), its half (0 provision, 1 payment), the governing
   configuration (key and classification) and the entry's own account's
   classification. */
CREATE TABLE TOL_UPDATE_CONTA (
  BDCODEMP         INTEGER NOT NULL,
  BDCHAVELAN       INTEGER NOT NULL,
  BDTIPOLAN        SMALLINT NOT NULL,
  BDCHAVETITULO    INTEGER,
  BDCHAVE          INTEGER,
  BDCODPLANOONLINE INTEGER,
  BDCLASSIFTITULO  VARCHAR(60),
  BDCLASSIFBUSCA   VARCHAR(60),
  CONSTRAINT PK_TOL_UPDATE_CONTA PRIMARY KEY (BDCODEMP, BDCHAVELAN, BDTIPOLAN)
);
