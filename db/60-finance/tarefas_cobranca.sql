/* What the finance thread's billing jobs read and write: the automatic
   billing e-mails (the rules per office and client, the message templates,
   the date of an invoice's last reminder, the offices' sender and the SMTP
   signature), the PDFs prepared for e-mail and the volume billing's
   procedure. Tables other parts made are extended here, never re-created. */

/* An invoice's reference (yyyymm), value and the day of its last automatic
   reminder (null when none was sent). */
ALTER TABLE VFIN_ESC_TFATURA
  ADD BDREFFAT       INTEGER,
  ADD BDVALORFATURA  NUMERIC(18,2),
  ADD BDDATEMLCOBAUT DATE;

/* The office's own e-mail address, the sender of its billing e-mails. */
ALTER TABLE TESCRITORIO ADD BDEMAILESC VARCHAR(200);

/* The signature under the billing e-mails (rows 12 and 1). */
ALTER TABLE TSMTP_ZYN ADD BDASSINATURA BLOB SUB_TYPE TEXT;
COMMIT;

/* A billing rule of one client of an office: BDNOTIFICAR 0 before the due
   date, 1 a single notice, 2 after the due date; BDDIASVENC the days from
   the due date; BDRECORRENCIA 1 daily, 2 weekly, 3 monthly (0: none);
   BDFREQUENCIA the repetitions after the first notice; BDCODMSGEML the
   template (TMENSAGENS_EMAIL.BDCHAVE of the finance module). */
CREATE TABLE VFIN_ESC_TCOBRANCAUTOMATICA (
  BDCODESC      INTEGER NOT NULL,
  BDCODCLI      INTEGER NOT NULL,
  BDCODCOBAUT   INTEGER NOT NULL,
  BDNOTIFICAR   INTEGER,
  BDDIASVENC    INTEGER,
  BDRECORRENCIA INTEGER,
  BDFREQUENCIA  INTEGER,
  BDCODMSGEML   INTEGER,
  CONSTRAINT PK_VFIN_ESC_TCOBRANCAUTOMATICA PRIMARY KEY (BDCODESC, BDCODCLI, BDCODCOBAUT)
);

/* E-mail templates per module (BDCODSIS: 5 finance). */
CREATE TABLE TMENSAGENS_EMAIL (
  BDCODSIS   INTEGER NOT NULL,
  BDCHAVE    INTEGER NOT NULL,
  BDDESC     VARCHAR(150),
  BDMENSAGEM BLOB SUB_TYPE TEXT,
  CONSTRAINT PK_TMENSAGENS_EMAIL PRIMARY KEY (BDCODSIS, BDCHAVE)
);

/* Documents of an invoice prepared as PDFs for e-mail. BDCODREL: 1 custom
   bank slip, 2 receipt, 3 service-invoice print, 4 provisional service
   receipt. */
CREATE TABLE VFIN_ESC_TPDF_EMAIL (
  BDCHAVE       INTEGER NOT NULL PRIMARY KEY,
  BDCODESC      INTEGER,
  BDCODCLI      INTEGER,
  BDCHAVEFATURA INTEGER,
  BDCODREL      INTEGER,
  BDNUMLOTE     INTEGER,
  BDCHAVERPS    INTEGER,
  BDDATAEMISSAO DATE
);

/* A test makes the stand-in of the volume billing raise by writing a row. */
CREATE TABLE TEST_COBRAR_SOBRE_FALHA (
  BDMENSAGEM VARCHAR(200)
);
CREATE EXCEPTION E_TEST_COBRAR_SOBRE 'Cobrança recusada pelo procedimento de teste';
COMMIT;

/* Stand-in for the schema's billing of services by volume: records its five
   arguments ("<null>" for a null) and raises when TEST_COBRAR_SOBRE_FALHA
   has a row. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE SP_VFIN_COBRAR_SOBRE (PRLISTAEMPADM VARCHAR(4000), PRLISTACLIENTES VARCHAR(4000),
  PRCODSER INTEGER, PRREFINICIAL INTEGER, PRREFFINAL INTEGER)
AS
  DECLARE MENSAGEM VARCHAR(200);
BEGIN
  INSERT INTO TEST_CALLS (NAME, ARGS) VALUES ('SP_VFIN_COBRAR_SOBRE',
    COALESCE(:PRLISTAEMPADM, '<null>') || '|' || COALESCE(:PRLISTACLIENTES, '<null>') || '|' ||
    COALESCE(:PRCODSER, '<null>') || '|' || COALESCE(:PRREFINICIAL, '<null>') || '|' ||
    COALESCE(:PRREFFINAL, '<null>'));
  SELECT FIRST 1 BDMENSAGEM FROM TEST_COBRAR_SOBRE_FALHA INTO :MENSAGEM;
  IF (MENSAGEM IS NOT NULL) THEN
    EXCEPTION E_TEST_COBRAR_SOBRE MENSAGEM;
END^
SET TERM ; ^
