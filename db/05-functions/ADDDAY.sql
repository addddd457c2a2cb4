/* The day arithmetic the schema's statements use: D moved by N days. */
SET TERM ^ ;
CREATE OR ALTER FUNCTION ADDDAY (D TIMESTAMP, N INTEGER) RETURNS TIMESTAMP
AS
BEGIN
  RETURN DATEADD(N DAY TO D);
END^
SET TERM ; ^
