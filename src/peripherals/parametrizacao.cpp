/*
 * Loads one workstation's peripheral parameters from the database into a plain record and turns
 * the words of those tables into enums. A single constant SELECT joins the station's header with
 * its scale items and their models and settles which value wins inside the SQL.
 * CarregarParametrizacaoPeriferico adds the item condition, binds the parameters, opens the query
 * and copies the row through small lambdas that fix case, width and type. Columns are looked up by
 * name, so an alias in the SELECT and the name read below must change together. The port setup in
 * rotinas.cpp then works from the record.
 */
#include "peripherals/parametrizacao.h"

#include <QString>

#include "platform/db/query.h"
#include "platform/i18n/text.h"

namespace {
// The parameter tables keep these words in UTF-8; "ímpar" must meet "ÍMPAR", so the upper-casing
}  // namespace

// Words are compared whole, so anything unmatched runs down to the last return. The fallback here
// is a real parity setting, while ControleFluxoDeTexto falls back to none.
TParidadePeriferico ParidadeDeTexto(const std::string& texto) {
    const std::string t = i18n::upper(texto);
    if (t == "NENHUM") return ppNenhum;
    if (t == "PAR") return ppPar;
    // The two escapes are the UTF-8 bytes of the accented capital I. A hex escape swallows every
    // hex digit that follows it, and this one ends in time because M is not a hex digit.
    if (t == "\xC3\x8DMPAR") return ppImpar;  // ÍMPAR
    if (t == "MARCA") return ppMarca;
    return ppEspaco;
}

// "NENHUM" needs no test of its own: it reaches the last return together with the unknown words.
TControleFluxo ControleFluxoDeTexto(const std::string& texto) {
    const std::string t = i18n::upper(texto);
    if (t == "HARDWARE") return cfHardware;
    if (t == "SOFTWARE") return cfSoftware;
    return cfNenhum;
}

// Works byte by byte. The bytes of an accented UTF-8 letter lie outside "0" to "9", so they are
// skipped like any other character. Leading zeros stay, signs and separators are lost, and a text
// without digits gives an empty one.
std::string ApenasDigitos(const std::string& texto) {
    std::string digitos;
    for (char c : texto)
        if (c >= '0' && c <= '9') digitos += c;
    return digitos;
}

namespace {

// Item values override the header's column by column; the model fills in the sending form.
const char* const kSelectParametrizacao =
    "SELECT /*ROTINASBALANCA*/\n"
    "       NVL(PBI.ARMAZENA_BUFFER, P.ARMAZENA_BUFFER) ARMAZENA_BUFFER,\n"
    "       NVL(PBI.BITS_DADOS, P.BITS_DADOS) BITS_DADOS,\n"
    "       NVL(PBI.BITS_PARADA, P.BITS_PARADA) BITS_PARADA,\n"
    "       NVL(PBI.BITS_SEGUNDOS, P.BITS_SEGUNDOS) BITS_SEGUNDOS,\n"
    "       NVL(PBI.CARACTER_ESTAB, P.CARACTER_ESTAB) CARACTER_ESTAB,\n"
    "       NVL(PBI.CARACTER_ZERADA, P.CARACTER_ZERADA) CARACTER_ZERADA,\n"
    "       NVL(PBI.CONTROLE_FLUXO, P.CONTROLE_FLUXO) CONTROLE_FLUXO,\n"
    "       NVL(PBI.FIM_STRING, P.FIM_STRING) FIM_STRING,\n"
    "       NVL(PBI.INICIO_STRING, P.INICIO_STRING) INICIO_STRING,\n"
    "       NVL(PBI.INTERVALO_PESO, P.INTERVALO_PESO) INTERVALO_PESO,\n"
    "       NVL(PBI.MASCARA_STRING_PESO, P.MASCARA_STRING_PESO) MASCARA_STRING_PESO,\n"
    "       NVL(PBI.NUMERO_DECIMAIS, P.NUMERO_DECIMAIS) NUMERO_DECIMAIS,\n"
    "       NVL(PBI.PARIDADE, P.PARIDADE) PARIDADE,\n"
    "       NVL(PBI.PORTA, P.PORTA) PORTA,\n"
    "       NVL(PBI.POSICOES_ESTAB, P.POSICOES_ESTAB) POSICOES_ESTAB,\n"
    "       NVL(PBI.POSICOES_PESO, P.POSICOES_PESO) POSICOES_PESO,\n"
    "       NVL(PBI.QUANTIDADE_VERIFICACAO_PESO, P.QUANTIDADE_VERIFICACAO_PESO)\n"
    "         QUANTIDADE_VERIFICACAO_PESO,\n"
    "       NVL(PBI.SLEEP, P.SLEEP) SLEEP,\n"
    "       NVL(PBI.TAMANHO_STRING, P.TAMANHO_STRING) TAMANHO_STRING,\n"
    "       NVL(PBI.UTILIZA_ESTABILIZACAO_BALANCA, P.UTILIZA_ESTABILIZACAO_BALANCA)\n"
    "         UTILIZA_ESTABILIZACAO_BALANCA,\n"
    "       NVL(PBI.VARIACAO_VERIFICACAO_PESO, P.VARIACAO_VERIFICACAO_PESO)\n"
    "         VARIACAO_VERIFICACAO_PESO,\n"
    "       NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA,\n"
    "       NVL(B.ROTINA, 'G') ROTINA,\n"
    "       P.UTILIZA_ESTABILIZACAO_BALANCAO,\n"
    "       P.PORTA_LEITOR, P.TIPO_LEITOR, P.STRING_INICIO_LEITOR, P.STRING_FIM_LEITOR,\n"
    "       P.BITS_SEGUNDOS_LEITOR, P.BITS_DADOS_LEITOR, P.BITS_PARADA_LEITOR,\n"
    "       P.PARIDADE_LEITOR, P.CONTROLE_FLUXO_LEITOR, P.ENVIAR_FEEDBACK_LEITOR_SERIAL,\n"
    "       P.PORTA_LEITOR_PH, P.TIPO_LEITOR_PH, P.BITS_SEGUNDOS_LEITOR_PH,\n"
    "       P.BITS_DADOS_LEITOR_PH, P.BITS_PARADA_LEITOR_PH, P.PARIDADE_LEITOR_PH,\n"
    "       P.CONTROLE_FLUXO_LEITOR_PH, P.STRING_INICIO_LEITOR_PH, P.STRING_FIM_LEITOR_PH,\n"
    "       P.TAMANHO_MEDICAO_PH, P.POSICAO_INICIO_MEDICAO_PH, P.NUMERO_DECIMAIS_MEDICAO_PH,\n"
    "       P.USA_SPOOL_IMPRESSAO_ETIQUETA, P.TERMINAL_SEM_PORTA_SERIAL,\n"
    "       P.UTILIZA_RFID, P.UTILIZA_LEITOR_PH,\n"
    "       P.EQUIP_CLAS_CONFIRMACAO_AUTO, P.EQUIP_CLAS_CARC_INI_STR, P.EQUIP_CLAS_CARC_FIM_STR,\n"
    "       P.EQUIP_CLAS_PORTA, P.EQUIP_CLAS_BITS_SEGUNDOS, P.EQUIP_CLAS_BITS_DADOS,\n"
    "       P.EQUIP_CLAS_BITS_PARADA, P.EQUIP_CLAS_PARIDADE, P.EQUIP_CLAS_CONTROLE_FLUXO,\n"
    "       P.EQUIP_CLAS_INICIO_TOUCINHO, P.EQUIP_CLAS_TAMANHO_TOUCINHO,\n"
    "       P.EQUIP_CLAS_INICIO_LOMBO, P.EQUIP_CLAS_TAMANHO_LOMBO,\n"
    "       P.EQUIP_CLAS_INICIO_PCM, P.EQUIP_CLAS_TAMANHO_PCM,\n"
    "       PBI.COMANDO_LEITURA_BALANCA, PBI.PROTOCOLO_CAPTURA_PESO,\n"
    "       P.TROCAR_PROD_BALANCA_ZERADA,\n"
    "       PBI.COMUNICACAO, PBI.ID_PARAMETRO_BALANCA_ITEM, PBI.DETECTAR_PORTA_SERIAL,\n"
    "       PBI.IP, PBI.IP_PORTA,\n"
    "       P.PORTA_IMPRESSORA_1, P.PORTA_IMPRESSORA_2, P.TERMINAL_DIF,\n"
    "       PBI.ID_PARAMETRO_BALANCA_ITEM,\n"
    "       NVL(PBI.TAMANHO_BUFFER,0) TAMANHO_BUFFER,\n"
    "       P.ATIVA_LEITOR_2, P.PORTA_LEITOR_2, P.TIPO_LEITOR_2,\n"
    "       P.STRING_INICIO_LEITOR_2, P.STRING_FIM_LEITOR_2,\n"
    "       P.BITS_SEGUNDOS_LEITOR_2, P.BITS_DADOS_LEITOR_2, P.BITS_PARADA_LEITOR_2,\n"
    "       P.PARIDADE_LEITOR_2, P.CONTROLE_FLUXO_LEITOR_2, P.ENV_FEEDBACK_LEITOR_SERIAL_2,\n"
    "       P.ID_PARAMETRO_BALANCA,\n"
    "       NVL(PBI.FORMA_ENVIO_PESO, B.FORMA_ENVIO_PESO) FORMA_ENVIO_PESO,\n"
    "       NVL(PBI.POSICAO_INICIO_SEQ_PESAGEM, B.POSICAO_INICIO_SEQ_PESAGEM)\n"
    "         POSICAO_INICIO_SEQ_PESAGEM,\n"
    "       NVL(PBI.TAMANHO_SEQ_PESAGEM, B.TAMANHO_SEQ_PESAGEM) TAMANHO_SEQ_PESAGEM\n"
    "  FROM KORAV_PCP.PARAMETRO_BALANCA P\n"
    "  LEFT JOIN KORAV_PCP.PARAMETRO_BALANCA_ITEM PBI\n"
    "    ON PBI.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA\n"
    "  LEFT JOIN KORAV_PCP.BALANCA B\n"
    "    ON B.ID_BALANCA = PBI.ID_BALANCA\n"
    " WHERE P.ESTACAO = :NOME_ESTACAO\n"
    "   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA";

// The first character as the scale sends it: one byte, compared byte for byte by the decoder.
std::string primeiroCaracter(const std::string& texto) {
    // An empty text gives an empty result: substr accepts a start equal to the length and does not
    // throw.
    return texto.substr(0, 1);
}

}  // namespace

// The text ends inside the WHERE clause, with no ORDER BY after it, so a caller can append further
// conditions that begin with AND.
std::string SqlParametrizacaoPeriferico() {
    return kSelectParametrizacao;
}

TParametrizacaoPeriferico CarregarParametrizacaoPeriferico(int32_t empresa,
                                                           const std::string& estacao,
                                                           int32_t itemBalanca) {
    // Starts with the defaults of the struct, where both stabilisation fields are 1 and the other
    // numbers 0. This is what the caller receives when the station has no row.
    TParametrizacaoPeriferico p;

    db::Query q("Data_Base");
    q.setSql(kSelectParametrizacao);
    // Because the items come through a LEFT JOIN, the two conditions treat a header without items
    // differently. Asking for a given item drops it, as its item id is NULL. The default branch
    // keeps it, since NVL turns the missing PADRAO into 1, and the header's own values are then
    // used.
    if (itemBalanca != 0) {
        q.addSql("   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA");
    } else {
        // The parameter exists in both forms, so the binding below never changes.
        q.addSql("   AND NVL(PBI.PADRAO,1) = 1");
        // True for the bound value, since 0 = 0. Binding NULL instead would make the comparison
        // unknown in Oracle and filter out every row.
        q.addSql("   AND :ITEM_BALANCA = :ITEM_BALANCA");
    }
    q.param("NOME_ESTACAO").setAsString(estacao);
    q.param("CODIGO_EMPRESA").setAsInteger(empresa);
    q.param("ITEM_BALANCA").setAsInteger(itemBalanca);
    q.open();
    // Leaves before Parametrizado is set, which later sends the port setup to the settings saved
    // in PORT.INI.
    if (q.isEmpty()) return p;

    // The lambdas hold q by reference and read its current row, so they are valid just while the
    // query is open in this function.
    auto texto = [&](const char* c) { return q.fieldByName(c).asString(); };
    // Upper-casing lets later comparisons ignore how a name was typed. DetectarPortaBalanca, for
    // one, compares the port with names it builds as "COM" plus a number, so a stored "com3" still
    // equals "COM3".
    auto maiusculo = [&](const char* c) { return i18n::upper(texto(c)); };
    auto inteiro = [&](const char* c) { return q.fieldByName(c).asInteger(); };
    // Keeps the low 16 bits, so a value above 32767 turns negative; the TCP port below depends on
    // this round trip.
    auto curto = [&](const char* c) { return int16_t(q.fieldByName(c).asInteger()); };
    auto real = [&](const char* c) { return q.fieldByName(c).asFloat(); };
    // Exactly 1 counts as on; 0 or 2 reads as off.
    auto ligado = [&](const char* c) { return q.fieldByName(c).asInteger() == 1; };
    auto paridade = [&](const char* c) { return ParidadeDeTexto(texto(c)); };
    auto fluxo = [&](const char* c) { return ControleFluxoDeTexto(texto(c)); };

    // From here on the record speaks for the database, and the port setup uses its values in place
    // of the saved file.
    p.Parametrizado = true;
    p.ArmazenaBuffer = ligado("ARMAZENA_BUFFER");
    p.Balanca = maiusculo("NOME_MODELO_BALANCA");
    // A row without a scale model still has a routine here, because the SELECT replaces the
    // missing one with 'G'.
    p.TipoRotinaBalanca = maiusculo("ROTINA");
    p.PortaComunicacao = maiusculo("PORTA");
    p.TempoEspera = inteiro("SLEEP");
    // The decoder compares a single character, so anything after the first one in the column is
    // dropped. CaracterOsc below is cut the same way, from CARACTER_ZERADA.
    p.CaracterEstab = primeiroCaracter(texto("CARACTER_ESTAB"));
    p.CaracterOsc = primeiroCaracter(texto("CARACTER_ZERADA"));
    p.MascaraStringPeso = texto("MASCARA_STRING_PESO");
    p.UtilizaEstabilizacaoBalanca = inteiro("UTILIZA_ESTABILIZACAO_BALANCA");
    p.UtilizaEstabilizacaoBalancao = inteiro("UTILIZA_ESTABILIZACAO_BALANCAO");
    p.TamanhoBuffer = inteiro("TAMANHO_BUFFER");
    p.TamanhoString = inteiro("TAMANHO_STRING");
    p.NumeroDecimais = inteiro("NUMERO_DECIMAIS");
    // The scale's start and end are read as integers, whereas the readers' delimiters further down
    // are texts.
    p.CaracterInicio = inteiro("INICIO_STRING");
    p.CaracterFim = inteiro("FIM_STRING");
    p.PosicoesInicioPeso = inteiro("POSICOES_PESO");
    p.PosicoesInicioEstab = inteiro("POSICOES_ESTAB");
    p.QuantidadeVerificacaoPeso = inteiro("QUANTIDADE_VERIFICACAO_PESO");
    p.VariacaoVerificacaoPeso = inteiro("VARIACAO_VERIFICACAO_PESO");
    p.BitsSegundos = inteiro("BITS_SEGUNDOS");
    p.BitsDados = inteiro("BITS_DADOS");
    // Read as a real because 1.5 is a valid setting. An integer read would cut it to 1, and
    // aplicarLinha would then choose one stop bit instead of one and a half.
    p.BitsParada = real("BITS_PARADA");
    p.Paridade = paridade("PARIDADE");
    p.ControleFluxo = fluxo("CONTROLE_FLUXO");
    p.IntervaloPeso = inteiro("INTERVALO_PESO");

    // The reader columns come from the header alone, so choosing another scale item leaves them
    // unchanged.
    p.PortaComunicacaoLeitor = maiusculo("PORTA_LEITOR");
    p.TipoLeitor = texto("TIPO_LEITOR");
    p.StringInicioLeitor = texto("STRING_INICIO_LEITOR");
    p.StringFimLeitor = texto("STRING_FIM_LEITOR");
    p.BitsSegundosLeitor = inteiro("BITS_SEGUNDOS_LEITOR");
    p.BitsDadosLeitor = inteiro("BITS_DADOS_LEITOR");
    p.BitsParadaLeitor = real("BITS_PARADA_LEITOR");
    p.ParidadeLeitor = paridade("PARIDADE_LEITOR");
    p.ControleFluxoLeitor = fluxo("CONTROLE_FLUXO_LEITOR");
    p.EnviarFeedBackLeitorSerial = inteiro("ENVIAR_FEEDBACK_LEITOR_SERIAL");

    // These three fall back from the item to the scale model, not to the header. The last two
    // columns are named SEQ_PESAGEM in the tables and IndicadorPesagem in the record.
    p.FormaEnvioPeso = inteiro("FORMA_ENVIO_PESO");
    p.PosicaoInicioIndicadorPesagem = inteiro("POSICAO_INICIO_SEQ_PESAGEM");
    p.TamanhoIndicadorPesagem = inteiro("TAMANHO_SEQ_PESAGEM");

    p.AtivaLeitor2 = inteiro("ATIVA_LEITOR_2");
    p.PortaComunicacaoLeitor2 = maiusculo("PORTA_LEITOR_2");
    p.TipoLeitor2 = texto("TIPO_LEITOR_2");
    p.StringInicioLeitor2 = texto("STRING_INICIO_LEITOR_2");
    p.StringFimLeitor2 = texto("STRING_FIM_LEITOR_2");
    p.BitsSegundosLeitor2 = inteiro("BITS_SEGUNDOS_LEITOR_2");
    p.BitsDadosLeitor2 = inteiro("BITS_DADOS_LEITOR_2");
    p.BitsParadaLeitor2 = real("BITS_PARADA_LEITOR_2");
    p.ParidadeLeitor2 = paridade("PARIDADE_LEITOR_2");
    p.ControleFluxoLeitor2 = fluxo("CONTROLE_FLUXO_LEITOR_2");
    p.EnviarFeedBackLeitorSerial2 = inteiro("ENV_FEEDBACK_LEITOR_SERIAL_2");

    p.PortaComunicacaoLeitorPH = maiusculo("PORTA_LEITOR_PH");
    p.TipoLeitorPH = texto("TIPO_LEITOR_PH");
    p.BitsSegundosLeitorPH = inteiro("BITS_SEGUNDOS_LEITOR_PH");
    p.BitsDadosLeitorPH = inteiro("BITS_DADOS_LEITOR_PH");
    p.BitsParadaLeitorPH = real("BITS_PARADA_LEITOR_PH");
    p.ParidadeLeitorPH = paridade("PARIDADE_LEITOR_PH");
    p.ControleFluxoLeitorPH = fluxo("CONTROLE_FLUXO_LEITOR_PH");
    p.TerminalPossuiLeitorPH = inteiro("UTILIZA_LEITOR_PH");
    p.StringInicioLeitorPH = texto("STRING_INICIO_LEITOR_PH");
    p.StringFimLeitorPH = texto("STRING_FIM_LEITOR_PH");
    p.TamanhoMedicaoPH = inteiro("TAMANHO_MEDICAO_PH");
    p.PosicaoInicioMedicaoPH = inteiro("POSICAO_INICIO_MEDICAO_PH");
    p.NumeroDecimaisMedicaoPH = inteiro("NUMERO_DECIMAIS_MEDICAO_PH");

    p.UsaSpoolImpressaoEtiqueta = ligado("USA_SPOOL_IMPRESSAO_ETIQUETA");
    p.TerminalSemPortaSerial = inteiro("TERMINAL_SEM_PORTA_SERIAL");
    p.utilizaRFID = inteiro("UTILIZA_RFID");

    p.EquipClasConfirmacaoAuto = ligado("EQUIP_CLAS_CONFIRMACAO_AUTO");
    p.EquipClasCarcIniStr = texto("EQUIP_CLAS_CARC_INI_STR");
    p.EquipClasCarcFimStr = texto("EQUIP_CLAS_CARC_FIM_STR");
    p.EquipClasPortaComunicacao = maiusculo("EQUIP_CLAS_PORTA");
    p.EquipClasBitsSegundos = inteiro("EQUIP_CLAS_BITS_SEGUNDOS");
    p.EquipClasBitsDados = inteiro("EQUIP_CLAS_BITS_DADOS");
    p.EquipClasBitsParada = inteiro("EQUIP_CLAS_BITS_PARADA");
    p.EquipClasParidade = paridade("EQUIP_CLAS_PARIDADE");
    p.EquipClasControleFluxo = fluxo("EQUIP_CLAS_CONTROLE_FLUXO");
    // The record keeps these positions and lengths in 16 bits, hence the narrowing read.
    p.PosicaoInicialToucinho = curto("EQUIP_CLAS_INICIO_TOUCINHO");
    p.TamanhoToucinho = curto("EQUIP_CLAS_TAMANHO_TOUCINHO");
    p.PosicaoInicialLombo = curto("EQUIP_CLAS_INICIO_LOMBO");
    p.TamanhoLombo = curto("EQUIP_CLAS_TAMANHO_LOMBO");
    p.PosicaoCarneMagra = curto("EQUIP_CLAS_INICIO_PCM");
    p.TamanhoCarneMagra = curto("EQUIP_CLAS_TAMANHO_PCM");

    p.ComandoLeituraPrix = curto("COMANDO_LEITURA_BALANCA");
    // One column feeds both this field and protocoloCapturaPeso below; a change to either read has
    // to be made in both.
    p.protocoloBalancaPrix = curto("PROTOCOLO_CAPTURA_PESO");
    p.trocarProdBalancaZerada = curto("TROCAR_PROD_BALANCA_ZERADA");
    p.protocoloCapturaPeso = curto("PROTOCOLO_CAPTURA_PESO");
    // Printer ports keep the case they are stored in, unlike the serial port names above.
    p.portaImpressora1 = texto("PORTA_IMPRESSORA_1");
    p.portaImpressora2 = texto("PORTA_IMPRESSORA_2");
    p.balancaComunicacao = texto("COMUNICACAO");
    p.balancaIP = texto("IP");
    // A port above 32767 is negative in this field: 40000 is kept as -25536.
    // ConfigurarPortaBalanca reads the same bits as unsigned and gets 40000 back, so any other
    // user of the field needs that cast too.
    p.balancaIpPorta = curto("IP_PORTA");
    p.terminalDIF = curto("TERMINAL_DIF");
    p.detectar_porta_serial = curto("DETECTAR_PORTA_SERIAL");
    // The ids travel as doubles, which hold whole numbers exactly up to 2^53, and
    // AtualizarPortaBalanca binds this one as a float.
    p.id_parametro_balanca_item = real("ID_PARAMETRO_BALANCA_ITEM");
    p.id_parametro_balanca = real("ID_PARAMETRO_BALANCA");
    return p;
}
