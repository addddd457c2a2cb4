/* Written by scripts/gen-tax-books-tables from the tax-books service bindings. */
CREATE TABLE TOL_VEF_EMP_TREDZE115 (
  BDCHAVE INTEGER NOT NULL,
  CONSTRAINT PK_TOL_VEF_EMP_TREDZE115 PRIMARY KEY (BDCHAVE)
);
