/* Stand-in for the schema's left-fill procedure: the text filled on the
   left with the character up to the length (LPAD, which also cuts a longer
   text to the length). */
SET TERM ^ ;
CREATE OR ALTER PROCEDURE PREENCHE_ESQUERDA (
  TEXTO    VARCHAR(1000),
  TAMANHO  INTEGER,
  CARACTER VARCHAR(10))
RETURNS (BDRETORNO VARCHAR(1000))
AS
BEGIN
  BDRETORNO = LPAD(TEXTO, TAMANHO, CARACTER);
  SUSPEND;
END^
SET TERM ; ^
