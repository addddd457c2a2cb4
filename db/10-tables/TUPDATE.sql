/* The installation's update state at the vendor, one row. The flag texts hold
   'TRUE'/'False' as the desktop programs write them. */
CREATE TABLE TUPDATE (
  BDULTIMAVERIFICACAO DATE,
  BDHORA              VARCHAR(5),
  BDATUALIZOUSISTEMA  VARCHAR(5),
  BDTEMNOVAVERSAO     VARCHAR(5),
  BDSITUACAO          VARCHAR(100),
  BDSITUACAODESDE     TIMESTAMP,
  BDSISTEMASEXT       BLOB SUB_TYPE 1,
  BDBASETESTE         BOOLEAN,
  BDBACKUPMOVEPATH    VARCHAR(260)
);
