#pragma once
// The station's own state row in the ERP (KORAV_PCP.ESTADO_ESTACAO, one per workstation and line),
// which the plant's supervisor reads: written at start, stop, failure and restart, and once a
// minute while the station runs, so a row that stops being refreshed tells of a station gone
// silent. A database without the table, or one that refuses the row, never stops the booking: the
// station logs it once and goes on.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <string>

class EstadoEstacao : public QObject {
  public:
    enum class Estado { Executando, Parada, Falhando, Reiniciando, Suspensa };
    // The text stored in the row: "running", "stopped", "failing", "restarting", "suspended".
    static const char* Texto(Estado estado);

    // log takes the station's monitor lines; intervaloMs is the refresh while running.
    EstadoEstacao(std::function<void(const std::string&)> log, QObject* parent,
                  int intervaloMs = 60000);

    // Writes the row of the workstation on the line (0 for every line); UI thread.
    void Registra(Estado estado, double linha, const std::string& estacao);
    // The station handled a box now (any thread); the row carries it at its next write.
    void CaixaAtendida();
    // Refreshes the row of the running station (the timer's work).
    void Pulso();

    // The program's version as the row names it.
    static std::string Versao();

  private:
    bool Escreve();
    std::function<void(const std::string&)> log_;
    QTimer pulso_;
    Estado estado_ = Estado::Parada;
    double linha_ = 0;
    std::string estacao_;
    std::atomic<qint64> ultimaCaixaMs_{0};
    bool falhando_ = false;  // the last write failed: its message was logged already
};
