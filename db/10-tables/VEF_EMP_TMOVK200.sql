/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_EMP_TMOVK200 (
  BDCODEMP INTEGER NOT NULL,
  BDCHAVE  INTEGER NOT NULL,
  CONSTRAINT PK_VEF_EMP_TMOVK200 PRIMARY KEY (BDCODEMP, BDCHAVE)
);
