/* Stand-ins of the schema's audit-log procedures: sp_get_usuario answers no
   user; sp_inserir_log records its arguments (NULL as the word, joined by
   '|'). Its ninth argument is a text blob of any length: ARGS keeps its
   first 3,000 characters among the others and ARGS_TEXTO the whole text.
   Some callers pass two more arguments (21 and 22, default null); they are
   recorded after the others when either is set. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE SP_GET_USUARIO
RETURNS (BDCODUSU INTEGER)
AS
BEGIN
  IF (1 = 0) THEN SUSPEND;
END^

CREATE OR ALTER PROCEDURE SP_INSERIR_LOG (
  A01 INTEGER, A02 INTEGER, A03 INTEGER, A04 INTEGER, A05 INTEGER, A06 INTEGER, A07 DATE, A08 TIME,
  A09 BLOB SUB_TYPE TEXT, A10 INTEGER, A11 INTEGER, A12 VARCHAR(100), A13 VARCHAR(100), A14 VARCHAR(100),
  A15 VARCHAR(200), A16 VARCHAR(100), A17 VARCHAR(100), A18 VARCHAR(100), A19 VARCHAR(10), A20 DATE,
  A21 VARCHAR(100) DEFAULT NULL, A22 VARCHAR(100) DEFAULT NULL)
AS
BEGIN
  INSERT INTO TEST_CALLS (NAME, ARGS, ARGS_TEXTO) VALUES ('SP_INSERIR_LOG',
    COALESCE(:A01, 'NULL') || '|' || COALESCE(:A02, 'NULL') || '|' || COALESCE(:A03, 'NULL') || '|' ||
    COALESCE(:A04, 'NULL') || '|' || COALESCE(:A05, 'NULL') || '|' || COALESCE(:A06, 'NULL') || '|' ||
    IIF(:A07 = CURRENT_DATE, 'current_date', COALESCE(:A07, 'NULL')) || '|' ||
    IIF(:A08 IS NULL, 'NULL', 'hora') || '|' ||
    COALESCE(CAST(SUBSTRING(:A09 FROM 1 FOR 3000) AS VARCHAR(3000)), 'NULL') || '|' ||
    COALESCE(:A10, 'NULL') || '|' || COALESCE(:A11, 'NULL') || '|' ||
    COALESCE(:A12, 'NULL') || '|' || COALESCE(:A13, 'NULL') || '|' || COALESCE(:A14, 'NULL') || '|' ||
    COALESCE(:A15, 'NULL') || '|' || COALESCE(:A16, 'NULL') || '|' || COALESCE(:A17, 'NULL') || '|' ||
    COALESCE(:A18, 'NULL') || '|' || COALESCE(:A19, 'NULL') || '|' ||
    IIF(:A20 = CURRENT_DATE, 'current_date', COALESCE(:A20, 'NULL')) ||
    IIF(:A21 IS NULL AND :A22 IS NULL, '', '|' || COALESCE(:A21, 'NULL') || '|' || COALESCE(:A22, 'NULL')),
    :A09);
END^
SET TERM ; ^
