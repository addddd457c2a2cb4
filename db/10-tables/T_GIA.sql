/* A table of the tests for the GIA key lists: two parent columns, the key
   column BDORDEM and a text column. */
CREATE TABLE T_GIA (
  A       INTEGER,
  B       INTEGER,
  BDORDEM INTEGER,
  C       VARCHAR(60)
);
