/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE TOL_VEF_EMP_TMOVENTE115 (
  BDORDEME115 INTEGER NOT NULL,
  CONSTRAINT PK_TOL_VEF_EMP_TMOVENTE115 PRIMARY KEY (BDORDEME115)
);
