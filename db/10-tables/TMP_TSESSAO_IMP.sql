/* Import sessions of the tax-books clients: one row per session with the
   terminal it came from; the terminal ids handed out continue from the
   highest one stored. */
CREATE TABLE TMP_TSESSAO_IMP (
  BDSESSAO      INTEGER NOT NULL,
  BDID_TERMINAL INTEGER,
  CONSTRAINT PK_TMP_TSESSAO_IMP PRIMARY KEY (BDSESSAO)
);
