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

SET TERM ; ^
