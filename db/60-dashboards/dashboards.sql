/* The dashboard queues that the payroll and the tax-books modules fill, one
   record per row: BDARQ holds one JSON object (Windows-1252 text). The server
   publishes them to the report service, deletes the rows it took, and keeps
   the tax rows it refused with their error in VEF_DASHBOARD_TINCONSISTENCIA,
   which keeps them out of later runs. BDCODTIPOENVIO: 1 sent in the batch
   POST, 2 sent one by one by PUT. */
CREATE TABLE VRH_DASHBOARD_TARQUIVO (
  BDCODEMP  INTEGER NOT NULL,
  BDCODARQ  INTEGER NOT NULL,
  BDREF     INTEGER,
  BDCODTIPO INTEGER,
  BDARQ     BLOB SUB_TYPE TEXT,
  BDNOMEARQ VARCHAR(200),
  PRIMARY KEY (BDCODEMP, BDCODARQ)
);

CREATE TABLE VEF_DASHBOARD_TARQUIVO (
  BDCODEMP       INTEGER NOT NULL,
  BDCODARQ       INTEGER NOT NULL,
  BDREF          INTEGER,
  BDCODTIPO      INTEGER,
  BDARQ          BLOB SUB_TYPE TEXT,
  BDNOMEARQ      VARCHAR(200),
  BDCODTIPOENVIO INTEGER,
  PRIMARY KEY (BDCODEMP, BDCODARQ)
);

CREATE TABLE VEF_DASHBOARD_TINCONSISTENCIA (
  BDCODEMP         INTEGER NOT NULL,
  BDCODARQ         INTEGER NOT NULL,
  BDORDEMINCO      INTEGER NOT NULL,
  BDINCONSISTENCIA BLOB SUB_TYPE TEXT,
  PRIMARY KEY (BDCODEMP, BDCODARQ, BDORDEMINCO)
);
