/* The bridge's FAQ documents, one per screen. */
CREATE TABLE TFAQ (
  BDTELA    VARCHAR(100) NOT NULL PRIMARY KEY,
  BDARQUIVO BLOB SUB_TYPE 0
);
