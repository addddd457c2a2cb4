/* What BI tools show beside each integration table: its screen description
   and an example SQL, one row per table (BDTABLE). The BI provisioning
   updates the rows the maker describes. */
CREATE TABLE TDESC_TABLE_BANCO (
  BDTABLE         VARCHAR(63) NOT NULL PRIMARY KEY,
  BDDESCRICAOTELA VARCHAR(1000),
  BDEXEMPLOSQL    VARCHAR(4000)
);
