/* Use counter of the client modules' processes, per process, company and
   day; BDENVIADO stays false until the counter is sent on. */
CREATE TABLE TPROCESSCOUNT (
  BDID      INTEGER NOT NULL,
  BDCODEMP  INTEGER NOT NULL,
  BDDATA    DATE NOT NULL,
  BDCOUNT   INTEGER,
  BDENVIADO BOOLEAN,
  PRIMARY KEY (BDID, BDCODEMP, BDDATA)
);
