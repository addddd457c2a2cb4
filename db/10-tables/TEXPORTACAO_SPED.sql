/* Work table of the SPED export; the server empties it at every start,
   dropping the primary key around the delete and adding it again. */
CREATE TABLE TEXPORTACAO_SPED (
  BDID        INTEGER NOT NULL,
  BDCHAVEREG  INTEGER NOT NULL,
  BDCODEMP    INTEGER,
  BDREGISTRO  VARCHAR(10),
  BDLINHA     VARCHAR(4000),
  CONSTRAINT PK_TEXPORTACAO_SPED PRIMARY KEY (BDID, BDCHAVEREG)
);
