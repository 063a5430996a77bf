#pragma once
// One running station per line on a computer: a second window (or a second ERP program) that
// started the same line of the same database would poll the same PLC items or supplier's link
// and book the same box twice. The line is held by a lock file in the temporary folder for as
// long as the window runs it; a program that died leaves a lock the next start takes over.
#include <QLockFile>
#include <memory>
#include <string>

class TravaLinha {
  public:
    // Holds the line of the database for this window; true when it is held (already by this
    // window, or now). False when a live program holds it, with what to tell the operator.
    bool Toma(double linha, const std::string& descricao, const std::string& banco,
              std::string& motivo);
    void Solta();

  private:
    std::unique_ptr<QLockFile> trava_;
    std::string chave_;
};
