/* Complementary information register; a row may belong to a company or to
   none. Written by hand: the key generator's script would drop the columns
   beyond the key. */
CREATE TABLE VEF_BASE_TCADINFCOM (
  BDORDEMINFCOM INTEGER NOT NULL,
  BDCODEMP      INTEGER,
  BDDESCRICAO   VARCHAR(200),
  CONSTRAINT PK_VEF_BASE_TCADINFCOM PRIMARY KEY (BDORDEMINFCOM)
);
