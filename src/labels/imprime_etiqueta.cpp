// The label print step of the worker: a ZPL layout through the layout engine, or an older
// field-based layout composed into one statement that returns the label text already formatted.
#include <QDateTime>
#include <QDir>
#include <QString>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "frame/funcoes.h"
#include "labels/estado_impressora.h"
#include "labels/etiqueta_zpl.h"
#include "labels/gera_etiqueta_producao.h"
#include "labels/mensagens_etiqueta.h"
#include "platform/db/query.h"
#include "platform/i18n/text.h"
#include "platform/print/print.h"

namespace msg = mensagens_etiqueta;

namespace {

// The label parameters a layout's statement may use, in the order they are bound.
struct ParametroEtiqueta {
    // Matched against the parameters a statement declares and against the name tests in
    // ValorParametro, so the spelling must agree in all three places.
    const char* nome;
    // One of the ft type codes. TipoBanco turns it into a database type for a field-based layout,
    // while the ZPL path hands it to the parameter list unchanged.
    uint8_t tipo;
    // True keeps the name out of the field-based path, which then neither types nor binds it.
    bool apenasZpl;
};
// A new parameter needs an entry here and a branch in ValorParametro; with the entry alone it
// would be bound as null. An entry costs nothing until a statement declares its name, because
// values are computed on demand.
const ParametroEtiqueta kParametros[] = {
    {"ID_LOTE_ENTRADA", ftFloat, false},
    {"NUMERO_CAIXA", ftString, false},
    {"ID_IDIOMA", ftFloat, false},
    {"MAQUINA", ftString, false},
    {"DATA_IMPRESSA", ftDateTime, false},
    {"DATA_PRODUCAO", ftDateTime, false},
    {"DATA", ftDateTime, true},
    {"PESO", ftFloat, false},
    {"NUMERO_LOTE", ftFloat, false},
    {"DATA_VALIDADE", ftDateTime, false},
    {"QUANTIDADE", ftFloat, false},
    {"CODIGO_PRODUTO", ftString, false},
    {"TARA_CAIXA", ftFloat, false},
    {"TARA_EMBALAGEM", ftFloat, false},
    {"PESO_BRUTO", ftFloat, false},
    {"PESO_LIQUIDO", ftFloat, false},
    {"SEQUENCIAL_PRODUTO", ftFloat, false},
    {"CODIGO_EMPRESA", ftFloat, false},
    {"EMPRESA", ftFloat, false},
    {"CLIENTE", ftFloat, false},
    {"CODIGO_FABRICA", ftString, false},
    {"PRODUTO_SIMILAR", ftString, false},
    {"SEQUENCIAL_PRODUTO_SIMILAR", ftFloat, false},
    {"ID_CARCACA_PESAGEM", ftFloat, false},
    {"CRACHA", ftString, false},
    {"DATA_ABATE", ftDateTime, false},
    {"EMPRESA_CONECTADA", ftFloat, false},
    {"ID_PALLET", ftFloat, false},
    {"ID_GANCHEIRA", ftFloat, false},
    {"BANDA", ftInteger, false},
    {"RASTREABILIDADE", ftString, true},
    {"ID_TABELA_PCP", ftFloat, true},
    {"ID_ITEM_TABELA_PCP", ftFloat, true},
};

// Codes without a case of their own, ftFloat among them, become Float.
db::DataType TipoBanco(uint8_t tipo) {
    switch (tipo) {
        case ftString:
            return db::DataType::String;
        case ftInteger:
            return db::DataType::Integer;
        case ftDate:
            return db::DataType::Date;
        case ftDateTime:
            return db::DataType::DateTime;
        default:
            return db::DataType::Float;
    }
}

// Turns layout text into an SQL string literal by doubling each single quote, so D'OR becomes
// 'D''OR' and cannot end the literal early. Empty text gives '', which Oracle treats as null.
std::string Literal(const std::string& texto) {
    std::string s = "'";
    for (char c : texto) {
        s += c;
        if (c == '\'') s += '\'';
    }
    return s + "'";
}

// A column of the base statement, always quoted so its name is taken as written.
std::string Identificador(const std::string& nome) {
    std::string s = "\"";
    for (char c : nome) {
        s += c;
        if (c == '"') s += '"';
    }
    return s + "\"";
}

// Characters a label file name cannot hold on the plant PCs: a box number carrying one of them
// fails instead of reaching another folder.
bool NomeArquivoValido(const std::string& nome) {
    // The byte is read as unsigned so that accented letters in UTF-8, whose bytes are 0x80 and
    // above, are not taken for negative values and refused as control characters.
    for (unsigned char c : nome)
        if (c < 0x20 || std::string_view("\\/:*?\"<>|").find(char(c)) != std::string_view::npos)
            return false;
    return true;
}

// Returns the folder with a closing slash, so callers append the file name directly. An empty or
// missing temporary folder falls back to /tmp, and the subfolder is created when needed.
std::string PastaEtiquetas() {
    QString temp = QDir::tempPath();
    if (temp.isEmpty() || !QDir(temp).exists()) temp = "/tmp";
    const QString pasta = QDir(temp).filePath("KORAV");
    QDir().mkpath(pasta);
    return pasta.toStdString() + "/";
}

// Decides which SQL formatting a column gets in a field-based label. Nenhuma means the column has
// no text form here and its field is left out.
enum class Classe { Nenhuma, Numero, DataHora, Texto };

Classe ClasseDaColuna(db::DataType tipo) {
    switch (tipo) {
        case db::DataType::Integer:
        case db::DataType::Float:
            return Classe::Numero;
        // The database's dates always carry the time of day.
        case db::DataType::Date:
        case db::DataType::DateTime:
            return Classe::DataHora;
        case db::DataType::String:
            return Classe::Texto;
        default:
            return Classe::Nenhuma;
    }
}

}  // namespace

// Maps a parameter name to the request's value. Some names cost a database lookup (MAQUINA, and
// the two company names when a production line is set), so callers ask just for names the
// statement declares. The zpl flag changes two results: the company fallback and the time of day
// in DATA_VALIDADE.
db::Value TGeraEtiquetaTesteira::ValorParametro(const std::string& nome, bool zpl) {
    const TEtiqueta& e = etiqueta;
    // Kept as a lambda so that the production line lookup runs just for CODIGO_EMPRESA and
    // EMPRESA.
    auto empresa = [&] {
        db::Value v;
        if (e.idLinhaProducao != 0)
            v = BuscaCampo("KORAV_PCP.LINHA_PRODUCAO", "CODIGO_EMPRESA", "ID_LINHA_PRODUCAO", "",
                           db::Value(e.idLinhaProducao));
        // With a production line set, a ZPL label keeps the line's company even when the lookup
        // gave nothing. A field-based label falls back to the request's company in that case.
        // Without a line both use the request's company.
        if (zpl ? e.idLinhaProducao == 0 : v.isNullOrEmpty()) v = e.codigoEmpresa;
        return v;
    };
    if (nome == "ID_LOTE_ENTRADA") return e.idLoteEntrada;
    if (nome == "NUMERO_CAIXA") return db::Value(e.numeroCaixa);
    if (nome == "ID_IDIOMA") return e.idIdioma;
    if (nome == "MAQUINA") {
        // The station name is upper-cased to match the upper(ESTACAO) side of the lookup, which
        // makes the comparison independent of case.
        const std::string estacao = QString::fromStdString(NomeEstacao()).toUpper().toStdString();
        return BuscaCampo("KORAV_PCP.PARAMETRO_BALANCA", "ID_PARAMETRO_BALANCA", "upper(ESTACAO)",
                          "", db::Value(estacao));
    }
    if (nome == "DATA_IMPRESSA") return db::Value::date(e.dataImpressa);
    // DATA is a second name for the production date, offered to ZPL layouts.
    if (nome == "DATA_PRODUCAO" || nome == "DATA") return db::Value::date(e.dataProducao);
    // PESO means the net weight; the gross weight has its own name.
    if (nome == "PESO" || nome == "PESO_LIQUIDO") return db::Value(e.pesoLiquido);
    if (nome == "NUMERO_LOTE") return db::Value(e.numeroLote);
    if (nome == "DATA_VALIDADE")
        return db::Value::date(zpl ? e.dataValidade : std::floor(e.dataValidade));
    if (nome == "QUANTIDADE") return db::Value(int(e.qtdPC));
    if (nome == "CODIGO_PRODUTO") return db::Value(e.codigoProduto);
    if (nome == "TARA_CAIXA") return db::Value(e.taraCaixa);
    if (nome == "TARA_EMBALAGEM") return db::Value(e.taraEmbalagem);
    if (nome == "PESO_BRUTO") return db::Value(e.pesoBruto);
    if (nome == "SEQUENCIAL_PRODUTO") return db::Value(e.sequencialProduto);
    if (nome == "CODIGO_EMPRESA" || nome == "EMPRESA") return empresa();
    if (nome == "CLIENTE") return e.codigoCliente;
    if (nome == "CODIGO_FABRICA") return db::Value(e.codigoFabricaCodBar);
    if (nome == "PRODUTO_SIMILAR") return db::Value(e.codigoProdutoSimilar.toString());
    if (nome == "SEQUENCIAL_PRODUTO_SIMILAR") return e.sequencialProdutoSimilar;
    if (nome == "ID_CARCACA_PESAGEM") return e.idCarcacaPesagem;
    if (nome == "CRACHA") return db::Value(e.cracha);
    if (nome == "DATA_ABATE") return e.dataAbate;
    if (nome == "EMPRESA_CONECTADA") return EmpresaAtual();
    if (nome == "ID_PALLET") return e.idPallet;
    if (nome == "ID_GANCHEIRA") return e.idGancheira;
    if (nome == "BANDA") return db::Value(int(e.banda));
    if (nome == "RASTREABILIDADE") return db::Value(e.rastreabilidade);
    if (nome == "ID_TABELA_PCP") return e.idTabelaPcp;
    if (nome == "ID_ITEM_TABELA_PCP") return e.idItemTabelaPcp;
    // A name without a branch yields null instead of an error.
    return db::Value::null();
}

// Reads the layout's row and hands the label to the ZPL or the field-based method. The result is
// also kept in etiquetaImpressa. A failure inside those methods normally comes back as false,
// while a missing layout raises.
bool TGeraEtiquetaTesteira::ImprimirEtiqueta(bool secundaria) {
    double idLayout = etiqueta.idLayoutImpressao;
    if (secundaria) {
        // Having no secondary layout counts as success, so a request without one is not reported
        // as unprinted. The fraction is dropped first: 0.4 becomes 0 and means none, as does any
        // negative number.
        if (std::trunc(etiqueta.idLayoutImpressaoSecundaria) <= 0) {
            etiquetaImpressa = true;
            return etiquetaImpressa;
        }
        idLayout = etiqueta.idLayoutImpressaoSecundaria;
    }

    db::Query l(dataBaseNameThread);
    l.setSql(
        "SELECT /*PRG #8214*/ L.ID_LAYOUT_EXP,        L.DESCRICAO,        L.PREFIXO,        "
        "L.EXTENSAO,        L.TIPO,        L.ID_IDIOMA,        L.SQL,        L.ATIVO,        "
        "NVL(L.NOVO_LAYOUT, 0) NOVO_LAYOUT  FROM KORAV_VEN.LAYOUT_EXP L  WHERE L.ID_LAYOUT_EXP = "
        ":ID_LAYOUT ");
    l.param("ID_LAYOUT").setAsFloat(idLayout);
    l.open();
    // The operator sees the message before the exception leaves this method; no handler here
    // catches it.
    if (l.isEmpty()) {
        Mensagem(msg::LayoutInexistente(TextoLayout(idLayout)), 20, true);
        throw EAbortEtiqueta();
    }
    const std::string sqlLayout = l.fieldByName("SQL").asString();
    // NVL turns a null NOVO_LAYOUT into 0, so a layout that was never marked takes the field-based
    // path, as does any value other than 1.
    if (l.fieldByName("NOVO_LAYOUT").asInteger() == 1)
        etiquetaImpressa = ImprimirEtiquetaZpl(idLayout, sqlLayout);
    else
        etiquetaImpressa = ImprimirEtiquetaCampos(idLayout, l.fieldByName("ID_LAYOUT_EXP").value(),
                                                  l.fieldByName("DESCRICAO").asString(),
                                                  l.fieldByName("ATIVO").value(), sqlLayout);
    return etiquetaImpressa;
}

// Collects the values the layout's statement declares and lets the parameter list print the label.
// Standard exceptions end here as a message and false, so one bad label does not raise out of the
// print step.
bool TGeraEtiquetaTesteira::ImprimirEtiquetaZpl(double idLayout, const std::string& sqlLayout) {
    try {
        // The layout's own statement tells which label values it needs.
        db::Query declarada(dataBaseNameThread);
        // This query is never opened. It serves to find the parameter names in the text.
        declarada.setSql(sqlLayout);
        TParametrosEtiquetaList lista;
        for (const ParametroEtiqueta& p : kParametros)
            if (declarada.hasParam(p.nome)) lista.Add(p.nome, p.tipo, ValorParametro(p.nome, true));
        return lista.ImprimirLayout(etiqueta.portaImpressora, etiqueta.sqlFixaImpressao, "",
                                    idLayout);
    } catch (const EImpressora& e) {
        // Printer trouble has its own handler because AvisoImpressora may only log it, whereas the
        // general handler below opens the message window.
        AvisoImpressora(e.what());
        return false;
    } catch (const std::exception& e) {
        Mensagem(e.what(), 20, true);
        return false;
    }
}

// Opens the base statement to learn its columns, wraps it in a second statement that formats every
// field, and runs that to get the label text. The text is then written to a file for the spooler
// or port, or sent directly when the layout has a Unicode field. Failures in steps 1 to 8 are
// caught here and give false. An exception from step 10 or 11 reaches the caller, with the label
// file still removed.
bool TGeraEtiquetaTesteira::ImprimirEtiquetaCampos(double idLayout, const db::Value& idLayoutExp,
                                                   const std::string& descricao,
                                                   const db::Value& ativo,
                                                   const std::string& sqlLayout) {
    const std::string layout = TextoLayout(idLayout);
    std::string arquivo;
    bool nomeValido = false;     // a box number that would leave the labels folder is never used
    bool arquivoCriado = false;  // only a file this label wrote is deleted
    // Set once the file is completely written and closed; step 11 depends on it. arquivoCriado is
    // set earlier, so a half-written file is deleted but not printed.
    bool arquivoPronto = false;
    bool impresso = false;
    bool cancelada = false;
    // Undoes the mark at most once per label. The flag is raised before the call: if
    // CancelarEtiqueta itself raises in step 6, the handler's second cancelar() does nothing.
    auto cancelar = [&] {
        if (cancelada) return;
        cancelada = true;
        CancelarEtiqueta();
    };
    // 12. The label file never outlives the label, also when an error ends the run.
    struct Limpeza {
        // The members are references, so the destructor sees the final file name and flag, not the
        // values at construction. It must stay declared after those variables so that it runs
        // before they are destroyed.
        TGeraEtiquetaTesteira& w;
        const std::string& arquivo;
        const bool& criado;
        ~Limpeza() {
            if (criado) {
                // The error_code form is used because an exception from a destructor during
                // unwinding would end the program.
                std::error_code ec;
                std::filesystem::remove(arquivo, ec);
            }
            // A Unicode field sets this flag for the current label; without the reset the worker's
            // next label would also be sent directly.
            w.Impressaodll = false;
        }
    } limpeza{*this, arquivo, arquivoCriado};

    try {
        // 1. The label file: a free name in the labels folder.
        const std::string pasta = PastaEtiquetas();
        const std::string base = "etiqueta_" + etiqueta.numeroCaixa;
        arquivo = pasta + base;
        nomeValido = NomeArquivoValido(base);
        // An invalid name raises nothing yet. Direct mode needs no file and can still print such a
        // box; file mode fails in step 7.
        if (nomeValido) {
            int tentativas = 0;
            while (std::filesystem::exists(arquivo)) {
                // Values 0 to 10 of the counter each allow a new name, so the abort comes when a
                // name is found taken for the twelfth time. The handler of step 9 catches it and
                // shows the layout message.
                if (tentativas++ == 11) throw EAbortEtiqueta();
                // Built from the base name each time, so time stamps replace one another and do
                // not pile up: etiqueta_123 becomes etiqueta_123 followed by date and time.
                arquivo = pasta + base +
                          QDateTime::currentDateTime().toString("ddMMyy_HH_mm_ss").toStdString();
            }
        }

        // 2. Only an active layout prints.
        if (ativo.isNullOrEmpty() || ativo.toDouble() == 0) {
            // A null ATIVO counts as inactive, like 0. The abort that follows is caught by step 9,
            // which adds the layout message and undoes the mark.
            Mensagem(msg::LayoutInativo(layout), 20, true);
            throw EAbortEtiqueta();
        }

        // 3. The base statement, opened to learn the type of each column.
        const std::string sqlBase = i18n::trim(etiqueta.sqlFixaImpressao).empty()
                                        ? sqlLayout
                                        : i18n::trim(etiqueta.sqlFixaImpressao);
        // Stays alive through step 6: its columns give the field types, and its parameters are
        // copied into the label statement and listed in the message.
        db::Query base1(dataBaseNameThread);
        base1.setSql(sqlBase);
        std::vector<const ParametroEtiqueta*> usados;
        for (const ParametroEtiqueta& p : kParametros)
            if (!p.apenasZpl && base1.hasParam(p.nome)) usados.push_back(&p);
        // All types are set before any value, so a parameter whose value is null still has its
        // declared type.
        for (const ParametroEtiqueta* p : usados) {
            // DATA_VALIDADE is a date without the time of day here.
            const uint8_t tipo =
                std::string(p->nome) == "DATA_VALIDADE" ? uint8_t(ftDate) : p->tipo;
            base1.param(p->nome).setDataType(TipoBanco(tipo));
        }
        for (const ParametroEtiqueta* p : usados)
            base1.param(p->nome).setValue(ValorParametro(p->nome, false));
        base1.open();

        // 4. One select-list expression per field, each record's fields under its own alias.
        db::Query campos(dataBaseNameThread);
        // The order matters beyond reading: it places the fields of one record side by side, which
        // the line splitting in step 7 relies on.
        campos.setSql(
            "SELECT /*PRG #8214*/ r.ordem ordem_registro       , l.ID_LAYOUT_EXP_CAMPO       , "
            "l.ID_LAYOUT_EXP_REGISTRO       , l.ORDEM       , l.TIPO       , l.FORMATO       , "
            "l.TAMANHO       , l.CONTEUDO       , l.NOME       , l.ELIMINA_ESPACO_VAZIO       , "
            "r.FIXO    FROM KORAV_VEN.LAYOUT_EXP_CAMPO l,         korav_ven.layout_exp_registro r "
            "  WHERE l.id_layout_exp_registro = r.id_layout_exp_registro     AND r.id_layout_exp = "
            ":id_layout_exp   ORDER BY r.ordem, l.ordem");
        db::Param& pl = campos.param("id_layout_exp");
        pl.setDataType(db::DataType::Float);
        pl.setValue(idLayoutExp);
        campos.open();
        std::vector<std::string> expressoes;
        // Once Oracle has unescaped it, this reads NLS_NUMERIC_CHARACTERS=',.', a decimal comma
        // and a grouping point whatever the session uses. With the format 9G990D00, 1234.5 comes
        // out as 1.234,50.
        const std::string nls = "'NLS_NUMERIC_CHARACTERS='',.'''";
        for (campos.first(); !campos.eof(); campos.next()) {
            const std::string tipo = campos.fieldByName("TIPO").asString();
            // V and U fields take their value from the base statement's column named in CONTEUDO;
            // other types print CONTEUDO itself.
            const bool variavel = tipo == "V" || tipo == "U";
            const bool fixo = campos.fieldByName("FIXO").asInteger() == 1;
            const bool apara = campos.fieldByName("ELIMINA_ESPACO_VAZIO").asInteger() == 1;
            const std::string conteudo = campos.fieldByName("CONTEUDO").asString();
            const std::string formato = Literal(campos.fieldByName("FORMATO").asString());
            const std::string tamanho = campos.fieldByName("TAMANHO").asString();
            // The alias carries the record's order number, so the fields of record 2 are all X2,
            // or X2UNICODE for a U field. Steps 7 and 8 read the structure back from these names.
            std::string alias = " AS X" + campos.fieldByName("ordem_registro").asString();
            if (tipo == "U") {
                alias += "UNICODE";
                // One U field is enough to switch the whole label to direct mode.
                Impressaodll = true;
            }
            std::string valor;
            if (!variavel) {
                const std::string c = Literal(conteudo);
                // Trimming wins over the fixed width when both are set. RPAD also cuts: with size
                // 4, AB gets two blanks and ABCDEF becomes ABCD.
                valor = apara ? "TRIM(" + c + ")" : fixo ? "RPAD(" + c + ", " + tamanho + ")" : c;
            } else {
                // Named as the base statement names it (Oracle upper-cases unquoted names and
                // matches a quoted one exactly), not as the field happens to spell it.
                const db::Field coluna = base1.fieldByName(conteudo);
                const std::string c = Identificador(coluna.name());
                switch (ClasseDaColuna(coluna.dataType())) {
                    case Classe::Numero: {
                        const std::string n = "TO_CHAR(" + c + ", " + formato + ", " + nls + ")";
                        // TO_CHAR leaves blanks on the left for the sign and unused digits. They
                        // are trimmed before padding, otherwise they would use up the width: 12.5
                        // with 990D00 and size 8 becomes 12,50 followed by three blanks.
                        valor = apara  ? "TRIM(" + n + ")"
                                : fixo ? "RPAD(TRIM(" + n + "), " + tamanho + ")"
                                       : n;
                        break;
                    }
                    case Classe::DataHora: {
                        const std::string d = "TO_CHAR(" + c + ", " + formato + ")";
                        valor = apara  ? "TRIM(" + d + ")"
                                : fixo ? "RPAD(" + d + ", " + tamanho + ")"
                                       : d;
                        break;
                    }
                    case Classe::Texto:
                        valor = apara  ? "TRIM(" + c + ")"
                                : fixo ? "RPAD(" + c + ", " + tamanho + ")"
                                       : c;
                        break;
                    case Classe::Nenhuma:
                        // Continues the field loop, not the switch, so nothing is added to the
                        // select list for this field.
                        continue;
                }
            }
            expressoes.push_back(valor + alias);
        }

        // 5. The label text, already formatted, straight from the database.
        std::string sql;
        if (expressoes.empty()) {
            // A layout without fields still yields one row per base row, so step 6 continues to
            // tell whether the base statement found anything.
            sql = "SELECT NULL LINHA FROM (" + sqlBase + ")";
        } else {
            sql = "SELECT ";
            for (size_t i = 0; i < expressoes.size(); ++i) sql += (i ? ", \r" : "") + expressoes[i];
            sql += "   FROM (" + sqlBase + ")";
        }
        db::Query etq(dataBaseNameThread);
        etq.setSql(sql);
        // The base statement is embedded in this one, so its parameters appear again. Copying them
        // keeps both runs on the same values and avoids repeating the lookups of ValorParametro.
        for (db::Param& p : etq.params())
            if (base1.hasParam(p.name())) {
                const db::Param& origem = base1.param(p.name());
                p.setDataType(origem.dataType());
                p.setValue(origem.value());
            }
        etq.open();

        // 6. No row: the box has to be weighed again.
        if (etq.isEmpty()) {
            std::string texto = msg::EtiquetaSemRegistro(layout);
            for (const db::Param& p : base1.params())
                texto += p.name() + " = " + p.value().toString() + "\r";
            texto += msg::TotalParametros(int(base1.params().size()));
            // The mark is undone before the message, because the message waits for the operator.
            cancelar();
            Mensagem(texto, 20, true);
        } else if (!Impressaodll) {
            // 7. File mode: one line per record of each row, in the station's code page.
            std::string conteudo;
            for (etq.first(); !etq.eof(); etq.next()) {
                std::string linha;
                for (int c = 0; c < etq.fieldCount(); ++c) {
                    // A change of column name marks the next record. Columns X1, X1, X2 give two
                    // lines: the first two joined, then the third.
                    if (c > 0 && etq.field(c).name() != etq.field(c - 1).name()) {
                        // The trim applies to the joined line, so padding between the fields of a
                        // record is kept.
                        conteudo += i18n::trim(linha) + "\r\n";
                        linha.clear();
                    }
                    linha += etq.field(c).asString();
                }
                // Closes the last record of the row, which no change of name follows.
                conteudo += i18n::trim(linha) + "\r\n";
            }
            if (!nomeValido) throw std::runtime_error(msg::ArquivoInvalido(arquivo));
            // Binary mode writes the line ends and the converted bytes exactly as they were built.
            std::ofstream saida(arquivo, std::ios::binary | std::ios::trunc);
            if (!saida) throw std::runtime_error("Cannot create file \"" + arquivo + "\"");
            arquivoCriado = true;
            saida << print::toCodePage(conteudo);
            saida.close();
            // Closing flushes the buffer, so a write that fails late, such as on a full disk,
            // shows up only in this check.
            if (!saida) throw std::runtime_error("I/O error writing \"" + arquivo + "\"");
            arquivoPronto = true;
        } else {
            // 8. Direct mode: every column of every row, one text, Unicode fields decoded.
            std::string texto;
            // Columns and rows are joined without separators or trimming; any line break the
            // printer needs has to come from the fields themselves.
            for (etq.first(); !etq.eof(); etq.next())
                for (int c = 0; c < etq.fieldCount(); ++c) {
                    const db::Field f = etq.field(c);
                    texto += f.name().find("UNICODE") != std::string::npos
                                 ? HexParaTexto(f.asString())
                                 : f.asString();
                }
            try {
                EnviarImpressora(texto, etiqueta.portaImpressora);
                // Reached only when the send did not raise.
                impresso = true;
            } catch (const EEtiqueta&) {
                // A direct label that cannot be sent stays unprinted, without a message.
            }
        }
    } catch (const std::exception& e) {
        // 9. Any other failure is the layout's.
        Mensagem(msg::ErroLayout(idLayoutExp.toString(), descricao, e.what()), 9, true);
        cancelar();
    }

    // 10. The layout was used, printed or not.
    if (idLayout != 0) RegistraUsoLayout(dataBaseNameThread, idLayout);

    // 11. The label file goes to the spooler or the printer port.
    if (arquivoPronto) {
        // The two calls report in opposite ways: the spooler returns 0 for success, the port
        // output returns true for failure. The file is deleted when this method returns, so both
        // must be done with it by then.
        if (etiqueta.usaSpoolImpressora)
            impresso = ImprimirArquivoSpool(arquivo, "") == 0;
        else
            impresso = !ImprimirArquivoPorta(arquivo, etiqueta.portaImpressora);
        if (!impresso) cancelar();
    }
    return impresso;
}
