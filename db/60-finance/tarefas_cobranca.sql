/* What the finance thread's billing jobs read and write: the automatic
   billing e-mails (the rules per office and client, the message templates,
   the date of an invoice's last reminder, the offices' sender and the SMTP
   signature) and the PDFs prepared for e-mail; the volume billing's
   procedure belongs to the customer's schema. Tables other parts made are
   extended here, never re-created. */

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
