#pragma once
// The recording ODBC driver (odbc_gravador.cpp) as the tests use it: its connection string, what
// it recorded, its live handles. The library is loaded here first and kept, so the driver
// manager's load is the same one and its counts survive a disconnect.
#include <dlfcn.h>
#include <sql.h>

#include <stdexcept>
#include <string>

#ifndef KORAV_ODBC_GRAVADOR
#error "KORAV_ODBC_GRAVADOR must name the recording driver's path"
#endif

namespace support {

class OdbcGravador {
  public:
    OdbcGravador() : lib_(dlopen(KORAV_ODBC_GRAVADOR, RTLD_NOW | RTLD_LOCAL)) {
        if (!lib_) throw std::runtime_error(std::string("recording driver: ") + dlerror());
        registro_ = reinterpret_cast<const char* (*)()>(dlsym(lib_, "korav_gravador_registro"));
        limpa_ = reinterpret_cast<void (*)()>(dlsym(lib_, "korav_gravador_limpa"));
        vivos_ = reinterpret_cast<int (*)(int)>(dlsym(lib_, "korav_gravador_vivos"));
        limpa_();
    }
    ~OdbcGravador() { dlclose(lib_); }
    OdbcGravador(const OdbcGravador&) = delete;
    OdbcGravador& operator=(const OdbcGravador&) = delete;

    // The connection string of a server that names itself dbms ("Oracle", "Recorder").
    static std::string conexao(const std::string& dbms) {
        return std::string("Driver=") + KORAV_ODBC_GRAVADOR + ";DBMS=" + dbms;
    }
    // One line per statement run ("EXEC text") and per parameter bound with it ("BIND n C-type
    // SQL-type size digits value"), since the last limpa().
    std::string registro() const { return registro_(); }
    void limpa() { limpa_(); }
    int vivos(SQLSMALLINT tipo) const { return vivos_(tipo); }

  private:
    void* lib_;
    const char* (*registro_)();
    void (*limpa_)();
    int (*vivos_)(int);
};

}  // namespace support
