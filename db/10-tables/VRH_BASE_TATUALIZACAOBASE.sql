/* Database-wide markers of one-shot update jobs ('TRUE' once done); the row
   of BDCODCLI -1 holds the eSocial contract-change export's. */
CREATE TABLE VRH_BASE_TATUALIZACAOBASE (
  BDCODCLI   INTEGER NOT NULL,
  BDCONTREXP VARCHAR(5),
  BDSITSUSP  VARCHAR(5),
  CONSTRAINT PK_VRH_BASE_TATUALIZACAOBASE PRIMARY KEY (BDCODCLI)
);
