/* What the vendor portal thread reads and writes beside the installation
   and update tables: the companies' revenue per year, the partner runs and
   the BI usage it reports, the eSocial closing events' receipts and the
   companies' eSocial group and first DCTFWeb reference. The customer's
   views of the current reference month and of the federal tax regime stand
   here as tables. */
ALTER TABLE VRH_ESOCIAL_TARQUIVO ADD BDRECIBO VARCHAR(60);
ALTER TABLE VRH_ESOCIAL_TARQUIVO ADD BDDATARETORNO TIMESTAMP;
ALTER TABLE VRH_ESOCIAL_TFASEAMENTO ADD BDGRUPO INTEGER;
ALTER TABLE VRH_ESOCIAL_TFASEAMENTO ADD BDREFINIDCTFWEB VARCHAR(10);

/* Monthly revenue per company and year; BDPROCESSADO 'True' until the
   portal thread has read the row. */
CREATE TABLE TDADOS_EMPRESAS (
  BDEMPRESA    INTEGER NOT NULL,
  BDANO        INTEGER NOT NULL,
  BD01         NUMERIC(18,4),
  BD02         NUMERIC(18,4),
  BD03         NUMERIC(18,4),
  BD04         NUMERIC(18,4),
  BD05         NUMERIC(18,4),
  BD06         NUMERIC(18,4),
  BD07         NUMERIC(18,4),
  BD08         NUMERIC(18,4),
  BD09         NUMERIC(18,4),
  BD10         NUMERIC(18,4),
  BD11         NUMERIC(18,4),
  BD12         NUMERIC(18,4),
  BDPROCESSADO VARCHAR(5),
  PRIMARY KEY (BDEMPRESA, BDANO)
);

/* Runs of partner integration processes; BDENVIADO 'TRUE' once reported. */
CREATE TABLE TPARCEIRO (
  BDDATA    DATE,
  BDNOME    VARCHAR(100),
  BDENVIADO VARCHAR(5)
);

/* BI access per user, day and process; BDENVIADO 1 once reported. */
CREATE TABLE TPARCEIRO_BI (
  BDUSU      VARCHAR(100),
  BDDATA     DATE,
  BDPROCESSO VARCHAR(500),
  BDENVIADO  INTEGER
);

CREATE TABLE VW_EMPRESAS_REF_ATUAL (
  BDCODEMP  INTEGER NOT NULL PRIMARY KEY,
  BDCNPJEMP VARCHAR(18),
  BDIEEMP   VARCHAR(20),
  BDNOMEMP  VARCHAR(100),
  BDSITEMP  VARCHAR(5)
);

CREATE TABLE VW_TENQFED (
  BDCODEMP          INTEGER NOT NULL PRIMARY KEY,
  BDCODENQFED       INTEGER,
  BDFORMATRIBUTACAO INTEGER
);
