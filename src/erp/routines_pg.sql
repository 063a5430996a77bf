-- The ERP's server routines on PostgreSQL, with the rules of routines.cpp (the embedded ERP).
-- A package routine SCHEMA.PKG.ROUTINE is the function schema.pkg__routine; a procedure returns
-- void. The session's state (its company, its pending accounting inconsistencies) lives in
-- settings of the session (korav.*) and a temporary table, as Oracle keeps package state per
-- session. Errors carry Oracle's codes.

-- KORAV.SET_NLS_PARAMETERS: the ERP's conventions in the session (dates DD/MM/YYYY, decimal
-- comma and thousands point).
CREATE FUNCTION korav.set_nls_parameters() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    PERFORM set_config('korav.nls_date_format', 'DD/MM/YYYY', false);
    PERFORM set_config('korav.nls_numeric_characters', ',.', false);
    PERFORM set_config('orafce.nls_date_format', 'DD/MM/YYYY', false);
END $$;

-- The session's value of an NLS parameter set by SET_NLS_PARAMETERS, NULL before it.
CREATE FUNCTION korav.korav_nls_parameter(nome text) RETURNS text LANGUAGE sql STABLE AS $$
    SELECT nullif(current_setting('korav.' || lower(trim(nome)), true), '')
$$;

-- KORAV.PKG_KORAV.SET_EMPRESA(codigo): the company must be registered in KORAV_FIS.EMPRESA.
CREATE FUNCTION korav.pkg_korav__set_empresa(codigo numeric) RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF codigo IS NULL THEN
        RAISE EXCEPTION 'ORA-20001: Empresa não informada.';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM korav_fis.empresa WHERE codigo_empresa = codigo) THEN
        RAISE EXCEPTION 'ORA-20001: Empresa % não cadastrada.', codigo;
    END IF;
    PERFORM set_config('korav.empresa', codigo::text, false);
END $$;

-- KORAV.PKG_KORAV.GET_EMPRESA: the session's company; until SET_EMPRESA, the first company the
-- session's user may work with.
CREATE FUNCTION korav.pkg_korav__get_empresa() RETURNS numeric LANGUAGE plpgsql STABLE AS $$
DECLARE
    escolhida text := nullif(current_setting('korav.empresa', true), '');
BEGIN
    IF escolhida IS NOT NULL THEN
        RETURN escolhida::numeric;
    END IF;
    RETURN (SELECT min(codigo_empresa) FROM korav.empresas_permitidas
             WHERE usuario = upper(session_user));
END $$;

-- SET ROLE role IDENTIFIED BY senha: the role must be one of korav.oracle_roles and the password
-- must match its salted SHA-256. The messages never carry the password.
CREATE FUNCTION korav.korav_set_role(papel text, senha text) RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    r record;
BEGIN
    papel := upper(trim(papel));
    SELECT salt, password_hash INTO r FROM korav.oracle_roles WHERE upper(role) = papel;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'ORA-01919: role ''%'' does not exist', papel;
    END IF;
    IF senha IS NULL OR encode(sha256(convert_to(coalesce(r.salt, '') || senha, 'UTF8')), 'hex')
           IS DISTINCT FROM lower(r.password_hash) THEN
        RAISE EXCEPTION 'ORA-01979: missing or invalid password for role ''%''', papel;
    END IF;
    PERFORM set_config('korav.papel', papel, false);
END $$;

-- KORAV.PKG_ERRO.MENSAGEM_ERRO(texto): the readable message of an error text. An ERP error
-- (ORA-20xxx) gives its own text; Oracle's and the server's common errors a sentence; any other
-- text is given back as it is.
CREATE FUNCTION korav.pkg_erro__mensagem_erro(texto text) RETURNS text LANGUAGE plpgsql
IMMUTABLE AS $$
DECLARE
    codigo text;
    resto text;
    detalhe text;
BEGIN
    IF texto IS NULL THEN
        RETURN NULL;
    END IF;
    codigo := substring(texto FROM 'ORA-([0-9]{5})');
    IF codigo IS NOT NULL THEN
        resto := substring(texto FROM position('ORA-' || codigo IN texto) + 9);
        IF codigo LIKE '20%' THEN
            resto := ltrim(resto, ':');
            resto := split_part(split_part(resto, E'\n', 1), 'ORA-', 1);
            resto := trim(split_part(resto, E'\r', 1));
            RETURN coalesce(nullif(resto, ''), texto);
        END IF;
        detalhe := replace(trim(substring(resto FROM '\(([^)]*)\)')), '"', '');
        IF codigo = '00904' THEN
            detalhe := substring(resto FROM '"([^"]*)"');
        ELSIF codigo IN ('02289', '00942') THEN
            detalhe := NULL;
        END IF;
        resto := CASE codigo
            WHEN '00001' THEN 'Registro já cadastrado: já existe um registro com esta chave'
            WHEN '02291' THEN 'Registro relacionado não encontrado: o código informado não está cadastrado'
            WHEN '02292' THEN 'O registro não pode ser excluído ou alterado: existem registros que dependem dele'
            WHEN '01400' THEN 'Campo obrigatório não informado'
            WHEN '02289' THEN 'Sequência não encontrada no banco de dados'
            WHEN '00942' THEN 'Tabela ou visão não encontrada no banco de dados'
            WHEN '00904' THEN 'Campo inexistente ou inválido'
            WHEN '02290' THEN 'Valor não permitido para o campo'
            WHEN '12899' THEN 'Valor maior que o tamanho permitido para o campo'
        END;
        IF resto IS NOT NULL THEN
            RETURN resto || CASE WHEN coalesce(detalhe, '') = '' THEN '.'
                                 ELSE ' (' || detalhe || ').' END;
        END IF;
        RETURN coalesce(CASE
            WHEN codigo = '01722' THEN 'Número inválido.'
            WHEN codigo IN ('01858', '01861', '01843', '01847', '01839')
                THEN 'Data inválida ou fora do formato dd/mm/aaaa.'
            WHEN codigo = '01476' THEN 'Divisão por zero.'
            WHEN codigo = '01403' THEN 'Registro não encontrado.'
            WHEN codigo = '00054' THEN 'Registro em uso por outro usuário. Aguarde e tente novamente.'
            WHEN codigo = '01017' THEN 'Usuário ou senha do banco de dados inválidos.'
            WHEN codigo = '01979' THEN 'Senha da função de aplicação inválida. Verifique a configuração da estação.'
            WHEN codigo = '01919' THEN 'Função de aplicação inexistente no banco de dados.'
            WHEN codigo IN ('03113', '03114', '03135')
                THEN 'Conexão com o banco de dados perdida. Entre novamente no sistema.'
            WHEN codigo = '12541' THEN 'Servidor de banco de dados não encontrado. Verifique a rede.'
            WHEN codigo = '12170' THEN 'Servidor de banco de dados não respondeu. Verifique a rede.'
        END, texto);
    END IF;
    -- The server's own errors, as the ODBC driver reports them.
    IF texto LIKE '%duplicate key value violates unique constraint%' THEN
        RETURN 'Registro já cadastrado: já existe um registro com esta chave ('
               || substring(texto FROM 'constraint "([^"]*)"') || ').';
    ELSIF texto LIKE '%null value in column%' THEN
        RETURN 'Campo obrigatório não informado ('
               || upper(coalesce(substring(texto FROM 'of relation "([^"]*)"') || '.', '')
               || substring(texto FROM 'column "([^"]*)"')) || ').';
    ELSIF texto LIKE '%value too long for type%' THEN
        RETURN 'Valor maior que o tamanho permitido para o campo.';
    ELSIF texto LIKE '%division by zero%' THEN
        RETURN 'Divisão por zero.';
    ELSIF texto LIKE '%invalid input syntax for type numeric%' THEN
        RETURN 'Número inválido.';
    ELSIF texto LIKE '%does not exist%' AND texto LIKE '%relation%' THEN
        RETURN 'Tabela ou visão não encontrada no banco de dados.';
    ELSIF texto LIKE '%violates foreign key constraint%' THEN
        RETURN 'Violação de integridade: registro relacionado inexistente ou com registros dependentes.';
    ELSIF texto LIKE '%could not obtain lock%' OR texto LIKE '%deadlock detected%' THEN
        RETURN 'Registro em uso por outro usuário. Aguarde e tente novamente.';
    END IF;
    RETURN texto;
END $$;

-- Minutes of the day of an HH24:MI text, -1 when it is not one.
CREATE FUNCTION korav_pcp.korav_minutos(hora text) RETURNS integer LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    t text := trim(hora);
    h integer;
    m integer;
BEGIN
    IF t IS NULL OR t !~ '^[0-9]{2}:[0-9]{2}$' THEN
        RETURN -1;
    END IF;
    h := substr(t, 1, 2)::integer;
    m := substr(t, 4, 2)::integer;
    IF h > 23 OR m > 59 THEN
        RETURN -1;
    END IF;
    RETURN h * 60 + m;
END $$;

-- KORAV_PCP.PKG_LINHA_PRODUCAO.VISUALIZAOPTURNO(id_tabela_pcp, id_linha_producao, tipo): with
-- tipo 'I' an order without a shift, or a line without shifts, gives 1; otherwise 1 only while
-- the order's shift is the line's current shift (a shift ending before it starts crosses
-- midnight; equal start and end is a shift of 24 hours), else 0. Any other tipo gives 1; an
-- unknown order NULL.
CREATE FUNCTION korav_pcp.pkg_linha_producao__visualizaopturno(op numeric, linha numeric, tipo text)
RETURNS numeric LANGUAGE plpgsql STABLE AS $$
DECLARE
    turno numeric;
    agora integer := extract(hour FROM localtimestamp) * 60 + extract(minute FROM localtimestamp);
    tem boolean := false;
    dentro boolean := false;
    r record;
    inicio integer;
    fim integer;
BEGIN
    IF op IS NULL THEN
        RETURN NULL;
    END IF;
    SELECT id_turno INTO turno FROM korav_pcp.tabela_pcp WHERE id_tabela_pcp = op;
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    IF upper(trim(coalesce(tipo, ''))) <> 'I' OR turno IS NULL THEN
        RETURN 1;
    END IF;
    FOR r IN SELECT t.id_turno, t.hora_inicio, t.hora_fim
               FROM korav_pcp.linha_producao_turno lt
               JOIN korav_pcp.turno t ON t.id_turno = lt.id_turno
              WHERE lt.id_linha_producao = linha LOOP
        tem := true;
        inicio := korav_pcp.korav_minutos(r.hora_inicio);
        fim := korav_pcp.korav_minutos(r.hora_fim);
        CONTINUE WHEN inicio < 0 OR fim < 0 OR r.id_turno IS DISTINCT FROM turno;
        IF inicio = fim OR (inicio < fim AND agora >= inicio AND agora < fim)
           OR (inicio > fim AND (agora >= inicio OR agora < fim)) THEN
            dentro := true;
        END IF;
    END LOOP;
    RETURN CASE WHEN NOT tem OR dentro THEN 1 ELSE 0 END;
END $$;

-- The situation of the order's latest hour log (A, S, P, F), NULL without logs.
CREATE FUNCTION korav_pcp.pkg_historico_horas_tabela_pcp__situacao_historico(op numeric)
RETURNS text LANGUAGE sql STABLE AS $$
    SELECT situacao FROM korav_pcp.historico_horas_tabela_pcp
     WHERE id_tabela_pcp = op
     ORDER BY data_inicio DESC NULLS FIRST, id_historico_horas DESC NULLS FIRST
     FETCH FIRST 1 ROWS ONLY
$$;

-- 'Concluída' for a concluded order; otherwise 'Não Iniciada' without hour logs, 'Finalizada'
-- when its latest log is F, 'Iniciada' while it is produced. NULL for an unknown order.
CREATE FUNCTION korav_pcp.pkg_historico_horas_tabela_pcp__situacao_tabela_pcp(op numeric)
RETURNS text LANGUAGE plpgsql STABLE AS $$
DECLARE
    sit text;
    ultimo text;
BEGIN
    IF op IS NULL THEN
        RETURN NULL;
    END IF;
    SELECT situacao INTO sit FROM korav_pcp.tabela_pcp WHERE id_tabela_pcp = op;
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    IF sit = 'C' THEN
        RETURN 'Concluída';
    END IF;
    SELECT situacao INTO ultimo FROM korav_pcp.historico_horas_tabela_pcp
     WHERE id_tabela_pcp = op
     ORDER BY data_inicio DESC NULLS FIRST, id_historico_horas DESC NULLS FIRST
     FETCH FIRST 1 ROWS ONLY;
    IF NOT FOUND THEN
        RETURN 'Não Iniciada';
    END IF;
    RETURN CASE WHEN ultimo = 'F' THEN 'Finalizada' ELSE 'Iniciada' END;
END $$;

-- Oracle-style lot text: SIGLA the destination's acronym, AAAA/AA the year, MM the month, DD the
-- day, a run of S the lot's sequence padded to the run's length; other characters as written.
CREATE FUNCTION korav_pcp.korav_formata_lote(formato text, sigla text, dia timestamp,
                                             sequencia bigint)
RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
    saida text := '';
    i integer := 1;
    n integer;
BEGIN
    WHILE i <= length(formato) LOOP
        IF substr(formato, i, 5) = 'SIGLA' THEN
            saida := saida || coalesce(sigla, '');
            i := i + 5;
        ELSIF substr(formato, i, 4) = 'AAAA' THEN
            saida := saida || extract(year FROM dia)::integer::text;
            i := i + 4;
        ELSIF substr(formato, i, 2) = 'AA' THEN
            saida := saida || lpad((extract(year FROM dia)::integer % 100)::text, 2, '0');
            i := i + 2;
        ELSIF substr(formato, i, 2) = 'MM' THEN
            saida := saida || lpad(extract(month FROM dia)::integer::text, 2, '0');
            i := i + 2;
        ELSIF substr(formato, i, 2) = 'DD' THEN
            saida := saida || lpad(extract(day FROM dia)::integer::text, 2, '0');
            i := i + 2;
        ELSIF substr(formato, i, 1) = 'S' THEN
            n := 0;
            WHILE substr(formato, i + n, 1) = 'S' LOOP
                n := n + 1;
            END LOOP;
            saida := saida || CASE WHEN length(sequencia::text) < n
                                   THEN lpad(sequencia::text, n, '0') ELSE sequencia::text END;
            i := i + n;
        ELSE
            saida := saida || substr(formato, i, 1);
            i := i + 1;
        END IF;
    END LOOP;
    RETURN saida;
END $$;

-- KORAV_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(id_lote_separacao [, id_destino_abate]): the lot's
-- text from its date and sequence with the destination's formatacao_lote; without a destination
-- argument, that of the sales order of the lot's first box; default AAMMDD-SSS. NULL for an unknown
-- lot.
CREATE FUNCTION korav_pcp.pkg_lote_separacao__etiqueta_lote(lote numeric, destino numeric DEFAULT NULL)
RETURNS text LANGUAGE plpgsql STABLE AS $$
DECLARE
    l record;
    formato text;
    sigla text;
BEGIN
    IF lote IS NULL THEN
        RETURN NULL;
    END IF;
    SELECT data_lote, sequencia_lote, sequencial_produto INTO l
      FROM korav_pcp.lote_separacao WHERE id_lote_separacao = lote;
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    IF destino IS NOT NULL THEN
        SELECT da.formatacao_lote, da.sigla INTO formato, sigla
          FROM korav_pec.destino_abate da WHERE da.id_destino_abate = destino;
    ELSE
        -- The lot's first box's order, and its first item of the lot's product.
        SELECT da.formatacao_lote, da.sigla INTO formato, sigla
          FROM (SELECT id_tabela_pcp FROM korav_pcp.pre_etiqueta
                 WHERE id_lote_separacao = lote
                 ORDER BY sequencia_etiqueta
                 FETCH FIRST 1 ROWS ONLY) pe
          JOIN korav_pcp.item_tabela_pcp i ON i.id_tabela_pcp = pe.id_tabela_pcp
                                          AND i.sequencial_produto = l.sequencial_produto
          JOIN korav_ven.ordem_venda ov ON ov.id_ordem_venda = i.id_ordem_venda
          JOIN korav_pec.destino_abate da ON da.id_destino_abate = ov.id_destino_abate
         ORDER BY i.id_item_tabela_pcp
         FETCH FIRST 1 ROWS ONLY;
    END IF;
    formato := coalesce(nullif(trim(formato), ''), 'AAMMDD-SSS');
    RETURN korav_pcp.korav_formata_lote(formato, sigla, l.data_lote,
                                        round(l.sequencia_lote)::bigint);
END $$;

-- KORAV_PCP.PKG_PARAMETRO_BALANCA_ITEM.SETAR_PORTA_SERIAL_BALANCA(item, porta): stores the port
-- (trimmed, upper case) and stamps the change; a NULL item does nothing, an unknown item or an
-- empty port is an error.
CREATE FUNCTION korav_pcp.pkg_parametro_balanca_item__setar_porta_serial_balanca(item numeric,
                                                                                p_porta text)
RETURNS void LANGUAGE plpgsql AS $$
DECLARE
    nova text := upper(trim(p_porta));
BEGIN
    IF item IS NULL THEN
        RETURN;
    END IF;
    IF coalesce(nova, '') = '' THEN
        RAISE EXCEPTION 'ORA-20102: Porta serial da balança não informada.';
    END IF;
    UPDATE korav_pcp.parametro_balanca_item
       SET porta = nova,
           data_alteracao_porta = date_trunc('second', localtimestamp)
     WHERE id_parametro_balanca_item = item;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'ORA-20101: Item de balança % não encontrado.', item;
    END IF;
END $$;

-- KORAV_VEN.PESO_BRUTO_PRODUTO(produto, peso_liquido, pecas, embalagens, tara): the net weight
-- (NULL: the product's standard net weight per box) plus per box the carton, per piece its
-- wrapping, plus the extra tare; rounded to grams. NULL for an unknown product.
CREATE FUNCTION korav_ven.peso_bruto_produto(produto numeric, liquido numeric DEFAULT NULL,
                                             pecas numeric DEFAULT NULL,
                                             caixas numeric DEFAULT NULL,
                                             tara numeric DEFAULT NULL)
RETURNS numeric LANGUAGE plpgsql STABLE AS $$
DECLARE
    r record;
BEGIN
    IF produto IS NULL THEN
        RETURN NULL;
    END IF;
    SELECT p.peso_liquido, e.peso_embalagem, e.peso_embalagem_peca INTO r
      FROM korav_ven.produto p
      LEFT JOIN korav_ven.embalagem e ON e.codigo_embalagem = p.codigo_embalagem
     WHERE p.sequencial_produto = produto;
    IF NOT FOUND THEN
        RETURN NULL;
    END IF;
    caixas := coalesce(caixas, 1);
    RETURN round(coalesce(liquido, coalesce(r.peso_liquido, 0) * caixas)
                 + caixas * coalesce(r.peso_embalagem, 0)
                 + coalesce(pecas, 0) * coalesce(r.peso_embalagem_peca, 0)
                 + coalesce(tara, 0), 3);
END $$;

-- KORAV_VEN.PKG_LAYOUT_EXP.SETAR_DATA_UTILIZACAO(id_layout_exp): the layout was used today.
-- PL/pgSQL keeps the update's plan for the session: every label calls it.
CREATE FUNCTION korav_ven.pkg_layout_exp__setar_data_utilizacao(layout numeric) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    -- Written once a day; the plant's other labels of the day take no lock on the row.
    UPDATE korav_ven.layout_exp SET data_utilizacao = date_trunc('day', localtimestamp)
     WHERE id_layout_exp = layout
       AND data_utilizacao IS DISTINCT FROM date_trunc('day', localtimestamp);
END $$;

-- KORAV_FIS.PKG_INCONSISTENCIA_CONTABIL: the session's pending inconsistencies of the on-line
-- accounting, kept in a temporary table of the session until recorded and cleared.
CREATE FUNCTION korav_fis.korav_inconsistencias_da_sessao() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    CREATE TEMP TABLE IF NOT EXISTS korav_inconsistencias (
        ordem serial, codigo_empresa numeric, chave numeric, especie text, documento text,
        descricao text, data timestamp, gravada boolean DEFAULT false);
END $$;

CREATE FUNCTION korav_fis.pkg_inconsistencia_contabil__adiciona_inconsistencia(
    empresa numeric, chave numeric, especie text, documento text, descricao text,
    data timestamp DEFAULT NULL)
RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    PERFORM korav_fis.korav_inconsistencias_da_sessao();
    INSERT INTO korav_inconsistencias (codigo_empresa, chave, especie, documento, descricao, data)
    VALUES (coalesce(empresa, nullif(current_setting('korav.empresa', true), '')::numeric),
            chave, nullif(especie, ''), nullif(documento, ''), nullif(descricao, ''),
            coalesce(data, date_trunc('second', localtimestamp)));
END $$;

CREATE FUNCTION korav_fis.pkg_inconsistencia_contabil__verifica_inconsistencia() RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
    pendentes integer;
BEGIN
    PERFORM korav_fis.korav_inconsistencias_da_sessao();
    SELECT count(*) INTO pendentes FROM korav_inconsistencias WHERE NOT gravada;
    IF pendentes > 0 THEN
        RAISE EXCEPTION 'ORA-20500: CTB_ONLINE - Contabilização on-line rejeitada: % inconsistência(s) encontrada(s).', pendentes;
    END IF;
END $$;

CREATE FUNCTION korav_fis.pkg_inconsistencia_contabil__grava_inconsistencia() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM korav_fis.korav_inconsistencias_da_sessao();
    INSERT INTO korav_fis.inconsistencia_contabilizacao
        (codigo_empresa, data, chave, especie, documento, descricao_erro, usuario_criacao,
         data_criacao)
    SELECT codigo_empresa, data, chave, especie, documento, descricao, upper(session_user),
           date_trunc('second', localtimestamp)
      FROM korav_inconsistencias WHERE NOT gravada ORDER BY ordem;
    UPDATE korav_inconsistencias SET gravada = true;
END $$;

CREATE FUNCTION korav_fis.pkg_inconsistencia_contabil__zera_inconsistencia() RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM korav_fis.korav_inconsistencias_da_sessao();
    DELETE FROM korav_inconsistencias;
END $$;

-- KORAV.CLAUSULA_IN: in the ERP's Oracle a global temporary table (ON COMMIT PRESERVE ROWS), so
-- each session sees only the key lists it filled, and they end with it. Here a view over a
-- temporary table of the session, made by the first statement that reaches it.
CREATE FUNCTION korav.korav_clausula_in_da_sessao() RETURNS void LANGUAGE plpgsql AS $$
BEGIN
    IF to_regclass('pg_temp.korav_clausula_in') IS NULL THEN
        CREATE TEMP TABLE korav_clausula_in (
            chave numeric NOT NULL, numero numeric, data timestamp(0), caracter varchar(4000));
    END IF;
END $$;

CREATE FUNCTION korav.korav_clausula_in_linhas()
RETURNS TABLE (chave numeric, numero numeric, data timestamp(0), caracter varchar(4000))
LANGUAGE plpgsql AS $$
BEGIN
    PERFORM korav.korav_clausula_in_da_sessao();
    RETURN QUERY SELECT c.chave, c.numero, c.data, c.caracter FROM pg_temp.korav_clausula_in c;
END $$;

CREATE VIEW korav.clausula_in AS
SELECT chave, numero, data::timestamp(0) AS data, caracter::varchar(4000) AS caracter
  FROM korav.korav_clausula_in_linhas();

-- Writes through the view land in the session's table; a deleted or changed row is one row of
-- the same values, so duplicates keep their count.
CREATE FUNCTION korav.korav_clausula_in_escreve() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
    linha tid;
BEGIN
    PERFORM korav.korav_clausula_in_da_sessao();
    IF TG_OP = 'INSERT' THEN
        INSERT INTO pg_temp.korav_clausula_in VALUES (NEW.chave, NEW.numero, NEW.data, NEW.caracter);
        RETURN NEW;
    END IF;
    SELECT c.ctid INTO linha FROM pg_temp.korav_clausula_in c
     WHERE c.chave IS NOT DISTINCT FROM OLD.chave AND c.numero IS NOT DISTINCT FROM OLD.numero
       AND c.data IS NOT DISTINCT FROM OLD.data AND c.caracter IS NOT DISTINCT FROM OLD.caracter
     LIMIT 1;
    IF TG_OP = 'DELETE' THEN
        DELETE FROM pg_temp.korav_clausula_in c WHERE c.ctid = linha;
        RETURN OLD;
    END IF;
    UPDATE pg_temp.korav_clausula_in c
       SET chave = NEW.chave, numero = NEW.numero, data = NEW.data, caracter = NEW.caracter
     WHERE c.ctid = linha;
    RETURN NEW;
END $$;

CREATE TRIGGER korav_clausula_in_escreve INSTEAD OF INSERT OR UPDATE OR DELETE
    ON korav.clausula_in FOR EACH ROW EXECUTE FUNCTION korav.korav_clausula_in_escreve();
