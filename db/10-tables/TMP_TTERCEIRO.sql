/* Staging copy of the participant register for the import sessions: the
   participants of each session (BDSESSAO) and, under session 0, the register
   itself. BDEDITCHAVE 0 marks a new participant. No keys: the start's full
   load switches every index but TMP_TTERCEIRO_SESSAO_EDITCHAVE off, and the
   engine refuses to switch off the index of a constraint. */
CREATE TABLE TMP_TTERCEIRO (
  BDSESSAO        INTEGER,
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
CREATE INDEX TMP_TTERCEIRO_SESSAO_EDITCHAVE ON TMP_TTERCEIRO (BDSESSAO, BDEDITCHAVE);
CREATE INDEX TMP_TTERCEIRO_IDX1 ON TMP_TTERCEIRO (BDCGCTER);
CREATE INDEX TMP_TTERCEIRO_IDX2 ON TMP_TTERCEIRO (BDCODTER);
