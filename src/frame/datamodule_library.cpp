#include "frame/datamodule_library.h"

#include <QFileInfo>
#include <QString>
#include <cctype>

#include "platform/db/query.h"
#include "platform/settings/settings.h"

TDataModule_Library* DataModule_Library = nullptr;

namespace {

// "LANGUAGE" or "DEFAULT COMPANY" as a whole number; absent, empty or not a number gives 1.
double numeroOuUm(const std::string& texto) {
    double v;
    if (!db::parseFloat(texto, v) || v != static_cast<long long>(v)) return 1;
    return v;
}

std::string pastaExecutavel() {
    QFileInfo self("/proc/self/exe");
    return QFileInfo(self.symLinkTarget()).absolutePath().toStdString();
}

}  // namespace

TDataModule_Library::TDataModule_Library() {
    Database1.params().setText(ParametrosPadrao());
    Database1.setAfterConnect([this](db::Database& d) { Database1AfterConnect(d); });
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library() {
    Database1.close();
}

std::string TDataModule_Library::ParametrosPadrao() {
    return "SERVER NAME=" + settings::databaseFile() + "\r\n" +
           "USER NAME=" + settings::databaseUser() + "\r\n" +
           "PASSWORD=" + settings::value("database/password") + "\r\n" +
           "NET PROTOCOL=TNS\r\n"
           "OPEN MODE=READ/WRITE\r\n"
           "SQLQRYMODE=SERVER\r\n"
           "SQLPASSTHRU MODE=SHARED AUTOCOMMIT\r\n"
           "LANGDRIVER=BLLT1PT0\r\n"
           "ROWSET SIZE=20\r\n"
           "BATCH COUNT=200\r\n"
           "BLOBS TO CACHE=6144\r\n"
           "BLOB SIZE=8192\r\n"
           "MAX ROWS=-1\r\n"
           "DEFAULT COMPANY=1\r\n";
}

void TDataModule_Library::DataModuleCreate() {
    std::string arquivo = pastaExecutavel() + "/traducaodevexpress.ini";
    if (!QFileInfo::exists(QString::fromStdString(arquivo))) return;
    if (!cxLocalizer.loadFromFile(arquivo)) return;
    cxLocalizer.setLanguageIndex(1);
    cxLocalizer.activate();
}

void TDataModule_Library::AdotaConexao(void* handle) {
    // The host's handle: its server connection (a tagged record) or its database file.
    auto adota = [&] {
        if (db::ServerHandle::is(handle))
            Database1.adopt(*static_cast<const db::ServerHandle*>(handle));
        else
            Database1.adopt(static_cast<sqlite3*>(handle));
    };
    // Queries keep their rows on the client side, so closing the database leaves no dataset
    // holding an engine statement.
    Database1.close();
    adota();
    std::string parametros = LeParametrosSessao();  // on failure: still attached, old parameters
    Database1.close();
    Database1.params().setText(parametros);
    adota();
    siLangDispatcher_Main.setActiveLanguage(int(numeroOuUm(Database1.params().value("LANGUAGE"))));
}

std::string TDataModule_Library::LeParametrosSessao() {
    static const std::string kMarca = "*BDE*";
    db::Query q("Data_Base");
    q.setSql("select * from korav.korav_session where name like '*BDE*%' order by n_value");
    q.open();
    std::string texto;
    for (; !q.eof(); q.next()) {
        std::string nome = q.fieldByName("name").asString();
        for (size_t p; (p = nome.find(kMarca)) != std::string::npos;) nome.erase(p, kMarca.size());
        texto += nome + "=" + q.fieldByName("c_value").asString() + "\r\n";
    }
    q.close();
    q.setSql("delete korav.korav_session where name like '*BDE*%'");
    q.execSql();
    return texto;
}

void AtivaPapelAplicacao(db::Database& database) {
    db::Query q(database.name());
    // The role password goes to the database and nowhere else: never into a log or a message.
    // It is written into the statement, quoted (Oracle takes a password that starts with a digit
    // only quoted), so only letters, digits, _, $ and # may pass.
    const std::string senha = settings::rolePassword();
    bool simples = !senha.empty();
    for (char c : senha)
        simples = simples && static_cast<unsigned char>(c) < 0x80 &&
                  (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#');
    if (!simples)
        throw db::Error("The application role's password in the settings is missing or not valid");
    q.setSql("SET ROLE KORAV_USER IDENTIFIED BY \"" + senha + "\"");
    q.execSql();
}

void TDataModule_Library::Database1AfterConnect(db::Database& database) {
    AtivaPapelAplicacao(database);
    db::Query q(database.name());
    q.setSql("BEGIN KORAV.SET_NLS_PARAMETERS; END;");
    q.execSql();
    q.setSql("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(:empresa); END;");
    q.param("empresa").setAsFloat(numeroOuUm(database.params().value("DEFAULT COMPANY")));
    q.execSql();
}

void TDataModule_Library::SetEmpresa(double empresa) {
    db::Query q("Data_Base");
    q.setSql("BEGIN KORAV.PKG_KORAV.SET_EMPRESA(:empresa); END;");
    q.param("empresa").setAsFloat(empresa);
    q.execSql();
}
