/* The marks of the company deletion in TEMPRESAS. The audit-log procedures
   the deletion calls (sp_inserir_log, sp_get_usuario) belong to the
   customer's schema. */
ALTER TABLE TEMPRESAS ADD BDEXCLUIREMP VARCHAR(5);
ALTER TABLE TEMPRESAS ADD BDEXCLUIREMP_PARAR VARCHAR(5);
ALTER TABLE TEMPRESAS ADD BDEXCLUIR_QDO INTEGER;
