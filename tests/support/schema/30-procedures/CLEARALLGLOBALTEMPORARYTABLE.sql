/* Stand-in for the schema's procedure that empties every global temporary
   table of the calling attachment. A pooled attachment keeps the rows of the
   session that used it before, so the server calls this before handing it
   to the next one. TMP_SESSAO_GTT is the stand-in's own table. */
CREATE GLOBAL TEMPORARY TABLE TMP_SESSAO_GTT (
  BDVALOR INTEGER
) ON COMMIT PRESERVE ROWS;

SET TERM ^ ;
CREATE OR ALTER PROCEDURE CLEARALLGLOBALTEMPORARYTABLE
AS
DECLARE VARIABLE NOME VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS
      WHERE RDB$RELATION_TYPE IN (4, 5) INTO :NOME DO
    EXECUTE STATEMENT 'DELETE FROM "' || NOME || '"';
END^
SET TERM ; ^
