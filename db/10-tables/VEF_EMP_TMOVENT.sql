/* Tax-book entry documents of a company. The key generator probes the first
   keys of a company with test inserts that fill only the key and BDCODTER,
   so every other column is nullable. */
CREATE TABLE VEF_EMP_TMOVENT (
  BDCODEMP INTEGER NOT NULL,
  BDCHAVE  INTEGER NOT NULL,
  BDCODTER INTEGER,
  CONSTRAINT PK_VEF_EMP_TMOVENT PRIMARY KEY (BDCODEMP, BDCHAVE)
);
