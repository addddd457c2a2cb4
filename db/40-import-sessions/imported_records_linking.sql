/* The linking of imported records and the questions around it: the staged
   conversion factors, the inconsistent staged products and participants
   (views of the schema; tables here that tests fill) and the columns the
   questions read. The procedures the linking calls belong to the customer's
   schema. */
ALTER TABLE TUF ADD BDSIGLAUF VARCHAR(2);
ALTER TABLE TCIDADE ADD BDCODUF INTEGER;

CREATE TABLE TMP_TFATCONV_TEMP (
  BDSESSAO       INTEGER,
  BDCODEMP       INTEGER,
  BDCODPROD      INTEGER,
  BDCODFATCON    INTEGER,
  BDALTCODFATCON INTEGER
);
CREATE INDEX TMP_TFATCONV_TEMP_SESSAO ON TMP_TFATCONV_TEMP (BDSESSAO);

CREATE TABLE VEF_INCON_TCADPRO (
  BDSESSAO  INTEGER,
  BDCODPROD INTEGER
);
CREATE TABLE VEF_INCON_TTERCEIROS (
  BDCODINCONSISTENCIA INTEGER,
  BDSESSAO            INTEGER,
  BDCODTER            INTEGER
);

CREATE VIEW VW_TTERCEIRO (BDCODTER, BDIETER) AS
  SELECT T.BDCODTER, T.BDIETER FROM TTERCEIRO T;
