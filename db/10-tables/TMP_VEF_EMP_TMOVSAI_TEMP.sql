/* Staged exit entries of the large-file import, per import session; the
   session numbers handed out continue from the highest one stored. */
CREATE TABLE TMP_VEF_EMP_TMOVSAI_TEMP (
  BDSESSAO INTEGER NOT NULL,
  BDCODEMP INTEGER
);
