/* Stand-in for the schema's procedure that names the period (yyyymm) the
   triggers record; here it keeps it in the attachment's context and records
   the call. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE SP_SETA_COMPETENCIA (BDCOMPETENCIA INTEGER)
AS
BEGIN
  RDB$SET_CONTEXT('USER_SESSION', 'BDCOMPETENCIA', BDCOMPETENCIA);
  RDB$SET_CONTEXT('USER_SESSION', 'W_COMPETENCIA', BDCOMPETENCIA);
  INSERT INTO TEST_CALLS (NAME, ARGS) VALUES ('SP_SETA_COMPETENCIA', :BDCOMPETENCIA);
END^
SET TERM ; ^
