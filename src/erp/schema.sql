-- The ERP's six schemas on one SQLite file.
--
-- Names: the Oracle table SCHEMA.TABLE is the table schema__table (lower case, two underscores),
-- so KORAV_PCP.LINHA_PRODUCAO is korav_pcp__linha_producao. Columns are declared as the ERP's
-- Oracle columns are: NUMBER or NUMBER(p,s) (numeric affinity: ids bound as doubles come back as
-- integers), texts VARCHAR2(n) or CLOB, dates DATE holding day counts (day 0 = 30/12/1899, the
-- time of day as the fraction), blobs BLOB. The database layer enforces the declarations as
-- Oracle does: a longer text fails with ORA-12899, a number with too many digits with ORA-01438.
-- Sequences are rows of oracle_sequences named schema__sequence.
--
-- Relations between tables are kept by the id columns and their indexes; no foreign key is
-- declared, as the station writes rows whose line is 0 when the box's line is unknown.

-- ---------------------------------------------------------------------------------------------
-- Engine facilities (not ERP tables)
-- ---------------------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS oracle_sequences (
    name         TEXT PRIMARY KEY,
    last_value   INTEGER NOT NULL DEFAULT 0,
    increment_by INTEGER NOT NULL DEFAULT 1
);

-- Application roles enabled with SET ROLE ... IDENTIFIED BY: the password is kept only as the
-- SHA-256 (hex) of salt + password.
CREATE TABLE oracle_roles (
    role          TEXT PRIMARY KEY,
    salt          TEXT NOT NULL,
    password_hash TEXT NOT NULL
);

-- ---------------------------------------------------------------------------------------------
-- KORAV: core
-- ---------------------------------------------------------------------------------------------

-- Session hand-over: the desktop program leaves the connection parameters here (rows named
-- *BDE*...), the station reads and deletes them.
CREATE TABLE korav__korav_session (
    name    VARCHAR2(100),
    c_value VARCHAR2(4000),
    n_value NUMBER
);
CREATE INDEX korav__korav_session_name ON korav__korav_session (name);

-- General settings of the ERP: one row.
CREATE TABLE korav__config_korav (
    id_config          NUMBER NOT NULL PRIMARY KEY,
    utiliza_rendimento NUMBER,
    versao_banco       VARCHAR2(20)
);

-- Temporary key lists for IN clauses: one row per value, in the column of its type.
CREATE TABLE korav__clausula_in (
    chave    NUMBER NOT NULL,
    numero   NUMBER,
    data     DATE,
    caracter VARCHAR2(4000)
);
CREATE INDEX korav__clausula_in_chave ON korav__clausula_in (chave);

-- The ERP's users.
CREATE TABLE korav__usuario (
    usuario VARCHAR2(30) NOT NULL PRIMARY KEY,
    nome    VARCHAR2(60),
    ativo   NUMBER DEFAULT 1
);

-- Companies each user may work with.
CREATE TABLE korav__empresas_permitidas (
    usuario        VARCHAR2(30) NOT NULL,
    codigo_empresa NUMBER NOT NULL,
    PRIMARY KEY (usuario, codigo_empresa)
);
CREATE INDEX korav__empresas_permitidas_emp ON korav__empresas_permitidas (codigo_empresa);

-- ---------------------------------------------------------------------------------------------
-- KORAV_FIS: companies and accounting
-- ---------------------------------------------------------------------------------------------

CREATE TABLE korav_fis__empresa (
    codigo_empresa NUMBER NOT NULL PRIMARY KEY,
    razao_social   VARCHAR2(100),
    nome_fantasia  VARCHAR2(60),
    cnpj           VARCHAR2(18),
    sif            VARCHAR2(10),
    cidade         VARCHAR2(60),
    uf             VARCHAR2(2),
    logotipo       BLOB
);

-- Inconsistencies of the on-line accounting, recorded for the report and then cleared.
CREATE TABLE korav_fis__inconsistencia_contabilizacao (
    codigo_empresa  NUMBER,
    data            DATE,
    chave           NUMBER,
    especie         VARCHAR2(10),
    documento       VARCHAR2(30),
    descricao_erro  VARCHAR2(4000),
    usuario_criacao VARCHAR2(30),
    data_criacao    DATE
);

-- ---------------------------------------------------------------------------------------------
-- KORAV_MAT: materials
-- ---------------------------------------------------------------------------------------------

CREATE TABLE korav_mat__almoxarifado (
    codigo_almoxarifado NUMBER NOT NULL PRIMARY KEY,
    codigo_empresa      NUMBER,
    descricao           VARCHAR2(60)
);

CREATE TABLE korav_mat__material (
    codigo_material     NUMBER NOT NULL PRIMARY KEY,
    descricao           VARCHAR2(100),
    unidade             VARCHAR2(3),
    codigo_almoxarifado NUMBER,
    id_layout_exp       NUMBER
);

-- Stock movement types; the company's production parameter names the one of production.
CREATE TABLE korav_mat__tipo_movimentacao (
    codigo_tipo_movimentacao NUMBER NOT NULL PRIMARY KEY,
    descricao                VARCHAR2(60),
    codigo_especie           VARCHAR2(5)
);

-- ---------------------------------------------------------------------------------------------
-- KORAV_PEC: slaughter
-- ---------------------------------------------------------------------------------------------

-- Destinations of the slaughter (markets); an export destination may ask for lot separation
-- and sampling of the boxes.
CREATE TABLE korav_pec__destino_abate (
    id_destino_abate            NUMBER NOT NULL PRIMARY KEY,
    descricao                   VARCHAR2(60),
    sigla                       VARCHAR2(10),
    formatacao_lote             VARCHAR2(30),
    mercado_interno             NUMBER DEFAULT 0,
    tipo_destino                VARCHAR2(1),
    utiliza_controle_peca       NUMBER DEFAULT 0,
    utiliza_separacao_lote      NUMBER DEFAULT 0,
    controle_lote_por_op        NUMBER DEFAULT 0,
    qtde_maxima_kg_lote         NUMBER,
    tempo_parada_lote           NUMBER,
    utiliza_coleta_lote         NUMBER DEFAULT 0,
    coleta_primeira_caixa_lote  NUMBER DEFAULT 0,
    coleta_ultima_caixa_lote    NUMBER DEFAULT 0,
    coleta_aleatoria_caixa_lote NUMBER DEFAULT 0,
    qtde_caixa_coleta_lote      NUMBER DEFAULT 0
);

-- Slaughter parameters of a company.
CREATE TABLE korav_pec__parametros (
    codigo_empresa NUMBER NOT NULL PRIMARY KEY,
    habilitado_ue  NUMBER DEFAULT 0
);

-- ---------------------------------------------------------------------------------------------
-- KORAV_VEN: products and sales
-- ---------------------------------------------------------------------------------------------

-- Product lines (families of products) with the origin of their production.
CREATE TABLE korav_ven__linha (
    codigo_linha NUMBER NOT NULL PRIMARY KEY,
    descricao    VARCHAR2(60),
    origem       VARCHAR2(1)
);

-- Boxes and wrappings: the box weight, the plastic added to a box, the wrapping of each piece.
CREATE TABLE korav_ven__embalagem (
    codigo_embalagem           NUMBER NOT NULL PRIMARY KEY,
    descricao                  VARCHAR2(60),
    peso_embalagem             NUMBER DEFAULT 0,
    utiliza_embalagem_plastica NUMBER DEFAULT 0,
    peso_embalagem_plastica    NUMBER DEFAULT 0,
    peso_embalagem_peca        NUMBER DEFAULT 0
);

CREATE TABLE korav_ven__produto (
    sequencial_produto          NUMBER NOT NULL PRIMARY KEY,
    codigo_produto              NUMBER NOT NULL,
    descricao                   VARCHAR2(100),
    codigo_linha                NUMBER,
    codigo_material             NUMBER,
    codigo_embalagem            NUMBER,
    id_layout_exp               NUMBER,
    ativo                       NUMBER DEFAULT 1,
    peso_bruto                  NUMBER(12,3),
    peso_liquido                NUMBER(12,3),
    tara_producao               NUMBER(12,3) DEFAULT 0,
    utiliza_embalagem_plastica  NUMBER DEFAULT 0,
    tipo_classificacao          VARCHAR2(3),
    utiliza_gancheira           NUMBER DEFAULT 0,
    tara_gancheira              NUMBER DEFAULT 0,
    tara_carretilha             NUMBER DEFAULT 0,
    qtd_minima_pecas            NUMBER,
    qtd_maxima_pecas            NUMBER,
    limite_minimo_peso          NUMBER(12,3),
    limite_maximo_peso          NUMBER(12,3),
    dias_validade               NUMBER(5),
    calcula_validade_sobre      VARCHAR2(1),
    dias_congelamento           NUMBER,
    permite_peso_padrao         NUMBER DEFAULT 0,
    tipo_peso_padrao            VARCHAR2(1),
    variacao_peso_padrao_minimo NUMBER DEFAULT 0,
    variacao_peso_padrao_maximo NUMBER DEFAULT 0
);
CREATE UNIQUE INDEX korav_ven__produto_codigo ON korav_ven__produto (codigo_produto);

-- Label languages.
CREATE TABLE korav_ven__idioma (
    id_idioma NUMBER NOT NULL PRIMARY KEY,
    descricao VARCHAR2(30),
    sigla     VARCHAR2(5)
);

-- A product's description per label language; descricao_unicode holds the same text as
-- UTF-16 little-endian hex digits for printers that need it.
CREATE TABLE korav_ven__produto_idioma (
    sequencial_produto NUMBER NOT NULL,
    id_idioma          NUMBER NOT NULL,
    descricao          VARCHAR2(100),
    descricao_unicode  VARCHAR2(400),
    PRIMARY KEY (sequencial_produto, id_idioma)
);

CREATE TABLE korav_ven__cliente (
    codigo_cliente NUMBER NOT NULL PRIMARY KEY,
    razao_social   VARCHAR2(100),
    pais           VARCHAR2(40)
);

CREATE TABLE korav_ven__ordem_venda (
    id_ordem_venda   NUMBER NOT NULL PRIMARY KEY,
    codigo_empresa   NUMBER,
    codigo_cliente   NUMBER,
    id_destino_abate NUMBER,
    data_emissao     DATE,
    situacao         VARCHAR2(1)
);

-- Label layouts. NOVO_LAYOUT = 1: a ZPL text per printer resolution with <<COLUMN>>
-- placeholders filled from the rows of SQL; otherwise the label is made of the records and
-- fields below, over the rows of SQL.
CREATE TABLE korav_ven__layout_exp (
    id_layout_exp          NUMBER NOT NULL PRIMARY KEY,
    descricao              VARCHAR2(100),
    prefixo                VARCHAR2(20),
    extensao               VARCHAR2(10),
    tipo                   VARCHAR2(1),
    id_idioma              NUMBER,
    sql                    CLOB,
    ativo                  NUMBER DEFAULT 1,
    novo_layout            NUMBER DEFAULT 0,
    layout_etiqueta        CLOB,
    layout_etiqueta_300dpi CLOB,
    layout_etiqueta_600dpi CLOB,
    data_utilizacao        DATE
);

CREATE TABLE korav_ven__layout_exp_registro (
    id_layout_exp_registro NUMBER NOT NULL PRIMARY KEY,
    id_layout_exp          NUMBER NOT NULL,
    ordem                  NUMBER,
    fixo                   NUMBER DEFAULT 0
);
CREATE INDEX korav_ven__layout_exp_registro_layout ON korav_ven__layout_exp_registro (id_layout_exp, ordem);

CREATE TABLE korav_ven__layout_exp_campo (
    id_layout_exp_campo    NUMBER NOT NULL PRIMARY KEY,
    id_layout_exp_registro NUMBER NOT NULL,
    ordem                  NUMBER,
    tipo                   VARCHAR2(1),
    formato                VARCHAR2(40),
    tamanho                NUMBER,
    conteudo               VARCHAR2(400),
    nome                   VARCHAR2(60),
    elimina_espaco_vazio   NUMBER DEFAULT 0
);
CREATE INDEX korav_ven__layout_exp_campo_registro ON korav_ven__layout_exp_campo (id_layout_exp_registro, ordem);

-- ---------------------------------------------------------------------------------------------
-- KORAV_PCP: production planning and control
-- ---------------------------------------------------------------------------------------------

-- Production parameters of a company.
CREATE TABLE korav_pcp__parametros (
    codigo_empresa             NUMBER NOT NULL PRIMARY KEY,
    producao                   NUMBER,
    reprocessamento            NUMBER,
    reclassificacao            NUMBER,
    hora_inicio_dia            VARCHAR2(5),
    tara_carretilha            NUMBER DEFAULT 0,
    tara_gancheira             NUMBER DEFAULT 0,
    id_tabela_pcp              NUMBER,
    utiliza_controle_producao  NUMBER DEFAULT 0,
    informar_layout_reprocesso NUMBER DEFAULT 0
);

-- Box number format of a company.
CREATE TABLE korav_pcp__parametro_numero_etiqueta (
    codigo_empresa       NUMBER NOT NULL PRIMARY KEY,
    formato_numero_caixa VARCHAR2(30),
    imprime_empresa      NUMBER DEFAULT 0
);

CREATE TABLE korav_pcp__linha_producao (
    id_linha_producao              NUMBER NOT NULL PRIMARY KEY,
    codigo_empresa                 NUMBER,
    descricao                      VARCHAR2(60),
    ativa                          NUMBER DEFAULT 1,
    tipo_processo                  VARCHAR2(2),
    codigo_fabrica                 VARCHAR2(10),
    codigo_almoxarifado_producao   NUMBER,
    utiliza_esteira_automatizada   NUMBER DEFAULT 0,
    fornecedor_esteira_automat     VARCHAR2(30),
    host_automatizacao             VARCHAR2(100),
    port_automatizacao             NUMBER,
    timeout_pesagem                NUMBER,
    imprime_etiqueta_erro          NUMBER DEFAULT 0,
    id_layout_pre_etq_erro         NUMBER,
    id_layout_pre_etq_produto      NUMBER,
    id_layout_pre_etq_quantidade   NUMBER,
    id_layout_etq_entrada_desossa  NUMBER,
    desativar_controle_pc_produz   NUMBER DEFAULT 0,
    permite_selecionar_op          NUMBER DEFAULT 0,
    lote_abate_etiqueta_op_destino NUMBER DEFAULT 0,
    informar_qtde_pecas            NUMBER DEFAULT 0,
    possui_etapas_producao         NUMBER DEFAULT 0,
    localiza_op_said_prod_codbarra NUMBER DEFAULT 0,
    identifica_produto_produzir    NUMBER DEFAULT 0,
    permite_alt_dt_impres_sd_prd   NUMBER DEFAULT 0
);
CREATE INDEX korav_pcp__linha_producao_empresa ON korav_pcp__linha_producao (codigo_empresa);

-- Lines assigned to each database user.
CREATE TABLE korav_pcp__usuario_linha_producao (
    id_linha_producao NUMBER NOT NULL,
    usuario           VARCHAR2(30) NOT NULL,
    PRIMARY KEY (usuario, id_linha_producao)
);

-- Work shifts, hours as HH24:MI; a shift whose end is before its start crosses midnight.
CREATE TABLE korav_pcp__turno (
    id_turno       NUMBER NOT NULL PRIMARY KEY,
    codigo_empresa NUMBER,
    descricao      VARCHAR2(60),
    hora_inicio    VARCHAR2(5),
    hora_fim       VARCHAR2(5)
);

CREATE TABLE korav_pcp__linha_producao_turno (
    id_linha_producao NUMBER NOT NULL,
    id_turno          NUMBER NOT NULL,
    PRIMARY KEY (id_linha_producao, id_turno)
);

CREATE TABLE korav_pcp__processo (
    id_processo           NUMBER NOT NULL PRIMARY KEY,
    descricao             VARCHAR2(60),
    pesagem_saida         VARCHAR2(1),
    agrupar               VARCHAR2(1),
    possui_processo_irmao NUMBER DEFAULT 0
);

CREATE TABLE korav_pcp__linha_producao_processo (
    id_linha_producao   NUMBER NOT NULL,
    id_processo         NUMBER NOT NULL,
    sequencia           NUMBER,
    codigo_almoxarifado NUMBER,
    PRIMARY KEY (id_linha_producao, id_processo)
);

-- Lot parameters: the lot number printed on the boxes and its operation (RP reprocessing,
-- RC reclassification).
CREATE TABLE korav_pcp__parametro_lote (
    id_parametro_lote NUMBER NOT NULL PRIMARY KEY,
    descricao         VARCHAR2(60),
    numero_lote       VARCHAR2(20),
    operacao_lote     VARCHAR2(2)
);

-- Production orders (OP).
CREATE TABLE korav_pcp__tabela_pcp (
    id_tabela_pcp     NUMBER NOT NULL PRIMARY KEY,
    codigo_empresa    NUMBER,
    id_linha_producao NUMBER,
    descricao         VARCHAR2(100),
    situacao          VARCHAR2(1),
    prioridade        NUMBER,
    data_programacao  DATE,
    operacao          VARCHAR2(2),
    origem            VARCHAR2(1),
    id_familia        NUMBER,
    id_turno          NUMBER,
    tara_ordem        NUMBER DEFAULT 0,
    data_criacao      DATE,
    usuario_criacao   VARCHAR2(30)
);
CREATE INDEX korav_pcp__tabela_pcp_linha_data ON korav_pcp__tabela_pcp (id_linha_producao, data_programacao);

-- Items of an order: what to produce of each product.
CREATE TABLE korav_pcp__item_tabela_pcp (
    id_item_tabela_pcp       NUMBER NOT NULL PRIMARY KEY,
    id_tabela_pcp            NUMBER NOT NULL,
    sequencial_produto       NUMBER NOT NULL,
    situacao                 VARCHAR2(1),
    prioridade_producao      NUMBER,
    quantidade_produzir      NUMBER,
    percentual_tolerancia    NUMBER DEFAULT 0,
    quantidade_produzida     NUMBER DEFAULT 0,
    tipo_unidade_medida      VARCHAR2(1),
    id_processo              NUMBER,
    data_producao            DATE,
    data_etiqueta            DATE,
    data_abate               DATE,
    dias_validade            NUMBER,
    id_parametro_lote        NUMBER,
    id_idioma                NUMBER,
    id_ordem_venda           NUMBER,
    sexo                     VARCHAR2(1),
    tara_embalagem           NUMBER,
    id_layout_exp            NUMBER,
    id_layout_exp_reprocesso NUMBER
);
-- In item order too: the lot label routine takes an order's first item of the product from it.
CREATE INDEX korav_pcp__item_tabela_pcp_ordem ON korav_pcp__item_tabela_pcp (id_tabela_pcp, sequencial_produto, id_item_tabela_pcp);
CREATE INDEX korav_pcp__item_tabela_pcp_produto ON korav_pcp__item_tabela_pcp (sequencial_produto);

-- Hours logged on an order; situacao A running, S set-up, P stopped, F finished.
CREATE TABLE korav_pcp__historico_horas_tabela_pcp (
    id_historico_horas NUMBER NOT NULL PRIMARY KEY,
    id_tabela_pcp      NUMBER NOT NULL,
    situacao           VARCHAR2(1),
    data_inicio        DATE,
    data_fim           DATE,
    usuario            VARCHAR2(30)
);
CREATE INDEX korav_pcp__historico_horas_tabela_pcp_ordem ON korav_pcp__historico_horas_tabela_pcp (id_tabela_pcp, data_inicio);

-- Pieces of raw material that entered the production of an order item, and how many may still
-- leave it in boxes (piece control of the destinations that ask for it).
CREATE TABLE korav_pcp__saldo_peca_materia_prima (
    id_item_tabela_pcp     NUMBER NOT NULL,
    codigo_produto         NUMBER NOT NULL,
    quantidade_pc_entrada  NUMBER DEFAULT 0,
    quantidade_pc_restante NUMBER DEFAULT 0,
    PRIMARY KEY (id_item_tabela_pcp, codigo_produto)
);

-- Pre-labels: the serial printed on a box before packing. The export lot separation stamps the
-- box's weight, lot, position and sample marks here.
CREATE TABLE korav_pcp__pre_etiqueta (
    id_pre_etiqueta        NUMBER NOT NULL PRIMARY KEY,
    id_alfa                VARCHAR2(7),
    codigo_empresa         NUMBER,
    id_linha_producao      NUMBER,
    sequencial_produto     NUMBER,
    id_tabela_pcp          NUMBER,
    origem_automatica      NUMBER DEFAULT 1,
    data_emissao           DATE,
    usuario_emissao        VARCHAR2(30),
    amostra                VARCHAR2(1) DEFAULT 'N',
    data_coleta_amostra    DATE,
    amostra_automatica     NUMBER DEFAULT 0,
    user_separacao_amostra VARCHAR2(30),
    data_separacao_amostra DATE,
    peso_liquido           NUMBER(12,3),
    tara                   NUMBER(12,3),
    pecas                  NUMBER(5),
    id_lote_separacao      NUMBER,
    sequencia_etiqueta     NUMBER,
    ultima_etiqueta_lote   NUMBER DEFAULT 0,
    data_criacao           DATE
);
CREATE UNIQUE INDEX korav_pcp__pre_etiqueta_alfa ON korav_pcp__pre_etiqueta (id_alfa);
-- In position order too: the lot label routine takes a lot's first box from it.
CREATE INDEX korav_pcp__pre_etiqueta_lote ON korav_pcp__pre_etiqueta (id_lote_separacao, sequencia_etiqueta);
-- The lot step finds the day's lots of a product (and order) from this index alone.
CREATE INDEX korav_pcp__pre_etiqueta_produto_data ON korav_pcp__pre_etiqueta (sequencial_produto, data_criacao, id_lote_separacao, id_tabela_pcp);

-- Lot entries: each booked box.
CREATE TABLE korav_pcp__lote_entrada (
    id_lote_entrada           NUMBER NOT NULL PRIMARY KEY,
    numero_caixa              VARCHAR2(30),
    data_producao             DATE,
    sequencial_produto        NUMBER,
    peso                      NUMBER(12,3),
    tipo_movimento            NUMBER,
    especie_movimento         VARCHAR2(5),
    data_validade             DATE,
    quantidade                NUMBER(10),
    tipo_embalagem            VARCHAR2(2),
    tara_total                NUMBER(12,3),
    estorno                   NUMBER DEFAULT 0,
    segunda_via               NUMBER DEFAULT 0,
    reprocessamento           NUMBER DEFAULT 0,
    reimpressao               NUMBER DEFAULT 0,
    producao                  NUMBER DEFAULT 0,
    liberado                  NUMBER DEFAULT 0,
    cancelado                 NUMBER DEFAULT 0,
    codigo_almoxarifado       NUMBER,
    tara_embalagem            NUMBER(12,3),
    tara_caixa                NUMBER(12,3),
    data_etiqueta             DATE,
    usuario_criacao           VARCHAR2(30),
    id_idioma                 NUMBER,
    data_impressa             DATE,
    sexo                      VARCHAR2(1),
    origem                    VARCHAR2(1),
    nome_terminal             VARCHAR2(60),
    id_tabela_pcp             NUMBER,
    id_item_tabela_pcp        NUMBER,
    id_parametro_lote         NUMBER,
    id_linha_producao         NUMBER,
    codigo_sif                VARCHAR2(10),
    utiliza_processo_producao NUMBER DEFAULT 0,
    peso_recipiente           NUMBER(12,3) DEFAULT 0,
    qtde_vara                 NUMBER(10) DEFAULT 0,
    tara_total_vara           NUMBER(12,3) DEFAULT 0,
    id_ordem_venda            NUMBER,
    data_abate                DATE,
    peso_padrao_real          NUMBER(12,3),
    id_processo               NUMBER
);
CREATE INDEX korav_pcp__lote_entrada_item ON korav_pcp__lote_entrada (id_item_tabela_pcp, producao);
CREATE INDEX korav_pcp__lote_entrada_caixa ON korav_pcp__lote_entrada (numero_caixa);

-- Stock movements of a lot entry.
CREATE TABLE korav_pcp__conta_corrente_lote (
    id_conta_corrente_lote NUMBER NOT NULL PRIMARY KEY,
    id_lote_entrada        NUMBER NOT NULL,
    tipo_movimento         NUMBER,
    especie_movimento      VARCHAR2(5),
    quantidade             NUMBER(14,3),
    peso                   NUMBER(14,3),
    data_criacao           DATE,
    usuario_criacao        VARCHAR2(30)
);
CREATE INDEX korav_pcp__conta_corrente_lote_lote ON korav_pcp__conta_corrente_lote (id_lote_entrada, data_criacao);

-- Export separation lots: boxes of one product grouped up to a weight; situacao A open,
-- F closed.
CREATE TABLE korav_pcp__lote_separacao (
    id_lote_separacao  NUMBER NOT NULL PRIMARY KEY,
    codigo_empresa     NUMBER,
    data_lote          DATE,
    sequencial_produto NUMBER,
    sequencia_lote     NUMBER,
    peso_limite_lote   NUMBER(14,3),
    peso_produzido     NUMBER(14,3),
    total_amostras     NUMBER,
    situacao           VARCHAR2(1)
);
CREATE INDEX korav_pcp__lote_separacao_data ON korav_pcp__lote_separacao (data_lote, sequencial_produto);
CREATE INDEX korav_pcp__lote_separacao_produto ON korav_pcp__lote_separacao (sequencial_produto, data_lote, id_lote_separacao);

-- The station's rows: one per box, booked ("Gerado Lote Entrada") or rejected (the error text).
CREATE TABLE korav_pcp__producao_automatica (
    id_producao_automatica NUMBER NOT NULL PRIMARY KEY,
    id_linha_producao      NUMBER,
    id_pre_etiqueta        NUMBER,
    id_lote_entrada        NUMBER,
    id_tabela_pcp          NUMBER,
    data_producao          DATE,
    data_criacao           DATE,
    usuario_criacao        VARCHAR2(30),
    string_plc             VARCHAR2(400),
    mensagem_erro          VARCHAR2(400),
    origem_automatica      NUMBER DEFAULT 1
);
CREATE INDEX korav_pcp__producao_automatica_data ON korav_pcp__producao_automatica (data_criacao, id_linha_producao);
CREATE INDEX korav_pcp__producao_automatica_pre ON korav_pcp__producao_automatica (id_pre_etiqueta);
-- The station's day list reads a line's newest rows in this index's order, one page at a time.
CREATE INDEX korav_pcp__producao_automatica_linha ON korav_pcp__producao_automatica (id_linha_producao, data_criacao, id_producao_automatica);

-- How each station is: one row per workstation and line, written by the station at start, stop,
-- failure and restart and once a minute while it runs; the supervisor reads it.
CREATE TABLE korav_pcp__estado_estacao (
    estacao           VARCHAR2(60) NOT NULL,
    id_linha_producao NUMBER NOT NULL,
    estado            VARCHAR2(20) NOT NULL,
    desde             DATE NOT NULL,
    ultima_caixa      DATE,
    nome_host         VARCHAR2(100),
    versao            VARCHAR2(30),
    atualizado        DATE NOT NULL,
    PRIMARY KEY (estacao, id_linha_producao)
);
CREATE INDEX korav_pcp__estado_estacao_linha ON korav_pcp__estado_estacao (id_linha_producao, atualizado);

-- Scale parametrization of a workstation: the header (station-wide defaults, readers,
-- classification device, printer ports, OPC item names) ...
CREATE TABLE korav_pcp__parametro_balanca (
    id_parametro_balanca           NUMBER NOT NULL PRIMARY KEY,
    codigo_empresa                 NUMBER NOT NULL,
    estacao                        VARCHAR2(60) NOT NULL,
    balanca                        VARCHAR2(60),
    armazena_buffer                NUMBER,
    bits_dados                     NUMBER,
    bits_parada                    NUMBER,
    bits_segundos                  NUMBER,
    caracter_estab                 VARCHAR2(5),
    caracter_zerada                VARCHAR2(5),
    controle_fluxo                 VARCHAR2(10),
    fim_string                     NUMBER,
    inicio_string                  NUMBER,
    intervalo_peso                 NUMBER,
    mascara_string_peso            VARCHAR2(40),
    numero_decimais                NUMBER,
    paridade                       VARCHAR2(10),
    porta                          VARCHAR2(60),
    posicoes_estab                 NUMBER,
    posicoes_peso                  NUMBER,
    quantidade_verificacao_peso    NUMBER,
    sleep                          NUMBER,
    tamanho_string                 NUMBER,
    utiliza_estabilizacao_balanca  NUMBER,
    utiliza_estabilizacao_balancao NUMBER,
    variacao_verificacao_peso      NUMBER,
    porta_leitor                   VARCHAR2(60),
    tipo_leitor                    VARCHAR2(20),
    string_inicio_leitor           VARCHAR2(10),
    string_fim_leitor              VARCHAR2(10),
    bits_segundos_leitor           NUMBER,
    bits_dados_leitor              NUMBER,
    bits_parada_leitor             NUMBER,
    paridade_leitor                VARCHAR2(10),
    controle_fluxo_leitor          VARCHAR2(10),
    enviar_feedback_leitor_serial  NUMBER,
    ativa_leitor_2                 NUMBER,
    porta_leitor_2                 VARCHAR2(60),
    tipo_leitor_2                  VARCHAR2(20),
    string_inicio_leitor_2         VARCHAR2(10),
    string_fim_leitor_2            VARCHAR2(10),
    bits_segundos_leitor_2         NUMBER,
    bits_dados_leitor_2            NUMBER,
    bits_parada_leitor_2           NUMBER,
    paridade_leitor_2              VARCHAR2(10),
    controle_fluxo_leitor_2        VARCHAR2(10),
    env_feedback_leitor_serial_2   NUMBER,
    porta_leitor_ph                VARCHAR2(60),
    tipo_leitor_ph                 VARCHAR2(20),
    bits_segundos_leitor_ph        NUMBER,
    bits_dados_leitor_ph           NUMBER,
    bits_parada_leitor_ph          NUMBER,
    paridade_leitor_ph             VARCHAR2(10),
    controle_fluxo_leitor_ph       VARCHAR2(10),
    utiliza_leitor_ph              NUMBER,
    string_inicio_leitor_ph        VARCHAR2(10),
    string_fim_leitor_ph           VARCHAR2(10),
    tamanho_medicao_ph             NUMBER,
    posicao_inicio_medicao_ph      NUMBER,
    numero_decimais_medicao_ph     NUMBER,
    usa_spool_impressao_etiqueta   NUMBER,
    terminal_sem_porta_serial      NUMBER DEFAULT 0,
    utiliza_rfid                   NUMBER,
    equip_clas_confirmacao_auto    NUMBER,
    equip_clas_carc_ini_str        VARCHAR2(10),
    equip_clas_carc_fim_str        VARCHAR2(10),
    equip_clas_porta               VARCHAR2(60),
    equip_clas_bits_segundos       NUMBER,
    equip_clas_bits_dados          NUMBER,
    equip_clas_bits_parada         NUMBER,
    equip_clas_paridade            VARCHAR2(10),
    equip_clas_controle_fluxo      VARCHAR2(10),
    equip_clas_inicio_toucinho     NUMBER,
    equip_clas_tamanho_toucinho    NUMBER,
    equip_clas_inicio_lombo        NUMBER,
    equip_clas_tamanho_lombo       NUMBER,
    equip_clas_inicio_pcm          NUMBER,
    equip_clas_tamanho_pcm         NUMBER,
    trocar_prod_balanca_zerada     NUMBER,
    porta_impressora_1             VARCHAR2(200),
    porta_impressora_2             VARCHAR2(200),
    terminal_dif                   NUMBER,
    resolucao_impressora_zebra     VARCHAR2(1),
    plc_comunicacao                VARCHAR2(20),
    plc_tag_server                 VARCHAR2(100),
    plc_tag_identificador          VARCHAR2(100),
    plc_tag_read_item1             VARCHAR2(100),
    plc_tag_write_item1            VARCHAR2(100)
);
CREATE UNIQUE INDEX korav_pcp__parametro_balanca_estacao ON korav_pcp__parametro_balanca (codigo_empresa, estacao);

-- ... its scale items (one per scale; PADRAO = 1 marks the default), whose values override the
-- header's column by column ...
CREATE TABLE korav_pcp__parametro_balanca_item (
    id_parametro_balanca_item     NUMBER NOT NULL PRIMARY KEY,
    id_parametro_balanca          NUMBER NOT NULL,
    id_balanca                    NUMBER,
    descricao_balanca             VARCHAR2(60),
    padrao                        NUMBER,
    comunicacao                   VARCHAR2(1),
    porta                         VARCHAR2(60),
    ip                            VARCHAR2(100),
    ip_porta                      NUMBER,
    detectar_porta_serial         NUMBER DEFAULT 0,
    data_alteracao_porta          DATE,
    comando_leitura_balanca       NUMBER,
    protocolo_captura_peso        NUMBER,
    tamanho_buffer                NUMBER,
    forma_envio_peso              NUMBER,
    posicao_inicio_seq_pesagem    NUMBER,
    tamanho_seq_pesagem           NUMBER,
    armazena_buffer               NUMBER,
    bits_dados                    NUMBER,
    bits_parada                   NUMBER,
    bits_segundos                 NUMBER,
    caracter_estab                VARCHAR2(5),
    caracter_zerada               VARCHAR2(5),
    controle_fluxo                VARCHAR2(10),
    fim_string                    NUMBER,
    inicio_string                 NUMBER,
    intervalo_peso                NUMBER,
    mascara_string_peso           VARCHAR2(40),
    numero_decimais               NUMBER,
    paridade                      VARCHAR2(10),
    posicoes_estab                NUMBER,
    posicoes_peso                 NUMBER,
    quantidade_verificacao_peso   NUMBER,
    sleep                         NUMBER,
    tamanho_string                NUMBER,
    utiliza_estabilizacao_balanca NUMBER,
    variacao_verificacao_peso     NUMBER
);
CREATE INDEX korav_pcp__parametro_balanca_item_cab ON korav_pcp__parametro_balanca_item (id_parametro_balanca, padrao);

-- ... and the scale models.
CREATE TABLE korav_pcp__balanca (
    id_balanca                 NUMBER NOT NULL PRIMARY KEY,
    descricao_balanca          VARCHAR2(60),
    nome_modelo_balanca        VARCHAR2(60),
    rotina                     VARCHAR2(1),
    forma_envio_peso           NUMBER,
    posicao_inicio_seq_pesagem NUMBER,
    tamanho_seq_pesagem        NUMBER
);

-- ---------------------------------------------------------------------------------------------
-- Sequences
-- ---------------------------------------------------------------------------------------------

INSERT OR IGNORE INTO oracle_sequences (name) VALUES
    ('korav_pcp__sq_lote_entrada'),
    ('korav_pcp__sq_producao_automatica'),
    ('korav_pcp__sq_numero_caixa'),
    ('korav_pcp__sq_lote_separacao'),
    ('korav_pcp__sq_pre_etiqueta'),
    ('korav_pcp__sq_tabela_pcp'),
    ('korav_pcp__sq_item_tabela_pcp'),
    ('korav_pcp__sq_historico_horas_tabela_pcp'),
    ('korav_pcp__sq_conta_corrente_lote'),
    ('korav_pcp__sq_linha_producao'),
    ('korav_pcp__sq_parametro_balanca'),
    ('korav_pcp__sq_parametro_balanca_item'),
    ('korav_ven__sq_produto'),
    ('korav_ven__sq_ordem_venda'),
    ('korav_ven__sq_layout_exp'),
    ('korav_ven__sq_layout_exp_registro'),
    ('korav_ven__sq_layout_exp_campo');

-- ---------------------------------------------------------------------------------------------
-- Indexes of the export lot separation
-- ---------------------------------------------------------------------------------------------

-- The orders still open for a destination sum the pre-labels of each order and product.
CREATE INDEX korav_pcp__pre_etiqueta_ordem ON korav_pcp__pre_etiqueta (id_tabela_pcp, sequencial_produto);
CREATE INDEX korav_ven__ordem_venda_destino ON korav_ven__ordem_venda (id_destino_abate);
