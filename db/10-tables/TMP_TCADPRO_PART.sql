/* Staging copy of the products' participant codes (the code a supplier gives
   a product), per session and, under session 0, from the register. No keys,
   as the other staging copies; TMP_TCADPRO_PART_IDX9 stays on during the
   full load. */
CREATE TABLE TMP_TCADPRO_PART (
  BDSESSAO     INTEGER NOT NULL,
  BDEDITCHAVE  INTEGER,
  BDCODEMP     INTEGER NOT NULL,
  BDCODPROD    VARCHAR(60),
  BDCODTER     INTEGER,
  BDCODPRODTER VARCHAR(60),
  /* The links an import adds: the product's code in the supplier's file and
     the description it was searched by, numbered per product. */
  BDORDEM         INTEGER,
  BDCODENTRADA    VARCHAR(60),
  BDDESCPRODBUSCA VARCHAR(120)
);
CREATE INDEX TMP_TCADPRO_PART_IDX1 ON TMP_TCADPRO_PART (BDCODEMP, BDCODTER, BDCODPRODTER);
CREATE INDEX TMP_TCADPRO_PART_IDX9 ON TMP_TCADPRO_PART (BDSESSAO, BDEDITCHAVE);
