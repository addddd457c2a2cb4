/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE VEF_EMP_TMOVEXP (
  BDCODEMP INTEGER NOT NULL,
  BDCHAVE  INTEGER NOT NULL,
  CONSTRAINT PK_VEF_EMP_TMOVEXP PRIMARY KEY (BDCODEMP, BDCHAVE)
);
