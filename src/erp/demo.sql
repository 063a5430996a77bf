-- Demo data of the embedded ERP: one plant of the company "Frigorífico Serra Azul" with four
-- automated packing lines for the database user OPERADOR. docs/demo-data.md tells the story.
--
-- Every date is relative to the day the data is made (korav_sysdate()); demo_referencia keeps
-- that day so erp::rollDemoForward can move the production dates to a later day.

CREATE TEMP TABLE demo_hoje AS
SELECT CAST(korav_sysdate() AS INTEGER) AS d, korav_sysdate() AS agora;

CREATE TABLE IF NOT EXISTS demo_referencia (dia REAL NOT NULL);
DELETE FROM demo_referencia;
INSERT INTO demo_referencia (dia) SELECT d FROM demo_hoje;

-- ---------------------------------------------------------------------------------------------
-- Company, users, general settings
-- ---------------------------------------------------------------------------------------------

INSERT INTO korav_fis__empresa (codigo_empresa, razao_social, nome_fantasia, cnpj, sif, cidade, uf)
VALUES (1, 'Frigorífico Serra Azul Ltda.', 'Serra Azul', '12.345.678/0001-90', '2525', 'Chapecó', 'SC');

INSERT INTO korav__usuario (usuario, nome, ativo) VALUES
    ('OPERADOR', 'Operador das linhas automáticas', 1),
    ('SUPERVISOR', 'Supervisor da produção', 1);

INSERT INTO korav__empresas_permitidas (usuario, codigo_empresa) VALUES
    ('OPERADOR', 1),
    ('SUPERVISOR', 1);

INSERT INTO korav__config_korav (id_config, utiliza_rendimento, versao_banco) VALUES (1, 0, '2025.12');

INSERT INTO korav_mat__almoxarifado (codigo_almoxarifado, codigo_empresa, descricao) VALUES
    (10, 1, 'CÂMARA DE RESFRIADOS'),
    (11, 1, 'CÂMARA DE CONGELADOS'),
    (12, 1, 'EXPEDIÇÃO');

INSERT INTO korav_mat__tipo_movimentacao (codigo_tipo_movimentacao, descricao, codigo_especie) VALUES
    (101, 'ENTRADA DE PRODUÇÃO', 'PRD'),
    (102, 'ENTRADA DE REPROCESSAMENTO', 'REP'),
    (103, 'ENTRADA DE RECLASSIFICAÇÃO', 'RCL');

-- Production parameters: movement types, tares of trolleys and hooks, production control on
-- (orders taken from the priority list must have been started), no shift of the production
-- day (hora_inicio_dia empty: the production day is the calendar day).
INSERT INTO korav_pcp__parametros (codigo_empresa, producao, reprocessamento, reclassificacao,
                                   hora_inicio_dia, tara_carretilha, tara_gancheira, id_tabela_pcp,
                                   utiliza_controle_producao, informar_layout_reprocesso)
VALUES (1, 101, 102, 103, NULL, 0.35, 1.2, NULL, 1, 0);

-- Box numbers: eight digits of KORAV_PCP.SQ_NUMERO_CAIXA followed by the factory code "012".
INSERT INTO korav_pcp__parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa, imprime_empresa)
VALUES (1, '00000000', 1);

INSERT INTO korav_pec__parametros (codigo_empresa, habilitado_ue) VALUES (1, 0);

-- ---------------------------------------------------------------------------------------------
-- Markets, customers, sales orders
-- ---------------------------------------------------------------------------------------------

INSERT INTO korav_pec__destino_abate (id_destino_abate, descricao, sigla, formatacao_lote, mercado_interno,
                                      tipo_destino, utiliza_controle_peca)
VALUES (1, 'MERCADO INTERNO', 'MI', 'SIGLA-AAMMDD-SSS', 1, 'D', 0);

-- Export to the United States: boxes grouped in lots of up to 200 kg, a new lot after 30
-- minutes without boxes, the first box of each lot and two more spread over it taken as samples.
INSERT INTO korav_pec__destino_abate (id_destino_abate, descricao, sigla, formatacao_lote, mercado_interno,
                                      tipo_destino, utiliza_controle_peca, utiliza_separacao_lote,
                                      controle_lote_por_op, qtde_maxima_kg_lote, tempo_parada_lote,
                                      utiliza_coleta_lote, coleta_primeira_caixa_lote,
                                      coleta_ultima_caixa_lote, coleta_aleatoria_caixa_lote,
                                      qtde_caixa_coleta_lote)
VALUES (2, 'EXPORTAÇÃO EUA', 'EUA', 'SIGLA-AAAAMMDD-SSS', 0, 'E', 0, 1, 0, 200, 30.0 / 1440, 1, 1, 0, 1, 2);

INSERT INTO korav_ven__cliente (codigo_cliente, razao_social, pais) VALUES
    (1, 'Supermercados Bom Preço Ltda.', 'BRASIL'),
    (2, 'Prime Meats Importers Inc.', 'ESTADOS UNIDOS');

INSERT INTO korav_ven__ordem_venda (id_ordem_venda, codigo_empresa, codigo_cliente, id_destino_abate,
                                    data_emissao, situacao)
SELECT 1, 1, 2, 2, d - 7, 'A' FROM demo_hoje;

-- ---------------------------------------------------------------------------------------------
-- Products
-- ---------------------------------------------------------------------------------------------

INSERT INTO korav_ven__idioma (id_idioma, descricao, sigla) VALUES
    (14, 'PORTUGUÊS', 'PT'),
    (1, 'INGLÊS', 'EN'),
    (2, 'ESPANHOL', 'ES'),
    (3, 'CHINÊS', 'ZH');

INSERT INTO korav_ven__linha (codigo_linha, descricao, origem) VALUES
    (1, 'CORTES BOVINOS', 'P'),
    (2, 'CORTES SUÍNOS', 'P'),
    (3, 'EMBUTIDOS E INDUSTRIALIZADOS', 'I');

-- A 20 kg carton with 10 g of film per piece; a 10 kg carton whose pieces go in one plastic bag
-- (the box is weighed in the bag, before the carton closes).
INSERT INTO korav_ven__embalagem (codigo_embalagem, descricao, peso_embalagem, utiliza_embalagem_plastica,
                                  peso_embalagem_plastica, peso_embalagem_peca) VALUES
    (1, 'CAIXA PAPELÃO 20 KG', 0.85, 0, 0, 0.01),
    (2, 'CAIXA PAPELÃO 10 KG COM SACO PLÁSTICO', 0.6, 1, 0.05, 0);

INSERT INTO korav_mat__material (codigo_material, descricao, unidade, codigo_almoxarifado, id_layout_exp) VALUES
    (5001, 'PICANHA BOVINA RESFRIADA', 'KG', 10, 101),
    (5002, 'CONTRA-FILÉ BOVINO RESFRIADO', 'KG', 10, 101),
    (5003, 'PERNIL SUÍNO CONGELADO', 'KG', 11, 101),
    (5004, 'COSTELA SUÍNA CONGELADA', 'KG', 11, 201),
    (5005, 'LINGUIÇA TOSCANA RESFRIADA', 'KG', 10, 101),
    (5006, 'PICANHA BOVINA CONGELADA EXPORTAÇÃO', 'KG', 11, 103),
    (5007, 'LINGUIÇA CALABRESA DEFUMADA', 'KG', 10, 201);

-- Weight limits are net kilograms of a box; with no limits (0) the station takes 70% and 170%
-- of peso_bruto. Product 200412 is sold by standard weight: a box of 9.8 to 10.3 kg is booked as
-- 10 kg.
INSERT INTO korav_ven__produto (sequencial_produto, codigo_produto, descricao, codigo_linha, codigo_material,
                                codigo_embalagem, id_layout_exp, ativo, peso_bruto, peso_liquido,
                                tara_producao, utiliza_embalagem_plastica, qtd_minima_pecas,
                                qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, dias_validade,
                                calcula_validade_sobre, dias_congelamento, permite_peso_padrao,
                                tipo_peso_padrao, variacao_peso_padrao_minimo,
                                variacao_peso_padrao_maximo) VALUES
    (1, 100101, 'PICANHA BOVINA RESFRIADA', 1, 5001, 1, 101, 1, 18.5, 17.5, 0, 0, 8, 14, 12, 22, 30, 'E', NULL, 0, NULL, 0, 0),
    (2, 100205, 'CONTRA-FILÉ BOVINO RESFRIADO', 1, 5002, 1, 101, 1, 20, 19, 0, 0, 4, 10, 0, 0, 30, 'E', NULL, 0, NULL, 0, 0),
    (3, 200310, 'PERNIL SUÍNO CONGELADO', 2, 5003, 2, 101, 1, 20.6, 20, 0, 1, 1, 6, 15, 25, 365, 'E', 2, 0, NULL, 0, 0),
    (4, 200412, 'COSTELA SUÍNA CONGELADA PESO PADRÃO', 2, 5004, 1, 201, 1, 10.9, 10, 0, 0, 1, 20, 0, 0, 365, 'E', 2, 1, 'V', 0.2, 0.3),
    (5, 300501, 'LINGUIÇA TOSCANA RESFRIADA', 3, 5005, 1, 101, 1, 5.9, 5, 0, 0, 0, 99, 4.5, 5.5, 20, 'E', NULL, 0, NULL, 0, 0),
    (6, 100150, 'PICANHA BOVINA CONGELADA EXPORTAÇÃO', 1, 5006, 1, 103, 1, 18.5, 17.5, 0, 0, 8, 14, 12, 22, 540, 'E', 3, 0, NULL, 0, 0),
    (7, 300520, 'LINGUIÇA CALABRESA DEFUMADA', 3, 5007, 1, 201, 1, 5.9, 5, 0, 0, 0, 99, 4.5, 5.5, 60, 'E', NULL, 0, NULL, 0, 0);

-- ---------------------------------------------------------------------------------------------
-- Production lines, shifts, processes
-- ---------------------------------------------------------------------------------------------

-- The four automated lines of OPERADOR (one per conveyor kind), a line that is switched off, a
-- manual line and a line of another user; the last three never appear in OPERADOR's station.
INSERT INTO korav_pcp__linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, tipo_processo,
                                       codigo_fabrica, codigo_almoxarifado_producao,
                                       utiliza_esteira_automatizada, fornecedor_esteira_automat,
                                       host_automatizacao, port_automatizacao, timeout_pesagem,
                                       imprime_etiqueta_erro, id_layout_pre_etq_erro) VALUES
    (1, 1, 'LINHA 01 - ESTEIRA ASUAN (OPC)', 1, 'D', '12', 10, 1, 'Asuan', NULL, NULL, 7000, 0, 102),
    (2, 1, 'LINHA 02 - ESTEIRA APLIPACK', 1, 'D', '12', 10, 1, 'Aplipack', '127.0.0.1', 9300, 7000, 0, 102),
    (3, 1, 'LINHA 03 - ESTEIRA TORFRESMA', 1, 'D', '12', 11, 1, 'Torfresma', '127.0.0.1', 9200, 7000, 1, 102),
    (4, 1, 'LINHA 04 - LEITOR SERIAL E BALANÇA', 1, 'I', '12', 10, 1, NULL, NULL, NULL, 3000, 1, 102),
    (5, 1, 'LINHA 05 - ESTEIRA DESATIVADA', 0, 'D', '12', 10, 1, 'Torfresma', '127.0.0.1', 9202, 7000, 1, 102),
    (6, 1, 'LINHA 06 - DESOSSA MANUAL', 1, 'D', '12', 10, 0, NULL, NULL, NULL, 7000, 0, NULL),
    (7, 1, 'LINHA 07 - ESTEIRA DO SUPERVISOR', 1, 'D', '12', 10, 1, 'Torfresma', '127.0.0.1', 9201, 7000, 1, 102);

INSERT INTO korav_pcp__usuario_linha_producao (id_linha_producao, usuario) VALUES
    (1, 'OPERADOR'), (2, 'OPERADOR'), (3, 'OPERADOR'), (4, 'OPERADOR'), (5, 'OPERADOR'), (6, 'OPERADOR'),
    (7, 'SUPERVISOR');

-- Shifts of line 04; the other lines work around the clock.
INSERT INTO korav_pcp__turno (id_turno, codigo_empresa, descricao, hora_inicio, hora_fim) VALUES
    (1, 1, 'TURNO A', '05:00', '13:48'),
    (2, 1, 'TURNO B', '13:48', '22:36'),
    (3, 1, 'TURNO C (NOTURNO)', '22:36', '05:00');
INSERT INTO korav_pcp__linha_producao_turno (id_linha_producao, id_turno) VALUES (4, 1), (4, 2), (4, 3);

INSERT INTO korav_pcp__processo (id_processo, descricao, pesagem_saida, agrupar, possui_processo_irmao)
VALUES (10, 'ENCAIXOTAMENTO AUTOMÁTICO', 'M', 'N', 0);
INSERT INTO korav_pcp__linha_producao_processo (id_linha_producao, id_processo, sequencia, codigo_almoxarifado) VALUES
    (1, 10, 1, 10), (2, 10, 1, 10), (3, 10, 1, 11), (4, 10, 1, 10);

INSERT INTO korav_pcp__parametro_lote (id_parametro_lote, descricao, numero_lote, operacao_lote)
VALUES (1, 'LOTE DIÁRIO DE PRODUÇÃO', '12', 'PR');

-- ---------------------------------------------------------------------------------------------
-- Production orders of the day
-- ---------------------------------------------------------------------------------------------

INSERT INTO korav_pcp__tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao,
                                   prioridade, data_programacao, operacao, origem, id_turno,
                                   tara_ordem, data_criacao, usuario_criacao)
SELECT 1001, 1, 1, 'OP PICANHA RESFRIADA', 'A', 1, d, 'P', 'P', NULL, 0, d - 1, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 1002, 1, 2, 'OP CONTRA-FILÉ RESFRIADO', 'A', 1, d, 'P', 'P', NULL, 0, d - 1, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 1003, 1, 3, 'OP SUÍNOS CONGELADOS E EXPORTAÇÃO', 'A', 1, d, 'P', 'P', NULL, 0, d - 1, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 1004, 1, 4, 'OP LINGUIÇA TOSCANA', 'A', 1, d, 'I', 'I', NULL, 0, d - 1, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 1005, 1, 4, 'OP CALABRESA - TURNO NOTURNO', 'A', 2, d, 'I', 'I', 3, 0, d - 1, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 1006, 1, 4, 'OP GENÉRICA DE LINGUIÇA TOSCANA', 'A', 9, NULL, 'I', 'I', NULL, 0, d - 30, 'SUPERVISOR' FROM demo_hoje;

-- Planned quantities: units of boxes ('U') or kilograms ('P'), plus a tolerance in percent.
INSERT INTO korav_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,
                                        prioridade_producao, quantidade_produzir, percentual_tolerancia,
                                        quantidade_produzida, tipo_unidade_medida, id_processo,
                                        data_etiqueta, data_abate, dias_validade, id_parametro_lote,
                                        id_idioma, id_ordem_venda, sexo, tara_embalagem,
                                        id_layout_exp, id_layout_exp_reprocesso)
SELECT 10011, 1001, 1, 'A', 1, 500, 5, 10, 'U', 10, NULL, d - 2, NULL, 1, 14, NULL, 'M', NULL, NULL, NULL FROM demo_hoje UNION ALL
SELECT 10021, 1002, 2, 'A', 1, 400, 5, 10, 'U', 10, NULL, d - 2, NULL, 1, 14, NULL, 'M', NULL, 101, NULL FROM demo_hoje UNION ALL
SELECT 10031, 1003, 3, 'A', 1, 3000, 0, 0, 'P', 10, NULL, d - 1, NULL, 1, 14, NULL, NULL, NULL, NULL, NULL FROM demo_hoje UNION ALL
SELECT 10032, 1003, 4, 'A', 2, 300, 0, 0, 'U', 10, NULL, d - 1, NULL, 1, 14, NULL, NULL, NULL, NULL, NULL FROM demo_hoje UNION ALL
SELECT 10033, 1003, 6, 'A', 3, 1000, 0, 0, 'P', 10, NULL, d - 2, NULL, 1, 1, 1, 'M', NULL, 103, NULL FROM demo_hoje UNION ALL
SELECT 10041, 1004, 5, 'A', 1, 1000, 0, 10, 'U', 10, NULL, NULL, NULL, NULL, 14, NULL, NULL, NULL, NULL, NULL FROM demo_hoje UNION ALL
SELECT 10051, 1005, 7, 'A', 1, 200, 0, 0, 'U', 10, NULL, NULL, NULL, NULL, 14, NULL, NULL, NULL, NULL, NULL FROM demo_hoje UNION ALL
SELECT 10061, 1006, 5, 'A', 1, NULL, 0, 0, 'U', 10, NULL, NULL, NULL, NULL, 14, NULL, NULL, NULL, NULL, NULL FROM demo_hoje;

-- Hours logged on the orders: all started today; the generic order is in set-up.
INSERT INTO korav_pcp__historico_horas_tabela_pcp (id_historico_horas, id_tabela_pcp, situacao, data_inicio,
                                                   data_fim, usuario)
SELECT 1, 1001, 'A', d, NULL, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 2, 1002, 'A', d, NULL, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 3, 1003, 'A', d, NULL, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 4, 1004, 'A', d, NULL, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 5, 1005, 'A', d, NULL, 'SUPERVISOR' FROM demo_hoje UNION ALL
SELECT 6, 1006, 'S', d, NULL, 'SUPERVISOR' FROM demo_hoje;

-- ---------------------------------------------------------------------------------------------
-- Pre-labels: line L (1 to 5, 7) owns the ids L0001 to L0215 (id_alfa E + L + five digits).
--   n 1-10     already booked today (a lot entry and a station row each)
--   n 11-210   good, never used
--   n 211-215  flagged as samples that were never collected
-- Line 03's pre-labels are printed for three products: n up to 110 pork leg, 111-160 standard
-- weight ribs, 161-215 the export product. Line 04's: n up to 170 Tuscan sausage, then the
-- smoked sausage of the night shift.
-- ---------------------------------------------------------------------------------------------

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 215),
     linha(l) AS (VALUES (1), (2), (3), (4), (5), (7))
INSERT INTO korav_pcp__pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao,
                                     sequencial_produto, id_tabela_pcp, origem_automatica, data_emissao,
                                     usuario_emissao, amostra, data_criacao)
SELECT l * 10000 + i,
       'E' || l || substr('0000' || i, -5, 5),
       1,
       l,
       CASE l WHEN 1 THEN 1
              WHEN 2 THEN 2
              WHEN 3 THEN CASE WHEN i <= 110 THEN 3 WHEN i <= 160 THEN 4 ELSE 6 END
              WHEN 4 THEN CASE WHEN i <= 170 THEN 5 ELSE 7 END
              ELSE 1 END,
       CASE l WHEN 1 THEN 1001 WHEN 2 THEN 1002 WHEN 3 THEN 1003
              WHEN 4 THEN CASE WHEN i <= 170 THEN 1004 ELSE 1005 END ELSE NULL END,
       1,
       h.d - 1 + 0.75,
       'SUPERVISOR',
       CASE WHEN i > 210 THEN 'S' ELSE 'N' END,
       h.d - 1 + 0.75
  FROM n, linha, demo_hoje h;

-- ---------------------------------------------------------------------------------------------
-- Boxes already booked today: pre-labels 1 to 10 of lines 01 to 04, spread between midnight and
-- the moment the demo was made.
-- ---------------------------------------------------------------------------------------------

CREATE TEMP TABLE demo_caixa AS
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10),
     linha(l, seq, item, op, pecas, peso, tara, almox, origem) AS (
         VALUES (1, 1, 10011, 1001, 10, 17.20, 0.95, 10, 'P'),
                (2, 2, 10021, 1002, 6, 19.40, 0.91, 10, 'P'),
                (3, 3, 10031, 1003, 4, 19.80, 0.05, 11, 'P'),
                (4, 5, 10041, 1004, 10, 5.02, 0.95, 10, 'I'))
SELECT (linha.l - 1) * 10 + n.i AS k,
       linha.*,
       n.i AS i,
       linha.l * 10000 + n.i AS id_pre_etiqueta,
       round(linha.peso + (n.i % 4) * 0.13, 3) AS peso_caixa,
       h.d + (h.agora - h.d) * ((linha.l - 1) * 10 + n.i) / 41.0 AS momento,
       h.d AS d
  FROM n, linha, demo_hoje h;

INSERT INTO korav_pcp__lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso,
                                     tipo_movimento, especie_movimento, data_validade, quantidade,
                                     tipo_embalagem, tara_total, estorno, segunda_via, reprocessamento,
                                     reimpressao, producao, liberado, codigo_almoxarifado, tara_embalagem,
                                     tara_caixa, data_etiqueta, usuario_criacao, id_idioma, data_impressa,
                                     origem, nome_terminal, id_tabela_pcp, id_item_tabela_pcp,
                                     id_parametro_lote, id_linha_producao, codigo_sif,
                                     utiliza_processo_producao, peso_recipiente, qtde_vara, tara_total_vara,
                                     data_abate, id_processo)
SELECT c.k, substr('0000000' || c.k, -8, 8) || '012', c.d, c.seq, c.peso_caixa,
       101, 'PRD', c.d + p.dias_validade, c.pecas,
       '1', c.tara, 0, 0, 0,
       0, 1, 0, c.almox, c.tara,
       0.85, c.momento, 'OPERADOR', 14, c.d,
       c.origem, 'ESTACAO-DEMO', c.op, c.item,
       CASE WHEN c.l = 4 THEN NULL ELSE 1 END, c.l, '2525',
       0, 0, 0, 0,
       i.data_abate, 10
  FROM demo_caixa c
  JOIN korav_ven__produto p ON p.sequencial_produto = c.seq
  JOIN korav_pcp__item_tabela_pcp i ON i.id_item_tabela_pcp = c.item;

INSERT INTO korav_pcp__conta_corrente_lote (id_conta_corrente_lote, id_lote_entrada, tipo_movimento,
                                            especie_movimento, quantidade, peso, data_criacao, usuario_criacao)
SELECT c.k, c.k, 101, 'PRD', c.pecas, c.peso_caixa, c.momento, 'OPERADOR' FROM demo_caixa c;

-- The reading strings as the conveyors send them: product (9), pre-label (10), flags, pieces,
-- "%", the gross grams on the scale (the station takes the tare off) and "g".
INSERT INTO korav_pcp__producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,
                                            id_lote_entrada, id_tabela_pcp, data_producao, data_criacao,
                                            usuario_criacao, string_plc, mensagem_erro, origem_automatica)
SELECT c.k, c.l, c.id_pre_etiqueta, c.k, c.op, c.d, c.momento, 'OPERADOR',
       substr('00000000' || p.codigo_produto, -9, 9) || substr('000000000' || c.id_pre_etiqueta, -10, 10)
         || '000' || substr('0' || c.pecas, -2, 2) || '%'
         || CAST(CAST(round((c.peso_caixa + c.tara) * 1000) AS INTEGER) AS TEXT) || 'g',
       'Gerado Lote Entrada', 1
  FROM demo_caixa c
  JOIN korav_ven__produto p ON p.sequencial_produto = c.seq;

-- A few rejected boxes, so the station's list shows its colours from the start: pre-label 40005
-- first rejected for its weight (then weighed again and booked), pre-label 30001 fed again after
-- it was booked, and a serial that was never printed.
INSERT INTO korav_pcp__producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,
                                            id_lote_entrada, id_tabela_pcp, data_producao, data_criacao,
                                            usuario_criacao, string_plc, mensagem_erro, origem_automatica)
SELECT 41, 4, 40005, NULL, 1004, d, d + (agora - d) * 0.05, 'OPERADOR',
       '000300501' || '0000040005' || '000' || '10' || '%' || '6620g',
       'ERROR_0009: Peso acima do permitido', 1 FROM demo_hoje UNION ALL
SELECT 42, 3, 30001, NULL, 1003, d, d + (agora - d) * 0.90, 'OPERADOR',
       '000200310' || '0000030001' || '000' || '04' || '%' || '19800g',
       'ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)', 1 FROM demo_hoje UNION ALL
SELECT 43, 3, NULL, NULL, NULL, NULL, d + (agora - d) * 0.95, 'OPERADOR',
       '000200310' || '0000099999' || '000' || '04' || '%' || '19500g',
       'ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)', 1 FROM demo_hoje;

DROP TABLE demo_caixa;

-- ---------------------------------------------------------------------------------------------
-- The demo workstation ESTACAO-DEMO: pre-label reader on COM3 (9600 8N1, packets end with CR),
-- scale on COM4 (9600 8N1, readings STX "005120 E" ETX: six digits with three implied decimals,
-- "E" at position 8 when stable), ZPL printer at 203 dpi on tcp://127.0.0.1:9101, OPC item
-- names of the Asuan PLC.
-- ---------------------------------------------------------------------------------------------

INSERT INTO korav_pcp__balanca (id_balanca, descricao_balanca, nome_modelo_balanca, rotina, forma_envio_peso,
                                posicao_inicio_seq_pesagem, tamanho_seq_pesagem)
VALUES (1, 'BALANÇA DE PLATAFORMA 60 KG', 'PLATAFORMA-60', 'G', 0, 0, 0);

INSERT INTO korav_pcp__parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, balanca, armazena_buffer,
                                          bits_dados, bits_parada, bits_segundos, caracter_estab,
                                          caracter_zerada, controle_fluxo, fim_string, inicio_string,
                                          intervalo_peso, numero_decimais, paridade, porta, posicoes_estab,
                                          posicoes_peso, quantidade_verificacao_peso, sleep, tamanho_string,
                                          utiliza_estabilizacao_balanca, utiliza_estabilizacao_balancao,
                                          variacao_verificacao_peso, porta_leitor, tipo_leitor,
                                          string_inicio_leitor, string_fim_leitor, bits_segundos_leitor,
                                          bits_dados_leitor, bits_parada_leitor, paridade_leitor,
                                          controle_fluxo_leitor, enviar_feedback_leitor_serial,
                                          ativa_leitor_2, utiliza_leitor_ph, usa_spool_impressao_etiqueta,
                                          terminal_sem_porta_serial, utiliza_rfid, trocar_prod_balanca_zerada,
                                          porta_impressora_1, porta_impressora_2, terminal_dif,
                                          resolucao_impressora_zebra, plc_comunicacao, plc_tag_server,
                                          plc_tag_identificador, plc_tag_read_item1, plc_tag_write_item1)
VALUES (1, 1, 'ESTACAO-DEMO', 'PLATAFORMA-60', 0,
        8, 1, 9600, 'E',
        'Z', 'NENHUM', 3, 2,
        0, 3, 'NENHUM', 'COM4', 8,
        1, 3, 100, 6,
        1, 1,
        0, 'COM3', 'SERIAL',
        NULL, char(13), 9600,
        8, 1, 'NENHUM',
        'NENHUM', 0,
        0, 0, 0,
        0, 0, 0,
        'tcp://127.0.0.1:9101', NULL, 0,
        '1', 'OPC', 'Korav.SimuladorOPC.1',
        'Esteira01.DTR', 'Esteira01.Dados', 'Esteira01.DSR');

INSERT INTO korav_pcp__parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca,
                                               descricao_balanca, padrao, comunicacao, porta, ip, ip_porta,
                                               detectar_porta_serial, comando_leitura_balanca,
                                               protocolo_captura_peso, tamanho_buffer, forma_envio_peso,
                                               posicao_inicio_seq_pesagem, tamanho_seq_pesagem)
VALUES (1, 1, 1, 'BALANÇA DA ESTEIRA', 1, 'S', 'COM4', NULL, NULL, 0, 0, 0, 0, NULL, NULL, NULL);

-- ---------------------------------------------------------------------------------------------
-- Product descriptions per label language (descricao_unicode: UTF-16LE hex digits)
-- ---------------------------------------------------------------------------------------------

INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (1, 14, 'PICANHA BOVINA RESFRIADA', '50004900430041004E0048004100200042004F00560049004E0041002000520045005300460052004900410044004100');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (1, 1, 'CHILLED BEEF TOP SIRLOIN CAP', '4300480049004C004C004500440020004200450045004600200054004F00500020005300490052004C004F0049004E002000430041005000');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (1, 2, 'PICAÑA DE RES REFRIGERADA', '5000490043004100D10041002000440045002000520045005300200052004500460052004900470045005200410044004100');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (1, 3, '冷藏牛臀盖肉', 'B751CF855B72C081D6768980');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (2, 14, 'CONTRA-FILÉ BOVINO RESFRIADO', '43004F004E005400520041002D00460049004C00C900200042004F00560049004E004F002000520045005300460052004900410044004F00');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (2, 1, 'CHILLED BEEF STRIPLOIN', '4300480049004C004C0045004400200042004500450046002000530054005200490050004C004F0049004E00');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (2, 2, 'BIFE ANCHO DE RES REFRIGERADO', '4200490046004500200041004E00430048004F002000440045002000520045005300200052004500460052004900470045005200410044004F00');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (2, 3, '冷藏牛外脊', 'B751CF855B7216590A81');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (3, 14, 'PERNIL SUÍNO CONGELADO', '5000450052004E0049004C00200053005500CD004E004F00200043004F004E00470045004C00410044004F00');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (3, 1, 'FROZEN PORK LEG', '460052004F005A0045004E00200050004F0052004B0020004C0045004700');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (3, 2, 'PIERNA DE CERDO CONGELADA', '50004900450052004E004100200044004500200043004500520044004F00200043004F004E00470045004C00410044004100');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (3, 3, '冷冻猪后腿', 'B751BB512A730E547F81');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (4, 14, 'COSTELA SUÍNA CONGELADA PESO PADRÃO', '43004F005300540045004C004100200053005500CD004E004100200043004F004E00470045004C0041004400410020005000450053004F0020005000410044005200C3004F00');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (4, 1, 'FROZEN PORK RIBS FIXED WEIGHT', '460052004F005A0045004E00200050004F0052004B00200052004900420053002000460049005800450044002000570045004900470048005400');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (4, 2, 'COSTILLA DE CERDO CONGELADA PESO FIJO', '43004F005300540049004C004C004100200044004500200043004500520044004F00200043004F004E00470045004C0041004400410020005000450053004F002000460049004A004F00');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (4, 3, '冷冻猪排定重', 'B751BB512A7392639A5BCD91');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (5, 14, 'LINGUIÇA TOSCANA RESFRIADA', '4C0049004E00470055004900C7004100200054004F005300430041004E0041002000520045005300460052004900410044004100');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (5, 1, 'CHILLED TUSCAN SAUSAGE', '4300480049004C004C00450044002000540055005300430041004E0020005300410055005300410047004500');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (5, 2, 'CHORIZO TOSCANO REFRIGERADO', '430048004F00520049005A004F00200054004F005300430041004E004F00200052004500460052004900470045005200410044004F00');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (5, 3, '冷藏托斯卡纳香肠', 'B751CF855862AF656153B37E9999A080');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (6, 14, 'PICANHA BOVINA CONGELADA EXPORTAÇÃO', '50004900430041004E0048004100200042004F00560049004E004100200043004F004E00470045004C0041004400410020004500580050004F00520054004100C700C3004F00');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (6, 1, 'FROZEN BEEF TOP SIRLOIN CAP', '460052004F005A0045004E0020004200450045004600200054004F00500020005300490052004C004F0049004E002000430041005000');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (6, 2, 'PICAÑA DE RES CONGELADA', '5000490043004100D10041002000440045002000520045005300200043004F004E00470045004C00410044004100');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (6, 3, '冷冻牛臀盖肉', 'B751BB515B72C081D6768980');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (7, 14, 'LINGUIÇA CALABRESA DEFUMADA', '4C0049004E00470055004900C70041002000430041004C00410042005200450053004100200044004500460055004D00410044004100');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (7, 1, 'SMOKED CALABRESE SAUSAGE', '53004D004F004B00450044002000430041004C0041004200520045005300450020005300410055005300410047004500');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (7, 2, 'CHORIZO CALABRÉS AHUMADO', '430048004F00520049005A004F002000430041004C00410042005200C900530020004100480055004D00410044004F00');
INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode)
     VALUES (7, 3, '烟熏卡拉布里亚香肠', 'DF708F716153C962035ECC919A4E9999A080');

-- ---------------------------------------------------------------------------------------------
-- Label layouts. 101: box label, 102: label of a rejected box (its statement reads the station
-- row whose id comes as the box number), 103: export box label in the item's language, with the
-- description through a UNICODE placeholder. Each carries the ZPL for 203, 300 and 600 dpi.
-- ---------------------------------------------------------------------------------------------

INSERT INTO korav_ven__layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo,
                                   novo_layout, layout_etiqueta, layout_etiqueta_300dpi,
                                   layout_etiqueta_600dpi)
VALUES (101, 'ETIQUETA CAIXA PRODUTO - ZPL', 'ETQ', 'zpl', 'C', 14,
'SELECT le.numero_caixa NUMERO_CAIXA,
       p.codigo_produto CODIGO_PRODUTO,
       NVL(pi.descricao, p.descricao) DESCRICAO,
       TRIM(TO_CHAR(le.peso, ''99990D000'', ''NLS_NUMERIC_CHARACTERS='''',.'''''')) PESO_LIQUIDO,
       TRIM(TO_CHAR(le.tara_total, ''990D000'', ''NLS_NUMERIC_CHARACTERS='''',.'''''')) TARA,
       le.quantidade QUANTIDADE,
       pl.numero_lote NUMERO_LOTE,
       le.id_tabela_pcp ID_TABELA_PCP,
       le.id_linha_producao ID_LINHA_PRODUCAO,
       le.nome_terminal NOME_TERMINAL,
       TO_CHAR(le.data_producao, ''DD/MM/YYYY'') DATA_PRODUCAO,
       TO_CHAR(le.data_validade, ''DD/MM/YYYY'') DATA_VALIDADE,
       e.razao_social RAZAO_SOCIAL,
       e.sif SIF,
       e.cidade CIDADE,
       e.uf UF
  FROM KORAV_PCP.LOTE_ENTRADA le
  JOIN KORAV_VEN.PRODUTO p ON p.sequencial_produto = le.sequencial_produto
  JOIN KORAV_PCP.LINHA_PRODUCAO lp ON lp.id_linha_producao = le.id_linha_producao
  JOIN KORAV_FIS.EMPRESA e ON e.codigo_empresa = lp.codigo_empresa
  LEFT JOIN KORAV_PCP.PARAMETRO_LOTE pl ON pl.id_parametro_lote = le.id_parametro_lote
  LEFT JOIN KORAV_VEN.PRODUTO_IDIOMA pi ON pi.sequencial_produto = p.sequencial_produto
                                       AND pi.id_idioma = :ID_IDIOMA
 WHERE le.numero_caixa = :NUMERO_CAIXA',
1, 1,
'^XA
^CI28
^PW812^LL1015
^FO30,30^A0N,34,34^FD<<RAZAO_SOCIAL>>^FS
^FO30,70^A0N,24,24^FDSIF <<SIF>> - <<CIDADE>>/<<UF>>^FS
^FO30,105^GB750,3,3^FS
^FO30,125^A0N,44,44^FD<<DESCRICAO>>^FS
^FO30,185^A0N,28,28^FDProduto: <<CODIGO_PRODUTO>>   OP: <<ID_TABELA_PCP>>^FS
^FO30,225^A0N,28,28^FDPeso líquido: <<PESO_LIQUIDO>> kg   Tara: <<TARA>> kg^FS
^FO30,265^A0N,28,28^FDPeças: <<QUANTIDADE>>   Lote: <<NUMERO_LOTE>>^FS
^FO30,305^A0N,28,28^FDProdução: <<DATA_PRODUCAO>>   Validade: <<DATA_VALIDADE>>^FS
^FO30,345^A0N,24,24^FDLinha <<ID_LINHA_PRODUCAO>> - Estação <<NOME_TERMINAL>>^FS
^FO60,400^BY3^BCN,140,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ',
'^XA
^CI28
^PW1200^LL1500
^FO44,44^A0N,50,50^FD<<RAZAO_SOCIAL>>^FS
^FO44,103^A0N,35,35^FDSIF <<SIF>> - <<CIDADE>>/<<UF>>^FS
^FO44,155^GB1108,4,4^FS
^FO44,185^A0N,65,65^FD<<DESCRICAO>>^FS
^FO44,273^A0N,41,41^FDProduto: <<CODIGO_PRODUTO>>   OP: <<ID_TABELA_PCP>>^FS
^FO44,333^A0N,41,41^FDPeso líquido: <<PESO_LIQUIDO>> kg   Tara: <<TARA>> kg^FS
^FO44,392^A0N,41,41^FDPeças: <<QUANTIDADE>>   Lote: <<NUMERO_LOTE>>^FS
^FO44,451^A0N,41,41^FDProdução: <<DATA_PRODUCAO>>   Validade: <<DATA_VALIDADE>>^FS
^FO44,510^A0N,35,35^FDLinha <<ID_LINHA_PRODUCAO>> - Estação <<NOME_TERMINAL>>^FS
^FO89,591^BY4^BCN,207,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ',
'^XA
^CI28
^PW2400^LL3000
^FO89,89^A0N,100,100^FD<<RAZAO_SOCIAL>>^FS
^FO89,207^A0N,71,71^FDSIF <<SIF>> - <<CIDADE>>/<<UF>>^FS
^FO89,310^GB2217,9,9^FS
^FO89,369^A0N,130,130^FD<<DESCRICAO>>^FS
^FO89,547^A0N,83,83^FDProduto: <<CODIGO_PRODUTO>>   OP: <<ID_TABELA_PCP>>^FS
^FO89,665^A0N,83,83^FDPeso líquido: <<PESO_LIQUIDO>> kg   Tara: <<TARA>> kg^FS
^FO89,783^A0N,83,83^FDPeças: <<QUANTIDADE>>   Lote: <<NUMERO_LOTE>>^FS
^FO89,901^A0N,83,83^FDProdução: <<DATA_PRODUCAO>>   Validade: <<DATA_VALIDADE>>^FS
^FO89,1020^A0N,71,71^FDLinha <<ID_LINHA_PRODUCAO>> - Estação <<NOME_TERMINAL>>^FS
^FO177,1182^BY9^BCN,414,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ');

INSERT INTO korav_ven__layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo,
                                   novo_layout, layout_etiqueta, layout_etiqueta_300dpi,
                                   layout_etiqueta_600dpi)
VALUES (102, 'ETIQUETA CAIXA REJEITADA - ZPL', 'ETQ', 'zpl', 'C', 14,
'SELECT pa.id_producao_automatica ID_PRODUCAO_AUTOMATICA,
       pa.mensagem_erro MENSAGEM_ERRO,
       pa.id_pre_etiqueta ID_PRE_ETIQUETA,
       NVL(lp.descricao, ''LINHA NÃO IDENTIFICADA'') LINHA,
       TO_CHAR(pa.data_criacao, ''DD/MM/YYYY HH24:MI:SS'') DATA_CRIACAO,
       pa.string_plc STRING_PLC
  FROM KORAV_PCP.PRODUCAO_AUTOMATICA pa
  LEFT JOIN KORAV_PCP.LINHA_PRODUCAO lp ON lp.id_linha_producao = pa.id_linha_producao
 WHERE pa.id_producao_automatica = :NUMERO_CAIXA',
1, 1,
'^XA
^CI28
^PW812^LL609
^FO30,30^A0N,40,40^FDCAIXA REJEITADA^FS
^FO30,80^GB750,3,3^FS
^FO30,100^A0N,26,26^FB750,4,0,L^FD<<MENSAGEM_ERRO>>^FS
^FO30,240^A0N,26,26^FDPré-etiqueta: <<ID_PRE_ETIQUETA>>^FS
^FO30,280^A0N,26,26^FD<<LINHA>>^FS
^FO30,320^A0N,26,26^FDRegistro: <<DATA_CRIACAO>>^FS
^FO30,360^A0N,22,22^FDLeitura: <<STRING_PLC>>^FS
^FO60,410^BY2^BCN,100,Y,N,N^FD<<ID_PRODUCAO_AUTOMATICA>>^FS
^XZ',
'^XA
^CI28
^PW1200^LL900
^FO44,44^A0N,59,59^FDCAIXA REJEITADA^FS
^FO44,118^GB1108,4,4^FS
^FO44,148^A0N,38,38^FB750,4,0,L^FD<<MENSAGEM_ERRO>>^FS
^FO44,355^A0N,38,38^FDPré-etiqueta: <<ID_PRE_ETIQUETA>>^FS
^FO44,414^A0N,38,38^FD<<LINHA>>^FS
^FO44,473^A0N,38,38^FDRegistro: <<DATA_CRIACAO>>^FS
^FO44,532^A0N,33,33^FDLeitura: <<STRING_PLC>>^FS
^FO89,606^BY3^BCN,148,Y,N,N^FD<<ID_PRODUCAO_AUTOMATICA>>^FS
^XZ',
'^XA
^CI28
^PW2400^LL1800
^FO89,89^A0N,118,118^FDCAIXA REJEITADA^FS
^FO89,236^GB2217,9,9^FS
^FO89,296^A0N,77,77^FB750,4,0,L^FD<<MENSAGEM_ERRO>>^FS
^FO89,709^A0N,77,77^FDPré-etiqueta: <<ID_PRE_ETIQUETA>>^FS
^FO89,828^A0N,77,77^FD<<LINHA>>^FS
^FO89,946^A0N,77,77^FDRegistro: <<DATA_CRIACAO>>^FS
^FO89,1064^A0N,65,65^FDLeitura: <<STRING_PLC>>^FS
^FO177,1212^BY6^BCN,296,Y,N,N^FD<<ID_PRODUCAO_AUTOMATICA>>^FS
^XZ');

INSERT INTO korav_ven__layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo,
                                   novo_layout, layout_etiqueta, layout_etiqueta_300dpi,
                                   layout_etiqueta_600dpi)
VALUES (103, 'ETIQUETA EXPORTAÇÃO EUA - ZPL', 'ETQ', 'zpl', 'C', 1,
'SELECT le.numero_caixa NUMERO_CAIXA,
       p.descricao DESCRICAO,
       pi.descricao_unicode DESCRICAO_UNICODE,
       TRIM(TO_CHAR(le.peso, ''99990D000'', ''NLS_NUMERIC_CHARACTERS='''',.'''''')) PESO_LIQUIDO,
       TRIM(TO_CHAR(ROUND(le.peso * 2.20462, 2), ''99990D00'', ''NLS_NUMERIC_CHARACTERS=''''.,'''''')) PESO_LB,
       TO_CHAR(le.data_producao, ''MM/DD/YYYY'') DATA_PRODUCAO,
       TO_CHAR(le.data_validade, ''MM/DD/YYYY'') DATA_VALIDADE,
       e.razao_social RAZAO_SOCIAL,
       e.sif SIF
  FROM KORAV_PCP.LOTE_ENTRADA le
  JOIN KORAV_VEN.PRODUTO p ON p.sequencial_produto = le.sequencial_produto
  JOIN KORAV_PCP.LINHA_PRODUCAO lp ON lp.id_linha_producao = le.id_linha_producao
  JOIN KORAV_FIS.EMPRESA e ON e.codigo_empresa = lp.codigo_empresa
  LEFT JOIN KORAV_VEN.PRODUTO_IDIOMA pi ON pi.sequencial_produto = p.sequencial_produto
                                       AND pi.id_idioma = :ID_IDIOMA
 WHERE le.numero_caixa = :NUMERO_CAIXA',
1, 1,
'^XA
^CI28
^PW812^LL1015
^FO30,30^A0N,34,34^FD<<RAZAO_SOCIAL>>^FS
^FO30,70^A0N,24,24^FDEstablishment SIF <<SIF>> - PRODUCT OF BRAZIL^FS
^FO30,105^GB750,3,3^FS
^FO30,125^A0N,44,44^FD<<UNICODE DESCRICAO_UNICODE>>^FS
^FO30,180^A0N,28,28^FD<<DESCRICAO>>^FS
^FO30,220^A0N,28,28^FDNet weight: <<PESO_LIQUIDO>> kg (<<PESO_LB>> lb)^FS
^FO30,260^A0N,28,28^FDProduction: <<DATA_PRODUCAO>>   Best before: <<DATA_VALIDADE>>^FS
^FO30,300^A0N,28,28^FDKEEP FROZEN AT -18 C OR BELOW^FS
^FO60,360^BY3^BCN,140,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ',
'^XA
^CI28
^PW1200^LL1500
^FO44,44^A0N,50,50^FD<<RAZAO_SOCIAL>>^FS
^FO44,103^A0N,35,35^FDEstablishment SIF <<SIF>> - PRODUCT OF BRAZIL^FS
^FO44,155^GB1108,4,4^FS
^FO44,185^A0N,65,65^FD<<UNICODE DESCRICAO_UNICODE>>^FS
^FO44,266^A0N,41,41^FD<<DESCRICAO>>^FS
^FO44,325^A0N,41,41^FDNet weight: <<PESO_LIQUIDO>> kg (<<PESO_LB>> lb)^FS
^FO44,384^A0N,41,41^FDProduction: <<DATA_PRODUCAO>>   Best before: <<DATA_VALIDADE>>^FS
^FO44,443^A0N,41,41^FDKEEP FROZEN AT -18 C OR BELOW^FS
^FO89,532^BY4^BCN,207,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ',
'^XA
^CI28
^PW2400^LL3000
^FO89,89^A0N,100,100^FD<<RAZAO_SOCIAL>>^FS
^FO89,207^A0N,71,71^FDEstablishment SIF <<SIF>> - PRODUCT OF BRAZIL^FS
^FO89,310^GB2217,9,9^FS
^FO89,369^A0N,130,130^FD<<UNICODE DESCRICAO_UNICODE>>^FS
^FO89,532^A0N,83,83^FD<<DESCRICAO>>^FS
^FO89,650^A0N,83,83^FDNet weight: <<PESO_LIQUIDO>> kg (<<PESO_LB>> lb)^FS
^FO89,768^A0N,83,83^FDProduction: <<DATA_PRODUCAO>>   Best before: <<DATA_VALIDADE>>^FS
^FO89,887^A0N,83,83^FDKEEP FROZEN AT -18 C OR BELOW^FS
^FO177,1064^BY9^BCN,414,Y,N,N^FD<<NUMERO_CAIXA>>^FS
^XZ');

-- Field-based layout 201: one output line per record; V fields are columns of the statement,
-- the others fixed text.
INSERT INTO korav_ven__layout_exp (id_layout_exp, descricao, prefixo, extensao, tipo, id_idioma, sql, ativo,
                                   novo_layout)
VALUES (201, 'ETIQUETA CAIXA - CAMPOS (MODELO ANTIGO)', 'ETQ', 'txt', 'C', 14,
'SELECT le.numero_caixa NUMERO_CAIXA,
       p.codigo_produto CODIGO_PRODUTO,
       p.descricao DESCRICAO,
       le.peso PESO,
       le.quantidade QUANTIDADE,
       le.data_producao DATA_PRODUCAO,
       le.data_validade DATA_VALIDADE
  FROM KORAV_PCP.LOTE_ENTRADA le
  JOIN KORAV_VEN.PRODUTO p ON p.sequencial_produto = le.sequencial_produto
 WHERE le.numero_caixa = :NUMERO_CAIXA',
1, 0);

INSERT INTO korav_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) VALUES (2011, 201, 1, 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20101, 2011, 1, 'C', NULL, 3, '^XA', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) VALUES (2012, 201, 2, 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20102, 2012, 1, 'C', NULL, 3, '^CI28', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) VALUES (2013, 201, 3, 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20103, 2013, 1, 'C', NULL, 21, '^FO30,40^A0N,40,40^FD', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20104, 2013, 2, 'V', NULL, 60, 'DESCRICAO', 'DESCRICAO', 1);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20105, 2013, 3, 'C', NULL, 3, '^FS', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) VALUES (2014, 201, 4, 1);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20106, 2014, 1, 'C', NULL, 29, '^FO30,100^A0N,30,30^FDCódigo ', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20107, 2014, 2, 'V', '000000', 6, 'CODIGO_PRODUTO', 'CODIGO_PRODUTO', 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20108, 2014, 3, 'C', NULL, 3, '^FS', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) VALUES (2015, 201, 5, 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20109, 2015, 1, 'C', NULL, 26, '^FO30,150^A0N,30,30^FDPeso ', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20110, 2015, 2, 'V', '990D000', 9, 'PESO', 'PESO', 1);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20111, 2015, 3, 'C', NULL, 6, ' kg^FS', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) VALUES (2016, 201, 6, 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20112, 2016, 1, 'C', NULL, 32, '^FO30,200^A0N,30,30^FDProdução ', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20113, 2016, 2, 'V', 'DD/MM/YYYY', 10, 'DATA_PRODUCAO', 'DATA_PRODUCAO', 1);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20114, 2016, 3, 'C', NULL, 12, ' Validade ', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20115, 2016, 4, 'V', 'DD/MM/YYYY', 10, 'DATA_VALIDADE', 'DATA_VALIDADE', 1);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20116, 2016, 5, 'C', NULL, 3, '^FS', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) VALUES (2017, 201, 7, 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20117, 2017, 1, 'C', NULL, 30, '^FO60,260^BY3^BCN,120,Y,N,N^FD', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20118, 2017, 2, 'V', NULL, 30, 'NUMERO_CAIXA', 'NUMERO_CAIXA', 1);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20119, 2017, 3, 'C', NULL, 3, '^FS', 'TEXTO FIXO', 0);
INSERT INTO korav_ven__layout_exp_registro (id_layout_exp_registro, id_layout_exp, ordem, fixo) VALUES (2018, 201, 8, 0);
INSERT INTO korav_ven__layout_exp_campo (id_layout_exp_campo, id_layout_exp_registro, ordem, tipo, formato, tamanho, conteudo, nome, elimina_espaco_vazio)
     VALUES (20120, 2018, 1, 'C', NULL, 3, '^XZ', 'TEXTO FIXO', 0);
-- ---------------------------------------------------------------------------------------------
-- Line 08: export to Japan with lot separation and sampling. Boxes of 100160 are grouped in lots
-- of up to 50 kg (a new lot after 30 minutes without boxes); the first box, the last box and one
-- box spread over each lot are taken as samples. Pre-labels 80001-80200 are good and unused.
-- ---------------------------------------------------------------------------------------------

INSERT INTO korav_pec__destino_abate (id_destino_abate, descricao, sigla, formatacao_lote, mercado_interno,
                                      tipo_destino, utiliza_controle_peca, utiliza_separacao_lote,
                                      controle_lote_por_op, qtde_maxima_kg_lote, tempo_parada_lote,
                                      utiliza_coleta_lote, coleta_primeira_caixa_lote,
                                      coleta_ultima_caixa_lote, coleta_aleatoria_caixa_lote,
                                      qtde_caixa_coleta_lote)
VALUES (3, 'EXPORTAÇÃO JAPÃO', 'JPN', 'SIGLA-AAAAMMDD-SSS', 0, 'E', 0, 1, 0, 50, 30.0 / 1440, 1, 1, 1, 1, 1);

INSERT INTO korav_ven__cliente (codigo_cliente, razao_social, pais) VALUES (3, 'Tokyo Meat Trading Co.', 'JAPÃO');

INSERT INTO korav_ven__ordem_venda (id_ordem_venda, codigo_empresa, codigo_cliente, id_destino_abate,
                                    data_emissao, situacao)
SELECT 2, 1, 3, 3, d - 5, 'A' FROM demo_hoje;

INSERT INTO korav_mat__material (codigo_material, descricao, unidade, codigo_almoxarifado, id_layout_exp) VALUES
    (5008, 'CONTRA-FILÉ BOVINO CONGELADO EXPORTAÇÃO', 'KG', 11, 103);

INSERT INTO korav_ven__produto (sequencial_produto, codigo_produto, descricao, codigo_linha, codigo_material,
                                codigo_embalagem, id_layout_exp, ativo, peso_bruto, peso_liquido,
                                tara_producao, utiliza_embalagem_plastica, qtd_minima_pecas,
                                qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, dias_validade,
                                calcula_validade_sobre, dias_congelamento, permite_peso_padrao,
                                tipo_peso_padrao, variacao_peso_padrao_minimo,
                                variacao_peso_padrao_maximo) VALUES
    (8, 100160, 'CONTRA-FILÉ BOVINO CONGELADO EXPORTAÇÃO', 1, 5008, 1, 103, 1, 15.5, 14.5, 0, 0, 4, 10, 10, 20, 540, 'E', 3, 0, NULL, 0, 0);

INSERT INTO korav_ven__produto_idioma (sequencial_produto, id_idioma, descricao, descricao_unicode) VALUES
    (8, 14, 'CONTRA-FILÉ BOVINO CONGELADO EXPORTAÇÃO', '43004F004E005400520041002D00460049004C00C900200042004F00560049004E004F00200043004F004E00470045004C00410044004F0020004500580050004F00520054004100C700C3004F00'),
    (8, 1, 'FROZEN BEEF STRIPLOIN', '460052004F005A0045004E00200042004500450046002000530054005200490050004C004F0049004E00'),
    (8, 2, 'BIFE ANCHO DE RES CONGELADO', '4200490046004500200041004E00430048004F002000440045002000520045005300200043004F004E00470045004C00410044004F00'),
    (8, 3, '冷冻牛外脊', 'B751BB515B7216590A81');

INSERT INTO korav_pcp__linha_producao (id_linha_producao, codigo_empresa, descricao, ativa, tipo_processo,
                                       codigo_fabrica, codigo_almoxarifado_producao,
                                       utiliza_esteira_automatizada, fornecedor_esteira_automat,
                                       host_automatizacao, port_automatizacao, timeout_pesagem,
                                       imprime_etiqueta_erro, id_layout_pre_etq_erro) VALUES
    (8, 1, 'LINHA 08 - EXPORTAÇÃO JAPÃO (TORFRESMA)', 1, 'D', '12', 11, 1, 'Torfresma', '127.0.0.1', 9203, 7000, 1, 102);
INSERT INTO korav_pcp__usuario_linha_producao (id_linha_producao, usuario) VALUES (8, 'OPERADOR');
INSERT INTO korav_pcp__linha_producao_processo (id_linha_producao, id_processo, sequencia, codigo_almoxarifado)
VALUES (8, 10, 1, 11);

INSERT INTO korav_pcp__tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, situacao,
                                   prioridade, data_programacao, operacao, origem, id_turno,
                                   tara_ordem, data_criacao, usuario_criacao)
SELECT 1007, 1, 8, 'OP CONTRA-FILÉ EXPORTAÇÃO JAPÃO', 'A', 1, d, 'P', 'P', NULL, 0, d - 1, 'SUPERVISOR' FROM demo_hoje;
INSERT INTO korav_pcp__item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, situacao,
                                        prioridade_producao, quantidade_produzir, percentual_tolerancia,
                                        quantidade_produzida, tipo_unidade_medida, id_processo,
                                        data_etiqueta, data_abate, dias_validade, id_parametro_lote,
                                        id_idioma, id_ordem_venda, sexo, tara_embalagem,
                                        id_layout_exp, id_layout_exp_reprocesso)
SELECT 10071, 1007, 8, 'A', 1, 2000, 0, 0, 'P', 10, NULL, d - 2, NULL, 1, 1, 2, 'M', NULL, 103, NULL FROM demo_hoje;
INSERT INTO korav_pcp__historico_horas_tabela_pcp (id_historico_horas, id_tabela_pcp, situacao, data_inicio,
                                                   data_fim, usuario)
SELECT 7, 1007, 'A', d, NULL, 'SUPERVISOR' FROM demo_hoje;

WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
INSERT INTO korav_pcp__pre_etiqueta (id_pre_etiqueta, id_alfa, codigo_empresa, id_linha_producao,
                                     sequencial_produto, id_tabela_pcp, origem_automatica, data_emissao,
                                     usuario_emissao, amostra, data_criacao)
SELECT 80000 + i, 'E8' || substr('0000' || i, -5, 5), 1, 8, 8, 1007, 1, h.d - 1 + 0.75, 'SUPERVISOR', 'N',
       h.d - 1 + 0.75
  FROM n, demo_hoje h;

-- ---------------------------------------------------------------------------------------------
-- Sequences continue after the demo's own ids.
-- ---------------------------------------------------------------------------------------------

UPDATE oracle_sequences SET last_value = (SELECT max(id_lote_entrada) FROM korav_pcp__lote_entrada)
 WHERE name = 'korav_pcp__sq_lote_entrada';
UPDATE oracle_sequences SET last_value = (SELECT max(id_producao_automatica) FROM korav_pcp__producao_automatica)
 WHERE name = 'korav_pcp__sq_producao_automatica';
UPDATE oracle_sequences SET last_value = (SELECT count(*) FROM korav_pcp__lote_entrada)
 WHERE name = 'korav_pcp__sq_numero_caixa';
UPDATE oracle_sequences SET last_value = (SELECT max(id_pre_etiqueta) FROM korav_pcp__pre_etiqueta)
 WHERE name = 'korav_pcp__sq_pre_etiqueta';
UPDATE oracle_sequences SET last_value = (SELECT max(id_tabela_pcp) FROM korav_pcp__tabela_pcp)
 WHERE name = 'korav_pcp__sq_tabela_pcp';
UPDATE oracle_sequences SET last_value = (SELECT max(id_item_tabela_pcp) FROM korav_pcp__item_tabela_pcp)
 WHERE name = 'korav_pcp__sq_item_tabela_pcp';
UPDATE oracle_sequences SET last_value = (SELECT max(id_historico_horas) FROM korav_pcp__historico_horas_tabela_pcp)
 WHERE name = 'korav_pcp__sq_historico_horas_tabela_pcp';
UPDATE oracle_sequences SET last_value = (SELECT max(id_conta_corrente_lote) FROM korav_pcp__conta_corrente_lote)
 WHERE name = 'korav_pcp__sq_conta_corrente_lote';
UPDATE oracle_sequences SET last_value = (SELECT max(id_linha_producao) FROM korav_pcp__linha_producao)
 WHERE name = 'korav_pcp__sq_linha_producao';
UPDATE oracle_sequences SET last_value = (SELECT max(id_parametro_balanca) FROM korav_pcp__parametro_balanca)
 WHERE name = 'korav_pcp__sq_parametro_balanca';
UPDATE oracle_sequences SET last_value = (SELECT max(id_parametro_balanca_item) FROM korav_pcp__parametro_balanca_item)
 WHERE name = 'korav_pcp__sq_parametro_balanca_item';
UPDATE oracle_sequences SET last_value = (SELECT max(sequencial_produto) FROM korav_ven__produto)
 WHERE name = 'korav_ven__sq_produto';
UPDATE oracle_sequences SET last_value = (SELECT max(id_ordem_venda) FROM korav_ven__ordem_venda)
 WHERE name = 'korav_ven__sq_ordem_venda';
UPDATE oracle_sequences SET last_value = (SELECT max(id_layout_exp) FROM korav_ven__layout_exp)
 WHERE name = 'korav_ven__sq_layout_exp';
UPDATE oracle_sequences SET last_value = (SELECT max(id_layout_exp_registro) FROM korav_ven__layout_exp_registro)
 WHERE name = 'korav_ven__sq_layout_exp_registro';
UPDATE oracle_sequences SET last_value = (SELECT max(id_layout_exp_campo) FROM korav_ven__layout_exp_campo)
 WHERE name = 'korav_ven__sq_layout_exp_campo';

DROP TABLE demo_hoje;
