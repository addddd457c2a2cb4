/* Stand-in for the schema's procedure that names the period (yyyymm) the
   triggers record; here it keeps it in the attachment's context and records
   the call. The second and third arguments default to null; a call that
   gives either records them after the competence. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE SP_SETA_COMPETENCIA (BDCOMPETENCIA INTEGER, BDPARAMETRO2 VARCHAR(100) = NULL,
  BDPARAMETRO3 VARCHAR(100) = NULL)
AS
BEGIN
  RDB$SET_CONTEXT('USER_SESSION', 'BDCOMPETENCIA', BDCOMPETENCIA);
  RDB$SET_CONTEXT('USER_SESSION', 'W_COMPETENCIA', BDCOMPETENCIA);
  INSERT INTO TEST_CALLS (NAME, ARGS) VALUES ('SP_SETA_COMPETENCIA',
    :BDCOMPETENCIA || IIF(:BDPARAMETRO2 IS NULL AND :BDPARAMETRO3 IS NULL, '',
                          '|' || COALESCE(:BDPARAMETRO2, 'NULL') || '|' || COALESCE(:BDPARAMETRO3, 'NULL')));
END^
SET TERM ; ^
