/* Stand-in for the schema's procedure that names the process and program
   the triggers record; here it keeps them in the attachment's context and
   records the call. */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE SP_SETA_PROCESSO (BDPROCESSO VARCHAR(100), BDPROGRAMA VARCHAR(100))
AS
BEGIN
  RDB$SET_CONTEXT('USER_SESSION', 'BDPROCESSO', BDPROCESSO);
  RDB$SET_CONTEXT('USER_SESSION', 'BDPROGRAMA', BDPROGRAMA);
  INSERT INTO TEST_CALLS (NAME, ARGS) VALUES ('SP_SETA_PROCESSO', :BDPROCESSO || ',' || :BDPROGRAMA);
END^
SET TERM ; ^
