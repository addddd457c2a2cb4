/* Document observations; a row may belong to a company or to none. Written
   by hand: the key generator's script would drop the columns beyond the key. */
CREATE TABLE VEF_BASE_TOBSERVACAO (
  BDCODOBS INTEGER NOT NULL,
  BDCODEMP INTEGER,
  CONSTRAINT PK_VEF_BASE_TOBSERVACAO PRIMARY KEY (BDCODOBS)
);
