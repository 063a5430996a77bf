/*
 * Stores rows of database parameters as lines of JSON and edits them by reading the file, changing
 * the list in memory and writing it all back. Guarda and Remove go through Altera, which holds the
 * lock from the read to the write, so two callers cannot overwrite each other's change. ParaTexto
 * and DeTexto convert a row to a line and back, and Entrada supplies the key that rows are matched
 * on. Altera refuses a file with unreadable lines; Le is the call that sets such lines aside, so
 * it has to run before changes are accepted again.
 */
#include "station/excecoes_pendentes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <cmath>

#include "platform/settings/paths.h"
#include "platform/settings/settings.h"

namespace excecoes_pendentes {
namespace {

// Used in both directions, so these names are part of the file format: renaming one makes lines
// already on disk unreadable. A type without an entry here is written as "Unknown".
const struct {
    db::DataType tipo;
    const char* nome;
} kTipos[] = {
    {db::DataType::Unknown, "Unknown"}, {db::DataType::String, "String"},
    {db::DataType::Integer, "Integer"}, {db::DataType::Float, "Float"},
    {db::DataType::Date, "Date"},       {db::DataType::DateTime, "DateTime"},
    {db::DataType::Boolean, "Boolean"},
};

QJsonValue ValorParaJson(const db::Value& v) {
    switch (v.type()) {
        case db::Type::Empty:
        case db::Type::Null:
            return QJsonValue(QJsonValue::Null);
        case db::Type::Boolean:
            return v.toBool();
        case db::Type::Date:
            // Wrapped in an object so that reading back can tell a date from a plain number: a
            // date of 45000 becomes {"data":45000}, while a number stays 45000.
            return QJsonObject{{"data", v.toDate()}};
        case db::Type::String:
            return QString::fromStdString(v.toString());
        default:
            // Any other type is stored as a double and comes back as one; the column's declared
            // type travels separately in "tipo".
            return v.toDouble();
    }
}

bool JsonParaValor(const QJsonValue& j, db::Value& v) {
    if (j.isNull()) {
        v = db::Value::null();
    } else if (j.isBool()) {
        v = db::Value(j.toBool());
    } else if (j.isDouble()) {
        v = db::Value(j.toDouble());
    } else if (j.isString()) {
        v = db::Value(j.toString().toStdString());
    } else if (j.isObject() && j.toObject().value("data").isDouble()) {
        v = db::Value::date(j.toObject().value("data").toDouble());
    } else {
        return false;
    }
    return true;
}

// The file's lock, beside it: held by one thread of one process at a time.
struct Trava {
    QLockFile lock;
    explicit Trava(const QString& arquivo) : lock(arquivo + ".lock") {
        // A lock older than 30 s may be treated as abandoned and taken over, so work done under it
        // must stay far shorter than that.
        lock.setStaleLockTime(30000);
    }
    // Waits up to 10 s. The lock is not recursive: code already holding it that calls Guarda,
    // Remove or Le would wait that long and then fail.
    bool toma() { return lock.tryLock(10000); }
};

// Reads the file's rows; unreadable lines go to avisos. false when the file exists and cannot be
// read.
bool LeLinhas(const QString& caminho, Lidas& lidas, QByteArray& bruto) {
    QFile f(caminho);
    // A missing file counts as an empty one, which lets the first Guarda create it.
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        lidas.erro = f.errorString().toStdString();
        return false;
    }
    bruto = f.readAll();
    const QList<QByteArray> linhas = bruto.split('\n');
    for (qsizetype i = 0; i < linhas.size(); ++i) {
        const QByteArray texto = linhas[i].trimmed();
        if (texto.isEmpty()) continue;
        Linha linha;
        if (DeTexto(texto.toStdString(), linha))
            lidas.linhas.push_back(std::move(linha));
        else
            lidas.avisos.push_back("Linha de exceção pendente ilegível em " +
                                   caminho.toStdString() + ", linha " + std::to_string(i + 1) +
                                   ": " + texto.toStdString());
    }
    return true;
}

// Writes the rows as the whole file (or removes it when there is none): "" or why not.
std::string Escreve(const QString& caminho, const std::vector<Linha>& linhas) {
    if (linhas.empty()) {
        QFile f(caminho);
        if (f.exists() && !f.remove()) return f.errorString().toStdString();
        return "";
    }
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly)) return f.errorString().toStdString();
    for (const Linha& l : linhas) f.write(QByteArray::fromStdString(ParaTexto(l) + "\n"));
    // The writes above are not checked one by one because commit fails if any of them did, leaving
    // the old file in place.
    if (!f.commit()) return f.errorString().toStdString();
    return "";
}

// Runs a change of the file's rows under its lock: "" or why not.
template <typename F>
std::string Altera(F altera) {
    const QString caminho = QString::fromStdString(Arquivo());
    Trava trava(caminho);
    if (!trava.toma()) return "o arquivo está bloqueado (" + caminho.toStdString() + ".lock)";
    Lidas lidas;
    QByteArray bruto;
    if (!LeLinhas(caminho, lidas, bruto)) return lidas.erro;
    // Lines that cannot be read stay for Le, which names them when the station starts.
    if (!lidas.avisos.empty()) return "o arquivo tem linhas ilegíveis";
    altera(lidas.linhas);
    return Escreve(caminho, lidas.linhas);
}

}  // namespace

std::string Arquivo() {
    const std::string escolhido = settings::value("station/pending_rows_file");
    if (!escolhido.empty()) return escolhido;
    // Installed, local state lives in its own folder (/var/lib/korav), never among the settings.
    const std::string estado = paths::stateFolder();
    const std::string ini = settings::filePath();
    const QString pasta = !estado.empty() ? QString::fromStdString(estado)
                          : ini.empty()   ? QCoreApplication::applicationDirPath()
                                          : QFileInfo(QString::fromStdString(ini)).absolutePath();
    return QDir(pasta).filePath("korav-excecoes-pendentes.jsonl").toStdString();
}

double Entrada(const Linha& linha) {
    // The first parameter with this name decides, in any letter case; a value that is not numeric
    // gives 0, the same as no entry.
    for (const db::Param& p : linha)
        if (QString::fromStdString(p.name()).compare("id_lote_entrada", Qt::CaseInsensitive) == 0)
            return p.value().isNumeric() ? p.value().toDouble() : 0;
    return 0;
}

std::string ParaTexto(const Linha& linha) {
    QJsonArray campos;
    for (const db::Param& p : linha) {
        const char* tipo = "Unknown";
        for (const auto& t : kTipos)
            if (t.tipo == p.dataType()) tipo = t.nome;
        campos.append(QJsonObject{{"nome", QString::fromStdString(p.name())},
                                  {"tipo", tipo},
                                  {"valor", ValorParaJson(p.value())}});
    }
    // Compact output has no line breaks and JSON escapes those inside strings, so a row always
    // fits one line, as LeLinhas needs when it splits on them. Example:
    // {"campos":[{"nome":"id_lote_entrada","tipo":"Float","valor":123}]}.
    return QJsonDocument(QJsonObject{{"campos", campos}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

bool DeTexto(const std::string& texto, Linha& linha) {
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(texto), &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonValue campos = doc.object().value("campos");
    if (!campos.isArray()) return false;
    // Filled apart from the output parameter, so linha is untouched when any field is refused.
    Linha lida;
    for (const QJsonValue& c : campos.toArray()) {
        const QJsonObject o = c.toObject();
        const QString nome = o.value("nome").toString();
        const QString tipo = o.value("tipo").toString();
        // An element that is not an object turns into an empty one and is refused here. An
        // explicit null value is accepted; a missing one is not.
        if (nome.isEmpty() || !o.contains("valor")) return false;
        bool conhecido = false;
        db::Param p(nome.toStdString());
        for (const auto& t : kTipos)
            if (tipo == t.nome) {
                p.setDataType(t.tipo);
                conhecido = true;
            }
        db::Value v;
        if (!conhecido || !JsonParaValor(o.value("valor"), v)) return false;
        p.setValue(v);
        lida.push_back(std::move(p));
    }
    // A waiting row always names the lot entry that went in without it.
    const double entrada = Entrada(lida);
    // Written as a negation so that NaN is refused too.
    if (!(entrada > 0) || !std::isfinite(entrada)) return false;
    linha = std::move(lida);
    return true;
}

std::string Guarda(const Linha& linha) {
    const double entrada = Entrada(linha);
    return Altera([&](std::vector<Linha>& linhas) {
        // A replaced row moves to the end: with entries 7 and 8 stored, saving 7 again leaves 8,
        // 7.
        std::erase_if(linhas, [&](const Linha& l) { return Entrada(l) == entrada; });
        linhas.push_back(linha);
    });
}

std::string Remove(double entrada) {
    return Altera([&](std::vector<Linha>& linhas) {
        // An entry that is not in the file is no error: the other rows are written back unchanged.
        std::erase_if(linhas, [&](const Linha& l) { return Entrada(l) == entrada; });
    });
}

Lidas Le() {
    Lidas lidas;
    const QString caminho = QString::fromStdString(Arquivo());
    // Checked before locking, so no lock is taken when there is nothing to read; LeLinhas checks
    // again under the lock.
    if (!QFile::exists(caminho)) return lidas;
    Trava trava(caminho);
    if (!trava.toma()) {
        lidas.erro = "o arquivo está bloqueado (" + caminho.toStdString() + ".lock)";
        return lidas;
    }
    QByteArray bruto;
    if (!LeLinhas(caminho, lidas, bruto) || lidas.avisos.empty()) return lidas;
    // What could not be read is kept whole for whoever looks into it; the file goes on with the
    // rows that could.
    QSaveFile copia(caminho + ".ilegivel");
    // The copy must be committed before the file is rewritten, as the rewrite discards the
    // unreadable lines. If it fails, the original stays as it was and the rows already parsed are
    // still returned along with the error.
    if (!copia.open(QIODevice::WriteOnly) || copia.write(bruto) != bruto.size() ||
        !copia.commit()) {
        lidas.erro = "cópia do arquivo ilegível não gravada: " + copia.errorString().toStdString();
        return lidas;
    }
    if (std::string e = Escreve(caminho, lidas.linhas); !e.empty()) lidas.erro = e;
    return lidas;
}

}  // namespace excecoes_pendentes
