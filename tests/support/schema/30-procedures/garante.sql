/* Makes TABELA hold the columns of COLUNAS (column definitions separated by
   ";"; line breaks count as blanks): the table is created when missing and
   each column added when missing, so a table or column that db/ holds (now
   or later) is kept as it is. The test folders' own schema files use it to
   stand up what their queries name of the customer's schema. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE GARANTE (TABELA VARCHAR(63), COLUNAS VARCHAR(4000))
AS
  DECLARE RESTO VARCHAR(4000);
  DECLARE COLUNA VARCHAR(200);
  DECLARE NOME VARCHAR(63);
  DECLARE P INTEGER;
BEGIN
  RESTO = REPLACE(REPLACE(COLUNAS, ASCII_CHAR(13), ' '), ASCII_CHAR(10), ' ') || ';';
  WHILE (RESTO <> '') DO
  BEGIN
    P = POSITION(';' IN RESTO);
    COLUNA = TRIM(SUBSTRING(RESTO FROM 1 FOR P - 1));
    RESTO = SUBSTRING(RESTO FROM P + 1);
    NOME = SUBSTRING(COLUNA FROM 1 FOR POSITION(' ' IN COLUNA) - 1);
    IF (NOT EXISTS(SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :TABELA)) THEN
      EXECUTE STATEMENT 'CREATE TABLE ' || TABELA || ' (' || COLUNA || ')';
    ELSE IF (NOT EXISTS(SELECT 1 FROM RDB$RELATION_FIELDS
                        WHERE RDB$RELATION_NAME = :TABELA AND RDB$FIELD_NAME = :NOME)) THEN
      EXECUTE STATEMENT 'ALTER TABLE ' || TABELA || ' ADD ' || COLUNA;
  END
END^
SET TERM ; ^
