#include "station/trava_linha.h"

#include <QCryptographicHash>
#include <QDir>

bool TravaLinha::Toma(double linha, const std::string& descricao, const std::string& banco,
                      std::string& motivo) {
    const std::string chave = std::to_string(static_cast<long long>(linha)) + "|" + banco;
    if (trava_ && chave == chave_) return true;
    Solta();
    const QByteArray resumo =
        QCryptographicHash::hash(QByteArray::fromStdString(chave), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    auto trava = std::make_unique<QLockFile>(QDir::temp().filePath(
        QString("korav-linha-%1-%2.lock").arg(static_cast<long long>(linha)).arg(resumo)));
    // Held for a whole shift: only a dead holder makes the lock stale, never its age.
    trava->setStaleLockTime(0);
    if (!trava->tryLock(0)) {
        if (trava->error() != QLockFile::LockFailedError) {
            // A folder the station cannot write in does not stop the line: the guard is lost.
            return true;
        }
        qint64 pid = 0;
        QString host, programa;
        trava->getLockInfo(&pid, &host, &programa);
        motivo = "A linha " + descricao +
                 " já está em execução em outra janela deste computador (processo " +
                 std::to_string(pid) + "). Pare-a lá para iniciá-la aqui.";
        return false;
    }
    trava_ = std::move(trava);
    chave_ = chave;
    return true;
}

void TravaLinha::Solta() {
    trava_.reset();  // unlocks
    chave_.clear();
}
