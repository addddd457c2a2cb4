/* Tax-book service documents of a company. The key generator probes the
   first keys of a company with test inserts that fill only the key,
   BDCODCID and BDCODTER, so every other column is nullable. */
CREATE TABLE VEF_EMP_TMOVSER (
  BDCODEMP INTEGER NOT NULL,
  BDCHAVE  INTEGER NOT NULL,
  BDCODCID INTEGER,
  BDCODTER INTEGER,
  CONSTRAINT PK_VEF_EMP_TMOVSER PRIMARY KEY (BDCODEMP, BDCHAVE)
);
