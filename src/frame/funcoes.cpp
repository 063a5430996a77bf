/*
 * Reads and writes small pieces of ERP data for the rest of the library, and works out the station
 * name and decodes hex text without a database. The database functions each build their own
 * db::Query and keep no state between calls; all but RegistraUsoLayout use "Data_Base", so that
 * connection must be in place first. Values travel as bound parameters, typed by DefineValor where
 * the type varies, while table, column and sequence names are joined into the SQL because SQL
 * cannot bind them. Failures mostly reach the caller as exceptions, but LogotipoEmpresa turns them
 * into an empty result.
 */
#include "frame/funcoes.h"

#include <unistd.h>

#include <QString>
#include <cctype>
#include <cstdlib>

#include "platform/db/query.h"
#include "platform/i18n/text.h"

namespace {

// A value bound as what it is: ids and numbers as floating-point numbers, dates as dates, the
// rest as text. The ERP's Oracle converts text through its own NLS settings, not the station's
// number and date formats.
void DefineValor(db::Param& p, const db::Value& valor) {
    switch (valor.type()) {
        case db::Type::Integer:
        case db::Type::Int64:
        case db::Type::Double:
            // A double holds whole numbers exactly up to 2^53, which is the range for ids bound
            // this way.
            p.setAsFloat(valor.toDouble());
            break;
        case db::Type::Date:
            p.setAsDateTime(valor.toDate());
            break;
        case db::Type::Empty:
        case db::Type::Null:
            // A null value carries no type of its own, so the parameter is given one before it is
            // cleared.
            p.setDataType(db::DataType::String);
            p.clear();
            break;
        default:
            p.setAsString(valor.toString());
    }
}

}  // namespace

double DataServidor() {
    db::Query q("Data_Base");
    q.setSql("select sysdate Data from dual");
    q.open();
    return q.fieldByName("Data").asDateTime();
}

db::Value EmpresaAtual() {
    db::Query q("Data_Base");
    q.setSql("select KORAV.PKG_KORAV.Get_Empresa EMPRESA from dual");
    q.open();
    return db::Value(int(q.fieldByName("EMPRESA").asInteger()));
}

std::string UsuarioBanco() {
    db::Query q("Data_Base");
    // USER is a reserved word in Oracle, so it can serve as a column alias only in quotes.
    q.setSql("select user \"USER\" from dual");
    q.open();
    return q.fieldByName("USER").asString();
}

std::string NomeEmpresa(double empresa) {
    // Zero and negative codes stand for all companies and need no query.
    if (empresa <= 0) return "<Todas>";
    db::Query q("Data_Base");
    q.setSql("select RAZAO_SOCIAL NOME from KORAV_FIS.EMPRESA WHERE Codigo_Empresa=:empresa");
    q.param("empresa").setAsFloat(empresa);
    q.open();
    return i18n::upper(q.fieldByName("NOME").asString());
}

std::optional<QImage> LogotipoEmpresa() {
    try {
        db::Query q("Data_Base");
        q.addSql("SELECT LOGOTIPO FROM KORAV_FIS.EMPRESA");
        q.addSql(" WHERE CODIGO_EMPRESA = KORAV.PKG_KORAV.GET_EMPRESA");
        q.open();
        if (q.isEmpty() || q.fieldByName("LOGOTIPO").isNull()) return std::nullopt;
        // v refers to the query's own field, so the image is decoded while q still exists.
        const db::Value& v = q.fieldByName("LOGOTIPO").value();
        QImage img;
        if (v.type() == db::Type::Blob) {
            const auto& b = v.toBlob();
            img.loadFromData(b.data(), int(b.size()));
        } else {
            std::string s = v.toString();
            img.loadFromData(reinterpret_cast<const uchar*>(s.data()), int(s.size()));
        }
        // Qt recognises the format from the bytes; data it cannot read leaves the image null.
        if (img.isNull()) return std::nullopt;
        return img;
    } catch (...) {
        return std::nullopt;  // the report prints without the logo
    }
}

double ProximoSequencial(const std::string& nome) {
    const std::string seq = i18n::trim(nome);
    try {
        db::Query q("Data_Base");
        // NEXTVAL uses up a number even if the caller later rolls back, so the series can have
        // gaps.
        q.setSql("SELECT " + seq + ".NEXTVAL SEQUENCIAL FROM DUAL");
        q.open();
        // Caught just below, so an empty result ends in the same message as a refused statement.
        if (q.isEmpty()) throw db::Error("no row");
        return q.fieldByName("SEQUENCIAL").asFloat();
    } catch (const std::exception&) {
        throw db::Error("Sequence " + seq + " não existe!");
    }
}

db::Value BuscaCampo(const std::string& tabela, const std::string& coluna, const std::string& chave,
                     const std::string& condicao, const db::Value& valor) {
    db::Query q("Data_Base");
    q.addSql("SELECT " + coluna + " FROM " + tabela + " WHERE " + chave + " = :1");
    // The parentheses keep an OR inside condicao from bypassing the key: with "A = 1 OR B = 2" the
    // key must still match.
    if (!condicao.empty()) q.addSql("AND (" + condicao + ")");
    DefineValor(q.param("1"), valor);
    q.open();
    // Null means either that no row matched or that the column itself is NULL. When several rows
    // match, the first one returned is used, in no set order. A null valor matches nothing, as "=
    // NULL" is never true in SQL.
    if (q.isEmpty()) return db::Value::null();
    return q.field(0).value();
}

db::Value LeConfiguracao(const std::string& coluna) {
    db::Query q("Data_Base");
    q.setSql("SELECT " + coluna + " FROM KORAV.CONFIG_KORAV");
    q.open();
    if (q.isEmpty()) return db::Value::null();
    // The result is looked up by the same text that was selected, so coluna has to be a plain
    // column name.
    return q.fieldByName(coluna).value();
}

// InsereClausulaIn adds one row per call and removes none, so a key used before must be cleared
// here first.
void LimpaClausulaIn(int32_t chave) {
    db::Query q("Data_Base");
    q.setSql("DELETE KORAV.CLAUSULA_IN WHERE CHAVE = :Chave");
    q.param("Chave").setAsInteger(chave);
    q.execSql();
}

void InsereClausulaIn(int32_t chave, const db::Value& valor) {
    const char* coluna = nullptr;
    // The type picks the column: 12.5 goes to NUMERO, a date to DATA, a text to CARACTER. Other
    // types, null and Int64 among them, raise before any SQL is built.
    switch (valor.type()) {
        case db::Type::Integer:
        case db::Type::Double:
            coluna = "NUMERO ) ";
            break;
        case db::Type::Date:
            coluna = "DATA )";
            break;
        case db::Type::String:
            coluna = "CARACTER ) ";
            break;
        default:
            throw db::Error("Tipo de dado inválido!");
    }
    db::Query q("Data_Base");
    q.addSql("INSERT INTO KORAV.CLAUSULA_IN ( CHAVE , ");
    q.addSql(coluna);
    q.addSql("VALUES ( :CHAVE , :DADOS )");
    q.param("CHAVE").setAsInteger(chave);
    DefineValor(q.param("DADOS"), valor);
    q.execSql();
}

std::string NomeEstacao() {
    const char* env = std::getenv("ClientName");
    std::string cliente = env ? env : "";
    std::string limpo = i18n::trim(cliente);
    // The length is counted in UTF-16 units, not UTF-8 bytes: "PC1" has three and gives way to the
    // computer's name, "PC01" is kept.
    bool usaComputador = limpo.empty() || limpo == "Console" || limpo == "MS Sans Serif" ||
                         QString::fromStdString(limpo).size() <= 3 ||
                         cliente.find('?') != std::string::npos ||
                         QString::fromStdString(cliente).contains(QChar(0x00FF));
    if (usaComputador) {
        char host[256] = {};
        // The last byte of the zeroed buffer is left out, so the name stays terminated even when
        // it is cut; if the call fails, the name is empty.
        gethostname(host, sizeof host - 1);
        cliente = QString::fromLocal8Bit(host).left(15).toStdString();
    }
    return i18n::upper(cliente);
}

void RegistraUsoLayout(const std::string& database, double idLayout) {
    db::Query q(database);
    q.addSql(" begin ");
    q.addSql("   korav_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); ");
    q.addSql(" end; ");
    // The statement writes this name in lower case, so the parameter lookup has to ignore case.
    q.param("ID_LAYOUT_EXP").setAsFloat(idLayout);
    q.execSql();
}

// Reads the digits as UTF-16 with the low byte first: "4100E700" gives the units 0x0041 and
// 0x00E7, the text "Aç".
std::string HexParaTexto(const std::string& hex) {
    auto digito = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::u16string unidades;
    // The division drops an odd last digit.
    const size_t bytes = hex.size() / 2;
    // Holds the low byte until its high byte arrives; -1 means none is waiting. A low byte left
    // alone at the end is dropped.
    int baixo = -1;
    for (size_t i = 0; i < bytes; ++i) {
        int a = digito(hex[2 * i]), b = digito(hex[2 * i + 1]);
        // The first pair that is not hex ends the reading, and the units decoded so far are still
        // returned.
        if (a < 0 || b < 0) break;
        int byte = a * 16 + b;
        if (baixo < 0) {
            baixo = byte;
        } else {
            unidades.push_back(char16_t(baixo | (byte << 8)));
            baixo = -1;
        }
    }
    return QString::fromUtf16(unidades.data(), qsizetype(unidades.size())).toStdString();
}
