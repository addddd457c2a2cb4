/* Import sessions and the participant import: the session registry's
   columns, the participant staging tables and the link lookups' tables.
   The procedures the server calls belong to the customer's schema. */

/* The registry holds one row per open session of a terminal, and the
   participant and product counters may hand out the same number: the
   session alone is no key. */
ALTER TABLE TMP_TSESSAO_IMP DROP CONSTRAINT PK_TMP_TSESSAO_IMP;
ALTER TABLE TMP_TSESSAO_IMP
  ADD BDTABLE      VARCHAR(100),
  ADD BDUSER       VARCHAR(100),
  ADD BDCOMPUTER   VARCHAR(100),
  ADD BDIP         VARCHAR(50),
  ADD BDPROCESSO   VARCHAR(200),
  ADD BDNIVRALOGIN VARCHAR(100),
  ADD BDTHREADID   VARCHAR(30);
ALTER TABLE TMP_TSESSAO_IMP ALTER COLUMN BDID_TERMINAL POSITION 1;
ALTER TABLE TMP_TSESSAO_IMP ALTER COLUMN BDSESSAO POSITION 2;

/* A nozzle belongs to a pump on a tank. */
ALTER TABLE VEF_EMP_TCADBICO ADD BDCODTANQUE INTEGER;

/* Participants staged by file-based imports; BDEDITCHAVE null marks a row
   that needs a new participant. */
CREATE TABLE TMP_TTERCEIRO_TEMP (
  BDSESSAO     INTEGER,
  BDEDITCHAVE  INTEGER,
  BDCODTER     INTEGER,
  BDCGCTER     VARCHAR(18),
  BDIETER      VARCHAR(20),
  BDAPELIDOTER VARCHAR(60),
  BDNOMETER    VARCHAR(100),
  BDCODCID     INTEGER,
  BDCODPAIS    INTEGER
);
CREATE INDEX TMP_TTERCEIRO_TEMP_SESSAO ON TMP_TTERCEIRO_TEMP (BDSESSAO, BDEDITCHAVE);

/* The rows of the validation step in progress. */
CREATE TABLE TMP_TTERCEIRO_A_VALIDAR (
  BDEDITCHAVE     INTEGER,
  BDCODTER        INTEGER,
  BDCGCTER        VARCHAR(18),
  BDIETER         VARCHAR(20),
  BDAPELIDOTER    VARCHAR(60),
  BDNOMETER       VARCHAR(100),
  BDCODCID        INTEGER,
  BDCODPAIS       INTEGER,
  BDPARTEXIST     BOOLEAN,
  BDPARTEXIST_FIS BOOLEAN
);

/* Work table of the participant-link lookup. */
CREATE TABLE TVINC_PART (
  BDCGCTER     VARCHAR(18),
  BDAPELIDOTER VARCHAR(60)
);

/* Participants the lookup links to. */
CREATE TABLE TTERCEIRO_REF (
  BDCODTER     INTEGER,
  BDNOMETER    VARCHAR(100),
  BDAPELIDOTER VARCHAR(60),
  BDCGCTER     VARCHAR(18),
  BDCODCID     INTEGER
);
