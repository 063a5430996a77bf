#pragma once
// The library's data module: the one database "Data_Base" shared by every window and thread, the
// hand-over of the host's connection and session parameters, and the language of the library.
#include <string>

#include "platform/db/database.h"
#include "platform/i18n/dispatcher.h"

class TDataModule_Library {
  public:
    TDataModule_Library();  // runs DataModuleCreate
    ~TDataModule_Library();

    db::Database Database1{"Data_Base"};
    i18n::LangDispatcher siLangDispatcher_Main;
    i18n::Localizer cxLocalizer;

    void DataModuleCreate();
    // Adopts the host's open connection and its session parameters (the database part of DBSync).
    void AdotaConexao(void* handle);
    // Reads and deletes the session rows left by the host; returns their name=value text.
    std::string LeParametrosSessao();
    void Database1AfterConnect(db::Database& database);
    void SetEmpresa(double empresa);

    // The creation defaults of Database1's parameter list (connection values from the settings).
    static std::string ParametrosPadrao();
};

extern TDataModule_Library* DataModule_Library;

// Enables the application role KORAV_USER on a connection with the settings' role password
// (SET ROLE ... IDENTIFIED BY, the password quoted and never logged); raises db::Error when the
// password is missing or holds other characters than letters, digits, _, $ and #.
void AtivaPapelAplicacao(db::Database& database);
