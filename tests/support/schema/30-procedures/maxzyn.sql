/* Stand-in for the schema's key procedure: the highest value of the key column
   among the rows of the table text (one table or a join) that meet the
   condition, 0 when none. The server builds every argument itself from
   integers and fixed fragments, so the texts run as given. The column list
   names the columns of the index the schema's own body walks; a plain max()
   needs none. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE MAXZYN (
  CAMPOCHAVE VARCHAR(255),
  CAMPOS     VARCHAR(1000),
  CONDICAO   VARCHAR(4000),
  TABELA     VARCHAR(1000))
RETURNS (BDRESULT BIGINT)
AS
DECLARE VARIABLE COMANDO VARCHAR(8000);
BEGIN
  COMANDO = 'select max(' || CAMPOCHAVE || ') from ' || TABELA;
  IF (TRIM(COALESCE(CONDICAO, '')) <> '') THEN
    COMANDO = COMANDO || ' where ' || CONDICAO;
  EXECUTE STATEMENT COMANDO INTO :BDRESULT;
  BDRESULT = COALESCE(BDRESULT, 0);
  SUSPEND;
END^
SET TERM ; ^
