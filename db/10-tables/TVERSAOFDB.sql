/* The schema version, one row; its first 8 characters are a number. */
CREATE TABLE TVERSAOFDB (
  BDVERSAO VARCHAR(20)
);
