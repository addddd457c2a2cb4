/* Named values of the installation: one row per BDPARAM, the value in the
   column of its kind. */
CREATE TABLE TPARAMETRO (
  BDPARAM     VARCHAR(100) NOT NULL PRIMARY KEY,
  BDVALORINT  INTEGER,
  BDVALORSTR  VARCHAR(256),
  BDVALORDAT  TIMESTAMP,
  BDVALORTIME TIMESTAMP
);
