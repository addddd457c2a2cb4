/* Staging copy of the product register for the import sessions: the
   products of each session (BDSESSAO) and, under session 0, the register
   itself. BDEDITCHAVE 0 marks a new product. The temporary-table load
   switches its indices off during a full load, all but
   TMP_TCADPRO_IDX5; it has no keys, whose indices the engine would not
   switch off. */
CREATE TABLE TMP_TCADPRO (
  BDSESSAO         INTEGER NOT NULL,
  BDEDITCHAVE      INTEGER,
  BDCODEMP         INTEGER NOT NULL,
  BDCODPROD        VARCHAR(60),
  BDCODSAIDA       VARCHAR(60),
  BDCODENTRADA     VARCHAR(60),
  BDDESCPROD       VARCHAR(120),
  BDDESCRICAOUNICA VARCHAR(120)
);
CREATE INDEX TMP_TCADPRO_IDX1 ON TMP_TCADPRO (BDCODEMP, BDCODSAIDA);
CREATE INDEX TMP_TCADPRO_IDX5 ON TMP_TCADPRO (BDSESSAO, BDEDITCHAVE);
