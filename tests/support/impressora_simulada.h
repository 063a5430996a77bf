#pragma once
// korav-sim printer as a process, for the tests and benchmarks that need a label printer that
// talks back: it listens on a free loopback port, keeps each printed label in a folder of its
// own and takes its misbehaviour commands ("paper out", "silent on", ...) on stdin.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#ifndef KORAV_SIM
#error "KORAV_SIM names the korav-sim executable"
#endif

namespace support {

class ImpressoraSimulada {
  public:
    // false from ok() when the simulator did not start.
    explicit ImpressoraSimulada(QStringList argumentos = {}) {
        QStringList a{"printer", "--port", "0", "--dir", pasta_.path()};
        a += argumentos;
        processo_.setProgram(KORAV_SIM);
        processo_.setArguments(a);
        processo_.start();
        QElapsedTimer t;
        t.start();
        while (porta_ == 0 && t.elapsed() < 10000 && processo_.state() != QProcess::NotRunning) {
            processo_.waitForReadyRead(100);
            if (processo_.canReadLine()) porta_ = processo_.readLine().trimmed().toInt();
        }
    }
    ~ImpressoraSimulada() {
        if (processo_.state() != QProcess::NotRunning) {
            comando("quit");
            if (!processo_.waitForFinished(5000)) {
                processo_.kill();
                processo_.waitForFinished(5000);
            }
        }
    }
    bool ok() const { return porta_ > 0; }
    std::string endereco() const { return "tcp://127.0.0.1:" + std::to_string(porta_); }
    // Sends a command and waits until the printer has taken it (it says so on stdout).
    void comando(const std::string& linha) {
        processo_.write((linha + "\n").c_str());
        processo_.waitForBytesWritten(1000);
        if (linha == "quit") return;
        const QByteArray dito = QByteArray("command ") + linha.c_str();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && processo_.state() == QProcess::Running) {
            while (processo_.canReadLine())
                if (processo_.readLine().trimmed() == dito) return;
            processo_.waitForReadyRead(50);
        }
    }
    // Labels printed so far (files the simulator wrote).
    int etiquetas() const {
        return int(QDir(pasta_.path()).entryList({"*.prn"}, QDir::Files).size());
    }
    // The printed labels' texts, oldest first.
    QStringList textos() const {
        QStringList out;
        QDir d(pasta_.path());
        for (const QString& f : d.entryList({"*.prn"}, QDir::Files, QDir::Name)) {
            QFile arquivo(d.filePath(f));
            if (arquivo.open(QIODevice::ReadOnly)) out << QString::fromUtf8(arquivo.readAll());
        }
        return out;
    }

  private:
    QTemporaryDir pasta_;
    QProcess processo_;
    int porta_ = 0;
};

}  // namespace support
