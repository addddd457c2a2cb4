/* The accounting client's imported entries: the staging tables of a batch
   (BDSESSAO), its inconsistencies, the participant data the linking reads
   and the columns the recycle-bin filter names. The procedures that turn
   staged entries into entries belong to the customer's schema. */

/* Inactive participants ("TRUE", any letter case) are never linked. */
ALTER TABLE TTERCEIRO ADD BDINATIVO VARCHAR(10);

/* A participant's data per reference (yyyymm); the linking by nickname reads
   the latest reference row of each participant. */
ALTER TABLE TTERCEIRO_REF
  ADD BDREFEMP  INTEGER,
  ADD BDINATIVO VARCHAR(10);

/* The entry's history, which recycle-bin filters name. */
ALTER TABLE VKRD_LX_EMPRESAS_TLAN ADD BDHISTORICO VARCHAR(250);

/* Staged entries of an import batch; BDEDITCHAVE is empty for a new entry
   that still needs a key. Debit and credit participants are found by tax
   number (BDCNPJ, BDCNPJ2) or by nickname or code (BDAPELIDOTERD,
   BDAPELIDOTERC). BDCHAVE numbers the entry within the batch. */
CREATE TABLE TMP_VKRD_EMPRESAS_TLAN_TEMP (
  BDSESSAO       INTEGER,
  BDCHAVE        INTEGER,
  BDCODEMP       INTEGER,
  BDEDITCHAVE    INTEGER,
  BDCODTERCEIROD INTEGER,
  BDCODTERCEIROC INTEGER,
  BDCNPJ         VARCHAR(18),
  BDCNPJ2        VARCHAR(18),
  BDAPELIDOTERD  VARCHAR(60),
  BDAPELIDOTERC  VARCHAR(60)
);

/* Staged participants of the batch's entries. */
CREATE TABLE TMP_VKRD_EMPRESAS_TLPR_TEMP (
  BDSESSAO      INTEGER,
  BDCHAVE       INTEGER,
  BDCODTER      INTEGER,
  BDCNPJ        VARCHAR(18),
  BDAPELIDOTERD VARCHAR(60)
);

/* Inconsistencies found in a batch. */
CREATE TABLE VKRD_INCON_TLAN (
  BDSESSAO    INTEGER,
  BDCODEMP    INTEGER,
  BDDESCRICAO VARCHAR(200)
);

/* The reference row to use per participant: its latest. */
CREATE VIEW VW_TTERCEIRO_REF_MAX_MIN (BDCODTER, BDREFEMP) AS
  SELECT BDCODTER, MAX(BDREFEMP) FROM TTERCEIRO_REF GROUP BY BDCODTER;
