/* The office finance's financial situations of its clients: the situation
   table, each client's history of situations with its remarks and
   prorogations, the situation plans' items, what the conditions measure
   (invoices, contracts), the users' subscriptions to finance notices, and
   the client view the rules read. Tables other parts made are extended
   here, never re-created. */

/* Each client's plan, name and finance e-mail. */
ALTER TABLE VFIN_BASE_TCLIENTE
  ADD BDNOMCLI       VARCHAR(150),
  ADD BDCODPLASITFIN INTEGER,
  ADD BDEMAILFINCLI  VARCHAR(500);

/* Due date, invoice date and open balance of an invoice. */
ALTER TABLE VFIN_ESC_TFATURA
  ADD BDDATAVENC    DATE,
  ADD BDDATAFATURA  DATE,
  ADD BDTOTPENDENTE NUMERIC(18,2);

/* A contract's end date; empty when open-ended. */
ALTER TABLE VFIN_ESC_TCONTRATO ADD BDDATAFIN DATE;

/* The users' e-mail and whether the account is switched off ("FALSE" for
   an active one). */
ALTER TABLE TUSUARIO
  ADD BDEMAIL           VARCHAR(200),
  ADD BDCONTDESATIVOUSU VARCHAR(5);

/* A plan item: its condition (1 to 6), thresholds (BDQTDCOND, or BDVLRCOND
   for condition 5), the parameter situation of condition 4, the situation
   a client meeting it takes, whether that blocks the client, and the
   prorogation days. */
ALTER TABLE VFIN_BASE_TPLANOSITFIN_ITENS
  ADD BDCODCONDSITFIN  INTEGER,
  ADD BDQTDCOND        INTEGER,
  ADD BDVLRCOND        NUMERIC(18,2),
  ADD BDCODSITCLIPARAM INTEGER,
  ADD BDCODSITCLI      INTEGER,
  ADD BDBLOQCLI        VARCHAR(5),
  ADD BDDIASPRORROG    INTEGER;

/* A client's situation from BDDATASITCLI on; BDSITTEMP "TRUE" marks a
   temporary one of BDDIASSITTEMP days; plan and item name the rule that
   wrote it (empty when set otherwise). */
ALTER TABLE VFIN_BASE_TSITCLIENTE
  ADD BDCODSITCLI     INTEGER,
  ADD BDDATASITCLI    DATE,
  ADD BDSITTEMP       VARCHAR(5),
  ADD BDDIASSITTEMP   INTEGER,
  ADD BDBLOQCLI       VARCHAR(5),
  ADD BDCODPLASITFIN  INTEGER,
  ADD BDCODITEMSITFIN INTEGER;

/* The calls' long texts (a procedure's text-blob argument), whole. */
ALTER TABLE TEST_CALLS ADD ARGS_TEXTO BLOB SUB_TYPE TEXT;
COMMIT;

/* The situations a client can be in; 2 is "Ativo". */
CREATE TABLE VFIN_BASE_TTABSITCLI (
  BDCODSITCLI  INTEGER NOT NULL,
  BDDESCSITCLI VARCHAR(100),
  CONSTRAINT PK_VFIN_BASE_TTABSITCLI PRIMARY KEY (BDCODSITCLI)
);

/* Remarks on a situation record; BDORDEMOBS numbers them per record. */
CREATE TABLE VFIN_BASE_TSITCLIENTEOBS (
  BDCODCLI      INTEGER NOT NULL,
  BDCHAVESITCLI INTEGER NOT NULL,
  BDORDEMOBS    INTEGER NOT NULL,
  BDASSUNTO     VARCHAR(100),
  BDOBSSIT      BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_VFIN_BASE_TSITCLIENTEOBS PRIMARY KEY (BDCODCLI, BDCHAVESITCLI, BDORDEMOBS)
);

/* Prorogations of a situation change: pending while BDDATAEXECITEM is
   empty; BDORDEMPRORROG numbers them per client. */
CREATE TABLE VFIN_ESC_TREGPRORROGSITCLI (
  BDCODCLI        INTEGER NOT NULL,
  BDORDEMPRORROG  INTEGER NOT NULL,
  BDCODPLASITFIN  INTEGER,
  BDCODITEMSITFIN INTEGER,
  BDDATAPREVIA    DATE,
  BDDATAEXECITEM  DATE,
  CONSTRAINT PK_VFIN_ESC_TREGPRORROGSITCLI PRIMARY KEY (BDCODCLI, BDORDEMPRORROG)
);

/* The controls' types; a BDCLASSIFICACAO starting with "5" is the finance
   module's. */
CREATE TABLE VCT_BASE_TIPOCONTROLE (
  BDCODTIPCTRL    INTEGER NOT NULL,
  BDCLASSIFICACAO VARCHAR(20),
  CONSTRAINT PK_VCT_BASE_TIPOCONTROLE PRIMARY KEY (BDCODTIPCTRL)
);

/* A user's subscription to the notices of a control type, for one client
   (BDCODEMP) or, empty, for all. */
CREATE TABLE VCT_CENTRAL_NOTIFICACOES (
  BDCODUSU     INTEGER NOT NULL,
  BDCODTIPCTRL INTEGER NOT NULL,
  BDCODEMP     INTEGER
);
COMMIT;

/* Stand-in for the schema's view of the office's clients at the reference
   month sp_seta_competencia named; here every client as it stands. */
CREATE VIEW VW_VFIN_CLIENTES_REF AS
SELECT BDCODCLI, BDNOMCLI, BDCODPLASITFIN, BDEMAILFINCLI FROM VFIN_BASE_TCLIENTE;
COMMIT;

SET TERM ^ ;
/* Remarks and prorogations inserted without their order take the next one. */
CREATE TRIGGER VFIN_BASE_TSITCLIENTEOBS_BI FOR VFIN_BASE_TSITCLIENTEOBS
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.BDORDEMOBS IS NULL) THEN
    NEW.BDORDEMOBS = COALESCE((SELECT MAX(BDORDEMOBS) FROM VFIN_BASE_TSITCLIENTEOBS
                               WHERE BDCODCLI = NEW.BDCODCLI AND BDCHAVESITCLI = NEW.BDCHAVESITCLI), 0) + 1;
END^

CREATE TRIGGER VFIN_ESC_TREGPRORROGSITCLI_BI FOR VFIN_ESC_TREGPRORROGSITCLI
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.BDORDEMPRORROG IS NULL) THEN
    NEW.BDORDEMPRORROG = COALESCE((SELECT MAX(BDORDEMPRORROG) FROM VFIN_ESC_TREGPRORROGSITCLI
                                   WHERE BDCODCLI = NEW.BDCODCLI), 0) + 1;
END^

/* The competence procedure's second and third arguments default to null;
   a call that gives either records them after the competence. */
CREATE OR ALTER PROCEDURE SP_SETA_COMPETENCIA (BDCOMPETENCIA INTEGER, BDPARAMETRO2 VARCHAR(100) = NULL,
  BDPARAMETRO3 VARCHAR(100) = NULL)
AS
BEGIN
  RDB$SET_CONTEXT('USER_SESSION', 'BDCOMPETENCIA', BDCOMPETENCIA);
  RDB$SET_CONTEXT('USER_SESSION', 'W_COMPETENCIA', BDCOMPETENCIA);
  INSERT INTO TEST_CALLS (NAME, ARGS) VALUES ('SP_SETA_COMPETENCIA',
    :BDCOMPETENCIA || IIF(:BDPARAMETRO2 IS NULL AND :BDPARAMETRO3 IS NULL, '',
                          '|' || COALESCE(:BDPARAMETRO2, 'NULL') || '|' || COALESCE(:BDPARAMETRO3, 'NULL')));
END^

/* The audit log's ninth argument is a text blob of any length: ARGS keeps
   its first 3,000 characters among the others, as before, and ARGS_TEXTO
   the whole text. Some callers pass two more arguments (21 and 22,
   default null); they are recorded after the others when either is set. */
CREATE OR ALTER PROCEDURE SP_INSERIR_LOG (
  A01 INTEGER, A02 INTEGER, A03 INTEGER, A04 INTEGER, A05 INTEGER, A06 INTEGER, A07 DATE, A08 TIME,
  A09 BLOB SUB_TYPE TEXT, A10 INTEGER, A11 INTEGER, A12 VARCHAR(100), A13 VARCHAR(100), A14 VARCHAR(100),
  A15 VARCHAR(200), A16 VARCHAR(100), A17 VARCHAR(100), A18 VARCHAR(100), A19 VARCHAR(10), A20 DATE,
  A21 VARCHAR(100) DEFAULT NULL, A22 VARCHAR(100) DEFAULT NULL)
AS
BEGIN
  INSERT INTO TEST_CALLS (NAME, ARGS, ARGS_TEXTO) VALUES ('SP_INSERIR_LOG',
    COALESCE(:A01, 'NULL') || '|' || COALESCE(:A02, 'NULL') || '|' || COALESCE(:A03, 'NULL') || '|' ||
    COALESCE(:A04, 'NULL') || '|' || COALESCE(:A05, 'NULL') || '|' || COALESCE(:A06, 'NULL') || '|' ||
    IIF(:A07 = CURRENT_DATE, 'current_date', COALESCE(:A07, 'NULL')) || '|' ||
    IIF(:A08 IS NULL, 'NULL', 'hora') || '|' ||
    COALESCE(CAST(SUBSTRING(:A09 FROM 1 FOR 3000) AS VARCHAR(3000)), 'NULL') || '|' ||
    COALESCE(:A10, 'NULL') || '|' || COALESCE(:A11, 'NULL') || '|' ||
    COALESCE(:A12, 'NULL') || '|' || COALESCE(:A13, 'NULL') || '|' || COALESCE(:A14, 'NULL') || '|' ||
    COALESCE(:A15, 'NULL') || '|' || COALESCE(:A16, 'NULL') || '|' || COALESCE(:A17, 'NULL') || '|' ||
    COALESCE(:A18, 'NULL') || '|' || COALESCE(:A19, 'NULL') || '|' ||
    IIF(:A20 = CURRENT_DATE, 'current_date', COALESCE(:A20, 'NULL')) ||
    IIF(:A21 IS NULL AND :A22 IS NULL, '', '|' || COALESCE(:A21, 'NULL') || '|' || COALESCE(:A22, 'NULL')),
    :A09);
END^
SET TERM ; ^
